// Thread options.
#include "fitting/threadopt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "zav/calls.h"

void zthropts(uint8_t* on, int32_t* count) {
    double v = 0;
    if (xoptnum("THREADS", 0, &v, ztaskhandle()) != 0) {
        xbug("problem with global threads option");
        xsteprc(ZRC_FAIL, 0);
        v = 0;
    }
    *on = v != 0 ? 1 : 0;
    v = 0;
    if (xoptnum("CPUCOUNT", 0, &v, ztaskhandle()) != 0) {
        xbug("problem with global cpucount option");
        xsteprc(ZRC_FAIL, 0);
        v = 0;
    }
    *count = std::isfinite(v) && std::fabs(v) < 2147483647.0 ? (int32_t)v : 0;
}

namespace {

// The value of a numeric macro variable: -1 when it does not exist or is not a number (a missing
// value counts as absent), else 1 when nonzero and 0 when zero.
int32_t switchValue(const std::string& name) {
    int len = 0;
    const char* v = xsymget(name.c_str(), (int)name.size(), &len);
    if (!v || len <= 0) return -1;
    std::string text(v, (size_t)len);
    char* end = nullptr;
    double x = std::strtod(text.c_str(), &end);
    while (end && *end == ' ') ++end;
    if (!end || end == text.c_str() || *end != 0 || std::isnan(x)) return -1;
    return x != 0 ? 1 : 0;
}

}  // namespace

int32_t ztestthr(const char* name, int32_t len) {
    int32_t all = switchValue("_testthread");
    int32_t own = name && len > 0 ? switchValue("_testthread" + std::string(name, (size_t)len)) : -1;
    return std::max(all, own);
}

namespace {

constexpr int32_t kMostThreads = 1024;   // the most threads a step may ask for

}  // namespace

int32_t zhostcpus() {
    static const char16_t name[] = u"host.cpucount";
    int64_t v = 0;
    VQTOOLKIT* tk = ztoolkit();
    if (!tk || vqHostValue(tk, name, (int)(sizeof name / 2 - 1), 3, &v, 8) != 0 || v <= 0) return 1;
    return v > kMostThreads ? kMostThreads : (int32_t)v;
}
