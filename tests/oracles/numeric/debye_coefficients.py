#!/usr/bin/env python3
"""Prints the coefficients of the Debye polynomials u_k(t), k = 0..12, used by the uniform
asymptotic expansion of the modified Bessel function I_nu (numeric/bessel.cpp holds the table).

u_0 = 1, u_{k+1}(t) = t^2 (1 - t^2) u_k'(t) / 2 + 1/8 * integral_0^t (1 - 5 s^2) u_k(s) ds.
Each u_k has the powers t^k, t^(k+2), ..., t^(3k); the table lists them from t^k up.
"""
from fractions import Fraction


def next_poly(u):
    out = {}
    for p, c in u.items():
        if p > 0:  # t^2 (1 - t^2) / 2 * p c t^(p-1)
            out[p + 1] = out.get(p + 1, 0) + Fraction(p, 2) * c
            out[p + 3] = out.get(p + 3, 0) - Fraction(p, 2) * c
        # 1/8 * integral of (1 - 5 s^2) c s^p
        out[p + 1] = out.get(p + 1, 0) + c / 8 / (p + 1)
        out[p + 3] = out.get(p + 3, 0) - 5 * c / 8 / (p + 3)
    return {p: c for p, c in out.items() if c != 0}


def main():
    u = {0: Fraction(1)}
    print("// Debye polynomial coefficients u_k(t), k = 0..12, powers t^k, t^(k+2), ..., t^(3k)")
    for k in range(13):
        coeffs = [u.get(p, Fraction(0)) for p in range(k, 3 * k + 1, 2)]
        print("    {" + ", ".join(repr(float(c)) for c in coeffs) + "},")
        u = next_poly(u)


if __name__ == "__main__":
    main()
