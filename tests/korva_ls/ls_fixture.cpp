/*
 * Builds by hand the design records, fit state and crossproducts of a small linear model, and
 * reads the CSV and JSON tables that results are compared with. A model maker names effects by
 * variable index; LsRun::build turns them into column ranges, adds the design rows to a packed
 * lower triangle and sweeps it. LsRun::tables, where used, comes between build and the fit. The
 * records point into strings and vectors owned by the LsRun, so it must not be copied or moved
 * while its state is in use. Failed lookups record a test failure and return a fallback.
 */
#include "ls_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../design/oracle_io.h"
#include "../results_tables/tables_fixture.h"
#include "fitting/fit.h"
#include "fitting/pivrule.h"
#include "fitting/sweep.h"
#include "numeric/packed.h"
#include "results/report.h"
#include "zav/calls.h"

namespace lstest {

namespace {

// A CSV line's cells; a trailing comma ends with an empty cell.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out = dtest::splitCsv(line);
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

// Offset of row i in a lower triangle packed by rows: row 3 starts at 6, after rows of 1, 2 and 3
// elements. Its diagonal is at rowstart(i) + i.
inline int64_t rowstart(int64_t i) { return i * (i + 1) / 2; }

}  // namespace

::testing::AssertionResult close(double got, double want, const std::string& what) {
    // For want = 200 the tolerance is 2e-6; for want = 0 it is so small that got must in effect be
    // 0. A NaN on either side makes the comparison false, so missing values never agree here and
    // need a check of their own.
    double tol = 1e-8 * std::max(std::fabs(want), 1e-300);
    if (std::fabs(got - want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << got << ", R " << want;
}

JsonTable tableOf(const Delivered& d, const std::string& templ) {
    // The files are parsed one by one until the template matches, so the first such table is
    // returned if a step delivered several, as with BY groups.
    for (const auto& [file, json] : d.json) {
        JsonTable t = readJsonTable(json);
        if (t.template_ == templ) return t;
    }
    ADD_FAILURE() << "no table " << templ;
    return {};
}

int Table::col(const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return (int)i;
    ADD_FAILURE() << "no column " << name;
    // Column 0 keeps the caller running after the recorded failure, unlike JsonTable::col, which
    // throws.
    return 0;
}

double Table::num(size_t row, const std::string& name) const {
    const std::string& s = cells.at(row).at((size_t)col(name));
    if (s.empty() || s == "NA" || s == ".") return NAN;
    return std::stod(s);
}

Table readTable(const std::string& rel) { return readTableFile(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/" + rel); }

Table readTableFile(const std::string& path) {
    Table t;
    std::ifstream f(path);
    std::string line;
    // A file that cannot be opened fails here but does not stop the test: the table comes back
    // with no rows, and loops over it do nothing.
    EXPECT_TRUE((bool)std::getline(f, line)) << path;
    t.header = split(line);
    while (std::getline(f, line))
        if (!line.empty()) t.cells.push_back(split(line));
    return t;
}

double fitValue(const Table& fit, const std::string& key) {
    for (size_t r = 0; r < fit.size(); ++r)
        if (fit.text(r, "key") == key) return fit.num(r, "value");
    ADD_FAILURE() << "no fit value " << key;
    // close() rejects NaN, so a missing key also fails the comparison that uses it.
    return NAN;
}

namespace {

// Effects refer to these variables by position: class 0 is race and 3 is ui, continuous 0 is age
// and 1 is lwt. Reordering a list here changes the meaning of the index lists in the makers below.
ModelDef classes(ModelDef m) {
    m.clsnames = {"race", "smoke", "ht", "ui"};
    m.levels = {{"1", "2", "3"}, {"0", "1"}, {"0", "1"}, {"0", "1"}};
    m.contnames = {"age", "lwt"};
    return m;
}

}  // namespace

ModelDef mainModel(bool glm) {
    ModelDef m = classes({});
    // The id also picks the oracle files, such as X_main_glm.csv, so it must match their suffix.
    m.id = glm ? "main_glm" : "main_effect";
    m.glm = glm;
    m.effects = {{"race", {0}, {}}, {"smoke", {1}, {}}, {"ht", {2}, {}}, {"ui", {3}, {}}, {"age", {}, {0}}, {"lwt", {}, {1}}};
    return m;
}

ModelDef interModel(bool glm) {
    ModelDef m = classes({});
    m.id = glm ? "inter_glm" : "inter_effect";
    m.glm = glm;
    m.effects = {{"race", {0}, {}},      {"smoke", {1}, {}},   {"race*smoke", {0, 1}, {}},
                 {"age", {}, {0}},       {"age*race", {0}, {0}}, {"lwt", {}, {1}}};
    return m;
}

ModelDef freqModel() {
    ModelDef m = mainModel(false);
    m.id = "freq";
    m.freq = true;
    return m;
}

ModelDef nointModel() {
    ModelDef m;
    m.id = "noint";
    m.noint = true;
    // smokenum enters as a continuous variable, so this model has no class effects at all.
    m.contnames = {"age", "lwt", "smokenum"};
    m.effects = {{"age", {}, {0}}, {"lwt", {}, {1}}, {"smokenum", {}, {2}}};
    return m;
}

void LsRun::build(const ModelDef& def, ZOUTOBJ* mgr, const std::vector<std::vector<double>>* given) {
    // The run keeps its own copy: names and levels point into it.
    model = def;
    const ModelDef& s = model;
    st = std::make_unique<ZSTATE>();
    ZSTATE* p = st.get();
    // Variables.
    const size_t ncls = s.clsnames.size(), ncont = s.contnames.size();
    // Sized once, before any address is taken: classv, contv and the effect records keep pointers
    // into these vectors, and growing them later would leave those pointers dangling.
    vdescs.resize(ncls + ncont);
    classv.assign(ncls, ZDESVAR{});
    contv.assign(ncont, ZDESVAR{});
    leveltext = s.levels;
    levelptr.resize(ncls);
    int32_t widest = 1;
    for (size_t i = 0; i < ncls; ++i) {
        ZVARDESC& v = vdescs[i];
        v.name = s.clsnames[i].c_str();
        v.namelen = (uint16_t)s.clsnames[i].size();
        v.type = ZVT_NUM;
        v.length = 8;
        ZDESVAR& d = classv[i];
        d.vdesc = &v;
        d.nlev = d.nraw = (int32_t)s.levels[i].size();
        d.keyw = 1;
        for (auto& l : leveltext[i]) levelptr[i].push_back(l.data());
        d.levtext = levelptr[i].data();
        d.paramcode = ZPC_EFFECT;
        d.ref = d.nlev - 1;
        d.cprefix = d.lprefix = -1;   // CPREFIX= and LPREFIX= not given
        widest = std::max(widest, d.keyw);
    }
    for (size_t i = 0; i < ncont; ++i) {
        ZVARDESC& v = vdescs[ncls + i];
        v.name = s.contnames[i].c_str();
        v.namelen = (uint16_t)s.contnames[i].size();
        v.type = ZVT_NUM;
        v.length = 8;
        contv[i].vdesc = &v;
    }
    // Effects: columns and the level of each class member in each column (last member fastest).
    const size_t ne = s.effects.size();
    meff.assign(ne, ZMEFF{});
    classlists.resize(ne);
    contlists.resize(ne);
    cells.resize(ne);
    int32_t col = 0;
    for (size_t e = 0; e < ne; ++e) {
        const EffDef& f = s.effects[e];
        ZMEFF& m = meff[e];
        m.mename = const_cast<char*>(f.name.c_str());
        m.melabel = m.mename;
        classlists[e].assign(f.cls.begin(), f.cls.end());
        contlists[e].assign(f.cont.begin(), f.cont.end());
        m.menclass = m.mencross = m.menall = (int32_t)f.cls.size();
        m.meclassl = m.mecrossl = m.meall = classlists[e].empty() ? nullptr : classlists[e].data();
        m.mencont = (int32_t)f.cont.size();
        m.mecontl = contlists[e].empty() ? nullptr : contlists[e].data();
        std::vector<int32_t> radix;
        int32_t n = 1;
        for (int c : f.cls) {
            // A class member gives one column per level under GLM coding and one fewer under
            // effect coding. race*smoke thus has 3 * 2 = 6 columns or 2 * 1 = 2. An effect without
            // class members keeps n = 1.
            int32_t k = classv[(size_t)c].nlev - (s.glm ? 0 : 1);
            radix.push_back(k);
            n *= k;
        }
        for (int32_t j = 0; j < n; ++j) {
            // Takes the column number apart as mixed-radix digits, starting from the last member.
            // For race*smoke under GLM, j = 3 gives smoke 3 % 2 = 1 and then race 1 % 3 = 1, both
            // zero-based levels.
            int32_t t = j;
            std::vector<int32_t> lev(f.cls.size());
            for (int c = (int)f.cls.size() - 1; c >= 0; --c) {
                lev[(size_t)c] = t % radix[(size_t)c];
                t /= radix[(size_t)c];
            }
            cells[e].insert(cells[e].end(), lev.begin(), lev.end());
        }
        m.mecellw = m.menclass;
        m.mecelltab = cells[e].empty() ? nullptr : cells[e].data();
        // First column of the effect, not counting the intercept. In the effect-coded main model
        // race starts at 0, smoke at 2 and ht at 3, and the total c is 7.
        m.mecol = col;
        m.mencol = n;
        m.medes = &des;
        col += n;
    }
    c = col;
    des.ncols = c;
    des.desflags = s.glm ? 0 : ZDF_REDUCED;
    des.nclass = (int32_t)ncls;
    des.classv = classv.empty() ? nullptr : classv.data();
    des.ncontv = (int32_t)ncont;
    des.contv = contv.empty() ? nullptr : contv.data();
    des.nmeff = (int32_t)ne;
    des.meff = meff.data();
    des.clsfieldw = widest;
    // The copy with the intercept.
    fullmeff.assign(ne + 1, ZMEFF{});
    fullmeff[0].mename = const_cast<char*>("Intercept");
    fullmeff[0].mencol = 1;
    fullmeff[0].medes = &full;
    for (size_t e = 0; e < ne; ++e) {
        // The copied record still shares its member lists and cell table with meff; just its
        // column start and its owning design change, since the intercept takes column 0.
        fullmeff[e + 1] = meff[e];
        fullmeff[e + 1].mecol += 1;
        fullmeff[e + 1].medes = &full;
    }
    // Copied after des is complete, so later changes to des do not reach full.
    full = des;
    full.ncols = c + 1;
    full.nmeff = (int32_t)ne + 1;
    full.meff = fullmeff.data();
    full.desflags = (uint8_t)((des.desflags & ~ZDF_TARGET) | ZDF_FULLCOPY);

    // The state.
    p->desctx.design = &des;
    p->desctx.state = p;
    p->outmgr = mgr;
    p->linear = 1;
    p->nparm = 1;
    p->nresp = c;
    p->coding = s.glm ? 2 : 0;
    p->noint = s.noint;
    p->singular = 1e-6;
    p->alpha = 0.05;
    // The normal quantile for two-sided 95% limits; it has to change together with alpha.
    p->alphaz = 1.959963984540054;
    p->targetix = -1;
    int32_t nw = 8;
    bool anyclass = false;
    for (auto& e : s.effects) {
        nw = std::max(nw, (int32_t)e.name.size());
        anyclass |= !e.cls.empty();
    }
    p->effnamewidth = nw;
    p->modelkind = anyclass ? 2 : 0;
    target.name = "bwt";
    target.namelen = 3;
    target.type = ZVT_NUM;
    target.length = 8;
    p->targetvar = &target;
    tests.assign(ne + 1, ZEFFTEST{NAN, NAN, 0});
    p->efftests = reinterpret_cast<double*>(tests.data());
    // Must come before the status arrays, tolerances and matrix are written below, since build
    // does not set those pointers itself.
    zfitalloc(p, zav_host->galloc, 1, c);
    std::memset(p->effstat, '0', ne);
    std::memset(p->parmstat, '0', (size_t)c + 1);
    // Position 0 is the intercept, so design column k has its status at k + 1.
    if (s.noint) p->parmstat[0] = '3';
    if (s.glm) zfitwork(p)->fulldes = &full;

    // Design rows: 1, the design columns, the response.
    const int32_t order = c + 2;
    // The order counts the intercept, c design columns and the response. With c = 7 it is 9, and
    // the triangle holds 45 numbers.
    std::vector<double> cp((size_t)rowstart(order), 0.0);
    double sumf = 0;
    auto add = [&](std::vector<double> row, double f) {
        EXPECT_EQ((int32_t)row.size(), order) << s.id;
        zsprank1(row.data(), order, f, cp.data());
        sumf += f;
        rows.push_back(row);
        freq.push_back(f);
    };
    if (given) {
        for (const auto& g : *given) {
            std::vector<double> row{1.0};
            row.insert(row.end(), g.begin(), g.end());
            add(row, 1.0);
        }
    } else {
        Table x = readTable("korva_ls/X_" + s.id + ".csv");
        Table data = readTable("korva_ls/birthwt.csv");
        for (size_t r = 0; r < x.size(); ++r) {
            std::vector<double> row{1.0};
            // Columns are taken in header order, which must be the order in which the effects were
            // numbered above. The leading 1 replaces the Intercept column, and the response goes
            // last.
            for (const auto& h : x.header)
                if (h != "Intercept" && h != "bwt") row.push_back(x.num(r, h));
            row.push_back(x.num(r, "bwt"));
            // The frequency is matched by row number, so both CSV files must list the observations
            // in the same order.
            add(row, s.freq ? data.num(r, "f") : 1.0);
        }
    }
    p->sumfreq = p->sumwfreq = sumf;
    p->nobsused = (double)rows.size();
    // The first element of the response row is the weighted sum of y. Responses 2523, 2551 and
    // 2557 with weight 1 give 7631 / 3, about 2543.67.
    p->ymean = cp[(size_t)rowstart(order - 1)] / sumf;
    if (s.glm) zswpinit(p, cp.data());
    // Kept because the sweeps below overwrite cpmat in place; the selection test writes this copy
    // out for the fit to read.
    unswept = cp;
    std::copy(cp.begin(), cp.end(), p->cpmat);
    // The BY-group set-up's full-model sweep.
    double* a = p->cpmat;
    const double round = zpivround(p->nobsused);
    std::vector<double> raw((size_t)c + 1);
    // The diagonals are saved before the first sweep changes them, since the tolerances below need
    // both the original and the current value.
    for (int32_t q = 0; q <= c; ++q) raw[(size_t)q] = a[rowstart(q) + q];
    p->swptol[0] = zpivtol(raw[0], raw[0], false, p->singular, round);
    std::memset(p->swpstat, '0', (size_t)order);
    ZANOVA& an = zfitwork(p)->anova;
    int32_t rank = 0;
    if (!s.noint) {
        xsweep(a, 0, order, p->swpstat, p->swpwork, p->swptol[0]);
        rank = p->swpstat[0] == '1';
    }
    // Runs after the intercept's sweep and before the others, so the current diagonals are
    // corrected for the mean when there is an intercept.
    for (int32_t q = 1; q <= c; ++q)
        p->swptol[q] = zpivtol(raw[(size_t)q], a[rowstart(q) + q], rank == 1, p->singular, round);
    an.totdf = std::max(sumf - rank, 0.0);
    // The last element is the response's own diagonal. At this point it is the total sum of
    // squares, corrected if the intercept was swept and uncorrected for NOINT; after the next loop
    // it is the residual one.
    an.tss = a[rowstart(order) - 1];
    int32_t count = 0;
    for (int32_t q = 1; q <= c; ++q) {
        if (!p->colexcl || !p->colexcl[q]) xsweep(a, q, order, p->swpstat, p->swpwork, p->swptol[q]);
        // Counts the pivots really swept, not the columns. The GLM main model has 11 columns, 4 of
        // them redundant, so 7 count and 189 observations leave 188 - 7 = 181 error degrees of
        // freedom.
        if (p->swpstat[q] == '1') ++count;
    }
    an.fulldfe = std::max(an.totdf - count, 0.0);
    // Rounding can leave a tiny negative residual after an exact fit; it is raised to 0.
    an.fullsse = std::max(a[rowstart(order) - 1], 0.0);
    an.fullpiv = rank + count;
}

// Needs the state that build makes, and has to run before the fit whose results these tables show.
void LsRun::tables() {
    ZSTATE* p = st.get();
    p->type3tab = ztabtype3(p, 0);
    ztabodds(p);
}

}  // namespace lstest
