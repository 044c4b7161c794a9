// zav_korva on the test server: the objective, gradient and packed Hessian that its units
// return, added up, equal the procedure's own evaluator (zobjeval) on the same rows for the
// binary, ordinal and nominal logistic models at several points and for 2, 3 and 8 units;
// the gradient equals central differences of the server's objective; parallel workers give the
// same sums; a missing or malformed blob and rows that do not match it fail with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../host_db/pg_server.h"
#include "fitting/links.h"
#include "indb/mlindb.h"
#include "fitting/mlfit.h"
#include "fitting/mlrows.h"
#include "frame/state/zstate.h"
#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/db/session.h"
#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushrec.h"
#include "pushdown/korvapush/korpush.h"
#include "zav/qrywright.h"

namespace {

constexpr int32_t kIn = 2147483647, kOut = -2147483647 - 1;

// The data: class A (3 levels) and B (2 levels), intervals x1 and x2, frequency and weight, and
// a binary, a four-level ordinal and a three-level nominal target drawn from logistic models.
// Some rows are not usable: a missing x1, an unknown level of A, a weight of 0, a missing
// target.
struct Obs {
    double a, b, x1, x2, f, w, yb, yo, yn;
};

std::vector<Obs> makeData() {
    std::mt19937_64 gen(20261215);
    std::normal_distribution<double> z;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Obs> d;
    for (int i = 0; i < 400; ++i) {
        Obs o{};
        o.a = (double)(i % 3);
        o.b = (double)((i / 3) % 2);
        o.x1 = z(gen);
        o.x2 = 1.5 + 0.5 * z(gen);
        o.f = 1.0 + (double)(i % 4);
        o.w = 0.5 + 0.25 * (double)(i % 3);
        const double ea = o.a == 0 ? 0.4 : o.a == 1 ? -0.3 : -0.1;
        const double eta = ea + 0.7 * o.x1 - 0.4 * o.x1 * o.x2;
        const double lat = eta + std::log(u(gen) / (1.0 - u(gen) + 1e-12) + 1e-12);
        o.yb = lat > 0.2 ? 1.0 : 0.0;
        o.yo = lat < -1.0 ? 0.0 : lat < 0.0 ? 1.0 : lat < 1.2 ? 2.0 : 3.0;
        o.yn = (double)(((int)std::floor(2.0 * u(gen) + (eta > 0 ? 1.0 : 0.0))) % 3);
        d.push_back(o);
    }
    d[5].x1 = NAN;
    d[17].a = -1;
    d[23].w = 0;
    d[31].yb = d[31].yo = d[31].yn = NAN;
    return d;
}

std::string num(double v) {
    if (std::isnan(v)) return "NULL";
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string hex(const void* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    auto* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        s += digits[c[i] >> 4];
        s += digits[c[i] & 15];
    }
    return s;
}

std::vector<unsigned char> unhex(const std::string& t) {
    std::vector<unsigned char> out;
    size_t i = t.rfind("\\x", 0) == 0 ? 2 : 0;
    auto val = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (; i + 1 < t.size(); i += 2) out.push_back((unsigned char)(val(t[i]) * 16 + val(t[i + 1])));
    return out;
}

// A model of the tests: the terms' tail entries (intercept 0, A in, B out, x1 in, x1*x2 in, x2
// out), the target's column and level count, and the kind.
struct Model {
    const char* id;
    int target;        // 0 binary, 1 ordinal, 2 nominal
    int32_t levels;
    bool glogit;
    int32_t cols() const { return 2 + 1 + 1; }
    int32_t p() const { return glogit ? (cols() + 1) * (levels - 1) : cols() + levels - 1; }
    std::vector<int32_t> tail() const { return {0, 3, -2, kIn, kIn, kOut, levels}; }
};

double targetOf(const Obs& o, int t) { return t == 0 ? o.yb : t == 1 ? o.yo : o.yn; }

// The KORWEIGHTS blob of a model at beta in a mode.
std::vector<unsigned char> blob(const Model& m, const std::vector<double>& beta, int32_t mode) {
    const std::vector<int32_t> tail = m.tail();
    std::vector<unsigned char> b(64 + 8 * beta.size() + 4 * tail.size(), 0);
    const int32_t head[4] = {(int32_t)beta.size(), (int32_t)tail.size(), mode, m.glogit ? 1 : 0};
    std::memcpy(b.data(), head, sizeof head);
    std::memcpy(b.data() + 64, beta.data(), 8 * beta.size());
    std::memcpy(b.data() + 64 + 8 * beta.size(), tail.data(), 4 * tail.size());
    return b;
}

struct Sums {
    double f = 0, total = 0, correct = 0;
    std::vector<double> g, h;
    std::vector<double> ext;   // the extremes of the linear predictors (mode 3): least, greatest, ...
};

// The procedure's evaluator on the usable rows (effect coding of A, the last level the
// reference; frequency times weight).
struct Local {
    std::vector<double> x, freq;
    std::vector<int32_t> level, act, resp;
    ZMLROWS rows{};
    ZMLFIT fit{};
    Local(const std::vector<Obs>& d, const Model& m) {
        for (const Obs& o : d) {
            const double y = targetOf(o, m.target);
            if (std::isnan(o.x1) || o.a < 0 || !(o.f * o.w > 0) || std::isnan(y)) continue;
            x.push_back(o.a == 2 ? -1.0 : o.a == 0 ? 1.0 : 0.0);
            x.push_back(o.a == 2 ? -1.0 : o.a == 1 ? 1.0 : 0.0);
            x.push_back(o.x1);
            x.push_back(o.x1 * o.x2);
            level.push_back((int32_t)y);
            freq.push_back(o.f * o.w);
        }
        act = {0, 1, 2, 3};
        rows.nobs = rows.cap = (int64_t)level.size();
        rows.width = 4;
        rows.x = x.data();
        rows.level = level.data();
        rows.freq = freq.data();
        fit.rows = &rows;
        fit.link = zlinkof(0);
        fit.m = 4;
        fit.act = act.data();
        fit.threads = 1;
        fit.nicpt = m.levels - 1;
        fit.n = m.p();
        if (m.glogit) {
            const int32_t k = m.levels - 1;
            for (int32_t l = 0; l <= k; ++l) resp.push_back(l);
            fit.nfun = k;
            fit.nlev = k + 1;
            fit.ref = k;
            fit.resp = fit.lvresp = resp.data();
        }
    }
    // The extremes of the linear predictors over the rows, as the separation checks form them: a
    // binary model's {least of level 0, greatest of level 1, least, greatest} of the predictor
    // without its intercept; a generalized logit's per level j of d_j = eta_j - log(sum over
    // o != j of exp(eta_o)). None for an ordinal model.
    std::vector<double> extremes(const Model& m, const std::vector<double>& beta) const {
        if (!m.glogit && m.levels != 2) return {};
        const int32_t groups = m.glogit ? m.levels : 1, k = m.levels - 1;
        std::vector<double> e;
        for (int32_t j = 0; j < groups; ++j) e.insert(e.end(), {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL});
        auto fold = [&](int32_t j, double v, bool own) {
            double* g = e.data() + 4 * j;
            if (own) g[0] = std::min(g[0], v);
            else g[1] = std::max(g[1], v);
            g[2] = std::min(g[2], v);
            g[3] = std::max(g[3], v);
        };
        for (size_t i = 0; i < level.size(); ++i) {
            const double* r = x.data() + 4 * i;
            if (!m.glogit) {
                double s = 0;
                for (int c = 0; c < 4; ++c) s += beta[(size_t)(1 + c)] * r[c];
                fold(0, s, level[i] == 0);
                continue;
            }
            std::vector<double> eta((size_t)k + 1, 0.0);
            for (int32_t j = 0; j < k; ++j) {
                eta[(size_t)j] = beta[(size_t)j];
                for (int c = 0; c < 4; ++c) eta[(size_t)j] += beta[(size_t)(1 + c) * k + j] * r[c];
            }
            for (int32_t j = 0; j <= k; ++j) {
                double sum = 0;
                for (int32_t o = 0; o <= k; ++o)
                    if (o != j) sum += std::exp(eta[(size_t)o]);
                fold(j, eta[(size_t)j] - std::log(sum), level[i] == j);
            }
        }
        return e;
    }
    Sums eval(const std::vector<double>& beta) const {
        Sums s;
        s.g.resize((size_t)fit.n);
        s.h.resize((size_t)fit.n * (fit.n + 1) / 2);
        EXPECT_EQ(zobjeval(&fit, beta.data(), &s.f, s.g.data(), s.h.data(), false), 0);
        return s;
    }
};

double rel(double a, double b) { return std::fabs(a - b) / std::max({std::fabs(a), std::fabs(b), 1.0}); }

class KorvaServer : public ServerTest {
protected:
    KorvaServer() : ServerTest("pushdown_korva") {}
    void SetUp() override {
        ServerTest::SetUp();
        std::string e;
        ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
    }
    // Run native SQL; its rows.
    std::vector<zavh::db::Row> rows(const std::string& sql, bool native = true) {
        std::string e;
        EXPECT_TRUE(s.exec(sql, &e, native)) << sql.substr(0, 400) << "\n" << e;
        std::vector<zavh::db::Row> out;
        zavh::db::Row r;
        while (s.fetch(&r, &e) == 1) out.push_back(r);
        return out;
    }
    // The error of SQL that must fail.
    std::string failure(const std::string& sql) {
        std::string e;
        if (s.exec(sql, &e, true)) {
            zavh::db::Row r;
            while (s.fetch(&r, &e) == 1) {
            }
            return e.empty() ? "(no error)" : e;
        }
        return e;
    }
    // zav_enc of the data as a table of the tests' own (name), every model's values in it: A,
    // B, x1, x1*x2, x2, then the three targets in columns of their own.
    void stage(const std::string& name, const std::vector<Obs>& d, int target) {
        rows("drop table if exists " + name);
        rows("create table " + name + "(freq float8, weight float8, vrs bytea)");
        std::string sql = "insert into " + name + " select f, w, syslib.zav_tovb(VARIADIC ARRAY[a, b, x1, x1*x2, x2, y]::float8[]) from (values ";
        for (size_t i = 0; i < d.size(); ++i) {
            const Obs& o = d[i];
            sql += (i ? ", (" : "(") + num(o.f) + ", " + num(o.w) + ", " + num(o.a) + ", " + num(o.b) + ", " + num(o.x1) +
                   ", " + num(o.x2) + ", " + num(targetOf(o, target)) + ")";
        }
        sql += ") as t(f, w, a, b, x1, x2, y)";
        rows(sql);
    }
    void upload(const std::vector<unsigned char>& b) {
        rows("select syslib.zav_buildvars(decode('" + hex(b.data(), b.size()) + "', 'hex'), 1)");
    }
    // The units' rows of one evaluation, added up; the units seen into *units.
    Sums evaluate(const std::string& table, const Model& m, int32_t mode, std::vector<int>* units = nullptr) {
        auto r = rows("select (zav_r).* from (select unnest(syslib.zav_korva(1, 7, freq, weight, vrs)) as zav_r from " +
                      table + ") as zav_s");
        return add(r, m, mode, units);
    }
    Sums add(const std::vector<zavh::db::Row>& r, const Model& m, int32_t mode, std::vector<int>* units) {
        Sums s;
        const size_t p = (size_t)m.p();
        s.g.assign(mode >= 1 ? p : 0, 0.0);
        s.h.assign(mode == 3 ? p * (p + 1) / 2 : 0, 0.0);
        for (const auto& row : r) {
            EXPECT_EQ(row.size(), 5u);
            if (row.size() != 5 || !row[4]) continue;
            const std::vector<unsigned char> res = unhex(*row[4]);
            int32_t head[16];
            EXPECT_GE(res.size(), 64u);
            std::memcpy(head, res.data(), 64);
            const int32_t n = head[1], off = head[4], kind = head[13];
            EXPECT_EQ(res.size(), 64u + 8u * (size_t)n);
            EXPECT_EQ(kind, std::stoi(*row[1]));
            EXPECT_EQ(off, std::stoi(*row[2]));
            std::vector<double> v((size_t)n);
            std::memcpy(v.data(), res.data() + 64, 8 * (size_t)n);
            if (units && kind == 1) units->push_back(std::stoi(*row[0]));
            if (kind == 1) {
                s.f += v[0];
                s.total += v[1];
                s.correct += v[2];
            } else if (kind == 64) {
                if (s.ext.empty())
                    for (int32_t i = 0; i < n; ++i) s.ext.push_back(i % 2 == 0 ? HUGE_VAL : -HUGE_VAL);
                EXPECT_EQ(s.ext.size(), (size_t)n);
                for (int32_t i = 0; i < n && (size_t)i < s.ext.size(); ++i)
                    s.ext[(size_t)i] = i % 2 == 0 ? std::min(s.ext[(size_t)i], v[(size_t)i]) : std::max(s.ext[(size_t)i], v[(size_t)i]);
            } else {
                std::vector<double>& t = kind == 8 ? s.g : s.h;
                EXPECT_LE((size_t)off + (size_t)n, t.size()) << "kind " << kind;
                if ((size_t)off + (size_t)n > t.size()) continue;
                for (int32_t i = 0; i < n; ++i) t[(size_t)off + i] += v[(size_t)i];
            }
        }
        return s;
    }
    zavh::db::Session s;
};

const Model kModels[] = {{"binary", 0, 2, false}, {"ordinal", 1, 4, false}, {"nominal", 2, 3, true}};

// Points of a model: near 0 and further out, cut points increasing.
std::vector<std::vector<double>> points(const Model& m) {
    std::vector<std::vector<double>> out;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> b((size_t)m.p());
        const int32_t h = m.glogit ? 0 : m.levels - 1;
        for (int32_t i = 0; i < h; ++i) b[(size_t)i] = -0.8 + 0.9 * i + 0.1 * k;
        for (size_t i = (size_t)h; i < b.size(); ++i) b[i] = (0.2 + 0.3 * k) * std::sin(1.3 * (double)i + k);
        out.push_back(b);
    }
    return out;
}

}  // namespace

// For each model, point and unit count: the server's sums equal zobjeval's to rounding, every
// unit answers, and the totals are the usable rows' weight.
TEST_F(KorvaServer, SumsEqualTheProceduresEvaluator) {
    const std::vector<Obs> d = makeData();
    for (const Model& m : kModels) {
        stage("korva_rows", d, m.target);
        const Local local(d, m);
        double weight = 0;
        for (double w : local.freq) weight += w;
        for (int units : {2, 3, 8}) {
            rows("set zav.units = " + std::to_string(units));
            for (const auto& beta : points(m)) {
                const Sums want = local.eval(beta);
                upload(blob(m, beta, 3));
                std::vector<int> seen;
                const Sums got = evaluate("korva_rows", m, 3, &seen);
                std::sort(seen.begin(), seen.end());
                std::vector<int> all((size_t)units);
                for (int u = 0; u < units; ++u) all[(size_t)u] = u;
                EXPECT_EQ(seen, all) << m.id;
                EXPECT_LT(rel(got.f, want.f), 1e-13) << m.id << " units " << units;
                EXPECT_LT(rel(got.total, weight), 1e-13) << m.id;
                EXPECT_GT(got.correct, 0.0);
                EXPECT_LE(got.correct, got.total);
                ASSERT_EQ(got.g.size(), want.g.size());
                for (size_t i = 0; i < want.g.size(); ++i)
                    EXPECT_LT(std::fabs(got.g[i] - want.g[i]), 1e-11 * std::max(1.0, weight)) << m.id << " g" << i;
                ASSERT_EQ(got.h.size(), want.h.size());
                for (size_t i = 0; i < want.h.size(); ++i)
                    EXPECT_LT(rel(got.h[i], want.h[i]), 1e-12) << m.id << " h" << i;
                // The evaluation with the Hessian brings the separation check's extremes.
                const std::vector<double> ext = local.extremes(m, beta);
                ASSERT_EQ(got.ext.size(), ext.size()) << m.id;
                for (size_t i = 0; i < ext.size(); ++i) EXPECT_LT(rel(got.ext[i], ext[i]), 1e-12) << m.id << " e" << i;
            }
        }
        rows("reset zav.units");
    }
}

// A table of one row (its class value the first level, the last level, and a level the model
// does not know) gives the procedure's sums for 2 and 8 units: each unit's Hessian comes from
// that row alone, or from none.
TEST_F(KorvaServer, OneRowTablesGiveTheProceduresSums) {
    const std::vector<Obs> d = makeData();
    for (const Model& m : kModels) {
        for (double level : {0.0, 2.0, -1.0}) {
            size_t i = 0;
            while (i < d.size() && !(d[i].a == level && !std::isnan(d[i].x1) && d[i].w > 0 && !std::isnan(d[i].yb))) ++i;
            ASSERT_LT(i, d.size()) << level;
            const std::vector<Obs> one{d[i]};
            stage("korva_one", one, m.target);
            const Local local(one, m);
            for (int units : {2, 8}) {
                rows("set zav.units = " + std::to_string(units));
                const std::vector<double> beta = points(m)[2];
                const Sums want = local.eval(beta);
                upload(blob(m, beta, 3));
                const Sums got = evaluate("korva_one", m, 3);
                const std::string id = std::string(m.id) + " level " + std::to_string(level) + " units " + std::to_string(units);
                EXPECT_LT(rel(got.f, want.f), 1e-13) << id;
                double weight = 0;
                for (double w : local.freq) weight += w;
                EXPECT_EQ(got.total, weight) << id;
                EXPECT_EQ(weight == 0.0, level < 0) << id;
                ASSERT_EQ(got.g.size(), want.g.size()) << id;
                for (size_t k = 0; k < want.g.size(); ++k) EXPECT_LT(rel(got.g[k], want.g[k]), 1e-13) << id << " g" << k;
                ASSERT_EQ(got.h.size(), want.h.size()) << id;
                for (size_t k = 0; k < want.h.size(); ++k) EXPECT_LT(rel(got.h[k], want.h[k]), 1e-13) << id << " h" << k;
            }
            rows("reset zav.units");
        }
    }
}

// Mode 0 returns the objective alone, mode 1 the gradient too; the gradient equals central
// differences of the server's objective and the Hessian those of its gradient.
TEST_F(KorvaServer, DerivativesEqualDifferencesOfTheObjective) {
    const std::vector<Obs> d = makeData();
    for (const Model& m : kModels) {
        stage("korva_rows", d, m.target);
        const std::vector<double> beta = points(m)[1];
        upload(blob(m, beta, 3));
        const Sums at = evaluate("korva_rows", m, 3);
        const double step = 1e-5;
        for (int32_t i = 0; i < m.p(); ++i) {
            std::vector<double> up = beta, dn = beta;
            up[(size_t)i] += step;
            dn[(size_t)i] -= step;
            upload(blob(m, up, 1));
            const Sums eu = evaluate("korva_rows", m, 1);
            upload(blob(m, dn, 0));
            const Sums ed = evaluate("korva_rows", m, 0);
            EXPECT_TRUE(ed.g.empty() && ed.h.empty());
            EXPECT_TRUE(eu.h.empty());
            EXPECT_LT(rel((eu.f - ed.f) / (2 * step), at.g[(size_t)i]), 1e-6) << m.id << " gradient " << i;
            upload(blob(m, dn, 1));
            const Sums edg = evaluate("korva_rows", m, 1);
            for (int32_t j = 0; j <= i; ++j)
                EXPECT_LT(rel((eu.g[(size_t)j] - edg.g[(size_t)j]) / (2 * step), at.h[(size_t)i * (i + 1) / 2 + j]), 1e-6)
                    << m.id << " Hessian " << i << "," << j;
        }
    }
}

// A plan with parallel workers (partial sums serialised, combined) gives the serial sums; the
// workers read the blob the session built.
TEST_F(KorvaServer, ParallelWorkersGiveTheSameSums) {
    const std::vector<Obs> d = makeData();
    const Model& m = kModels[1];
    stage("korva_rows", d, m.target);
    const std::vector<double> beta = points(m)[2];
    upload(blob(m, beta, 3));
    rows("set max_parallel_workers_per_gather = 0");
    const Sums serial = evaluate("korva_rows", m, 3);
    for (const char* set : {"set max_parallel_workers_per_gather = 3", "set parallel_setup_cost = 0",
                            "set parallel_tuple_cost = 0", "set min_parallel_table_scan_size = 0",
                            "set parallel_leader_participation = off"})
        rows(set);
    std::string plan;
    for (const auto& r : rows("explain select (zav_r).* from (select unnest(syslib.zav_korva(1, 7, freq, weight, vrs)) "
                              "as zav_r from korva_rows) as zav_s"))
        plan += *r[0] + "\n";
    EXPECT_NE(plan.find("Partial Aggregate"), std::string::npos) << plan;
    const Sums par = evaluate("korva_rows", m, 3);
    EXPECT_LT(rel(par.f, serial.f), 1e-13);
    for (size_t i = 0; i < serial.h.size(); ++i) EXPECT_LT(rel(par.h[i], serial.h[i]), 1e-12) << i;
}

// The Teradata form of the query (a volatile staging table, TABLE(zav_korva(...)) over the
// WITH clause) runs through the driver's rewrite and gives the same sums.
TEST_F(KorvaServer, TeradataQueryThroughTheDriver) {
    const std::vector<Obs> d = makeData();
    const Model& m = kModels[0];
    stage("korva_rows", d, m.target);
    rows("create volatile multiset table zav_enc( freq float, weight float , vrs varbyte(16056) ) no primary index on "
         "commit preserve rows;",
         false);
    rows("insert into zav_enc select freq, weight, vrs from korva_rows", false);
    const std::vector<double> beta = points(m)[0];
    upload(blob(m, beta, 3));
    const Sums want = evaluate("korva_rows", m, 3);
    auto r = rows("with tab1(_freq, _weight, _vrs ) as (select  \"zav_enc\".\"freq\" as _freq, \"zav_enc\".\"weight\" as "
                  "_weight, \"zav_enc\".\"vrs\" as _vrs) select * from table(zav_korva(1, 7, tab1._freq, tab1._weight, "
                  "tab1._vrs)) as tab1(ampnum,vtype, offset, fragnum, res);",
                  false);
    const Sums got = add(r, m, 3, nullptr);
    EXPECT_LT(rel(got.f, want.f), 1e-13);
    for (size_t i = 0; i < want.h.size(); ++i) EXPECT_LT(rel(got.h[i], want.h[i]), 1e-12) << i;
    // With a frequency and no weight column: the constant 1. of the query.
    r = rows("with tab1(_freq, _vrs ) as (select  \"zav_enc\".\"freq\" as _freq, \"zav_enc\".\"vrs\" as _vrs) select * "
             "from table(zav_korva(1, 7, tab1._freq, 1., tab1._vrs)) as tab1(ampnum,vtype, offset, fragnum, res);",
             false);
    EXPECT_GT(add(r, m, 3, nullptr).total, 0.0);
}

// A Hessian of more than one fragment: the fragments tile it at their offsets.
TEST_F(KorvaServer, LargeHessianComesInFragments) {
    // 70 interval terms: p = 71, the Hessian 2556 doubles (two fragments per unit).
    std::vector<int32_t> tail(1, 0);
    for (int i = 0; i < 70; ++i) tail.push_back(kIn);
    tail.push_back(2);
    std::vector<double> beta(71);
    for (size_t i = 0; i < beta.size(); ++i) beta[i] = 0.01 * std::cos((double)i);
    std::vector<unsigned char> b(64 + 8 * beta.size() + 4 * tail.size(), 0);
    const int32_t head[4] = {71, (int32_t)tail.size(), 3, 0};
    std::memcpy(b.data(), head, sizeof head);
    std::memcpy(b.data() + 64, beta.data(), 8 * beta.size());
    std::memcpy(b.data() + 64 + 8 * beta.size(), tail.data(), 4 * tail.size());
    rows("drop table if exists korva_wide");
    rows("create table korva_wide as select 1.0::float8 as freq, 1.0::float8 as weight, "
         "syslib.zav_tovb(VARIADIC (select array_agg(sin(i * j)) from generate_series(1, 70) j) || (i % 2)::float8) as vrs "
         "from generate_series(1, 50) i");
    upload(b);
    rows("set zav.units = 2");
    auto r = rows("select (zav_r).* from (select unnest(syslib.zav_korva(1, 72, freq, weight, vrs)) as zav_r from "
                  "korva_wide) as zav_s");
    int frags = 0;
    std::vector<int> covered(71 * 72 / 2, 0);
    for (const auto& row : r) {
        if (std::stoi(*row[1]) != 32) continue;
        ++frags;
        const std::vector<unsigned char> res = unhex(*row[4]);
        int32_t h[16];
        std::memcpy(h, res.data(), 64);
        EXPECT_LE(h[1], 1996);
        for (int32_t i = 0; i < h[1]; ++i) covered[(size_t)(h[4] + i)] += 1;
    }
    EXPECT_EQ(frags, 4);
    for (int c : covered) EXPECT_EQ(c, 2);
    rows("reset zav.units");
}

// What the server refuses, with its message.
TEST_F(KorvaServer, RefusesMissingOrMismatchedBlobs) {
    const std::vector<Obs> d = makeData();
    const Model& m = kModels[0];
    stage("korva_rows", d, m.target);
    const std::string q = "select (zav_r).* from (select unnest(syslib.zav_korva(1, %T, freq, weight, vrs)) as zav_r from "
                          "korva_rows) as zav_s";
    auto query = [&](int t) {
        std::string s = q;
        s.replace(s.find("%T"), 2, std::to_string(t));
        return s;
    };
    // A fresh session has no blob.
    EXPECT_NE(failure(query(7)).find("zav_korva: no information blob of key 1 was built in this session"),
              std::string::npos);
    const std::vector<double> beta = points(m)[0];
    std::vector<unsigned char> good = blob(m, beta, 3);
    upload(good);
    EXPECT_NE(failure(query(6)).find("zav_korva: the query names 6 terms where the information blob has 7"),
              std::string::npos);
    struct Bad {
        const char* id;
        std::vector<unsigned char> b;
        const char* message;
    };
    std::vector<unsigned char> shortb(good.begin(), good.end() - 4);
    std::vector<unsigned char> mode2 = good;
    mode2[8] = 2;
    std::vector<unsigned char> pcount = good;
    pcount[0] = 7;
    const Bad bad[] = {
        {"short", shortb, "zav_korva: the information blob is malformed: its length does not match its parameter and term counts"},
        {"mode", mode2, "zav_korva: the information blob is malformed: its evaluation mode is not 0, 1 or 3"},
        {"count", pcount, "zav_korva: the information blob is malformed: its length does not match its parameter and term counts"},
    };
    for (const Bad& c : bad) {
        upload(c.b);
        EXPECT_NE(failure(query(7)).find(c.message), std::string::npos) << c.id;
    }
    // A blob whose terms take fewer values than the rows hold.
    std::vector<int32_t> tail = {0, 3, -2, kIn, kIn, 2};
    std::vector<double> b5(5, 0.0);
    std::vector<unsigned char> fewer(64 + 8 * 5 + 4 * tail.size(), 0);
    const int32_t head[4] = {5, (int32_t)tail.size(), 0, 0};
    std::memcpy(fewer.data(), head, sizeof head);
    std::memcpy(fewer.data() + 64 + 40, tail.data(), 4 * tail.size());
    upload(fewer);
    EXPECT_NE(failure(query(6)).find("zav_korva: a row holds 6 values where the information blob describes 5"),
              std::string::npos);
}

namespace {

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The data as a table of the server: A as text ("A1" to "A3"), x1, x2, the frequency f, the
// weight w, the binary target Y as text ("E" the event, "N") and the nominal target YN ("L0" to
// "L2").
void loadTable(const std::vector<Obs>& d) {
    serverSql("drop table if exists korva_data");
    serverSql("create table korva_data(a varchar(8), x1 float8, x2 float8, f float8, w float8, y varchar(4), "
              "yn varchar(4))");
    std::string sql = "insert into korva_data values ";
    for (size_t i = 0; i < d.size(); ++i) {
        const Obs& o = d[i];
        const std::string a = o.a < 0 ? "NULL" : "'A" + std::to_string((int)o.a + 1) + "'";
        const std::string y = std::isnan(o.yb) ? "NULL" : o.yb == 0 ? "'E'" : "'N'";
        const std::string yn = std::isnan(o.yn) ? "NULL" : "'L" + std::to_string((int)o.yn) + "'";
        sql += (i ? ", (" : "(") + a + ", " + num(o.x1) + ", " + num(o.x2) + ", " + num(o.f) + ", " + num(o.w) + ", " + y +
               ", " + yn + ")";
    }
    serverSql(sql);
}

// The description of the binary model Y = A X1 X1*X2 (or the nominal model of YN) with
// frequency F and weight W, as the push-down driver hands it over.
struct Description {
    ZMDESC* d = nullptr;
    std::u16string alev = u"A1A2A3", ylev = u"E N ", nlev = u"L0L1L2";
    ZVARSTAT sa{}, sy{}, sx{};
    ZVARNODE* var(const char16_t* name, int32_t role, int32_t kind, const char16_t* fmt, int64_t width, ZVARSTAT* st) {
        ZVARNODE v{};
        v.name = name;
        v.namelen = (int64_t)std::char_traits<char16_t>::length(name);
        v.role = role;
        v.levelkind = kind;
        v.format = fmt;
        v.formatlen = fmt ? (int64_t)std::char_traits<char16_t>::length(fmt) : 0;
        v.fmtwidth = width;
        v.stats = st;
        return d->vartab->zvtadd(d->vartab, &v);
    }
    // The statistics of a class variable of n levels of 2 characters.
    static ZVARSTAT levels(int32_t n, std::u16string& texts) {
        ZVARSTAT s{};
        s.classflag = 1;
        s.nlevels = n;
        s.levwidth = 2;
        s.levels = texts.data();
        return s;
    }
    explicit Description(bool nominal = false) {
        EXPECT_EQ(zmdcreate(nullptr, &d), 0);
        sa = levels(3, alev);
        sy = nominal ? levels(3, nlev) : levels(2, ylev);
        ZVARNODE* a = var(u"a", ZVR_INPUT, ZVL_CLASS, u"$8.", 8, &sa);
        ZVARNODE* x1 = var(u"x1", ZVR_INPUT, ZVL_INTERVAL, u"BEST12.", 12, &sx);
        ZVARNODE* x2 = var(u"x2", ZVR_INPUT, ZVL_INTERVAL, u"BEST12.", 12, &sx);
        var(u"f", ZVR_FREQ, ZVL_INTERVAL, u"BEST12.", 12, nullptr);
        var(u"w", ZVR_WEIGHT, ZVL_INTERVAL, u"BEST12.", 12, nullptr);
        var(nominal ? u"yn" : u"y", ZVR_TARGET, ZVL_CLASS, u"$4.", 4, &sy);
        EXPECT_EQ(d->vartab->zvtroles(d->vartab), 0);
        ZVARNODE* xx[] = {x1, x2};
        d->zmdaddterm(d, nullptr, 0, nullptr, 0, 0);
        d->zmdaddterm(d, u"a", 1, &a, 1, 1);
        d->zmdaddterm(d, u"x1", 2, &x1, 1, 0);
        d->zmdaddterm(d, u"x1*x2", 5, xx, 2, 0);
    }
    ~Description() { zmdfree(&d); }
};

// A korvapush object of the loaded extension on the data's table.
struct Pushed {
    void** ext = nullptr;
    KORPUSHOBJ* obj = nullptr;
    ZSQLCONN conn{};
    std::u16string text, table = u"korva_data", schema;
    Pushed(ZMDESC* d) {
        text = u16(pgServer().connectionString());
        schema = u16(pgServer().database);
        conn.conn = text.data();
        conn.connlen = (int64_t)text.size();
        conn.table = table.data();
        conn.tablelen = (int16_t)table.size();
        conn.schema = schema.data();   // the client names a library's table with its schema
        conn.schemalen = (int16_t)schema.size();
        ext = vqExtensionLoad(zavh::toolkit(), u"korvapush", 9, nullptr);
        if (!ext) return;
        auto make = reinterpret_cast<KORPUSHOBJ* (*)(void**, ZSQLCONN*)>(ext[PUSHEXT_KORVANEW]);
        obj = make ? make(ext, &conn) : nullptr;
        if (!obj) return;
        obj->modelkind = KORPUSH_GLOGIT;
        obj->termstatus = "0000";
        obj->inst->mdesc = d;
        obj->inst->table = table.data();
        obj->inst->tablelen = (int64_t)table.size();
    }
    ~Pushed() {
        if (obj) obj->destroy(obj);
        if (ext) vqExtensionUnload(ext);
    }
    // Messages in the statement's first journal (the reasons of a failure).
    std::string journal() const {
        int64_t n = 0;
        VQJOURNAL* j = obj && obj->inst && obj->inst->stmt ? obj->inst->stmt->jnl[0] : nullptr;
        if (j) jnlQuery(j, 1, &n);
        return "the journal holds " + std::to_string(n) + " messages";
    }
};

void useModule() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
}

}  // namespace

// The extension on a table of the server: counted, prepared (zav_enc and the query), then
// evaluated at several points; the sums equal the procedure's evaluator on the same rows, and a
// second preparation does nothing.
TEST_F(KorvaServer, ExtensionEvaluatesTheTable) {
    useModule();
    const std::vector<Obs> d = makeData();
    loadTable(d);
    for (const Model& m : {kModels[0], kModels[2]}) {
        SCOPED_TRACE(m.id);
        Description desc(m.glogit && m.levels > 2);
        const Local local(d, m);
        int rc = zavh::runStep("KORVA", [&] {
            Pushed pd(desc.d);
            ASSERT_TRUE(pd.obj) << "korvapush could not be loaded or made";
            KORPUSHOBJ* o = pd.obj;
            ASSERT_EQ(o->count(o), 0) << pd.journal();
            ASSERT_EQ(o->parm->p, m.p());
            ASSERT_EQ(o->parm->nresp, m.levels - 1);
            std::vector<double> beta = points(m)[0], g((size_t)m.p()), h((size_t)m.p() * (m.p() + 1) / 2);
            double f = 0;
            o->parm->x = beta.data();
            o->parm->f = &f;
            ASSERT_EQ(o->prep(o), 0) << pd.journal();
            ASSERT_EQ(o->prep(o), 0);
            for (const auto& b : points(m)) {
                o->parm->x = b.data();
                o->parm->g = g.data();
                o->parm->h = h.data();
                ASSERT_EQ(o->fgh(o), 0) << pd.journal();
                const Sums want = local.eval(b);
                EXPECT_LT(rel(f, want.f), 1e-13);
                for (size_t i = 0; i < g.size(); ++i) EXPECT_LT(rel(g[i], want.g[i]), 1e-11) << "g" << i;
                for (size_t i = 0; i < h.size(); ++i) EXPECT_LT(rel(h[i], want.h[i]), 1e-12) << "h" << i;
                double weight = 0;
                for (double w : local.freq) weight += w;
                EXPECT_LT(rel(o->parm->total, weight), 1e-13);
                // The objective alone leaves the gradient and the Hessian as they are.
                const std::vector<double> g0 = g, h0 = h;
                ASSERT_EQ(o->f(o), 0);
                EXPECT_LT(rel(f, want.f), 1e-13);
                EXPECT_EQ(g, g0);
                EXPECT_EQ(h, h0);
            }
        });
        EXPECT_EQ(rc, 0);
    }
}

// A function of the database that raises during an evaluation: the slot fails with the
// server's message in the statement's journal, and the fit's evaluation ends the step with 1012,
// the message in the log.
TEST_F(KorvaServer, RaisingFunctionEndsTheFit) {
    useModule();
    const std::vector<Obs> d = makeData();
    loadTable(d);
    Description desc;
    const Model m = kModels[0];
    // The module the server loaded the function from.
    const auto lib = rows("select probin from pg_proc where proname = 'zav_buildvars'");
    ASSERT_EQ(lib.size(), 1u);
    const std::string probin = *lib[0][0];
    LogCapture log;
    int evalrc = -1;
    int rc = zavh::runStep("KORVA", [&] {
        Pushed pd(desc.d);
        ASSERT_TRUE(pd.obj);
        KORPUSHOBJ* o = pd.obj;
        std::vector<double> beta = points(m)[0], g((size_t)m.p()), h((size_t)m.p() * (m.p() + 1) / 2);
        double cell = 0, f = 0;
        o->parm->x = beta.data();
        o->parm->f = &cell;
        ASSERT_EQ(o->count(o), 0);
        ASSERT_EQ(o->prep(o), 0) << pd.journal();
        serverSql("create or replace function syslib.zav_buildvars(bytea, integer) returns integer language plpgsql as "
                  "$$ begin raise exception 'the information blob cannot be read'; end $$",
                  true);
        auto st = std::make_unique<ZSTATE>();
        st->pushobj = o;
        // Restored before the step ends, whatever happens to it.
        struct Restore {
            const std::string& lib;
            ~Restore() {
                serverSql("create or replace function syslib.zav_buildvars(bytea, integer) returns integer as '" + lib +
                              "', 'zav_buildvars' language c volatile parallel unsafe",
                          true);
            }
        } restore{probin};
        evalrc = zmlindbeval(st.get(), beta.data(), ZMLINDB_FGH, &f, g.data(), h.data(), nullptr);
        ADD_FAILURE() << "the step went on after a failed evaluation";
    });
    EXPECT_EQ(rc, ZRC_FAIL);
    EXPECT_EQ(evalrc, -1);
    EXPECT_NE(log.text().find("the information blob cannot be read"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("ERROR: The likelihood could not be evaluated in the database: the fit stops."),
              std::string::npos)
        << log.text();
}

TEST_F(KorvaServer, DroppedConnectionEndsTheFit) {
    useModule();
    const std::vector<Obs> d = makeData();
    loadTable(d);
    Description desc;
    const Model m = kModels[0];
    LogCapture log;
    double f = -1;
    int evalrc = -1;
    int rc = zavh::runStep("KORVA", [&] {
        Pushed pd(desc.d);
        ASSERT_TRUE(pd.obj);
        KORPUSHOBJ* o = pd.obj;
        std::vector<double> beta = points(m)[0], g((size_t)m.p());
        double cell = 0;
        o->parm->x = beta.data();
        o->parm->f = &cell;
        ASSERT_EQ(o->count(o), 0);
        ASSERT_EQ(o->prep(o), 0) << pd.journal();
        ASSERT_EQ(o->fg(o), 0);
        std::string e;
        ASSERT_TRUE(adminSql("select pg_terminate_backend(pid) from pg_stat_activity where usename = '" + pgServer().user +
                                 "' and pid <> pg_backend_pid()",
                             &e))
            << e;
        auto st = std::make_unique<ZSTATE>();
        st->pushobj = o;
        evalrc = zmlindbeval(st.get(), beta.data(), ZMLINDB_FG, &f, g.data(), nullptr, nullptr);
        ADD_FAILURE() << "the step went on after a failed evaluation";
    });
    EXPECT_EQ(rc, ZRC_FAIL);
    EXPECT_EQ(evalrc, -1);
    EXPECT_EQ(f, -1);
    EXPECT_NE(log.text().find("ERROR: The likelihood could not be evaluated in the database: the fit stops."),
              std::string::npos)
        << log.text();
}

namespace {

// The rows of the fixture (tests/oracles/pushdown_korva/data.csv).
std::vector<Obs> fixtureRows() {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_korva/data.csv");
    std::vector<Obs> d;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string c[7];
        for (auto& x : c) std::getline(ss, x, ',');
        Obs o{};
        o.a = std::stod(c[0]);
        o.x1 = std::stod(c[1]);
        o.x2 = std::stod(c[2]);
        o.f = std::stod(c[3]);
        o.w = std::stod(c[4]);
        o.yb = std::stod(c[5]);
        o.yn = std::stod(c[6]);
        o.yo = 0;
        d.push_back(o);
    }
    return d;
}

// The fits of the fixture for a model: estimate and standard error per parameter, in the
// file's order, and -log L.
struct Fit {
    std::vector<double> est, se;
    double nll = 0;
};
Fit fixtureFit(const std::string& model) {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/pushdown_korva/fits.csv");
    Fit f;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string c[5];
        for (auto& x : c) std::getline(ss, x, ',');
        if (c[0] != model) continue;
        f.est.push_back(std::stod(c[2]));
        f.se.push_back(std::stod(c[3]));
        f.nll = std::stod(c[4]);
    }
    return f;
}

// Solve the packed symmetric system H d = b (Gaussian elimination with partial pivoting); with
// inv, also the inverse of H.
std::vector<double> solve(const std::vector<double>& hp, std::vector<double> b, size_t n, std::vector<double>* inv) {
    std::vector<double> a(n * n), e(n * n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        e[i * n + i] = 1.0;
        for (size_t j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = hp[i * (i + 1) / 2 + j];
    }
    for (size_t k = 0; k < n; ++k) {
        size_t piv = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i * n + k]) > std::fabs(a[piv * n + k])) piv = i;
        for (size_t j = 0; j < n; ++j) {
            std::swap(a[k * n + j], a[piv * n + j]);
            std::swap(e[k * n + j], e[piv * n + j]);
        }
        std::swap(b[k], b[piv]);
        for (size_t i = 0; i < n; ++i) {
            if (i == k) continue;
            const double r = a[i * n + k] / a[k * n + k];
            for (size_t j = 0; j < n; ++j) {
                a[i * n + j] -= r * a[k * n + j];
                e[i * n + j] -= r * e[k * n + j];
            }
            b[i] -= r * b[k];
        }
    }
    for (size_t k = 0; k < n; ++k) {
        b[k] /= a[k * n + k];
        for (size_t j = 0; j < n; ++j) e[k * n + j] /= a[k * n + k];
    }
    if (inv) *inv = e;
    return b;
}

}  // namespace

// Newton's method on the extension's objective, gradient and Hessian reaches the maximum
// likelihood of independent software: the binary logit of statsmodels and the generalized logit
// of R's nnet::multinom (weights frequency times weight), estimates, standard errors and -log L.
TEST_F(KorvaServer, NewtonOnTheExtensionReachesTheIndependentFit) {
    useModule();
    const std::vector<Obs> d = fixtureRows();
    ASSERT_EQ(d.size(), 240u);
    loadTable(d);
    const struct {
        const char* id;
        Model m;
        const char* fixture;
        double tol;   // the independent fit's own precision
    } cases[] = {{"binary", kModels[0], "binary", 1e-10}, {"nominal", kModels[2], "nominal", 1e-6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Fit want = fixtureFit(c.fixture);
        const size_t p = (size_t)c.m.p();
        ASSERT_EQ(want.est.size(), p);
        Description desc(c.m.glogit && c.m.levels > 2);
        int rc = zavh::runStep("KORVA", [&] {
            Pushed pd(desc.d);
            ASSERT_TRUE(pd.obj);
            KORPUSHOBJ* o = pd.obj;
            ASSERT_EQ(o->count(o), 0);
            std::vector<double> x(p, 0.0), g(p), h(p * (p + 1) / 2), inv;
            double f = 0;
            o->parm->x = x.data();
            o->parm->f = &f;
            o->parm->g = g.data();
            o->parm->h = h.data();
            ASSERT_EQ(o->prep(o), 0) << pd.journal();
            int it = 0;
            for (; it < 50; ++it) {
                ASSERT_EQ(o->fgh(o), 0) << pd.journal();
                std::vector<double> minus(p);
                for (size_t i = 0; i < p; ++i) minus[i] = -g[i];
                const std::vector<double> step = solve(h, minus, p, nullptr);
                double big = 0;
                for (size_t i = 0; i < p; ++i) {
                    x[i] += step[i];
                    big = std::max(big, std::fabs(step[i]) / (1 + std::fabs(x[i])));
                }
                if (big < 1e-14) break;
            }
            EXPECT_LT(it, 50);
            ASSERT_EQ(o->fgh(o), 0);
            solve(h, g, p, &inv);
            EXPECT_LT(rel(f, want.nll), 1e-12);
            // The fixture lists the parameters by response function, then column; ours go by
            // column, the response functions varying fastest.
            const size_t k = (size_t)c.m.levels - 1, cols = p / k;
            for (size_t j = 0; j < k; ++j)
                for (size_t cc = 0; cc < cols; ++cc) {
                    const size_t ours = cc * k + j, theirs = j * cols + cc;
                    EXPECT_LT(rel(x[ours], want.est[theirs]), c.tol) << "estimate " << ours;
                    EXPECT_LT(rel(std::sqrt(inv[ours * p + ours]), want.se[theirs]), c.tol) << "stderr " << ours;
                }
        });
        EXPECT_EQ(rc, 0);
    }
}
