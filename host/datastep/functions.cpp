// The DATA step's functions: table and computations.
#include "host/datastep/functions.h"

#include <cmath>
#include <vector>

#include "host/core/strings.h"
#include "host/core/vector.h"
#include "zav/missing.h"

namespace zavh::datastep {

namespace {

const Function kFunctions[] = {
    {"ABS", Fn::Abs, 1, 1, 'N', false},         {"CEIL", Fn::Ceil, 1, 1, 'N', false},
    {"EXP", Fn::Exp, 1, 1, 'N', false},         {"FLOOR", Fn::Floor, 1, 1, 'N', false},
    {"INT", Fn::Int, 1, 1, 'N', false},         {"LOG", Fn::Log, 1, 1, 'N', false},
    {"LOG10", Fn::Log10, 1, 1, 'N', false},     {"SQRT", Fn::Sqrt, 1, 1, 'N', false},
    {"ROUND", Fn::Round, 1, 2, 'N', false},     {"PROBNORM", Fn::Probnorm, 1, 1, 'N', false},
    {"MOD", Fn::Mod, 2, 2, 'N', false},         {"MAX", Fn::Max, 1, -1, 'N', false},
    {"MIN", Fn::Min, 1, -1, 'N', false},        {"SUM", Fn::Sum, 1, -1, 'N', false},
    {"MEAN", Fn::Mean, 1, -1, 'N', false},      {"N", Fn::N, 1, -1, 'N', false},
    {"NMISS", Fn::Nmiss, 1, -1, 'N', false},    {"MISSING", Fn::Missing, 1, 1, 'A', false},
    {"UPCASE", Fn::Upcase, 1, 1, 'C', true},    {"LOWCASE", Fn::Lowcase, 1, 1, 'C', true},
    {"LEFT", Fn::Left, 1, 1, 'C', true},        {"RIGHT", Fn::Right, 1, 1, 'C', true},
    {"TRIM", Fn::Trim, 1, 1, 'C', true},        {"STRIP", Fn::Strip, 1, 1, 'C', true},
    {"DEQUOTE", Fn::Dequote, 1, 1, 'C', true},  {"SUBSTR", Fn::Substr, 2, 3, 'S', true},
    {"KSUBSTR", Fn::Ksubstr, 2, 3, 'S', true},  {"LENGTH", Fn::Length, 1, 1, 'C', false},
    {"PUT", Fn::Put, 1, 1, 'P', true},          {"DIM", Fn::Dim, 1, 1, 'R', false},
};

const double kMiss = zavmiss::value('.');
constexpr double kExpLimit = 709.782712893384;   // log of the largest double

bool miss(double x) { return std::isnan(x); }

// Cody's rational Chebyshev approximations of the normal distribution function (ANORM, 1993),
// evaluated in x itself: the factor exp(-x^2/2) is split as exp(-s^2/2) exp(-(x-s)(x+s)/2) with
// s = x rounded toward zero to a multiple of 1/16, so that the large part of the exponent is
// exact and the function keeps its relative accuracy far into the lower tail.
constexpr double kA[5] = {2.2352520354606839287, 161.02823106855587881, 1067.6894854603709582,
                          18154.981253343561249, 0.065682337918207449113};
constexpr double kB[4] = {47.20258190468824187, 976.09855173777669322, 10260.932208618978205,
                          45507.789335026729956};
constexpr double kC[9] = {0.39894151208813466764, 8.8831497943883759412, 93.506656132177855979,
                          597.27027639480026226,  2494.5375852903726711, 6848.1904505362823326,
                          11602.651437647350124,  9842.7148383839780218, 1.0765576773720192317e-8};
constexpr double kD[8] = {22.266688044328115691, 235.38790178262499861, 1519.377599407554805,
                          6485.558298266760755,  18615.571640885098091, 34900.952721145977266,
                          38912.003286093271411, 19685.429676859990727};
constexpr double kP[6] = {0.21589853405795699,     0.1274011611602473639, 0.022235277870649807,
                          0.001421619193227893466, 2.9112874951168792e-5, 0.02307344176494017303};
constexpr double kQ[5] = {1.28426009614491121, 0.468238212480865118, 0.0659881378689285515,
                          0.00378239633202758244, 7.29751555083966205e-5};
constexpr double kInvSqrt2Pi = 0.398942280401432677939946059934;
constexpr double kSqrt32 = 5.656854249492380195206754896838;

// exp(-x^2/2) times r, with the split of the exponent described above.
double gaussTimes(double x, double r) {
    double s = std::trunc(x * 16) / 16;
    double del = (x - s) * (x + s);
    return std::exp(-s * s * 0.5) * std::exp(-del * 0.5) * r;
}

// Phi(x), the standard normal distribution function.
double probnorm(double x) {
    double y = std::fabs(x);
    if (y <= 0.67448975) {
        double num = 0, den = 0;
        if (y > 1.1102230246251565e-16) {
            double xsq = x * x;
            num = kA[4] * xsq;
            den = xsq;
            for (int i = 0; i < 3; ++i) {
                num = (num + kA[i]) * xsq;
                den = (den + kB[i]) * xsq;
            }
        }
        return 0.5 + x * (num + kA[3]) / (den + kB[3]);
    }
    double lower;   // Phi(-y)
    if (y <= kSqrt32) {
        double num = kC[8] * y, den = y;
        for (int i = 0; i < 7; ++i) {
            num = (num + kC[i]) * y;
            den = (den + kD[i]) * y;
        }
        lower = gaussTimes(y, (num + kC[7]) / (den + kD[7]));
    } else if (y < 37.5193) {
        double xsq = 1.0 / (x * x);
        double num = kP[5] * xsq, den = xsq;
        for (int i = 0; i < 4; ++i) {
            num = (num + kP[i]) * xsq;
            den = (den + kQ[i]) * xsq;
        }
        double r = xsq * (num + kP[4]) / (den + kQ[4]);
        lower = gaussTimes(y, (kInvSqrt2Pi - r) / y);
    } else {
        lower = 0;
    }
    return x < 0 ? lower : 1.0 - lower;
}

// The whole number nearest to the exact value q + e (e the rounding error of q, |e| at most half
// a unit in q's last place), half away from zero. Only a q exactly halfway between two whole
// numbers can round the other way than q + e: then e's sign decides, and e = 0 is a true tie.
double roundExact(double q, double e) {
    const double r = std::round(q);
    if (std::fabs(r - q) != 0.5 || e == 0) return r;
    const bool awayFromZero = (q > 0) == (e > 0);
    return awayFromZero ? r : r - std::copysign(1.0, q);
}

// Round x half away from zero to a multiple of unit, as the exact value of x rounds: 0.15 is
// stored a little below 0.15 and rounds to 0.1 at unit 0.1, while 0.25, stored exactly, rounds
// to 0.3. A unit whose reciprocal is a whole number (0.01, 0.5) stands for that decimal: x is
// scaled up by the reciprocal, so that the result is the double nearest the decimal multiple.
double roundTo(double x, double unit) {
    if (!std::isfinite(x)) return x;
    double k = 1.0 / unit;
    if (k >= 1 && k == std::floor(k) && k <= 1e15) {
        if (std::fabs(x) >= 0x1p52) return x;   // a whole number: a multiple of the unit already
        const double p = x * k;
        return roundExact(p, std::fma(x, k, -p)) / k;
    }
    const double q = x / unit;
    // A unit below the spacing of the doubles near x (1E308 to a tenth): the nearest multiple
    // is nearer to x than to any other double, so x is the answer (and x / unit may overflow).
    if (!(std::fabs(q) < 0x1p53)) return x;
    // x - q * unit, exact: its sign tells on which side of q the exact quotient lies.
    const double rem = std::fma(-q, unit, x);
    return roundExact(q, unit > 0 ? rem : -rem) * unit;
}

// True when one of the n arguments is an infinity: an infinite result is then no overflow.
bool anyInfinite(const double* a, int n) {
    for (int i = 0; i < n; ++i)
        if (std::isinf(a[i])) return true;
    return false;
}

}  // namespace

std::vector<std::string> functionNames() {
    std::vector<std::string> r;
    for (const Function& f : kFunctions) r.push_back(f.name);
    return r;
}

const Function* findFunction(std::string_view name) {
    std::string u = upperCase(name);
    for (const Function& f : kFunctions)
        if (u == f.name) return &f;
    return nullptr;
}

double applyNumeric(Fn id, const double* a, int n, MathStatus* st) {
    *st = MathStatus::Ok;
    switch (id) {
    case Fn::Max:
    case Fn::Min:
    case Fn::Sum:
    case Fn::Mean: {
        double r = 0;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            if (miss(a[i])) continue;
            if (k == 0) r = a[i];
            else if (id == Fn::Max) r = a[i] > r ? a[i] : r;
            else if (id == Fn::Min) r = a[i] < r ? a[i] : r;
            else r += a[i];
            ++k;
        }
        if (k == 0) return kMiss;
        if (id == Fn::Mean) r /= k;
        if (std::isinf(r) && !anyInfinite(a, n)) {
            *st = MathStatus::Overflow;
            return kMiss;
        }
        if (std::isnan(r)) {   // infinities of both signs summed
            *st = MathStatus::Invalid;
            return kMiss;
        }
        return r;
    }
    case Fn::N:
    case Fn::Nmiss: {
        int k = 0;
        for (int i = 0; i < n; ++i) k += miss(a[i]) ? 1 : 0;
        return id == Fn::Nmiss ? k : n - k;
    }
    default: break;
    }
    for (int i = 0; i < n; ++i)
        if (miss(a[i])) {
            *st = MathStatus::MissingArg;
            return kMiss;
        }
    double x = a[0], r = 0;
    switch (id) {
    case Fn::Abs: r = std::fabs(x); break;
    case Fn::Ceil: r = std::ceil(x); break;
    case Fn::Floor: r = std::floor(x); break;
    case Fn::Int: r = std::trunc(x); break;
    case Fn::Exp:
        if (x > kExpLimit && std::isfinite(x)) {
            *st = MathStatus::Overflow;
            return kMiss;
        }
        r = std::exp(x);
        break;
    case Fn::Log:
    case Fn::Log10:
        if (!(x > 0)) {
            *st = MathStatus::Invalid;
            return kMiss;
        }
        r = id == Fn::Log ? std::log(x) : std::log10(x);
        break;
    case Fn::Sqrt:
        if (x < 0) {
            *st = MathStatus::Invalid;
            return kMiss;
        }
        r = std::sqrt(x);
        break;
    case Fn::Probnorm: r = probnorm(x); break;
    case Fn::Round: {
        double unit = n > 1 ? std::fabs(a[1]) : 1.0;
        if (unit == 0) {
            *st = MathStatus::Invalid;
            return kMiss;
        }
        r = roundTo(x, unit);
        break;
    }
    case Fn::Mod:
        if (a[1] == 0) {
            *st = MathStatus::Invalid;
            return kMiss;
        }
        r = std::fmod(x, a[1]);
        break;
    default: break;
    }
    if (std::isinf(r) && !anyInfinite(a, n)) {   // an infinite argument passes through, as in -x
        *st = MathStatus::Overflow;
        return kMiss;
    }
    if (std::isnan(r)) {
        *st = MathStatus::Invalid;
        return kMiss;
    }
    return r;
}

std::string upcaseText(std::string_view s) {
    const uint8_t* up = upcaseTable();
    std::string r(s);
    for (char& c : r) c = (char)up[(unsigned char)c];
    return r;
}

std::string lowcaseText(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
}

std::string leftText(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    std::string r(s.substr(b));
    r.append(b, ' ');
    return r;
}

std::string rightText(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    std::string r(s.size() - e, ' ');
    r.append(s.substr(0, e));
    return r;
}

std::string trimText(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return e == 0 ? std::string(" ") : std::string(s.substr(0, e));
}

std::string stripText(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string dequoteText(std::string_view s) {
    if (s.empty() || (s[0] != '\'' && s[0] != '"')) return std::string(s);
    char q = s[0];
    std::string r;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
                r.push_back(q);
                ++i;
                continue;
            }
            break;
        }
        r.push_back(s[i]);
    }
    return r;
}

int lengthOf(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return e == 0 ? 1 : (int)e;
}

bool substrText(std::string_view s, double p, bool hasLength, double n, bool chars, std::string* out) {
    out->clear();
    // Character starts: every byte for SUBSTR, the first byte of each UTF-8 sequence for KSUBSTR.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if (!chars || ((unsigned char)s[i] & 0xC0) != 0x80) starts.push_back(i);
    double count = (double)starts.size();
    if (std::isnan(p) || p != std::floor(p) || p < 1 || p > count) return false;
    bool ok = true;
    double last = count;   // 1-based last character taken
    if (hasLength) {
        if (std::isnan(n) || n != std::floor(n) || n < 0) return false;
        last = p + n - 1;
        if (last > count) {
            last = count;
            ok = false;
        }
    }
    size_t b = starts[(size_t)p - 1];
    size_t e = last >= count ? s.size() : starts[(size_t)last];
    if (e > b) out->assign(s.substr(b, e - b));
    return ok;
}

}  // namespace zavh::datastep
