// The levelization tests' shared scaffolding (see lvfixture.h).
#include "lvfixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../design/design_host.h"
#include "design/desctx.h"
#include "design/lvtthr.h"
#include "design/lvtypes.h"
#include "design/obssrc.h"
#include "design/readers.h"
#include "design/zlev.h"
#include "design/ztree.h"
#include "fitting/setup.h"
#include "frame/catalog/qmcatalog.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "host/core/options.h"
#include "host/data/dataset.h"
#include "host/data/dataset_api.h"
#include "zav/missing.h"

namespace lvtest {

namespace {

// Split one CSV line (double quotes around a field may hold commas).
std::vector<std::string> splitLine(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    bool quoted = false;
    // One pass with a single flag: inside quotes commas are text, outside they end the cell. The
    // line "a,""b""",2 gives the two cells a,"b" and 2.
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote character; the second is
            // skipped so that it does not end the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(cell);
            cell.clear();
        } else if (c != '\r') {
            cell += c;
        }
    }
    // The last field has no comma after it, so it is added here; a line ending in a comma gets an
    // empty last cell.
    out.push_back(cell);
    return out;
}

std::string trimmed(const char* f, int64_t w) { return std::string(f, (size_t)zulentrim(f, w)); }

// The name is copied by its stored length. A null descriptor, or one without a name, gives an
// empty text.
std::string nameOf(const ZVARDESC* vd) { return vd && vd->name ? std::string(vd->name, vd->namelen) : ""; }

// 17 significant digits bring every finite double back unchanged through strtod, so raw values can
// be compared exactly: 0.1 becomes 0.10000000000000001.
std::string num17(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// A design set up inside a step.
struct Built {
    std::unique_ptr<ZSTATE> st;
    ZDESREC* d = nullptr;
    ZDATASET* ds = nullptr;
    // The design context holds the addresses of resp and freq once build has run, so a Built must
    // stay where it is while its state is in use.
    ZDESVAR resp{};
    ZDESVAR freq{};
};

// A failed open is recorded as a test failure but does not end the test; the caller has to check
// for null.
ZDATASET* openData(const std::string& name) {
    std::string err;
    ZDATASET* ds = zavh::data::openDataSet(name, zavh::data::OpenMode::Input, {}, &err);
    EXPECT_NE(ds, nullptr) << name << ": " << err;
    return ds;
}

ZVARDESC* descOf(ZDATASET* ds, const std::string& name) {
    int num = 0;
    if (xvfind(ds, name.c_str(), (int)name.size(), &num, 0) != 0) return nullptr;
    ZVARDESC* vd = nullptr;
    xvname(ds, num, &vd);
    if (vd) vd->number = num;
    return vd;
}

// The descriptor list of the training data: class, continuous, responses, frequency.
ZVARDESC** descList(ZDATASET* ds, const ZDESCTX* x) {
    const ZDESREC* d = x->design;
    // Room for the frequency variable is counted whether or not there is one, and the array has
    // one slot more. The design "aq" has 3 class and 2 continuous variables: n is 6, with 7 slots,
    // of which 5 are filled.
    int n = d->nclass + d->ncontv + x->nrespvar + 1;
    auto** list = static_cast<ZVARDESC**>(xmalloc(zav_host->alloc, sizeof(void*) * (size_t)(n + 1), 0x3006));
    int k = 0;
    // Variables are looked up by name in ds instead of reusing the design's descriptors, because
    // bindOther calls this with a data set other than the one the design was built from.
    for (int i = 0; i < d->nclass; ++i) list[k++] = descOf(ds, nameOf(d->classv[i].vdesc));
    for (int i = 0; i < d->ncontv; ++i) list[k++] = descOf(ds, nameOf(d->contv[i].vdesc));
    for (int i = 0; i < x->nrespvar; ++i) list[k++] = descOf(ds, nameOf(x->respvar[i].vdesc));
    if (x->freqvar) list[k++] = x->freqvar->vdesc;
    return list;
}

// Build the design of s in the running step.
void build(const Spec& s, Built& b) {
    // A failed ASSERT leaves only this function, not the step. The callers therefore test b.d,
    // which stays null until both of these checks have passed.
    zprocenv();
    ZSTMT* node = dtest::newNode();
    zcurenv()->stmts = node;
    zcurenv()->curstmt = node;
    effctxnew(20, 1);
    b.ds = openData(s.data);
    ASSERT_NE(b.ds, nullptr);
    {
        // The parse tables live only within these braces: they are gone before the design is built
        // from the statement node.
        dtest::Tables parse(false);
        dtest::setClass(node, s.classes, b.ds);
        dtest::parseEffects(s.effects, b.ds);
    }
    ASSERT_EQ(zcurenv()->parsestat, 0) << s.effects;
    b.st = std::make_unique<ZSTATE>();
    b.d = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0x3006));
    zdesbuild(b.d, b.ds, 1, 2, node, 5, 0, 0);
    if (!s.glm) b.d->desflags |= ZDF_REDUCED;
    b.d->deforder = 'F';
    for (int i = 0; i < b.d->nclass; ++i) {
        // Options are matched by the name in the design's descriptor; a class variable without an
        // entry keeps what zdesbuild gave it.
        auto it = s.opts.find(nameOf(b.d->classv[i].vdesc));
        if (it == s.opts.end()) continue;
        ZDESVAR& v = b.d->classv[i];
        v.paramcode = it->second.param;
        v.ref = it->second.ref;
        if (!it->second.reftext.empty()) {
            v.reftext = static_cast<char*>(xmalloc(zav_host->alloc, 17, 0x3006));
            // The reference text is a field of 16 characters padded with blanks: "white" is
            // followed by 11 blanks, and a longer text is cut at 16.
            std::memset(v.reftext, ' ', 16);
            std::memcpy(v.reftext, it->second.reftext.data(), std::min<size_t>(16, it->second.reftext.size()));
        }
    }
    ZSTATE* st = b.st.get();
    ZDESCTX& x = st->desctx;
    x.design = b.d;
    x.bind = static_cast<ZDESBIND*>(xmalloc(zav_host->alloc, sizeof(ZDESBIND), 0x3006));
    x.bind->alloc = zav_host->galloc;
    x.bind->ds = b.ds;
    x.state = st;
    st->targetix = -1;
    x.clstarget = -1;   // no class target: every class variable is an input
    st->train = b.ds;
    if (!s.response.empty()) {
        b.resp.vdesc = descOf(b.ds, s.response);
        x.respvar = &b.resp;
        x.nrespvar = 1;
    }
    if (!s.freq.empty()) {
        b.freq.vdesc = descOf(b.ds, s.freq);
        x.freqvar = &b.freq;
        st->hasfreq = 1;
    }
    st->coding = s.glm ? 2 : 0;
    // Only whether threads are wanted is passed on here. The number itself does not reach the
    // state; the levels test sets it beforehand through the DBGOPT option.
    st->threadson = s.threads > 0;
    x.threaded = s.threads > 0;
    if (!s.catalog.empty()) {
        st->catalog = dtest::readCatalog(s.catalog);
        EXPECT_NE(st->catalog, nullptr) << s.catalog;
    }
    st->trainsrc.ds = b.ds;
    // The source kind depends on whether a catalog was read, so this has to follow the catalog
    // step above.
    st->trainsrc.kind = st->catalog ? ZDK_TRAIN : ZDK_LEVEL;
    // Both lists are the same array. It can be made only now, as descList reads the response and
    // frequency variables out of the context.
    st->trainsrc.shortlist = st->trainsrc.fulllist = descList(b.ds, &x);
}

// The level tables of the class variables and the cells, names and columns of the design.
void copyDesign(const Built& b, Result& r) {
    const ZDESREC* d = b.d;
    for (int i = 0; i < d->nclass; ++i) {
        const ZDESVAR& v = d->classv[i];
        std::string name = nameOf(v.vdesc);
        // Frequencies come from the counting run's copy of the levelize context, by text.
        std::vector<Level> counted = r.levels[name];
        // This is the same map entry that counted was copied from; without that copy, the clear
        // below would lose the frequencies. After setUp nothing was counted, so every freq stays
        // 0.
        auto& lv = r.levels[name];
        lv.clear();
        for (int l = 0; l < v.nlev; ++l) {
            Level e;
            e.text = trimmed(v.levtext[l], v.keyw);
            if (v.levval)
                e.raw = v.vdesc->type == ZVT_NUM ? num17(v.levval[l].num) : trimmed(v.levval[l].text, v.levval[l].len);
            for (const Level& o : counted)
                if (o.text == e.text) e.freq = o.freq;
            lv.push_back(e);
        }
        r.ref[name] = v.ref;
    }
    for (int i = 0; i < d->ncontv; ++i) {
        const ZDESVAR& v = d->contv[i];
        // The design keeps a range as midpoint and half width, and the ends are worked back from
        // them: midpoint 5 and half width 4 give 1 and 9. A NaN midpoint stores nothing.
        if (!std::isnan(v.midpt)) r.ranges[nameOf(v.vdesc)] = {v.midpt - v.halfw, v.midpt + v.halfw};
    }
    for (int c = 0; d->colname && c < d->ncols; ++c) {
        r.names.push_back(d->colname[c]);
        r.labels.push_back(d->collabel ? d->collabel[c] : "");
    }
    for (int e = 0; e < d->nmeff; ++e) {
        const ZMEFF& m = d->meff[e];
        std::vector<int32_t> cells;
        // The cell table has one row per design column in a reduced design and one per cell
        // otherwise, each row holding menclass numbers. With 6 rows and 2 class variables, 12
        // numbers are copied.
        int64_t rows = (d->desflags & ZDF_REDUCED) ? m.mencol : m.mencells;
        if (m.mecelltab && m.menclass > 0) cells.assign(m.mecelltab, m.mecelltab + rows * m.menclass);
        // An effect without class variables adds an empty entry, so that cells and ncols share the
        // index of the model effect.
        r.cells.push_back(cells);
        r.ncols.push_back(m.mencol);
    }
    r.desrc = d->desrc;
}

// Run body as a KORVA step with the log captured.
void step(Result& r, const std::function<void()>& body) {
    // The capture has to exist before the step starts and is read after it has ended, so that
    // lines logged at the step's end are included.
    dtest::LogCapture log;
    r.stepcode = zavh::runStep("KORVA", body);
    r.log = log.lines;
}

}  // namespace

int Table::col(const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return (int)i;
    return -1;
}

std::string Result::logText() const {
    std::string t;
    for (auto& l : log) t += l + "\n";
    return t;
}

Table readFixture(const std::string& rel) {
    Table t;
    std::ifstream f(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/" + rel);
    std::string line;
    // A fixture that cannot be read gives an empty table and no failure here. It shows up later,
    // when writeData misses a column or expectOracle finds no levels.
    if (!std::getline(f, line)) return t;
    t.header = splitLine(line);
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        auto cells = splitLine(line);
        for (auto& c : cells)
            if (c == "NA") c.clear();
        t.rows.push_back(cells);
    }
    return t;
}

void writeData(const std::string& name, const std::vector<Col>& cols, const Table& t) {
    using namespace zavh::data;
    std::string e;
    ZDATASET* out = openDataSet(name, OpenMode::Output, {}, &e);
    ASSERT_NE(out, nullptr) << e;
    std::vector<int> src;
    for (const Col& c : cols) {
        ASSERT_GT(createVariable(out, c.name, c.character ? ZVT_CHAR : ZVT_NUM, c.character ? c.length : 8, "", c.format, &e), 0) << e;
        // Each column remembers its place in the table, so cols may name a subset of the table's
        // columns in an order of its own.
        src.push_back(t.col(c.name));
        ASSERT_GE(src.back(), 0) << c.name;
    }
    Dataset* d = datasetOf(out);
    for (const auto& row : t.rows) {
        for (size_t k = 0; k < cols.size(); ++k) {
            const std::string& cell = row[(size_t)src[k]];
            uint8_t* at = d->row.data() + d->cols[k].offset;
            if (cols[k].character) {
                // Blanks go in first, then the text, cut to the column's length: "May" in a column
                // of length 4 is stored with one blank after it.
                std::memset(at, ' ', (size_t)cols[k].length);
                std::memcpy(at, cell.data(), std::min<size_t>(cell.size(), (size_t)cols[k].length));
                continue;
            }
            double v;
            if (cell.empty() || cell == ".") v = zavmiss::value('.');
            else if (cell[0] == '.' && cell.size() == 2) v = zavmiss::value(cell[1]);
            else v = std::stod(cell);
            // Copying the bytes puts no demand on the alignment of the column's offset in the row
            // buffer.
            std::memcpy(at, &v, 8);
        }
        // The row buffer is used again for the next row; nothing carries over because the loop
        // above fills each column every time.
        ASSERT_TRUE(d->addRow(&e)) << e;
    }
    ASSERT_TRUE(closeDataSet(out, true, &e)) << e;
}

void writeOracleData() {
    // Wind is shown without decimals, so different raw values such as 6.9 and 7.4 fall into one
    // level; this is what puts the smallest raw value to the test.
    writeData("T.AQ",
              {{"Ozone"}, {"Solar_R"}, {"Wind", false, 8, "3.0"}, {"Temp"}, {"Month"}, {"Day"}, {"mname", true, 4}, {"f"}},
              readFixture("levelize/aq.csv"));
    writeData("T.ESOPH",
              {{"agegp", true, 8}, {"alcgp", true, 12}, {"tobgp", true, 10}, {"ncases"}, {"ncontrols"}},
              readFixture("levelize/esoph.csv"));
    writeData("T.BWT",
              {{"low"}, {"age"}, {"lwt"}, {"race"}, {"smoke"}, {"ptl"}, {"ht"}, {"ui"}, {"ftv"}, {"bwt"}},
              readFixture("levelize/birthwt.csv"));
}

// Runs the counting and the finishing as two separate calls, so that the levelize context can be
// read between them. When build fails, rc keeps its -1.
Result countLevels(const Spec& s) {
    Result r;
    step(r, [&] {
        Built b;
        build(s, b);
        if (!b.d) return;
        ZDESCTX* x = &b.st->desctx;
        // This path calls zlvcount directly instead of going through zdesprep, so the three
        // observation callbacks and the design's frequency variable are set by hand before the
        // count.
        xmkcb(reinterpret_cast<void*>(&zobsbeg), &x->obsbeg, ztaskhandle(), zav_module);
        xmkcb(reinterpret_cast<void*>(&zobsnext), &x->obsnext, ztaskhandle(), zav_module);
        xmkcb(reinterpret_cast<void*>(&zobsget), &x->obsget, ztaskhandle(), zav_module);
        if (x->freqvar) b.d->freqv = x->freqvar;
        ZLVTCTX* c = zlvcount(x);
        // Read after the count, to show the flag as the counting left it and not as it was
        // requested.
        r.threadsUsed = x->threaded;
        r.blockRead = x->lvthr && static_cast<ZLVTHRB*>(x->lvthr)->blockread;
        const ZDESREC* d = b.d;
        for (int i = 0; i < d->nclass; ++i) {
            const ZDESVAR& v = d->classv[i];
            auto& lv = r.levels[nameOf(v.vdesc)];
            // Each call on the same root hands out the next node, and null ends the walk. The
            // frequencies must be taken here, before zlvfinish, since copyDesign has no other
            // source for them; it then puts the levels into model order.
            for (void* n = ZTREORD(c->roots[i]); n; n = ZTREORD(c->roots[i])) {
                auto* node = static_cast<ZLVNODE*>(n);
                Level e;
                e.text = trimmed(node->key, v.keyw);
                e.freq = node->freq;
                lv.push_back(e);
            }
        }
        // A minimum above the maximum means that no value was seen, and the variable gets no
        // range.
        for (int i = 0; i < d->ncontv; ++i)
            if (c->minv[i] <= c->maxv[i]) r.ranges[nameOf(d->contv[i].vdesc)] = {c->minv[i], c->maxv[i]};
        r.rc = zlvfinish(x, c, zav_host->galloc);
        zcellfree(x);
        if (r.rc == 0) copyDesign(b, r);
        r.desrc = d->desrc;
    });
    return r;
}

Result setUp(const Spec& s, std::vector<std::pair<int32_t, std::vector<double>>>* rows) {
    Result r;
    step(r, [&] {
        Built b;
        build(s, b);
        if (!b.d) return;
        ZSTATE* st = b.st.get();
        r.rc = zdesprep(st);
        // Both thread results are taken before the return code is checked, so a failed set-up
        // reports them too.
        r.threadsUsed = st->desctx.threaded;
        r.blockRead = st->desctx.lvthr && static_cast<ZLVTHRB*>(st->desctx.lvthr)->blockread;
        if (r.rc != 0) return;
        copyDesign(b, r);
        if (!rows) return;
        ZDESCTX* x = &st->desctx;
        if (!st->catalog) zdesbind(x, &st->trainsrc, 0);
        b.d->desflags |= ZDF_ASREAD;   // as the training pass reads: continuous values as they are
        using Reader = int32_t (*)(ZDESCTX*, double*, double*, double*);
        using Builder = int32_t (*)(ZDESCTX*, const double*, const int32_t*, double*, const char*, void*, const int32_t*, double**);
        // The state holds these functions without their types. The two signatures above must match
        // the real ones exactly, as the compiler cannot check them through the cast.
        auto reader = reinterpret_cast<Reader>(st->rdobs);
        auto builder = reinterpret_cast<Builder>(st->rdrow);
        ZIOREC io{};
        io.ds = b.ds;
        xomode(b.ds, ZOM_READ);
        while (xoreadstep(&io)) {
            // Every observation starts from a fresh row of sevens, so a column the builder does
            // not write stands out, which a zero would not.
            std::vector<double> row((size_t)b.d->ncols, 7.0);
            double y = 0, f = 1;
            int32_t status = reader(x, &y, nullptr, &f);
            // The builder runs whatever status the reader gave; rows therefore has one entry for
            // each observation read, in reading order.
            builder(x, nullptr, nullptr, row.data(), nullptr, nullptr, nullptr, nullptr);
            rows->push_back({status, row});
        }
    });
    return r;
}

int withSetUp(const Spec& s, const std::function<void(ZSTATE* st, ZDATASET* train)>& body,
              std::vector<std::string>* log) {
    Result r;
    step(r, [&] {
        Built b;
        build(s, b);
        if (!b.d) return;
        // body is skipped when the set-up fails, and the step's code alone need not show this; a
        // test that depends on body having run should record it there.
        if (zdesprep(b.st.get()) == 0) body(b.st.get(), b.ds);
    });
    if (log) *log = r.log;
    return r.stepcode;
}

ZDATASET* bindOther(ZSTATE* st, const std::string& name) {
    ZDATASET* ds = openData(name);
    if (!ds) return nullptr;
    ZDESCTX* x = &st->desctx;
    auto* src = static_cast<ZDATASRC*>(xmalloc(zav_host->alloc, sizeof(ZDATASRC), 0x3006));
    src->ds = ds;
    src->kind = ZDK_LEVEL;
    // With the lookup by name, the other data set may hold its variables in another order; a
    // class, continuous or response variable it lacks becomes a null entry.
    src->shortlist = src->fulllist = descList(ds, x);
    zdesbind(x, src, 0);
    xomode(ds, ZOM_READ);
    return ds;
}

void LevelizeTest::SetUp() {
    dtest::useHost();
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array; dir keeps its own copy.
    char t[] = "/tmp/zavlevelizeXXXXXX";
    dir = mkdtemp(t);
    std::string e;
    ASSERT_TRUE(zavh::data::assignLibrary("T", dir, zavh::data::Engine::Base, &e)) << e;
}

void LevelizeTest::TearDown() {
    // Options outlive a test: a thread count set through DBGOPT would otherwise still apply in the
    // next one.
    zavh::resetOptions();
    std::error_code ec;
    // With the error code argument, a folder that cannot be removed does not throw out of the
    // teardown.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace lvtest
