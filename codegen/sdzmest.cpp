// One-step M-estimators of standardisation: Huber (AHUBER), biweight (ABW) and wave (AWAVE), each
// one Newton step from the median with the MAD as scale, and the matching A-estimate of scale.
#include <cmath>

#include "codegen/sdzutil.h"
#include "codegen/stdize.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

// Where a tuning constant is needed, each default multiplies the starting scale to give the
// distance from the median at which u reaches 1.
constexpr double kHuberC = 1.5;                   // default tuning constants
constexpr double kBiweightC = 9.0;
constexpr double kWaveC = 6.5973445725385655;     // 2.1 pi
constexpr double kPi = 3.14159265358979;          // pi as the wave function has always used it
constexpr double kFlatS3 = 1e-14;                 // a smaller sum of psi' leaves the start values

}  // namespace

int zsdzmest(ZSDZREQ* r) {
    double c = r->tune;
    // A missing or zero tuning constant gives way to the method's default, which is written back
    // so that the request shows the constant in force.
    if (zsdz::isMissing(c) || std::fabs(c) <= ZSDZ_WEPS) {
        c = r->method == ZSDZ_AHUBER ? kHuberC : r->method == ZSDZ_ABW ? kBiweightC : kWaveC;
        r->tune = c;
    }
    uint32_t method = r->method;
    // zsdzorder chooses its result by r->method, so the field holds MAD for this call only. With
    // r->option set, the starting scale has already been divided by znormquant(0.75).
    r->method = ZSDZ_MAD;
    int status = zsdzorder(r);
    r->method = method;
    double m0 = r->loc, s0 = r->scale;
    // This test relies on loc and scale being missing before the call, as zsdzmeth leaves them.
    if (zsdz::isMissing(m0) || zsdz::isMissing(s0)) {
        xmsgn(zsdz::kMsgSet, 4011, (int)r->colname.len, r->colname.text);
        return 112;
    }
    if (s0 <= ZSDZ_WEPS) {
        xmsgn(zsdz::kMsgSet, 4012, (int)r->colname.len, r->colname.text);
        return 112;
    }
    r->loc = r->scale = ZMISSING;
    if (r->nval < 1) return zsdz::freqWeightFailure(r);

    double W = 0, S1 = 0, S2 = 0, S3 = 0;
    bool any = false;
    double cs = c * s0;
    for (int32_t i = 0; i < r->nval; ++i) {
        double w = zsdz::weightOf(r, i);
        if (!zsdz::usableWeight(w)) continue;
        any = true;
        double x = r->values[i];
        if (zsdz::isMissing(x)) continue;
        double u = (x - m0) / cs;
        // W is added before the cut-offs below, so values too far out for ABW or AWAVE still count
        // in the scale.
        W += w;
        double psi, dpsi;
        switch (method) {
        case ZSDZ_AHUBER:
            psi = u < -1 ? -1 : u > 1 ? 1 : u;
            dpsi = std::fabs(u) <= 1 ? 1 : 0;
            break;
        case ZSDZ_ABW: {
            if (std::fabs(u) >= 1) continue;
            double v = 1 - u * u;
            psi = u * v * v;
            dpsi = v * (1 - 5 * u * u);
            break;
        }
        default:   // AWAVE
            if (std::fabs(u) > 1) continue;
            psi = std::sin(kPi * u) / kPi;
            dpsi = std::cos(kPi * u);
            break;
        }
        S1 += w * psi;
        S2 += w * psi * psi;
        S3 += w * dpsi;
    }
    if (!any) return zsdz::freqWeightFailure(r);

    // The derivative sum can be negative for ABW and AWAVE, hence fabs. Example for AHUBER with
    // unit weights, option off and values 8, 10, 16: m0 = 10, s0 = 2, cs = 3, S1 = 1/3, S3 = 2, so
    // loc = 10 + 3 * (1/3) / 2 = 10.5.
    if (std::fabs(S3) > kFlatS3) {
        r->loc = m0 + cs * S1 / S3;
        double scale;
        if (r->vardef[1] == 'F') {
            if (W > 1) {
                scale = cs * W * std::sqrt(S2 / (W - 1));
            } else {
                scale = 0;
                xmsgn(zsdz::kMsgSet, 4013, (int)r->colname.len, r->colname.text);
                status = 4;
            }
        } else {
            scale = cs * std::sqrt(W * S2);
        }
        if (std::isfinite(scale)) scale /= std::fabs(S3);
        r->scale = scale;
    } else {
        r->loc = m0;
        r->scale = s0;
    }
    return status;
}
