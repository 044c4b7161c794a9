// One likelihood evaluation (objective, gradient, Hessian) of a binary logit on 1,000,000 rows:
// in the database through zav_korva (over rows coded once into a table of the session, so that
// the function's own time shows) against the procedure's
// own evaluator on the same rows in memory. Run by korva.sh under a server of its own
// (scripts/pgtest.sh run ...), which exports the ZAV_PG_* settings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fitting/links.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "host/core/commands.h"
#include "host/db/connstr.h"
#include "host/db/session.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// The rows, as the SQL below makes them: A = i mod 3, x1, x2 smooth functions of i, and the
// target from a logistic model with a pseudo-random threshold.
constexpr const char* kRowsSql =
    "select (i %% 3)::float8 as a, sin(i * 0.7) as x1, cos(i * 1.3) * 2 as x2, "
    "case when 0.4 * (i %% 3 = 0)::int - 0.3 * (i %% 3 = 1)::int + 0.7 * sin(i * 0.7) - 0.4 * sin(i * 0.7) * cos(i * 1.3) * 2 "
    "> ln(1 / (0.5 + 0.49 * sin(i * 12.9898)) - 1) then 0 else 1 end::float8 as y from generate_series(1, %d) as i";

struct Sums {
    double f = 0;
    std::vector<double> g, h;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int reps = 5;
    zavh::hostInit();
    zavh::db::Session s;
    std::string e;
    const std::string cs = zavh::db::makeConnectionString({{"SERVER", env("ZAV_PG_SERVER")},
                                                           {"PORT", env("ZAV_PG_PORT")},
                                                           {"UID", env("ZAV_PG_USER")},
                                                           {"PWD", env("ZAV_PG_PASSWORD")},
                                                           {"DATABASE", env("ZAV_PG_DATABASE")}});
    if (!s.connect(cs, &e)) {
        std::fprintf(stderr, "korva_eval_bench: %s\n", e.c_str());
        return 1;
    }
    auto exec = [&](const std::string& sql) {
        if (!s.exec(sql, &e, true)) {
            std::fprintf(stderr, "korva_eval_bench: %s\n%s\n", sql.substr(0, 300).c_str(), e.c_str());
            std::exit(1);
        }
        std::vector<zavh::db::Row> out;
        zavh::db::Row r;
        while (s.fetch(&r, &e) == 1) out.push_back(r);
        return out;
    };
    char rowsSql[1024];
    std::snprintf(rowsSql, sizeof rowsSql, kRowsSql, n);
    exec(std::string("create table korva_src as ") + rowsSql);
    // One packed row per observation in a session table (a push-down fit codes them in each query).
    auto t0 = Clock::now();
    exec("create temporary table zav_enc as select syslib.zav_tovb(VARIADIC ARRAY[a, x1, x1 * x2, y]) as vrs from korva_src");
    const double staging = since(t0);
    // Local rows: the design of A (effect coding), x1, x1*x2 and the target, read back once.
    std::vector<double> x, freq;
    std::vector<int32_t> level;
    for (const auto& r : exec("select a, x1, x2, y from korva_src")) {
        const double a = std::stod(*r[0]), x1 = std::stod(*r[1]), x2 = std::stod(*r[2]), y = std::stod(*r[3]);
        x.push_back(a == 2 ? -1.0 : a == 0 ? 1.0 : 0.0);
        x.push_back(a == 2 ? -1.0 : a == 1 ? 1.0 : 0.0);
        x.push_back(x1);
        x.push_back(x1 * x2);
        level.push_back((int32_t)y);
        freq.push_back(1.0);
    }
    std::vector<int32_t> act = {0, 1, 2, 3};
    ZMLROWS rows{};
    rows.nobs = rows.cap = (int64_t)level.size();
    rows.width = 4;
    rows.x = x.data();
    rows.level = level.data();
    rows.freq = freq.data();
    ZMLFIT fit{};
    fit.rows = &rows;
    fit.link = zlinkof(0);
    fit.m = 4;
    fit.act = act.data();
    fit.threads = 1;
    fit.nicpt = 1;
    fit.n = 5;
    std::vector<int32_t> resp = {0, 1};
    fit.nfun = 1;
    fit.nlev = 2;
    fit.ref = 1;
    fit.resp = fit.lvresp = resp.data();
    const std::vector<double> beta = {0.1, 0.3, -0.2, 0.6, -0.35};
    // The blob: p, the tail (intercept, A in, x1 in, x1*x2 in, target), mode 3, generalized logit.
    const std::vector<int32_t> tail = {0, 3, 2147483647, 2147483647, 2};
    std::vector<unsigned char> blob(64 + 8 * beta.size() + 4 * tail.size(), 0);
    const int32_t head[4] = {5, (int32_t)tail.size(), 3, 1};
    std::memcpy(blob.data(), head, sizeof head);
    std::memcpy(blob.data() + 64, beta.data(), 8 * beta.size());
    std::memcpy(blob.data() + 64 + 40, tail.data(), 4 * tail.size());
    std::string hex;
    for (unsigned char c : blob) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    exec("select syslib.zav_buildvars(decode('" + hex + "', 'hex'), 1)");
    exec("set zav.units = 8");
    std::vector<double> tdb, tclient, tlocal;
    Sums db, local;
    for (int k = 0; k < reps; ++k) {
        auto a = Clock::now();
        auto r = exec("select (zav_r).* from (select unnest(syslib.zav_korva(1, 5, 1., 1., vrs)) as zav_r from zav_enc) as zav_s");
        tdb.push_back(since(a));
        auto c = Clock::now();
        db = Sums{0, std::vector<double>(5, 0.0), std::vector<double>(15, 0.0)};
        for (const auto& row : r) {
            const std::string& t = *row[4];
            std::vector<unsigned char> res;
            for (size_t i = 2; i + 1 < t.size(); i += 2) res.push_back((unsigned char)std::stoi(t.substr(i, 2), nullptr, 16));
            int32_t h[16];
            std::memcpy(h, res.data(), 64);
            std::vector<double> v((size_t)h[1]);
            std::memcpy(v.data(), res.data() + 64, 8 * v.size());
            if (h[13] == 1) db.f += v[0];
            std::vector<double>& target = h[13] == 8 ? db.g : db.h;
            if (h[13] != 1)
                for (size_t i = 0; i < v.size(); ++i) target[(size_t)h[4] + i] += v[i];
        }
        tclient.push_back(since(c));
        auto l = Clock::now();
        local.g.assign(5, 0.0);
        local.h.assign(15, 0.0);
        if (zobjeval(&fit, beta.data(), &local.f, local.g.data(), local.h.data(), false) != 0) return 1;
        tlocal.push_back(since(l));
    }
    const double mdb = median(tdb), mcl = median(tclient), mloc = median(tlocal);
    std::printf("rows %d, one evaluation (objective, gradient, Hessian), median of %d\n", n, reps);
    std::printf("  coding the rows into zav_enc (once): %.3f s\n", staging);
    std::printf("  in the database (query, 8 units): %.3f s; client (reading and adding the units' rows): %.4f s\n", mdb,
                mcl);
    std::printf("  local evaluator (1 thread):       %.3f s\n", mloc);
    std::printf("  ratio pushed down / local: %.2f\n", (mdb + mcl) / mloc);
    std::printf("  -log L: database %.15g, local %.15g (relative difference %.2e)\n", db.f, local.f,
                std::fabs(db.f - local.f) / std::fabs(local.f));
    return 0;
}
