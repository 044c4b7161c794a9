// Table tests of the KORVA grammar: slots, flags, codes and lists of every statement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/host_parse/parse_fixture.h"

using namespace parsetest;

namespace {

// A node is looked up by a name of exactly 8 characters: short names are padded with blanks, as
// here, and long ones are cut, as PERFORMA and NLOPTION are.
const char* kProc = "KORVA   ";

// One numeric check: after the statements in text are parsed, the slot of the named node must hold
// value. Keyword choices fit here too, because a slot holds their code as a number.
struct SlotCase {
    const char* id;
    const char* text;      // the step's statements
    const char* node;      // the node's 8-character name
    int slot;
    double value;          // the number or code the slot holds
};

// Puts the procedure statement with a DATA= option in front, since variables in the later
// statements are resolved against that data set.
std::string step(const char* stmts) { return std::string("KORVA data=train; ") + stmts; }

// Parses one case and checks its slot from inside the callback, where the nodes are at hand
// through env. A failed ASSERT leaves only the lambda, so the return code is checked below in
// either case, with the last log line as the message.
void expectSlot(const SlotCase& c) {
    SCOPED_TRACE(c.id);
    Result r = parse(step(c.text), Which::Korva, [&](ZPROCENV* env) {
        ZSTMT* n = node(env, c.node);
        ASSERT_NE(n, nullptr);
        ZOPTSLOT* s = zpslot(n, c.slot);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->present);
        EXPECT_EQ(s->holds, ZPS_NUMBER);
        EXPECT_EQ(s->number, c.value);
    });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
}

}  // namespace

TEST(KorvaGrammar, ModelCodesAndNumbers) {
    // The same letter can stand for different codes: S is 3 for SELECTION= and 2 for CHOOSE=.
    // Synonyms share a slot and a code, such as ERROR=BINARY and ERR=MBER, which both put 0 in
    // slot 17, or DIST=NORMAL and D=N, which both put 1 there.
    const SlotCase cases[] = {
        {"stepwise-S-vs-SBC-sel", "model y = a b / selection=s choose=s;", kProc, 25, 3},
        {"stepwise-S-vs-SBC-choose", "model y = a b / selection=s choose=s;", kProc, 15, 2},
        {"selection-none", "model y = a / SELECTION=NONE;", kProc, 25, 0},
        {"selection-f", "model y = a / selection=F;", kProc, 25, 1},
        {"selection-backward", "model y = a / selection=backward;", kProc, 25, 2},
        {"choose-n", "model y = a / choose=n;", kProc, 15, 0},
        {"choose-a", "model y = a / choose=a;", kProc, 15, 1},
        {"choose-v", "model y = a / choose=v;", kProc, 15, 3},
        {"choose-x", "model y = a / choose=x;", kProc, 15, 4},
        {"choose-verror", "model y = a / choose=verror;", kProc, 15, 5},
        {"choose-vmisc", "model y = a / choose=vmisc;", kProc, 15, 6},
        {"choose-xerror", "model y = a / choose=xerror;", kProc, 15, 7},
        {"choose-xmisc", "model y = a / choose=xmisc;", kProc, 15, 8},
        {"choose-td", "model y = a / choose=td;", kProc, 15, 9},
        {"choose-vd", "model y = a / choose=vdecdata;", kProc, 15, 10},
        {"choose-xd", "model y = a / choose=xd;", kProc, 15, 11},
        {"coding-d", "model y = a / coding=d;", kProc, 16, 0},
        {"coding-glm", "model y = a / coding=glm;", kProc, 16, 2},
        {"error-binary", "model y = a / error=binary;", kProc, 17, 0},
        {"error-mber", "model y = a / err=mber;", kProc, 17, 0},
        {"dist-normal", "model y = a / dist=normal;", kProc, 17, 1},
        {"d-n", "model y = a / d=n;", kProc, 17, 1},
        {"hier-class", "model y = a / hier=class;", kProc, 18, 1},
        {"link-probit", "model y = a / link=normit;", kProc, 20, 1},
        {"link-cloglog", "model y = a / l=cloglog;", kProc, 20, 2},
        {"link-identity", "model y = a / link=identity;", kProc, 20, 3},
        {"link-glogit", "model y = a / link=glogit;", kProc, 20, 4},
        {"level-nom", "model y = a / level=nom;", kProc, 23, 1},
        {"level-int", "model y = a / level=int;", kProc, 23, 3},
        {"rule-multiple", "model y = a / rule=m;", kProc, 24, 2},
        {"alpha", "model y = a / alpha=0.05;", kProc, 13, 0.05},
        {"include", "model y = a / include=2;", kProc, 19, 2},
        {"maxstep", "model y = a / maxstep=7;", kProc, 21, 7},
        {"miscconv", "model y = a / miscrate=-0.5;", kProc, 22, -0.5},
        {"singular", "model y = a / singular=1e-8;", kProc, 26, 1e-8},
        {"sle", "model y = a / sle=0.1;", kProc, 27, 0.1},
        {"sls", "model y = a / slstay=0.2;", kProc, 28, 0.2},
        {"start", "model y = a / start=1;", kProc, 29, 1},
        {"startmisc", "model y = a / statmisc=3;", kProc, 30, 3},
        {"stop", "model y = a / stop=4;", kProc, 31, 4},
    };
    for (const SlotCase& c : cases) expectSlot(c);
}

TEST(KorvaGrammar, ProcOptionsSlots) {
    const SlotCase cases[] = {
        {"estiter", "", kProc, 34, 0},
        {"minimal-value", "", kProc, 36, 2},
        {"namelen", "", kProc, 52, 40},
        {"xcbnbuffers", "", kProc, 53, 3},
    };
    // Data sets named with one level end up as WORK names in upper case, so outest=o1 becomes
    // WORK.O1 in slot 10 and outterm=o3 becomes WORK.O3 in slot 54. TRAIN is given for four
    // options, and each gets a slot of its own.
    Result r = parse("KORVA data=train estiter=0 minimal=2 namelen=40 xcbnbuffers=3 tirncat=lib.cat outest=o1 "
                     "in=train outmap=o2 testdata=train validdata=train outterm=o3;",
                     Which::Korva, [&](ZPROCENV* env) {
                         ZSTMT* n = node(env, kProc);
                         ASSERT_NE(n, nullptr);
                         for (const SlotCase& c : cases) {
                             SCOPED_TRACE(c.id);
                             EXPECT_EQ(zpnumber(n, c.slot, -1), c.value);
                         }
                         // MINIMAL=2 does two things: it puts 2 in slot 36 and sets flag 17. The
                         // minimal-bare case of the Flags test checks that the flag stays clear
                         // without the option.
                         EXPECT_TRUE(zpflag(n, 17));   // MINIMAL
                         ZOPTSLOT* t = zpslot(n, 7);
                         ASSERT_EQ(t->holds, ZPS_TEXT);
                         EXPECT_EQ(std::string((char*)t->ptr, (size_t)t->textlen), "lib.cat");
                         struct { int slot; const char* name; } ds[] = {
                             {6, "WORK.TRAIN"}, {8, "WORK.TRAIN"}, {9, "WORK.O2"}, {10, "WORK.O1"},
                             {11, "WORK.TRAIN"}, {12, "WORK.TRAIN"}, {54, "WORK.O3"}};
                         for (auto& d : ds) {
                             SCOPED_TRACE(d.slot);
                             ZOPTSLOT* s = zpslot(n, d.slot);
                             ASSERT_EQ(s->holds, ZPS_DATASET);
                             EXPECT_NE(s->dataset, nullptr);
                             EXPECT_STREQ((char*)s->ptr, d.name);
                         }
                         // Several data sets are opened by this statement, but the one used to
                         // look up variables must be that of DATA=.
                         EXPECT_EQ(env->lookupds, zpslot(n, 6)->dataset);
                     });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
}

// Many flags come in groups of opposite choices, so a case lists the ones that must be set and,
// where it matters, the neighbours that must stay clear.
struct FlagCase {
    const char* id;
    const char* text;
    const char* node;
    std::vector<int> on;    // flags that must be set
    std::vector<int> off;   // flags that must stay clear
};

TEST(KorvaGrammar, Flags) {
    // THREADS=NO and NOTHREADS set flag 2, THREADS and THREADS=YES flag 1, so an explicit choice
    // can be told from no choice at all. CPUCOUNT= sets one of the flags 3, 4 and 5 for its
    // keywords. ALLDETAILS sets flag 9 and also flag 6, which the perf-flags row with DETAILS
    // expects as well.
    const FlagCase cases[] = {
        {"noint-14", "model y = a / noint;", kProc, {14}, {13, 15}},
        {"short-21", "model y = a / short;", kProc, {21}, {19, 22}},
        {"model-flags", "model y = a / clparm corrb covb details clookup ndp seq;", kProc, {8, 9, 10, 11, 12, 13, 15}, {14}},
        {"minimal-bare", "", kProc, {}, {17}},
        {"threads-no", "performance threads=no;", "PERFORMA", {2}, {1}},
        {"nothreads", "performance nothreads;", "PERFORMA", {2}, {1}},
        {"threads", "performance threads;", "PERFORMA", {1}, {2}},
        {"threads-yes", "performance threads=yes;", "PERFORMA", {1}, {2}},
        {"cpucount-min", "performance cpucount=min;", "PERFORMA", {3}, {4, 5}},
        {"cpucount-max", "performance cpucount=max;", "PERFORMA", {4}, {3, 5}},
        {"cpucount-actual", "performance cpucount=actual;", "PERFORMA", {5}, {3, 4}},
        {"perf-flags", "performance details notiming status force noutilfiles;", "PERFORMA", {6, 7, 8, 10, 11}, {9}},
        {"alldetails", "performance alldetails;", "PERFORMA", {9, 6}, {}},
        {"iomode-block", "performance iomode=block representation=dense;", "PERFORMA", {12, 15}, {13, 14}},
        {"iomode-line", "performance iomode=line representation=sparse;", "PERFORMA", {13, 14}, {12, 15}},
        {"score-flags", "score data=train outstep tirn notirn ar cl;", "SCORE   ", {1, 2, 3, 4, 5}, {}},
        {"code-flags", "code file='x.zav' res nores err noerr dum nodum xml;", "CODE    ", {11, 12, 13, 14, 15, 16, 17}, {}},
        {"nlo-flags", "nloptions dampstep diahes inhess nomiss nop all phis long psh psum phistparms;", "NLOPTION",
         {1, 2, 6, 7, 8, 9, 10, 12, 13, 14, 17}, {3, 4, 5, 11}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case carries the same seven KORVA options, so the loop at the end also shows that
        // options of a later statement do not disturb the flags of the procedure node.
        Result r = parse(std::string("KORVA data=train covout debug des noprint simple noscaling xcbminopt; ") + c.text,
                         Which::Korva, [&](ZPROCENV* env) {
                             ZSTMT* n = node(env, c.node);
                             ASSERT_NE(n, nullptr);
                             for (int f : c.on) EXPECT_TRUE(zpflag(n, f)) << "flag " << f;
                             for (int f : c.off) EXPECT_FALSE(zpflag(n, f)) << "flag " << f;
                             ZSTMT* p = node(env, kProc);
                             for (int f : {1, 2, 3, 4, 6, 18, 20}) EXPECT_TRUE(zpflag(p, f)) << "proc flag " << f;
                         });
        EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    }
}

TEST(KorvaGrammar, FlagBitsFollowTheLayout) {
    // Flag n is bit 0x80 >> (n % 8) of byte n / 8: NOINT (14) is byte 1 bit 0x02, SHORT (21)
    // byte 2 bit 0x04.
    parse(step("model y = a / noint short;"), Which::Korva, [](ZPROCENV* env) {
        ZSTMT* p = node(env, kProc);
        ASSERT_NE(p, nullptr);
        // Whole bytes are compared, so any other flag set by mistake in these three bytes would
        // fail too.
        EXPECT_EQ(p->flags[0], 0);
        // 14 / 8 = 1 and 14 % 8 = 6, and 0x80 >> 6 is 0x02.
        EXPECT_EQ(p->flags[1], 0x02);
        // 21 / 8 = 2 and 21 % 8 = 5, and 0x80 >> 5 is 0x04.
        EXPECT_EQ(p->flags[2], 0x04);
    });
}

TEST(KorvaGrammar, CpuCountActualLeavesSlotAbsent) {
    parse(step("performance cpucount=actual;"), Which::Korva, [](ZPROCENV* env) {
        ZSTMT* n = node(env, "PERFORMA");
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->nslots, 5);
        EXPECT_TRUE(zpflag(n, 5));
        // ACTUAL is recorded by flag 5 alone. Code that reads the count must therefore ask zphas
        // first, or it gets only the fallback value it passed to zpnumber.
        EXPECT_FALSE(zphas(n, 1));
    });
    parse(step("performance cpucount=12 bufsize=4096 ubufno=3 obscutoff=-1 parmscutoff=9;"), Which::Korva,
          [](ZPROCENV* env) {
              ZSTMT* n = node(env, "PERFORMA");
              EXPECT_EQ(zpnumber(n, 1, 0), 12);
              EXPECT_EQ(zpnumber(n, 2, 0), 4096);
              EXPECT_EQ(zpnumber(n, 3, 0), 3);
              EXPECT_EQ(zpnumber(n, 4, 0), -1);
              EXPECT_EQ(zpnumber(n, 5, 0), 9);
          });
}

TEST(KorvaGrammar, RangeChecksRejectWithTheirMessage) {
    struct {
        const char* id;
        std::string text;
        std::string error;
    } cases[] = {
        {"namelen-10", "KORVA data=train namelen=10;", "ERROR: line 1, column 26: NAMELEN= must be between 20 and 200 (found 10)"},
        {"namelen-201", "KORVA data=train namelen=201;", "ERROR: line 1, column 26: NAMELEN= must be between 20 and 200 (found 201)"},
        {"linesize-300", "KORVA data=train; code file='a' linesize=300;",
         "ERROR: line 1, column 42: LINESIZE= must be between 64 and 254 (found 300)"},
        {"ls-63", "KORVA data=train;\ncode ls=63;", "ERROR: line 2, column 9: LINESIZE= must be between 64 and 254 (found 63)"},
        {"estiter-neg", "KORVA data=train estiter=-1;", "ERROR: line 1, column 26: ESTITER= must be at least 0 (found -1)"},
        {"estiter-real", "KORVA data=train estiter=2.5;", "ERROR: line 1, column 26: ESTITER= must be an integer (found 2.5)"},
        {"cpucount-0", "KORVA data=train; performance cpucount=0;",
         "ERROR: line 1, column 40: CPUCOUNT= must be between 1 and 1024 (found 0)"},
        {"alpha-neg", "KORVA data=train; model y = a / alpha=-0.1;", "ERROR: line 1, column 39: ALPHA= must be at least 0 (found -0.1)"},
        {"nlo-singular", "KORVA data=train; nloptions singular=2;",
         "ERROR: line 1, column 38: SINGULAR= must be between 0 and 1 (found 2)"},
        {"group-long", "KORVA data=train; code group=abcdefghijklmnopq;",
         "ERROR: line 1, column 30: GROUP= must be at most 16 characters long (found abcdefghijklmnopq)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        Result r = parse(c.text);
        EXPECT_EQ(r.parsestat, 3000);
        // The return code reaches the caller in two places, parsestat and status, and both must
        // say 3000.
        EXPECT_EQ(r.status, 3000);
        auto e = errors(r);
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e[0], c.error);
    }
}

TEST(KorvaGrammar, NloptionsEveryOptionLandsInItsSlot) {
    // Options with two numbers fill two slots: MAXSTEP=3 12 puts 3 in slot 32, as the row with a
    // single number shows, and 12 in slot 78. The rows at the end check the second number.
    // Synonyms lead to the same slot, such as TECHNIQUE=, TECH=, OMETHOD= and OM= to slot 41.
    struct {
        const char* opt;
        int slot;
        double value;
    } cases[] = {
        {"technique=none", 41, 1}, {"tech=tr", 41, 2}, {"omethod=newrap", 41, 3}, {"om=nrr", 41, 4},
        {"tech=oldrap", 41, 6}, {"tech=marquardt", 41, 8}, {"tech=dd", 41, 9}, {"tech=quanew", 41, 10},
        {"tech=hqn", 41, 12}, {"tech=cg", 41, 13}, {"tech=nmsimp", 41, 14}, {"tech=nm2", 41, 15},
        {"tech=qas", 41, 16}, {"tech=licomp", 41, 20}, {"tech=vmcwd", 41, 21}, {"tech=no", 41, 1},
        {"update=dbfgs", 42, 1}, {"upd=ddfp", 42, 2}, {"update=bfgs", 42, 6}, {"update=dfp", 42, 7},
        {"update=pb", 42, 11}, {"update=fr", 42, 12}, {"update=pr", 42, 13}, {"update=cd", 42, 14},
        {"version=2", 43, 2}, {"vs=3", 43, 3}, {"linesearch=5", 40, 5}, {"sm=8", 40, 8},
        {"instep=0.5", 25, 0.5}, {"radius=2", 25, 2}, {"lsprecision=0.1", 29, 0.1}, {"sp=0.2", 29, 0.2},
        {"maxstep=3", 32, 3}, {"dampstep=4", 10, 4}, {"infstep=1e5", 23, 1e5}, {"maxiter=200", 31, 200},
        {"maxfunc=500", 30, 500}, {"absconv=-1e-3", 1, -1e-3}, {"abstol=2", 1, 2}, {"absfconv=1e-6", 2, 1e-6},
        {"absgconv=1e-5", 3, 1e-5}, {"absxtol=1e-4", 4, 1e-4}, {"gconv=1e-8", 20, 1e-8}, {"xconv=1e-7", 45, 1e-7},
        {"fconv=1e-9", 12, 1e-9}, {"fconv2=1e-10", 11, 1e-10}, {"gconv2=1e-11", 19, 1e-11},
        {"maxtime=60", 33, 60}, {"fsize=3", 17, 3}, {"xsize=4", 46, 4}, {"miniter=5", 34, 5},
        {"restart=7", 37, 7}, {"nrest=8", 37, 8}, {"inhessian=9", 24, 9}, {"hesload=10", 24, 10},
        {"singular=0.5", 39, 0.5}, {"hescal=3", 22, 3}, {"asingular=1e-6", 5, 1e-6}, {"msing=1e-7", 35, 1e-7},
        {"vsingular=1e-8", 44, 1e-8}, {"lce=1e-3", 27, 1e-3}, {"lcdeact=-2", 26, -2}, {"deactol=3", 26, 3},
        {"lcs=1e-9", 28, 1e-9}, {"ldctol=2e-9", 28, 2e-9}, {"covfuzz=1e-4", 47, 1e-4}, {"random=42", 36, 42},
        {"maxstep=3 12", 78, 12}, {"maxiter=100 50", 77, 50}, {"absfconv=1e-6 3", 70, 3},
        {"absgconv=1e-5 4", 71, 4}, {"absxconv=1e-4 5", 72, 5}, {"fconv2=1e-3 6", 73, 6},
        {"fconv=1e-3 7", 74, 7}, {"gconv2=1e-3 8", 75, 8}, {"gconv=1e-3 9", 76, 9}, {"xconv=1e-3 10", 79, 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.opt);
        Result r = parse(step((std::string("nloptions ") + c.opt + ";").c_str()), Which::Korva, [&](ZPROCENV* env) {
            ZSTMT* n = node(env, "NLOPTION");
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->nslots, 80);
            // -12345 is a fallback that no row expects, so an option that leaves its slot empty is
            // caught.
            EXPECT_EQ(zpnumber(n, c.slot, -12345), c.value);
        });
        EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    }
    // MAXITER= takes a missing value; SOCKET= a name of at most 8.
    parse(step("nloptions maxiter=. socket=sock1;"), Which::Korva, [](ZPROCENV* env) {
        ZSTMT* n = node(env, "NLOPTION");
        // The missing value is stored as NaN, which is not equal to itself, so isnan is needed
        // here. The fallback 0 makes an absent slot fail.
        EXPECT_TRUE(std::isnan(zpnumber(n, 31, 0)));
        ZOPTSLOT* s = zpslot(n, 48);
        EXPECT_STREQ((char*)s->ptr, "sock1");
    });
}

TEST(KorvaGrammar, ScoreCodeDecisionRemote) {
    // The lambda finds each node by name among those the statements built, and every statement
    // kind numbers its slots afresh: slot 1 is the DATA= data set in SCORE, but the cost list in
    // DECISION and the socket name in REMOTE.
    Result r = parse("KORVA data=train;\n"
                     "score data=train out=scored(keep=y a) outfit=fit role=valid freq=w alpha=0.1;\n"
                     "score role=test;\n"
                     "code file='score.zav' catalog=lib.cat.entry(read=r1 protect=p1) format=best12. ls=100 "
                     "lookup=binfreq group=grp1;\n"
                     "decision decdata=dec decvars=p1 p2 priorvar=p0 oldpriorvar=q0 threshold=0.5 cost=c1 2.5 c3;\n"
                     "remoteopts socket=s1;",
                     Which::Korva, [](ZPROCENV* env) {
                         ZSTMT* s = node(env, "SCORE   ");
                         ASSERT_NE(s, nullptr);
                         EXPECT_EQ(s->nslots, 6);
                         EXPECT_STREQ((char*)zpslot(s, 1)->ptr, "WORK.TRAIN");
                         EXPECT_STREQ((char*)zpslot(s, 2)->ptr, "WORK.SCORED");
                         EXPECT_STREQ((char*)zpslot(s, 3)->ptr, "WORK.FIT");
                         EXPECT_EQ(zpnumber(s, 4, 0), 2);
                         // FREQ= in SCORE is resolved to a variable number, here 14 for w, and not
                         // kept as text. A single variable has the presence code ZPK_VAR, whereas
                         // the effect list of MODEL has ZPK_VARS.
                         auto fv = zpvars(zpslot(s, 5));
                         ASSERT_EQ(fv.size(), 1u);
                         EXPECT_EQ(fv[0], 14);   // w
                         EXPECT_EQ(zpslot(s, 5)->present, ZPK_VAR);
                         EXPECT_EQ(zpnumber(s, 6, 0), 0.1);
                         // The second SCORE statement has no OUT=: a new WORK.DATAn.
                         ZSTMT* s2 = s->next;
                         // node() returned the first SCORE node; the second follows directly,
                         // since nodes are chained in the order of their statements.
                         ASSERT_NE(s2, nullptr);
                         EXPECT_EQ(std::memcmp(s2->name, "SCORE   ", 8), 0);
                         ASSERT_TRUE(zphas(s2, 2));
                         EXPECT_EQ(std::string((char*)zpslot(s2, 2)->ptr).rfind("WORK.DATA", 0), 0u);

                         ZSTMT* c = node(env, "CODE    ");
                         ASSERT_NE(c, nullptr);
                         EXPECT_EQ(c->subkind, 16);
                         EXPECT_STREQ((char*)zpslot(c, 11)->ptr, "score.zav");
                         // CATALOG= gives a structure, not plain text: the options in parentheses
                         // after the name go into its read and protect members and are taken off
                         // the name.
                         const ZCATENTRY* e = zpcatentry(zpslot(c, 12));
                         ASSERT_NE(e, nullptr);
                         EXPECT_STREQ(e->name, "lib.cat.entry");
                         EXPECT_STREQ(e->read, "r1");
                         EXPECT_STREQ(e->protect, "p1");
                         EXPECT_EQ(zpslot(c, 12)->present, ZPK_CATALOG);
                         EXPECT_STREQ((char*)zpslot(c, 13)->ptr, "best12.");
                         EXPECT_EQ(zpnumber(c, 14, 0), 100);
                         EXPECT_EQ(zpnumber(c, 15, -1), 5);
                         EXPECT_STREQ((char*)zpslot(c, 17)->ptr, "grp1");

                         ZSTMT* d = node(env, "DECISION");
                         ASSERT_NE(d, nullptr);
                         EXPECT_EQ(d->subkind, 5);
                         EXPECT_STREQ((char*)zpslot(d, 4)->ptr, "WORK.DEC");
                         // Names in DECVARS= stay text, unlike the FREQ= variable of SCORE, which
                         // becomes a number.
                         auto dv = zpvalues(zpslot(d, 6));
                         ASSERT_EQ(dv.size(), 2u);
                         EXPECT_STREQ(dv[0].text, "p1");
                         EXPECT_STREQ(dv[1].text, "p2");
                         ASSERT_EQ(zpvalues(zpslot(d, 7)).size(), 1u);
                         EXPECT_STREQ(zpvalues(zpslot(d, 7))[0].text, "p0");
                         EXPECT_STREQ(zpvalues(zpslot(d, 8))[0].text, "q0");
                         EXPECT_EQ(zpnumber(d, 9, 0), 0.5);
                         // The cost list keeps names and numbers in the order given: code 1 marks
                         // a name with its text and code 2 a number, so c1 2.5 c3 gives the codes
                         // 1, 2, 1.
                         auto cost = zpvalues(zpslot(d, 1));
                         ASSERT_EQ(cost.size(), 3u);
                         EXPECT_EQ(cost[0].code, 1);
                         EXPECT_STREQ(cost[0].text, "c1");
                         EXPECT_EQ(cost[1].code, 2);
                         EXPECT_EQ(cost[1].number, 2.5);
                         EXPECT_EQ(cost[2].code, 1);
                         // The same list is also stored split: slot 2 has two entries, as many as
                         // there are names, and slot 3 holds the number 2.5.
                         EXPECT_EQ(zpvalues(zpslot(d, 2)).size(), 2u);
                         EXPECT_EQ(zpnumber(d, 3, 0), 2.5);

                         ZSTMT* rm = node(env, "REMOTE  ");
                         ASSERT_NE(rm, nullptr);
                         EXPECT_STREQ((char*)zpslot(rm, 1)->ptr, "s1");
                     });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    // The data-set options reach the data services.
    bool sawKeep = false;
    // Data set names are in upper case here while the KEEP= names stay as typed. If WORK.SCORED
    // was opened more than once, the last one decides.
    for (auto& ds : link().opened)
        if (ds->name == "WORK.SCORED") sawKeep = ds->opts.keep == std::vector<std::string>{"y", "a"} && ds->output;
    EXPECT_TRUE(sawKeep);
}

TEST(KorvaGrammar, ClassFreqByLists) {
    // Options in parentheses apply to the variables listed since the previous group, so a and b
    // share the first one and c has its own. Options after the slash are for the whole statement
    // and go into separate slots.
    Result r = parse("KORVA data=train;\n"
                     "class a b (param=ref ref='lvl one' cprefix=2) c (ref=last) / param=glm ref=first lprefix=3;\n"
                     "freq w;\n"
                     "by descending c d notsorted;",
                     Which::Korva, [](ZPROCENV* env) {
                         ZSTMT* p = node(env, kProc);
                         ASSERT_NE(p, nullptr);
                         auto cls = zpvars(zpslot(p, 2));
                         ASSERT_EQ(cls.size(), 3u);
                         EXPECT_EQ(cls[0], 2);
                         EXPECT_EQ(cls[1], 3);
                         EXPECT_EQ(cls[2], 4);
                         EXPECT_TRUE(zphas(p, 37));
                         auto par = zpvalues(zpslot(p, 38));
                         ASSERT_EQ(par.size(), 2u);
                         EXPECT_EQ(par[0].varnum, 2);
                         EXPECT_EQ(par[0].code, 2);
                         EXPECT_EQ(par[1].varnum, 3);
                         EXPECT_TRUE(zphas(p, 40));
                         auto ref = zpvalues(zpslot(p, 41));
                         ASSERT_EQ(ref.size(), 3u);
                         // A quoted level has code 3 and carries its text, while the keyword LAST
                         // is code 2. The three entries are a and b from the first group and then
                         // c, which is variable 4.
                         EXPECT_EQ(ref[0].code, 3);
                         EXPECT_STREQ(ref[0].text, "lvl one");
                         EXPECT_EQ(ref[2].varnum, 4);
                         EXPECT_EQ(ref[2].code, 2);
                         EXPECT_TRUE(zphas(p, 42));
                         auto cp = zpvalues(zpslot(p, 45));
                         ASSERT_EQ(cp.size(), 2u);
                         EXPECT_EQ(cp[0].number, 2);
                         // PARAM=GLM after the slash gives code 6 in slot 39, beside the code 2
                         // that a keeps in slot 38 for its own PARAM=REF. Neither overwrites the
                         // other.
                         EXPECT_EQ(zpnumber(p, 39, -1), 6);
                         EXPECT_EQ(zpnumber(p, 43, -1), 1);
                         EXPECT_EQ(zpnumber(p, 49, -1), 3);
                         auto f = zpvars(zpslot(p, 32));
                         ASSERT_EQ(f.size(), 1u);
                         EXPECT_EQ(f[0], 14);
                         // BY uses slot 0 of the procedure node. DESCENDING applies only to the
                         // variable after it, so c is marked and d is not, while NOTSORTED at the
                         // end marks both.
                         auto by = zpbyvars(zpslot(p, 0));
                         ASSERT_EQ(by.size(), 2u);
                         EXPECT_EQ(by[0].varnum, 4);
                         EXPECT_EQ(by[0].descending, 1);
                         EXPECT_EQ(by[1].varnum, 10);
                         EXPECT_EQ(by[1].descending, 0);
                         EXPECT_EQ(by[1].notsorted, 1);
                         EXPECT_EQ(by[0].notsorted, 1);
                         // MODEL, CLASS, FREQ and BY make no nodes of their own.
                         EXPECT_EQ(p->next, nullptr);
                     });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
}

TEST(KorvaGrammar, VariableListsResolveAgainstData) {
    parse("KORVA data=train; class x1-x3 pre: a--c name-character-city _numeric_;", Which::Korva, [](ZPROCENV* env) {
        auto v = zpvars(zpslot(node(env, kProc), 2));
        std::vector<int> got(v.begin(), v.end());
        // x1-x3, pre1 pre2, a b c, name city, then the numeric ones not named yet.
        std::vector<int> want = {5, 6, 7, 8, 9, 2, 3, 4, 15, 16, 1, 10, 11, 12, 13, 14, 17};
        // The result keeps the order of the CLASS list, not that of the data set: x1 is number 5
        // but comes first. _numeric_ adds 1, 10 to 14 and 17 and leaves out 2 to 9, which are
        // already listed, so no variable appears twice.
        EXPECT_EQ(got, want);
    });
}

TEST(KorvaGrammar, KeywordsAreCaseBlindAndValueKeywordsOnlyInValuePosition) {
    // A variable may be named like a keyword (a, b, level, class); the MODEL target 'level'
    // and effects 's' are names, not values.
    link().known["WORK.KW"] = {{"level", false}, {"s", false}, {"class", false}};
    // DATA=KW finds the entry WORK.KW added above, so level is variable 1. In the MODEL list the
    // words level, s and class are names; after SELECTION= the word STEPWISE is a keyword and
    // gives code 3 whatever its case.
    Result r = parse("kOrVa DaTa=kw; MoDeL level = s class / SeLeCtIoN=StEpWiSe;", Which::Korva, [](ZPROCENV* env) {
        ZSTMT* p = node(env, kProc);
        EXPECT_EQ(zpnumber(p, 25, -1), 3);
        EXPECT_EQ(zpvars(zpslot(p, 4))[0], 1);
    });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    // Name literals are names.
    Result r2 = parse("KORVA data=train; model 'y'n = a;", Which::Korva,
                      [](ZPROCENV* env) { EXPECT_EQ(zpvars(zpslot(node(env, kProc), 4))[0], 1); });
    EXPECT_EQ(r2.parsestat, 0);
}

// A MODEL statement without a target parses: the target slot holds the variable number 0 (no
// variable), so that the procedure names what is missing, and a second statement still shows as
// a second entry.
TEST(KorvaGrammar, ModelWithoutTargetLeavesNoVariableInTheSlot) {
    Result r = parse("KORVA data=train; model = a b;", Which::Korva, [](ZPROCENV* env) {
        auto t = zpvars(zpslot(node(env, kProc), 4));
        EXPECT_EQ(std::vector<int>(t.begin(), t.end()), std::vector<int>{0});
    });
    EXPECT_EQ(r.parsestat, 0) << (r.log.empty() ? "" : r.log.back());
    Result two = parse("KORVA data=train; model y = a; model = b;", Which::Korva, [](ZPROCENV* env) {
        // The second MODEL adds its own entry to the list, although it has no target, and does not
        // replace y. Counting the entries is thus a way to notice a repeated statement.
        EXPECT_EQ(zpvars(zpslot(node(env, kProc), 4)).size(), 2u);
    });
    EXPECT_EQ(two.parsestat, 0);
}

TEST(KorvaGrammar, DataSetDefaultAndOptions) {
    // Without DATA= the last data set a step created is used.
    zavh::parse::setLastDataSet("WORK.TRAIN");
    Result r = parse("KORVA; model y = a;", Which::Korva, [](ZPROCENV* env) {
        ZSTMT* p = node(env, kProc);
        EXPECT_STREQ((char*)zpslot(p, 6)->ptr, "WORK.TRAIN");
        EXPECT_EQ(env->lookupds, zpslot(p, 6)->dataset);
    });
    EXPECT_EQ(r.parsestat, 0);
    // The name of the last data set is kept outside the parse, so it is replaced here before the
    // next step is tried without DATA=; that step must then fail.
    zavh::parse::setLastDataSet("");
    Result none = parse("KORVA;");
    ASSERT_FALSE(errors(none).empty());
    EXPECT_EQ(errors(none)[0], "ERROR: line 1, column 6: DATA= is not given and no data set has been created yet");

    // The value of WHERE= ends at the parenthesis that matches its first one, so the inner pairs
    // of the IN list and of the OR group stay in the text and the outer pair is dropped.
    Result o = parse("KORVA data=train(keep=y a--c x: drop=z rename=(a=aa b=bb) firstobs=2 obs=10 "
                     "where=(y > 1 and (a in (1,2) or b is missing)));");
    EXPECT_EQ(o.parsestat, 0) << (o.log.empty() ? "" : o.log.back());
    const auto& ds = *link().opened.back();
    // KEEP= lists are handed on as typed: a--c and x: are not expanded into variables by the
    // parser.
    EXPECT_EQ(ds.opts.keep, (std::vector<std::string>{"y", "a--c", "x:"}));
    EXPECT_EQ(ds.opts.drop, (std::vector<std::string>{"z"}));
    ASSERT_EQ(ds.opts.rename.size(), 2u);
    EXPECT_EQ(ds.opts.rename[1].second, "bb");
    EXPECT_EQ(ds.opts.firstobs, 2);
    EXPECT_EQ(ds.opts.obs, 10);
    EXPECT_EQ(ds.opts.where, "y > 1 and (a in (1,2) or b is missing)");

    Result bad = parse("KORVA data=train(compress=yes);");
    ASSERT_FALSE(errors(bad).empty());
    EXPECT_EQ(errors(bad)[0], "ERROR: line 1, column 18: compress is not a data-set option the host knows");
    EXPECT_EQ(bad.parsestat, 3000);
}

TEST(KorvaGrammar, StatementCallbackAfterEveryStatement) {
    Result r = parse("KORVA data=train; model y = a; class b; performance threads;");
    // The KORVA statement counts as well, so four statements give four calls.
    EXPECT_EQ(r.stmtendCalls, 4);
    Result bad = parse("KORVA data=train namelen=5; model y = a;");
    // The rejected first statement does not stop the parser: MODEL is still read, and the callback
    // runs for both.
    EXPECT_EQ(bad.stmtendCalls, 2);
    EXPECT_EQ(bad.parsestat, 3000);
}
