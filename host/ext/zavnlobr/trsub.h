// The trust-region subproblem: minimize g's + s'As/2 subject to ||D s|| <= radius, solved
// exactly through the eigen decomposition of D^-1 A D^-1 (the hard case included).
#pragma once

#include <vector>

namespace nlob {

// a: full m x m symmetric (column-major), g and d: m values (d > 0). With diagonal set only
// the diagonal of a is used. The step into s and the multiplier into *lambda; false when the
// decomposition fails.
// q and w are work space kept by the caller (the eigenvectors and eigenvalues).
bool trustSubproblem(const std::vector<double>& a, const std::vector<double>& g, const std::vector<double>& d,
                     double radius, bool diagonal, std::vector<double>& s, double* lambda, std::vector<double>& q,
                     std::vector<double>& w);

}  // namespace nlob
