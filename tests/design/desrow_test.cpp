// Design rows against R's model.matrix on mtcars (fixtures in tests/oracles/design).
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "design/desctx.h"
#include "design/dalloc.h"
#include "design/desrow.h"
#include "design_host.h"
#include "oracle_io.h"

using namespace dtest;

namespace {

// The position of a text in its list is the level index used throughout the test: it fills levix,
// and the list's length becomes nlev. The texts must be plain integers in the form std::to_string
// gives, because the data values are looked up in that form.
const std::map<std::string, std::vector<std::string>> kLevels = {
    {"cyl", {"4", "6", "8"}}, {"gear", {"3", "4", "5"}}, {"am", {"0", "1"}}};
// Reference level index of each factor under the reference coding (R's base - 1).
const std::map<std::string, int> kRef = {{"cyl", 0}, {"gear", 1}, {"am", 1}};

// One effect list to run under the three codings. The name is also part of the fixture's file
// name, the classes go to the CLASS list in this order, and rorder is keyed by the effect name the
// parser forms. An effect left out of rorder must have a single variable, since rNames then takes
// the only part it has.
struct Design {
    const char* name;
    const char* effects;
    std::vector<std::string> classes;
    // R's order of the variables of each interaction term, by our effect name.
    std::map<std::string, std::vector<std::string>> rorder;
};

// The nested design shows why rorder is needed: our effect is cyl(gear), while R's column names
// put gear first, as in gear4:cyl8.
const Design kDesigns[] = {
    {"crossed", "wt cyl gear cyl*gear wt*cyl", {"cyl", "gear"}, {{"cyl*gear", {"cyl", "gear"}}, {"wt*cyl", {"wt", "cyl"}}}},
    {"nested", "gear cyl(gear)", {"cyl", "gear"}, {{"cyl(gear)", {"gear", "cyl"}}}},
    {"mixed", "wt hp wt*hp am cyl am*cyl", {"am", "cyl"}, {{"wt*hp", {"wt", "hp"}}, {"am*cyl", {"am", "cyl"}}}},
};

// R's label of one class variable's part of a column.
std::string factorPart(const std::string& var, const std::string& coding, bool coded, int k) {
    const auto& lv = kLevels.at(var);
    // A nested variable, or any variable in GLM coding, has a column for each level and is
    // labelled with the level text: cyl with k = 1 gives cyl6.
    if (!coded || coding == "glm") return var + lv[(size_t)k];
    // Sum contrasts belong to no single level, so R numbers them from 1: cyl gives cyl1 and cyl2.
    if (coding == "effect") return var + std::to_string(k + 1);
    // Reference coding has no column for the reference level, so k must step over it. For gear the
    // reference index is 1: k = 0 gives gear3 and k = 1 gives gear5.
    int r = kRef.at(var);
    return var + lv[(size_t)(k < r ? k : k + 1)];
}

// R's names of our design columns.
std::vector<std::string> rNames(ZDESREC* d, const Design& des, const std::string& coding,
                                const std::vector<std::string>& cont, const std::vector<std::string>& cls) {
    // Names are stored at mecol + c, so the index in the result is the design column number
    // whatever the order of the effects.
    std::vector<std::string> names((size_t)d->ncols);
    bool reduced = d->desflags & ZDF_REDUCED;
    for (int e = 0; e < d->nmeff; ++e) {
        ZMEFF& m = d->meff[e];
        // Effect 0 is taken to be the intercept, which has one column and no variables.
        if (e == 0) {
            names[(size_t)m.mecol] = "(Intercept)";
            continue;
        }
        for (int c = 0; c < m.mencol; ++c) {
            // The label parts are collected by variable name first, because the design's order of
            // the variables can differ from R's; they are joined in R's order at the end.
            std::map<std::string, std::string> part;
            for (int j = 0; j < m.mencont; ++j) part[cont[(size_t)m.mecontl[j]]] = cont[(size_t)m.mecontl[j]];
            // Without the reduced flag each column is one cell, and mecells holds its level
            // indices, menclass of them per column. With two class variables, column 4 reads
            // entries 8 and 9.
            if (!reduced) {
                for (int j = 0; j < m.menclass; ++j)
                    part[cls[(size_t)m.meclassl[j]]] = factorPart(cls[(size_t)m.meclassl[j]], coding, false, m.mecells[c * m.menclass + j]);
            } else {
                // In a reduced design the nested combination u changes slowest and the coded
                // crossing t fastest, pc being the number of coded columns per nested combination.
                // For cyl(gear) pc is 2, so column 3 has u = 1 and t = 1: gear4 with the second
                // cyl column.
                int64_t pc = 1;
                for (int j = 0; j < m.mencross; ++j) pc *= d->classv[m.mecrossl[j]].nlev - 1;
                int64_t u = c / pc, t = c % pc;
                // The digits are taken from the last variable backwards, because the last one
                // changes fastest. For cyl*gear each variable has 2 coded columns, so column 1 is
                // the first of cyl and the second of gear.
                for (int j = m.mencross - 1; j >= 0; --j) {
                    int w = d->classv[m.mecrossl[j]].nlev - 1;
                    part[cls[(size_t)m.mecrossl[j]]] = factorPart(cls[(size_t)m.mecrossl[j]], coding, true, (int)(t % w));
                    t /= w;
                }
                // Nested variables count with all nlev levels, not nlev - 1, and keep their plain
                // level labels.
                for (int j = m.menest - 1; j >= 0; --j) {
                    int k = d->classv[m.menestl[j]].nlev;
                    part[cls[(size_t)m.menestl[j]]] = factorPart(cls[(size_t)m.menestl[j]], coding, false, (int)(u % k));
                    u /= k;
                }
            }
            std::vector<std::string> order;
            auto it = des.rorder.find(m.mename);
            if (it != des.rorder.end()) order = it->second;
            else order = {part.begin()->first};
            std::string n;
            for (auto& v : order) n += (n.empty() ? "" : ":") + part[v];
            names[(size_t)(m.mecol + c)] = n;
        }
    }
    return names;
}

}  // namespace

// Design rows of main effects, crossings (A*B, x*A, x*y) and nestings (A(B)) under effect,
// reference and less-than-full-rank (GLM) coding equal R's model.matrix with contr.sum,
// contr.treatment (chosen base) and indicator columns.
TEST(DesignRows, EqualModelMatrixOnMtcars) {
    Csv data = readCsv("design/mtcars.csv");
    ASSERT_EQ(data.rows.size(), 32u);
    for (const Design& des : kDesigns) {
        for (std::string coding : {"effect", "reference", "glm"}) {
            std::string id = std::string(des.name) + "/" + coding;
            Csv ref = readCsv("design/mm_" + std::string(des.name) + "_" + coding + ".csv");
            ASSERT_EQ(ref.rows.size(), 32u) << id;
            setVars({{"wt"}, {"hp"}, {"cyl"}, {"gear"}, {"am"}});
            // A failing ASSERT inside this lambda returns from the lambda only. The failure is
            // recorded, and the loops go on with the next coding.
            int rc = inStep([&](ZSTMT* node) {
                setClass(node, des.classes);
                parseEffects(des.effects);
                ASSERT_EQ(zcurenv()->parsestat, 0) << id;
                auto* d = static_cast<ZDESREC*>(xmalloc(zav_host->galloc, sizeof(ZDESREC), 0x3006));
                zdesbuild(d, &fx().ds, 1, 2, node, 5, 0, 0);
                // The flag has to be set after zdesbuild has filled the record and before zeffcols
                // counts the columns, as the count depends on it: cyl has 2 columns when reduced
                // and 3 under glm.
                if (coding != "glm") d->desflags |= ZDF_REDUCED;
                // Both lists are in registry order, so an index in contv, classv or an effect's
                // variable lists can be turned into a name through them.
                std::vector<std::string> cont = registryNames(node, 1), cls = registryNames(node, 2);
                int maxlev = 0;
                // Level counts and references are put in by hand, since this test does not run the
                // levelization. Effect coding takes the last level as reference, while reference
                // coding takes the index from kRef, for example 1 (level 4) for gear.
                for (int i = 0; i < d->nclass; ++i) {
                    ZDESVAR& v = d->classv[i];
                    v.nlev = (int)kLevels.at(cls[(size_t)i]).size();
                    maxlev = std::max(maxlev, v.nlev);
                    v.paramcode = coding == "reference" ? ZPC_REF : ZPC_EFFECT;
                    v.ref = coding == "reference" ? kRef.at(cls[(size_t)i]) : v.nlev - 1;
                }
                // The context only points at the vectors' buffers. They must keep their size while
                // x is in use; the observation loop refills them in place. The work row has room
                // for the class variable with the most levels.
                ZDESCTX x{};
                x.design = d;
                std::vector<int32_t> levix((size_t)d->nclass);
                std::vector<double> cval((size_t)d->ncontv), work((size_t)maxlev);
                x.levix = levix.data();
                x.contval = cval.data();
                x.workrow = work.data();
                // This call sets ncols and each effect's first column, which rNames and the row
                // buffer below rely on.
                ASSERT_EQ(zeffcols(&x), 0) << id;
                ASSERT_EQ(d->ncols, (int)ref.header.size()) << id;
                auto names = rNames(d, des, coding, cont, cls);
                // Columns are matched by name, not by position, so R may order its columns
                // differently. A name without a partner stops this run, because map would
                // otherwise hold a negative index.
                std::vector<int> map;
                for (auto& n : names) {
                    map.push_back(column(ref, n));
                    ASSERT_GE(map.back(), 0) << id << ": no R column " << n;
                }
                std::vector<double> row((size_t)d->ncols);
                for (size_t o = 0; o < 32; ++o) {
                    for (int i = 0; i < d->ncontv; ++i) cval[(size_t)i] = data.rows[o][(size_t)column(data, cont[(size_t)i])];
                    for (int i = 0; i < d->nclass; ++i) {
                        double v = data.rows[o][(size_t)column(data, cls[(size_t)i])];
                        const auto& lv = kLevels.at(cls[(size_t)i]);
                        // The value goes through its integer text, so 6.0 becomes "6" and then
                        // index 1 for cyl. Each class value in the data must occur in kLevels.
                        levix[(size_t)i] = (int)(std::find(lv.begin(), lv.end(), std::to_string((int)v)) - lv.begin());
                    }
                    // For each observation the order is fixed: refill cval and levix, let zdesvals
                    // take them in, then have zdesrow write the row.
                    ASSERT_EQ(zdesvals(&x), 0) << id;
                    zdesrow(&x, nullptr, nullptr, row.data());
                    // The comparison is exact, without a tolerance, also for products such as
                    // wt*hp. Observations are counted from 1 in the message.
                    for (int c = 0; c < d->ncols; ++c)
                        EXPECT_EQ(row[(size_t)c], ref.rows[o][(size_t)map[(size_t)c]]) << id << " obs " << o + 1 << " column " << names[(size_t)c];
                }
            });
            EXPECT_EQ(rc, 0) << id;
        }
    }
}

namespace {

// A design context over class variables of the given level counts (effect coding, reference
// the last level) and one effect per entry of effects (crossed lists).
struct Small {
    // The record, the effects and the context point into the vectors below and into d itself, so a
    // Small must stay where it was built and must not be copied. A test may change the contents of
    // levix but not its length, because x.levix holds the buffer's address.
    ZDESREC d{};
    std::vector<ZDESVAR> cls;
    std::vector<ZMEFF> meff;
    std::vector<ZEFFVAL> ev;
    // Each entry is one effect's crossed variables followed by its nested ones. The three list
    // pointers of the effect share this array, menestl starting mencross entries in.
    std::vector<std::vector<int32_t>> lists;
    std::vector<int32_t> levix;
    std::vector<double> work;
    ZDESCTX x{};
    Small(std::vector<int> levels, std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> effects, bool reduced) {
        cls.resize(levels.size());
        int maxlev = 1;
        for (size_t i = 0; i < levels.size(); ++i) {
            cls[i].nlev = levels[i];
            cls[i].ref = levels[i] - 1;
            maxlev = std::max(maxlev, levels[i]);
        }
        lists.resize(effects.size());
        meff.resize(effects.size());
        // The tests using this struct do not run zdesvals, so the value of each effect is put in
        // here as 1.0.
        ev.resize(effects.size(), ZEFFVAL{1.0, 0, 0});
        for (size_t e = 0; e < effects.size(); ++e) {
            // Each list must be complete before its data pointer is taken, since appending could
            // move the buffer.
            lists[e] = effects[e].first;
            lists[e].insert(lists[e].end(), effects[e].second.begin(), effects[e].second.end());
            meff[e].mencross = (int)effects[e].first.size();
            meff[e].menest = (int)effects[e].second.size();
            meff[e].menclass = meff[e].mencross + meff[e].menest;
            meff[e].meclassl = lists[e].data();
            meff[e].mecrossl = lists[e].data();
            meff[e].menestl = lists[e].data() + meff[e].mencross;
            meff[e].mename = const_cast<char*>("e");
        }
        d.nclass = (int)cls.size();
        d.classv = cls.data();
        d.nmeff = (int)meff.size();
        d.meff = meff.data();
        d.effval = ev.data();
        d.desflags = reduced ? ZDF_REDUCED : 0;
        levix.resize(cls.size());
        work.resize((size_t)maxlev);
        x.design = &d;
        x.levix = levix.data();
        x.workrow = work.data();
    }
};

}  // namespace

// A negative level (-1 missing, -2 unseen) writes nothing: before, zdescode wrote out[-1] and
// the nesting offset went negative, writing before the effect's block.
TEST(DesignRows, NegativeLevelsWriteNothing) {
    useHost();
    zavh::runStep("KORVA", [] {
        Small s({3, 2}, {{{0}, {}}, {{0, 1}, {}}, {{0}, {1}}}, true);
        ASSERT_EQ(zeffcols(&s.x), 0);
        // With 3 and 2 levels in reduced coding, the main effect has 2 columns, the crossing 2 * 1
        // = 2, and the first variable nested in the second 2 * 2 = 4.
        ASSERT_EQ(s.d.ncols, 2 + 2 + 4);
        for (int lev : {-1, -2}) {
            // One guard value lies on each side of the row, so a write just before the first or
            // just after the last column shows up.
            std::vector<double> guard(s.d.ncols + 2, 7.0);
            double* row = guard.data() + 1;
            for (int c = 0; c < s.d.ncols; ++c) row[c] = 0.0;
            s.levix = {lev, lev};
            EXPECT_EQ(zdeseff(&s.x, 0, row + s.meff[0].mecol), 0);
            EXPECT_EQ(zdeseff(&s.x, 1, row + s.meff[1].mecol), 0);
            EXPECT_EQ(zdeseff(&s.x, 2, row + s.meff[2].mecol), 0);
            // Here the crossed variable has a valid level and only the nesting one is negative,
            // which tests the nesting offset on its own.
            s.levix = {1, lev};
            EXPECT_EQ(zdeseff(&s.x, 2, row + s.meff[2].mecol), 0);
            EXPECT_EQ(guard.front(), 7.0);
            EXPECT_EQ(guard.back(), 7.0);
            for (int c = 0; c < s.d.ncols; ++c) EXPECT_EQ(row[c], 0.0) << "level " << lev << " column " << c;
            // The output starts at the second element, so a write to index -1 would land in out[0]
            // and be seen.
            double out[3] = {5, 5, 5};
            zdescode(&s.cls[0], out + 1, lev, 1, 1.0);
            EXPECT_EQ(out[0], 5.0);
        }
    });
}

// The matrices are stored by level, with nlev - 1 values each: for 3 levels, level i and column j
// are at m[i * 2 + j].
TEST(DesignRows, CodingTables) {
    useHost();
    zavh::runStep("KORVA", [] {
        // Effect coding, 3 levels, reference last: (1,0), (0,1), (-1,-1).
        double m[6];
        ASSERT_EQ(zcodemat(3, 2, ZPC_EFFECT, m), 0);
        EXPECT_EQ(std::vector<double>(m, m + 6), std::vector<double>({1, 0, 0, 1, -1, -1}));
        // With reference index 0 the first row is all zeros, and the other two levels each have
        // their own column.
        ASSERT_EQ(zcodemat(3, 0, ZPC_REF, m), 0);
        EXPECT_EQ(std::vector<double>(m, m + 6), std::vector<double>({0, 0, 1, 0, 0, 1}));
        // Orthogonal polynomial coding of 3 levels: columns orthogonal, mean 0, squared length 3.
        ASSERT_EQ(zcodemat(3, 2, ZPC_ORTHPOLY, m), 0);
        for (int j = 0; j < 2; ++j) {
            double s = 0, ss = 0;
            for (int i = 0; i < 3; ++i) {
                s += m[i * 2 + j];
                ss += m[i * 2 + j] * m[i * 2 + j];
            }
            EXPECT_NEAR(s, 0.0, 1e-14);
            EXPECT_NEAR(ss, 3.0, 1e-13);
        }
        EXPECT_NEAR(m[0] * m[1] + m[2] * m[3] + m[4] * m[5], 0.0, 1e-14);
        // The polynomial coding of 150 levels overflows: refused, nothing left in the matrix.
        std::vector<double> big(150 * 149, 9.0);
        // For scale, 150 to the power 149 is about 1e324, above the largest double of about
        // 1.8e308, while 140 to the power 139 is about 1e298 and fits. The fill of 9.0 makes sure
        // that the zeros checked next were written by the call.
        EXPECT_EQ(zcodemat(150, 149, ZPC_POLY, big.data()), 1);
        for (double v : big) ASSERT_EQ(v, 0.0);
        std::vector<double> ok(140 * 139);
        EXPECT_EQ(zcodemat(140, 139, ZPC_POLY, ok.data()), 0);
    });
}

// The cell product of a crossing is counted in 64 bits: 3 class variables of 2000 levels give
// 8e9 cells, which a design cannot hold; it is refused with a message instead of wrapping to a
// small or negative count in 32 bits.
TEST(DesignRows, CrossingTooLargeIsRefused) {
    LogCapture log;
    useHost();
    int rc = zavh::runStep("KORVA", [] {
        // The design is not reduced, so all 2000 levels of each variable count; a reduced one
        // would have 1999 per variable.
        Small s({2000, 2000, 2000}, {{{0, 1, 2}, {}}}, false);
        // The call is expected to end the step and not return, so the next line is reached only
        // when the design was accepted.
        zeffcols(&s.x);
        ADD_FAILURE() << "the design was not refused";
    });
    EXPECT_EQ(rc, 2000);
    EXPECT_TRUE(log.has("ERROR: Effect e has 8000000000 design columns; a design of more than 2147483647 columns cannot be held."))
        << log.all();
}

// A block whose size overflowed (count times size beyond 63 bits) ends the step with 1016:
// before, the wrapped size was handed to the allocator and a null or short block was used.
TEST(DesignAllocation, OverflowedSizeEndsTheStep) {
    useHost();
    int rc = zavh::runStep("KORVA", [] {
        // This form takes a count and an element size, whose product does not fit in 63 bits. The
        // form used below takes one ready size, where a negative value is refused in the same way.
        void* p = zdalloc(zav_host->galloc, INT64_MAX / 2, 16, ZA_ZERO);
        ADD_FAILURE() << "the step went on with block " << p;
    });
    EXPECT_EQ(rc, 1016);
    rc = zavh::runStep("KORVA", [] {
        void* p = zdalloc(zav_host->galloc, -8, ZA_PLAIN);
        ADD_FAILURE() << "the step went on with block " << p;
    });
    EXPECT_EQ(rc, 1016);
    // A size of zero is not an error: the result is null and the step goes on to end with 0.
    rc = zavh::runStep("KORVA", [] { EXPECT_EQ(zdalloc(zav_host->galloc, 0, ZA_ZERO), nullptr); });
    EXPECT_EQ(rc, 0);
}
