// The NOTE that a column of the model is a linear combination of other columns.
#include "fitting/aliasnote.h"

#include <cmath>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "fitting/fit.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "zav/calls.h"

namespace {

inline int64_t at(int64_t i, int64_t j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

// A member of the combination: its coefficient, in units of the two columns' sizes, is above
// the rounding that a sweep leaves in the coefficients of the others.
constexpr double kMember = 1e-7;
// The most members named.
constexpr int32_t kMostNamed = 8;

// Whether design column c is dependent by the GLM coding's construction: its cell holds a class
// input at its last level (the columns of the other levels and the lower effects span it).
bool glmDependent(const ZSTATE* st, int32_t c) {
    if (st->coding != 2) return false;
    const ZDESREC* d = st->desctx.design;
    for (int32_t e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        if (c < m.mecol || c >= m.mecol + m.mencol) continue;
        if (m.menclass == 0 || !m.mecelltab) return false;
        const int32_t w = m.mecellw > 0 ? m.mecellw : m.menclass;
        const int32_t* row = m.mecelltab + (int64_t)(c - m.mecol) * w;
        for (int32_t k = 0; k < m.menclass; ++k)
            if (row[k] == d->classv[m.meclassl[k]].nlev - 1) return true;
        return false;
    }
    return false;
}

std::string columnName(const ZSTATE* st, int32_t c) {
    const ZDESREC* d = st->desctx.design;
    if (c < 0) return "Intercept";
    if (d->colname && d->colname[c]) return d->colname[c];
    return "column " + std::to_string(c + 1);
}

}  // namespace

void zaliasreset(ZSTATE* st) { zfitwork(st)->aliasnoted = nullptr; }

void zaliasnote(ZSTATE* st, const double* a, int32_t n, const char* piv, const int32_t* col, const double* raw,
                int32_t q) {
    const ZDESREC* d = st->desctx.design;
    const int32_t c = col[q];
    if (c < 0 || c >= d->ncols || !(raw[q] > 0) || glmDependent(st, c)) return;
    ZFITWORK* fw = zfitwork(st);
    if (!fw->aliasnoted) fw->aliasnoted = zgroupalloc<uint8_t>(st, d->ncols);
    if (!fw->aliasnoted || fw->aliasnoted[c]) return;
    fw->aliasnoted[c] = 1;
    // Row q of the swept matrix holds, at each swept pivot, the coefficient of q on it.
    std::vector<std::string> members;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (i == q || piv[i] != '1' || !(raw[i] > 0)) continue;
        if (!(std::fabs(a[at(q, i)]) * std::sqrt(raw[i]) > kMember * std::sqrt(raw[q]))) continue;
        if (count < kMostNamed) members.push_back(columnName(st, col[i]));
        ++count;
    }
    std::string names;
    if (count > kMostNamed) members.push_back(std::to_string(count - kMostNamed) + " other columns");
    for (size_t k = 0; k < members.size(); ++k)
        names += (k == 0 ? "" : k + 1 == members.size() ? " and " : ", ") + members[k];
    const std::string self = columnName(st, c);
    if (names.empty()) names = "other columns of the model";
    xlogf("%3z%s is a linear combination of %s: its parameter is not estimated.", self.c_str(), names.c_str());
}
