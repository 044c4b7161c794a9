/*
 * Turns a test's inputs into one request for zsdzmeth, with the real host set up once beforehand,
 * and returns the results with the log lines captured during the call.
 */
#include "stdize_fixture.h"

#include <cstring>

#include "numeric/missing.h"

namespace stdz {

void useTheHost() {
    static bool done = false;
    if (!done) useHost();
    done = true;
}

std::string Got::all() const {
    std::string r;
    for (auto& l : log) r += l + "\n";
    return r;
}

double miss() { return ZMISSING; }
bool isMiss(double v) { return zisordmissing(v); }

Got run(const Ask& a) {
    useTheHost();
    // The request holds plain pointers, so these copies must live until zsdzmeth returns.
    std::vector<double> values = a.values;
    std::vector<double> weights = a.weights ? *a.weights : std::vector<double>{};
    ZSDZREQ r{};
    r.method = a.method;
    r.tune = a.tune;
    r.nval = (int32_t)values.size();
    r.values = values.data();
    r.weights = a.weights ? weights.data() : nullptr;
    r.colname = {2, "X1"};
    std::memset(r.vardef, ' ', 8);
    // "DF" becomes DF and six blanks, without a terminator.
    std::memcpy(r.vardef, a.vardef, std::min<size_t>(8, std::strlen(a.vardef)));
    r.option = a.option;
    LogCapture log;
    int st = zsdzmeth(&r);
    return {r.loc, r.scale, st, r.tune, log.lines};
}

}  // namespace stdz
