// Level cells of a design without a summary catalog under the less-than-full-rank coding: the
// observed level combinations of every effect (counted in the calling thread or on the cell-count
// threads, alike), the level rows of the full-rank coding, the screening of observations, and the
// fall-backs of the threaded count.
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "design/desctx.h"
#include "design/lvfaults.h"
#include "design/lvobs.h"
#include "frame/state/zstate.h"
#include "frame/support/textutil.h"
#include "host/core/options.h"
#include "host/core/vector.h"
#include "lvfixture.h"
#include "zav/calls.h"
#include "zav/rt_mem.h"

using namespace lvtest;

namespace {

// The GLM design on birthwt: crossings, a nesting and a continuous-by-class crossing.
Spec bwtGlm(int threads) {
    Spec s{"T.BWT", {"race", "smoke", "ht", "ui", "ftv"}, "race smoke race*smoke ftv(race) age*ui ht*ui*smoke lwt", "bwt"};
    s.glm = true;
    s.threads = threads;
    return s;
}

// Set the design up with a thread count (0: the calling thread); buffers: the calling thread reads
// the records into the threads' buffers (else the host's threads read them in blocks).
Result runSetUp(Spec s, int threads, bool buffers = false) {
    s.threads = threads;
    zavh::setOption("DBGOPT", threads ? "zlvthreads=" + std::to_string(threads) + (buffers ? " zlvnoblock=1" : "") : "", nullptr);
    return setUp(s);
}

// The two ways the threads get their records.
constexpr bool kPaths[] = {false, true};
std::string pathName(bool buffers) { return buffers ? "/buffers" : "/blocks"; }

// The formatted level combinations of an effect that birthwt's rows show (R's BEST12. of the
// values: integers), nested variables first, then crossed ones, as the effect lists them.
std::set<std::vector<std::string>> observedCells(const std::vector<std::string>& vars) {
    Table t = readFixture("levelize/birthwt.csv");
    std::set<std::vector<std::string>> out;
    for (const auto& row : t.rows) {
        std::vector<std::string> key;
        for (const std::string& v : vars) key.push_back(row[(size_t)t.col(v)]);
        out.insert(key);
    }
    return out;
}

bool has(const Result& r, const std::string& text) { return r.logText().find(text) != std::string::npos; }

}  // namespace

// The cells are the level combinations that occur, in the order of their level indexes (nested
// first); the threads give the same tables as the calling thread.
TEST_F(LevelizeTest, CellsAreTheObservedCombinations) {
    writeOracleData();
    Result plain = runSetUp(bwtGlm(0), 0);
    ASSERT_EQ(plain.rc, 0) << plain.logText();
    // Effects: Intercept, race, smoke, race*smoke, ftv(race), age*ui, ht*ui*smoke, lwt.
    const std::vector<std::vector<std::string>> vars = {{}, {"race"}, {"smoke"}, {"race", "smoke"}, {"race", "ftv"},
                                                        {"ui"}, {"smoke", "ht", "ui"}, {}};
    ASSERT_EQ(plain.cells.size(), vars.size());
    auto text = [&](const std::string& var, int32_t l) { return plain.levels.at(var)[(size_t)l].text; };
    for (size_t e = 1; e < vars.size(); ++e) {
        if (vars[e].empty()) continue;
        // A cell row holds the crossed indexes, then the nested ones; ftv(race) nests ftv in race.
        std::vector<std::string> order = vars[e];
        if (e == 4) order = {"ftv", "race"};
        std::set<std::vector<std::string>> got;
        const auto& c = plain.cells[e];
        const size_t w = order.size();
        ASSERT_EQ(c.size() % w, 0u) << e;
        std::vector<int32_t> prev;
        for (size_t r = 0; r < c.size() / w; ++r) {
            std::vector<std::string> key;
            for (size_t j = 0; j < w; ++j) key.push_back(text(order[j], c[r * w + j]));
            if (e == 4) std::swap(key[0], key[1]);
            got.insert(key);
            // Ascending by the nested part, then the crossed part.
            std::vector<int32_t> k(c.begin() + (long)(r * w), c.begin() + (long)((r + 1) * w));
            if (e == 4) std::swap(k[0], k[1]);
            if (!prev.empty()) {
                EXPECT_LT(prev, k) << e << " row " << r;
            }
            prev = k;
        }
        EXPECT_EQ(got, observedCells(vars[e])) << e;
        EXPECT_EQ(plain.ncols[e], (int32_t)got.size()) << e;
    }
    for (int threads : {1, 2, 3, 8})
        for (bool buffers : kPaths) {
            const std::string id = std::to_string(threads) + pathName(buffers);
            Result r = runSetUp(bwtGlm(threads), threads, buffers);
            EXPECT_EQ(r.threadsUsed, 1) << id;
            EXPECT_EQ(r.blockRead, !buffers) << id;
            EXPECT_EQ(r.cells, plain.cells) << id;
            EXPECT_EQ(r.names, plain.names) << id;
            EXPECT_EQ(r.stepcode, 0) << id << "\n" << r.logText();
        }
}

// Failures of the threaded cell count: the calling thread counts again, the cells are whole.
// (lwt*age has some 180 cells: every thread needs more than its first block of 50 nodes.)
TEST_F(LevelizeTest, CellCountFailuresFallBack) {
    writeOracleData();
    auto spec = [](int threads) {
        Spec s{"T.BWT", {"lwt", "age", "race"}, "lwt*age race", "bwt"};
        s.glm = true;
        s.threads = threads;
        return s;
    };
    Result plain = runSetUp(spec(0), 0);
    struct Case {
        const char* id;
        const char* faults;
        const char* message;   // null: none
    };
    const Case cases[] = {
        {"thread-start", "korvamod.cellthread=2", nullptr},
        {"node-block", "korvamod.cellnodes=1", "WARNING: A design thread ran out of memory."},
        {"merge", "korvamod.cellmerge=2", "WARNING: The levels or cells counted by the design threads could not be merged"},
    };
    for (const Case& c : cases)
        for (bool buffers : kPaths) {
            const std::string id = c.id + pathName(buffers);
            ASSERT_EQ(zlvfaults(c.faults), 0);
            Result r = runSetUp(spec(3), 3, buffers);
            zlvfaults("");
            EXPECT_EQ(r.cells, plain.cells) << id;
            EXPECT_EQ(r.levels, plain.levels) << id;
            if (c.message) {
                EXPECT_TRUE(has(r, c.message)) << id << "\n" << r.logText();
                EXPECT_EQ(r.desrc, 4) << id;
            } else {
                EXPECT_EQ(r.logText().find("WARNING"), std::string::npos) << id << "\n" << r.logText();
            }
            EXPECT_EQ(r.stepcode, c.message ? ZRC_WARN : 0) << id << "\n" << r.logText();
        }
}

// With no memory to plan with, the cell-count buffers still hold one record and the cells are
// counted on the threads (a capacity of 0 gave buffers of nothing). A node-block fault shows that
// the threads ran: its warning comes only from a cell-count thread.
TEST_F(LevelizeTest, CellBuffersHoldAtLeastOneRecord) {
    writeOracleData();
    Spec s{"T.BWT", {"lwt", "age", "race"}, "lwt*age race", "bwt"};
    s.glm = true;
    Result plain = runSetUp(s, 0);
    auto* mem = static_cast<ZRTMEM*>(zavh::hostVector()->rtn[ZRT_MEM]);
    auto saved = mem->xmemquery;
    mem->xmemquery = []() -> int64_t { return 0; };
    Result r = runSetUp(s, 2, true);
    zlvfaults("korvamod.cellnodes=1");
    Result f = runSetUp(s, 2, true);
    zlvfaults("");
    mem->xmemquery = saved;
    EXPECT_EQ(r.threadsUsed, 1);
    EXPECT_EQ(r.cells, plain.cells);
    EXPECT_EQ(f.cells, plain.cells);
    EXPECT_TRUE(has(f, "WARNING: A design thread ran out of memory.")) << f.logText();
}

// The level rows of the full-rank coding skip a reference-coded variable's reference level.
TEST_F(LevelizeTest, LevelRowsSkipTheReference) {
    writeOracleData();
    Spec s{"T.BWT", {"race", "smoke"}, "race race*smoke", "bwt"};
    s.opts = {{"race", {2, -1}}, {"smoke", {2, -2}}};
    Result r = runSetUp(s, 0);
    ASSERT_EQ(r.rc, 0) << r.logText();
    // race (3 levels, reference first): rows 1 and 2; race*smoke: (1,0) and (2,0).
    EXPECT_EQ(r.cells[1], std::vector<int32_t>({1, 2}));
    EXPECT_EQ(r.cells[2], std::vector<int32_t>({1, 0, 2, 0}));
    EXPECT_EQ(r.ref["race"], 0);
    EXPECT_EQ(r.ref["smoke"], 1);
}

// The screening of observations (status bits, standardised values, effect values and cells) of
// validation data against a design counted on its training data.
TEST_F(LevelizeTest, ScreeningOfObservations) {
    Table train;
    train.header = {"a", "b", "c", "x", "z", "y", "f"};
    train.rows = {{"p", "u", "k", "2", "5", "1", "1"}, {"q", "u", "k", "4", "5", "2", "1"}, {"p", "v", "m", "6", "5", "3", "2"},
                  {"q", "v", "k", "3", "5", "4", "1"}};
    writeData("T.TR", {{"a", true, 4}, {"b", true, 4}, {"c", true, 4}, {"x"}, {"z"}, {"y"}, {"f"}}, train);
    Table val = train;
    val.rows = {
        {"p", "u", "k", "2", "5", "1", "1"},     // training minimum of x: -1
        {"q", "u", "k", "6", "5", "1", "1"},     // maximum: +1
        {"p", "u", "k", "4", "5", "1", "0.5"},   // a frequency below 1: half an observation, usable
        {"p", "u", "k", "4", "5", "1", ""},      // a missing frequency
        {"p", "u", "k", "4", "5", "", "2.5"},    // a missing response
        {"r", "u", "k", "4", "5", "1", "1"},     // a level of a (in an effect) the training never had
        {"p", "w", "k", "4", "5", "1", "1"},     // a level of b (in no effect) the training never had
        {"p", "u", "", "4", "5", "1", "1"},      // c blank
        {"q", "u", "m", "4", "5", "1", "1"},     // q*m never occurred together
        {"p", "u", "k", "", "5", "1", "1"},      // x missing
    };
    writeData("T.VAL", {{"a", true, 4}, {"b", true, 4}, {"c", true, 4}, {"x"}, {"z"}, {"y"}, {"f"}}, val);
    struct Expect {
        int32_t glm, full;   // status under the less-than-full-rank and the full-rank coding
        double x;            // the standardised x (missing: not checked)
        int32_t cell;        // the cell column of a*c under GLM (-9: not checked)
    };
    const double m = std::nan("");
    const Expect want[] = {
        {0, 0, -1, 0}, {0, 0, 1, 2}, {0, 0, 0, -9}, {1, 1, 0, -9}, {4, 4, 0, -9},
        {2 | 8 | 32, 2 | 8 | 32, 0, 3}, {2 | 8, 2 | 8, 0, -9}, {2 | 8 | 32, 2 | 8 | 32, 0, 3}, {2 | 32, 0, 0, 3},
        {2 | 16 | 32, 2 | 16 | 32, m, -9},
    };
    for (bool glm : {true, false}) {
        Spec s{"T.TR", {"a", "b", "c"}, "a c a*c x z", "y", "f"};
        s.glm = glm;
        std::vector<std::string> log;
        int code = withSetUp(s, [&](ZSTATE* st, ZDATASET*) {
            ZDESCTX* x = &st->desctx;
            ZDESREC* d = x->design;
            st->desctx.design->desflags &= (uint8_t)~ZDF_ASREAD;
            ZDATASET* ds = bindOther(st, "T.VAL");
            ASSERT_NE(ds, nullptr);
            ZIOREC io{};
            io.ds = ds;
            size_t k = 0;
            while (xoreadstep(&io) && k < std::size(want)) {
                double y = 0, f = 0;
                int32_t got = zlevobs(x, &y, nullptr, &f);
                const Expect& e = want[k];
                EXPECT_EQ(got, glm ? e.glm : e.full) << (glm ? "glm" : "full") << " row " << k;
                if (!std::isnan(e.x)) {
                    EXPECT_DOUBLE_EQ(x->contval[0], e.x) << "row " << k;
                }
                EXPECT_EQ(x->contval[1], 0.0) << "row " << k;   // z has a range of width 0
                EXPECT_EQ(d->effval[0].value, 1.0);
                if (glm) {
                    EXPECT_EQ(d->effval[0].cell, 0);
                    if (e.cell != -9) {
                        EXPECT_EQ(d->effval[3].cell, e.cell) << "row " << k;
                    }
                }
                ++k;
            }
            EXPECT_EQ(k, std::size(want));
        }, &log);
        EXPECT_EQ(code, 0);
    }
}
