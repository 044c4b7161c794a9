// The summary-database catalog: written by PROC TIRN, read back by korvamod's reader; the
// reader's cases; damaged entries end with 1008 and a message.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "catalog_fixture.h"
#include "host/data/data_init.h"
#include "zav/missing.h"

namespace {

// Fixed-width fields are blank-padded and carry no terminator, so the length must come from the
// caller. Just trailing blanks go: "a b  " gives "a b", and an all-blank field gives an empty
// string.
std::string field(const char* f, size_t n) {
    std::string s(f, n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The reference file of tests/oracles/tirn (numpy): interval and class lines.
struct Expected {
    std::map<std::string, std::vector<double>> interval;   // n nmiss sum mean css var std min max
    // Each tuple holds level text, count and summed frequency, kept in file order because the test
    // compares level k with stored level k.
    std::map<std::string, std::vector<std::tuple<std::string, int, double>>> levels;
    int nread = 0, nskipped = 0;
};

// The first word of a line decides how the rest is parsed, and a line with another first word is
// passed over. Fields are split at blanks, so a level text in the file has to be a single word.
Expected loadExpected() {
    Expected x;
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/tirn/expected.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, name;
        s >> kind;
        if (kind == "interval") {
            s >> name;
            std::vector<double> v(9);
            for (double& d : v) s >> d;
            x.interval[name] = v;
        } else if (kind == "class") {
            std::string lv;
            int count;
            double freq;
            s >> name >> lv >> count >> freq;
            x.levels[name].emplace_back(lv, count, freq);
        } else if (kind == "obs") {
            s >> x.nread >> x.nskipped;
        }
    }
    return x;
}

// The bound scales with the expected value; the tiny absolute term keeps it above zero when the
// expected value is 0, where got must then be practically 0 too. A NaN fails, since its comparison
// is false.
void expectClose(double got, double want, double rel, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), rel * std::fabs(want) + 1e-300) << what << ": " << got << " vs " << want;
}

}  // namespace

TEST_F(CatalogTest, TirnCatalogReadsBackWithTheReferenceStatistics) {
    // The CSV must be in the library directory before the step runs, since t.train is looked up
    // there.
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/oracles/tirn/train.csv", dir + "/train.csv");
    ASSERT_EQ(tirn("TIRN DATA=t.train CATALOG=t.summ;\n CLASS grp code;\n VAR x y;\n TARGET target;\n FREQ f;"), 0)
        << allLog();
    Expected want = loadExpected();
    // A failed ASSERT in here returns from the lambda, not from the test, so the check of rc after
    // the step still runs.
    int rc = zavh::runStep("KORVA", [&] {
        ZQMARENA* a = nullptr;
        ASSERT_EQ(readCatalog("SUMM", &a), 0) << allLog();
        const QM_INFOHDR& h = a->info;
        // CLASS names two variables, yet three are stored: the target is kept as a class as well,
        // at index 2 behind grp and code.
        EXPECT_EQ(h.nclass, 3);
        EXPECT_EQ(h.ninterval, 2);
        EXPECT_EQ(h.ntarget, 1);
        EXPECT_EQ(h.nid, 0);
        EXPECT_EQ(field(h.library, 8), "T");
        // The member name is taken by its stored length memlen, unlike the names below, which are
        // trimmed of blanks.
        EXPECT_EQ(std::string(h.member, (size_t)h.memlen), "TRAIN");
        EXPECT_EQ(h.hasfreq, 1);
        EXPECT_EQ(field(h.freqname, 32), "f");
        EXPECT_EQ(h.clshdr[0], want.nread);
        EXPECT_EQ(h.clshdr[1], want.nskipped);
        EXPECT_EQ(field(a->clsnames, 32), "grp");
        // Names lie in slots of 32 bytes without separators, so the third class starts at 2 * 32 =
        // 64.
        EXPECT_EQ(field(a->clsnames + 64, 32), "target");
        EXPECT_EQ(field(a->intnames + 32, 32), "y");
        EXPECT_EQ(a->clswords[0], QM_ROLE_INPUT);
        EXPECT_EQ(a->clswords[2], QM_ROLE_TARGET);
        EXPECT_EQ(field(a->tgtnames, 32), "target");
        // One byte for each variable, classes first and intervals after them: 3 + 2 = 5 bytes,
        // with the 1 at class index 2, the target.
        EXPECT_EQ(std::vector<uint8_t>(a->tgtmap, a->tgtmap + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
        // Interval statistics against numpy (sums in another order: a few units in the last place).
        for (int i = 0; i < 2; ++i) {
            // The last argument picks the table and with it the type behind the returned pointer:
            // 2 gives a QM_INTREC, 1 a ZQMCLSENT. The cast must agree with it. "Y" is upper case
            // on purpose, to show that case does not matter in the look-up.
            auto* r = static_cast<QM_INTREC*>(zqmfind(a, i ? "Y" : "x", 1, 2));
            ASSERT_NE(r, nullptr);
            const std::vector<double>& v = want.interval[i ? "y" : "x"];
            std::string nm = i ? "y" : "x";
            // Counts, minimum and maximum must match exactly; sums and what is derived from them
            // get a relative tolerance, wider for the statistics built on squared deviations.
            EXPECT_EQ(r->n, v[0]) << nm;
            EXPECT_EQ(r->nmiss, v[1]) << nm;
            expectClose(r->sum, v[2], 1e-14, nm + " sum");
            expectClose(r->mean, v[3], 1e-14, nm + " mean");
            expectClose(r->css, v[4], 1e-12, nm + " css");
            expectClose(r->var, v[5], 1e-12, nm + " var");
            expectClose(r->spread, v[6], 1e-12, nm + " std");
            EXPECT_EQ(r->min, v[7]) << nm;
            EXPECT_EQ(r->max, v[8]) << nm;
            // The arena mean is the reader's own sum / n, not a copy of the record's mean field.
            expectClose(a->means[i], v[2] / v[0], 1e-14, nm + " arena mean");
            EXPECT_EQ(a->mins[i], v[7]);
            // The scale is the range divided by 16, written here as a factor of 0.0625.
            expectClose(a->scales[i], (v[8] - v[7]) * 0.0625, 1e-15, nm + " scale");
        }
        // Levels, counts and frequencies.
        for (const char* name : {"grp", "code", "target"}) {
            auto* c = static_cast<ZQMCLSENT*>(zqmfind(a, name, (int)std::strlen(name), 1));
            ASSERT_NE(c, nullptr) << name;
            const auto& lv = want.levels[name];
            // This has to stop the lambda on a mismatch, because the loop below indexes the
            // arena's arrays by the expected number of levels.
            ASSERT_EQ(c->rec.nlevels, (int)lv.size()) << name;
            EXPECT_EQ(c->rec.exclevel, QM_NOEXCL);   // no stored level is left out
            for (size_t k = 0; k < lv.size(); ++k) {
                std::string text = std::get<0>(lv[k]);
                std::string upper = text;
                for (char& ch : upper) ch = (char)std::toupper((unsigned char)ch);
                // Level texts are packed at a fixed width, so level k starts at k * w3. lev3 keeps
                // the text as written, while lev2 holds the upper-case form with its own width w2.
                EXPECT_EQ(field(c->lev3 + k * c->rec.w3, (size_t)c->rec.w3), text) << name << " " << k;
                EXPECT_EQ(field(c->lev2 + k * c->rec.w2, (size_t)c->rec.w2), upper) << name << " " << k;
                EXPECT_EQ(c->words1[k], std::get<1>(lv[k])) << name << " " << k;
                // words2 holds the level's own index here, and this is the number that zlvfind
                // hands back further down.
                EXPECT_EQ(c->words2[k], (int)k) << name << " " << k;
                EXPECT_EQ(c->dbls[k], std::get<2>(lv[k])) << name << " " << k;
            }
        }
        auto* grp = static_cast<ZQMCLSENT*>(zqmfind(a, "GRP", 3, 1));
        EXPECT_EQ(grp->rec.type, 2);
        EXPECT_EQ(grp->rec.w1, 6);
        // lev1 holds the raw values: 6 bytes of text for grp, so "South" keeps its one padding
        // blank.
        EXPECT_EQ(std::string(grp->lev1, 6), "South ");
        EXPECT_EQ(field(grp->rec.fmtname, 32), "$");
        auto* code = static_cast<ZQMCLSENT*>(zqmfind(a, "code", 4, 1));
        EXPECT_EQ(code->rec.w2, 12);
        EXPECT_EQ(code->rec.nmiss, 5);   // used observations with a missing code
        double raw;
        // For the numeric variable code a raw value is an 8-byte double inside a char array. It is
        // copied out because the array need not be aligned for a double; index 3 starts at byte
        // 24.
        std::memcpy(&raw, code->lev1 + 3 * 8, 8);
        EXPECT_EQ(raw, 10);
        EXPECT_EQ(field(code->rec.fmtname, 32), "BEST");
        // The hash table finds each normalised level text.
        ZLVHTAB* t = nullptr;
        ASSERT_EQ(zlvhash(a, grp, &t), 0);
        // The key is passed as a pointer straight into the level table, with the width given
        // separately since there is no terminator. Level 4 answers 4 because words2[4] is 4.
        EXPECT_EQ(zlvfind(t, grp->lev2 + 4 * grp->rec.w2, grp->rec.w2), 4);
        std::string key = "SOUTH";
        // A look-up compares w2 bytes, so a shorter key must be padded with blanks to the full
        // width first.
        key.resize((size_t)grp->rec.w2, ' ');
        EXPECT_EQ(zlvfind(t, key.data(), grp->rec.w2), 0);
        key = "South";
        key.resize((size_t)grp->rec.w2, ' ');
        EXPECT_EQ(zlvfind(t, key.data(), grp->rec.w2), -1);   // keys are compared as stored
    });
    EXPECT_EQ(rc, 0) << allLog();
}

namespace {

// A catalog with one class variable AGE (levels 1 and 2) and the interval variables given.
void simpleCatalog(CatalogTest* t, const char* cat, std::vector<QM_INTREC> ints, bool withClass, bool withTarget) {
    // The reader takes the entries sequentially, so the order of the add calls is the format. INFO
    // is header, interval names, class names, role words; CLASSES is header, interval records,
    // then each class record followed by its arrays; LEVELS is raw values, normalised texts and
    // display texts, class by class.
    QM_INFOHDR h{};
    h.nclass = withClass ? 2 : 0;
    h.ninterval = (int32_t)ints.size();
    h.ntarget = withTarget ? 1 : 0;
    std::vector<uint8_t> info;
    add(info, h);
    for (auto& r : ints) addName(info, field(r.name, 32).c_str());
    // Two class variables are written, AGE and SEX, to agree with nclass = 2. All names come
    // first, then one 32-bit word for each class.
    if (withClass) {
        addName(info, "AGE");
        addName(info, "SEX");
        add(info, (int32_t)1);
        add(info, (int32_t)1);
    }
    std::vector<uint8_t> classes;
    add(classes, QM_CLASSHDR{10, 0});
    for (auto& r : ints) add(classes, r);
    std::vector<uint8_t> levels;
    if (withClass) {
        for (const char* nm : {"AGE", "SEX"}) {
            QM_CLASSREC c{};
            setName(c.name, nm);
            c.type = 1;
            c.nlevels = 2;
            // The widths tell the reader how far to go in LEVELS: for two levels 2 * 8 raw bytes
            // plus 2 * 4 for each of the two text tables, 32 bytes a class.
            c.w1 = 8;
            c.w2 = c.w3 = 4;
            add(classes, c);
            // Three arrays of nlevels elements follow the record: counts 3 and 7, level numbers 0
            // and 1, then the frequencies 3.0 and 7.0 as doubles. Any change to nlevels must
            // change all of them.
            add(classes, (int32_t)3);
            add(classes, (int32_t)7);
            add(classes, (int32_t)0);
            add(classes, (int32_t)1);
            add(classes, 3.0);
            add(classes, 7.0);
            add(levels, 1.0);
            add(levels, 2.0);
            addText(levels, "1", 4);
            addText(levels, "2", 4);
            addText(levels, "1", 4);
            addText(levels, "2", 4);
        }
    }
    // LEVELS is written even when there are no classes, as an empty entry, because the reader
    // opens it in that case too.
    std::vector<std::tuple<std::string, std::string, std::vector<uint8_t>>> ents = {
        {"QM_INFO", "INFO", info}, {"QM_CLASS", "CLASSES", classes}, {"QM_LEVEL", "LEVELS", levels}};
    if (withTarget) {
        std::vector<uint8_t> tg;
        addName(tg, "AGE");
        // The map has a byte for each class and then each interval variable. With classes, byte 0
        // belongs to AGE, so one interval variable gives 1, 0, 0.
        for (size_t i = 0; i < ints.size() + (withClass ? 2 : 0); ++i) tg.push_back(i == 0);
        ents.emplace_back("QM_INFO", "TARGET", tg);
    }
    t->writeEntries(cat, ents);
}

QM_INTREC interval(const char* name, double min, double max, double n, double sum) {
    // Zeroing the record leaves mean, css and the other fields not set here at 0, so a correct
    // arena mean can come from sum and n alone.
    QM_INTREC r{};
    setName(r.name, name);
    r.type = 1;
    r.min = min;
    r.max = max;
    r.n = n;
    r.sum = sum;
    return r;
}

}  // namespace

TEST_F(CatalogTest, ZqmfindCases) {
    simpleCatalog(this, "c1", {interval("income", 1, 9, 4, 20)}, true, false);
    int rc = zavh::runStep("KORVA", [&] {
        ZQMARENA* a = nullptr;
        // The catalog was written as c1 and is opened as C1: its name is found without regard to
        // case.
        ASSERT_EQ(readCatalog("C1", &a), 0) << allLog();
        // The result is the address of the entry in the arena's own table, so the comparison is by
        // pointer.
        EXPECT_EQ(zqmfind(a, "age ", 4, 1), &a->clstab[0]);   // lower case, one trailing blank
        // A name that is merely the beginning of a stored name is no match.
        EXPECT_EQ(zqmfind(a, "ag", 2, 1), nullptr);
        EXPECT_EQ(zqmfind(a, "INCOME", 6, 2), &a->inttab[0]);
        EXPECT_EQ(zqmfind(a, "INCOME", 6, 1), nullptr);        // not a class variable
        EXPECT_EQ(zqmfind(a, "age", 3, 7), nullptr);           // kind outside 1..6
        EXPECT_EQ(zqmfind(a, "age", 0, 1), nullptr);
        EXPECT_EQ(zqmfind(nullptr, "age", 3, 1), nullptr);
        log.clear();
        EXPECT_EQ(zqmfind(a, "zz", 2, 1), nullptr);
        EXPECT_TRUE(log.empty());   // no trace without the debug switch
        std::string e;
        // The value 2 adds the list of stored names to the message; the bare switch set further
        // down counts as 1 and gives the first line alone. TearDown empties the option again, so
        // later tests are not affected.
        zavh::setOption("DBGOPT", "zqmfind=2", &e);
        log.clear();
        // The key has two trailing blanks, which the message drops.
        EXPECT_EQ(zqmfind(a, "zz  ", 4, 1), nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"Failed to find the var zz in the tirn", "The list from class is",
                                                 "   AGE", "   SEX"}));
        zavh::setOption("DBGOPT", "zqmfind", &e);
        log.clear();
        EXPECT_EQ(zqmfind(a, "qq", 2, 2), nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"Failed to find the var qq in the tirn"}));
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(CatalogTest, NoClassVariablesNoTargetAndIntervalEdges) {
    // First count 0: mean 0, minimum 0, scale 1; a constant value: scale 1; else range / 16.
    simpleCatalog(this, "c2",
                  {interval("none", 5, 9, 0, 0), interval("const", 4, 4, 3, 12), interval("wide", -8, 24, 2, 10)},
                  false, false);
    int rc = zavh::runStep("KORVA", [&] {
        ZQMARENA* a = nullptr;
        ASSERT_EQ(readCatalog("C2", &a), 0) << allLog();
        EXPECT_EQ(a->clsnames, nullptr);
        EXPECT_EQ(a->clswords, nullptr);
        EXPECT_EQ(a->tgtnames, nullptr);   // nT = 0: the TARGET entry (absent here) is never opened
        EXPECT_EQ(a->info.nclass, 0);
        // The means are 0 for the zero count, 12 / 3 = 4 and 10 / 2 = 5.
        EXPECT_EQ(std::vector<double>(a->means, a->means + 3), (std::vector<double>{0, 4, 5}));
        // The stored minimum 5 of the first variable is ignored since its count is 0.
        EXPECT_EQ(std::vector<double>(a->mins, a->mins + 3), (std::vector<double>{0, 4, -8}));
        // Only the third variable has a usable range: (24 - (-8)) / 16 = 2. The second has range
        // 0, which would make a useless scale of 0.
        EXPECT_EQ(std::vector<double>(a->scales, a->scales + 3), (std::vector<double>{1, 1, 2}));
        EXPECT_EQ(a->enthandle, nullptr);   // QM_LEVEL opened and closed
    });
    EXPECT_EQ(rc, 0);
    // A sum that is not a finite number gives a missing mean.
    QM_INTREC inf = interval("bad", 0, 1, 2, std::numeric_limits<double>::infinity());
    simpleCatalog(this, "c3", {inf}, true, true);
    rc = zavh::runStep("KORVA", [&] {
        ZQMARENA* a = nullptr;
        ASSERT_EQ(readCatalog("C3", &a), 0) << allLog();
        // A missing value is a NaN and compares unequal even to itself, so it is checked by kind
        // and by isnan instead of by EXPECT_EQ on the value.
        EXPECT_EQ(zavmiss::kind(a->means[0]), 0);
        EXPECT_TRUE(std::isnan(a->means[0]));
        EXPECT_EQ(field(a->tgtnames, 32), "AGE");
        EXPECT_EQ(a->tgtmap[0], 1);
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(CatalogTest, LargeArenaRequestGetsABlockOfItsOwn) {
    int rc = zavh::runStep("KORVA", [&] {
        // The arena is built by hand with just a pool, as the allocator needs no catalog.
        ZQMARENA a{};
        a.pool = xpoolnew(ZQM_POOLSIZE, ZQM_POOLSIZE, 0);
        void* small = zqmalloc(&a, 100);
        ASSERT_NE(small, nullptr);
        // Memory is taken from the pool in blocks, so a request of 100 bytes already counts as a
        // full ZQM_BLOCK.
        EXPECT_EQ(a.obtained, ZQM_BLOCK);
        log.clear();
        char* big = static_cast<char*>(zqmalloc(&a, 600000));
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(log, std::vector<std::string>{"Note: Large memory request: 600000"});
        // The large request adds exactly its own size, not a multiple of the block size.
        EXPECT_EQ(a.obtained, ZQM_BLOCK + 600000.0);
        EXPECT_EQ(a.blockend - big, 600000);
        // Touching the last byte shows that the whole length is usable.
        big[599999] = 1;
        EXPECT_EQ(zqmalloc(&a, -8), nullptr);   // an overflowed size
        EXPECT_EQ(log.back(), "Out of memory.");
    });
    EXPECT_EQ(rc, 0);
}

// ---- damaged entries ---------------------------------------------------------------------------

TEST_F(CatalogTest, DamagedCountsEndWith1008AndAMessage) {
    // Old behaviour: the counts were multiplied in 32 bits and trusted, so these sizes wrapped to
    // small numbers (0 here) and the reader went on reading the wrong bytes.
    struct {
        const char* id;
        // The damage is applied before the records are turned into bytes, so counts and widths lie
        // while the amount of data stays the same. The sizes are 0x08000000 names * 32 = 2^32,
        // 0x10000000 levels * (4 + 4 + 8) = 2^32, and 2 levels * 2^30 = 2^31.
        std::function<void(QM_INFOHDR&, QM_CLASSREC&)> damage;
        const char* error;
    } cases[] = {
        {"interval-names-wrap", [](QM_INFOHDR& h, QM_CLASSREC&) { h.ninterval = 0x08000000; },
         "ERROR: The summary-database catalog entry QM_INFO.INFO is damaged: reading the interval names needs "
         "4294967296 bytes, the entry has 72 bytes left."},
        {"negative-count", [](QM_INFOHDR& h, QM_CLASSREC&) { h.nclass = -3; },
         "ERROR: The summary-database catalog entry QM_INFO.INFO is damaged: the count or width of the variables is "
         "negative (-3)."},
        {"levels-wrap", [](QM_INFOHDR&, QM_CLASSREC& c) { c.nlevels = 0x10000000; },
         "ERROR: The summary-database catalog entry QM_CLASS.CLASSES is damaged: reading the level arrays needs "
         "4294967296 bytes, the entry has 32 bytes left."},
        {"level-width", [](QM_INFOHDR&, QM_CLASSREC& c) { c.w2 = 1 << 30; },
         "ERROR: The summary-database catalog entry QM_LEVEL.LEVELS is damaged: reading the normalised level texts "
         "needs 2147483648 bytes, the entry has 0 bytes left."},
    };
    for (auto& c : cases) {
        QM_INFOHDR h{};
        h.nclass = 1;
        h.ninterval = 0;
        QM_CLASSREC cr{};
        setName(cr.name, "A");
        cr.type = 2;
        cr.nlevels = 2;
        cr.w1 = cr.w2 = cr.w3 = 4;
        c.damage(h, cr);
        std::vector<uint8_t> info, classes, levels;
        add(info, h);
        addName(info, "A");
        // Two names and two words are written although nclass is 1, which leaves 2 * 32 + 2 * 4 =
        // 72 bytes after the header, the number in the first message.
        addName(info, "B");
        add(info, (int32_t)1);
        add(info, (int32_t)1);
        add(classes, QM_CLASSHDR{2, 0});
        add(classes, cr);
        // The three arrays take 2 * (4 + 4 + 8) = 32 bytes, the remainder named in the third
        // message.
        for (int i = 0; i < 2; ++i) add(classes, (int32_t)1);
        for (int i = 0; i < 2; ++i) add(classes, (int32_t)i);
        for (int i = 0; i < 2; ++i) add(classes, 1.0);
        // These 8 bytes cover the raw values alone, 2 * 4, so the reader has 0 bytes left when it
        // turns to the normalised texts.
        addText(levels, "x   y   ", 8);
        writeEntries("bad", {{"QM_INFO", "INFO", info}, {"QM_CLASS", "CLASSES", classes}, {"QM_LEVEL", "LEVELS", levels}});
        log.clear();
        int rc = zavh::runStep("KORVA", [&] {
            ZQMARENA* a = nullptr;
            EXPECT_EQ(readCatalog("BAD", &a), ZRC_READFAIL) << c.id;
        });
        // Damage comes back as a return code and a log line; the step itself still completes with
        // 0.
        EXPECT_EQ(rc, 0) << c.id;
        ASSERT_FALSE(log.empty()) << c.id;
        EXPECT_EQ(log.back(), c.error) << c.id;
    }
}

namespace {

// The read hook is a plain function pointer and cannot carry captured state, so its counter and
// the saved original are globals.
int g_reads = 0;
int (*g_realRead)(void*, ZCATIO*) = nullptr;
// A host that answers a read with nothing and no error.
int emptyRead(void*, ZCATIO* io) {
    if (++g_reads > 100) return ZST_CATREAD;   // stop an endless loop of the old reader
    // Status 0 with length 0 claims success without delivering data, which a check of the status
    // alone would miss.
    io->length = 0;
    return 0;
}

}  // namespace

TEST_F(CatalogTest, ZeroByteReadEndsTheReader) {
    // Old behaviour: a read that returned no bytes was repeated for ever.
    simpleCatalog(this, "c4", {interval("x", 0, 1, 1, 1)}, false, false);
    ZRTCAT* t = zavh::data::catTable();
    g_realRead = t->xcatread;
    // The table belongs to the host and is shared, so the swap comes after the catalog is written
    // and is undone right after the step.
    t->xcatread = emptyRead;
    g_reads = 0;
    int rc = zavh::runStep("KORVA", [&] {
        ZQMARENA* a = nullptr;
        char lib[32];
        std::memset(lib, ' ', 32);
        lib[0] = 'T';
        ZQMNAME n{2, "C4"};
        EXPECT_EQ(zcatinfo(lib, &n, &a, 1), ZRC_READFAIL);
    });
    t->xcatread = g_realRead;
    EXPECT_EQ(rc, 0);
    // The first empty read must end the reader; a second one would mean that it tried again.
    EXPECT_EQ(g_reads, 1);
    // The entry has plenty of bytes, 560 for the header plus one 32-byte interval name = 592, so
    // it is the empty read and not the size that fails here.
    EXPECT_EQ(log.back(), "ERROR: The summary-database catalog entry QM_INFO.INFO is damaged: reading the header needs "
                          "560 bytes, the entry has 592 bytes left.");
}

TEST_F(CatalogTest, MissingCatalogIsAHostStatus) {
    int rc = zavh::runStep("KORVA", [&] {
        ZQMARENA* a = nullptr;
        EXPECT_EQ(readCatalog("NOSUCH", &a), ZRC_READFAIL);
    });
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(log.empty());
    // The message is the host's own, not the one for damaged entries, though the return code is
    // the same.
    EXPECT_EQ(log.back(), "ERROR: The catalog or catalog entry does not exist.");
}
