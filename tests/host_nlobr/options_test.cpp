// nlbParse: every option of the NLOPTIONS statement node lands in its field of the options
// record; refused techniques, updates that do not fit and options without effect are said in
// the log; a caller's own record receives the object's defaults with the statement on top.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tests/host_nlobr/harness.h"
#include "zav/missing.h"

using namespace nlotest;

namespace {

// A statement node as the host parser makes it for NLOPTIONS (80 slots).
struct Node {
    // The option slots live in this vector, and the statement node only points to them.
    ZSTMT stmt{};
    // One element more than nslots, so a slot can be addressed by its own number: slots[80] is
    // still inside the vector, and the tests leave slots[0] alone.
    std::vector<ZOPTSLOT> slots = std::vector<ZOPTSLOT>(81);
    // stmt.opts is set to this object's own vector. A copied Node would still point at the slots
    // of the node it was copied from, so the tests build a node in place and hand it on by
    // reference.
    Node() {
        // Exactly eight characters are copied, without a terminating null: the statement name is
        // cut to "NLOPTION".
        std::memcpy(stmt.name, "NLOPTION", 8);
        stmt.nslots = 80;
        stmt.kind = 3;
        stmt.opts = slots.data();
    }
    // Stores a numeric option. The present mark and the kind of content are set together with the
    // value, and the node is returned so that calls can be chained. The slot number is not checked
    // and must lie within 0 to 80.
    Node& num(int slot, double v) {
        slots[slot].present = 1;
        slots[slot].holds = ZPS_NUMBER;
        slots[slot].number = v;
        return *this;
    }
    // Stores a text option. Only the pointer is kept, so the string must outlive the parse, as the
    // literals used here do; the length leaves out the terminating null.
    Node& text(int slot, const char* t) {
        slots[slot].present = 1;
        slots[slot].holds = ZPS_TEXT;
        slots[slot].textlen = (int32_t)std::strlen(t);
        slots[slot].ptr = const_cast<char*>(t);
        return *this;
    }
    // Sets flag n in a bit string counted from the high bit of each byte: flag 1 is 0x40 of byte
    // 0, flag 8 is 0x80 of byte 1, and flag 17 is 0x40 of byte 2. The bit is or-ed in, so flags
    // set earlier stay.
    Node& flag(int n) {
        stmt.flags[n / 8] |= (uint8_t)(0x80 >> (n % 8));
        return *this;
    }
};

// True for any NaN, whichever missing value it stands for; the test of the defaults uses the
// stricter isHostMissing.
bool missing(double v) { return std::isnan(v); }

// One row of the table: node fills the statement before the parse, check reads the options record
// after it, and id names the row in a failure message.
struct Case {
    const char* id;
    std::function<void(Node&)> node;
    std::function<void(const NLBOPTIONS&)> check;
};

}  // namespace

TEST(NlobrOptions, EveryOptionLandsInItsField) {
    // Taken once here and captured by value in the maxiter-missing row, which passes a missing
    // value as an option that is present.
    const double dot = zavmiss::value('.');
    const Case cases[] = {
        {"technique", [](Node& n) { n.num(41, 10); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.technique, 10); }},
        {"update", [](Node& n) { n.num(41, 10).num(42, 7); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.update, 7); }},
        {"linesearch", [](Node& n) { n.num(40, 5); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.linesearch, 5); }},
        {"instep", [](Node& n) { n.num(25, 0.5); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.instep, 0.5); }},
        {"lsprecision", [](Node& n) { n.num(29, 0.2); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.lsprecision, 0.2); }},
        {"maxstep", [](Node& n) { n.num(32, 3); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.maxstep, 3); }},
        {"dampstep", [](Node& n) { n.flag(1); },
         [](const NLBOPTIONS& o) {
             // The flag alone switches the option on and leaves its value missing; the next row
             // adds slot 10 to supply the value.
             EXPECT_EQ(o.dampstep, 1);
             EXPECT_TRUE(missing(o.dampval));
         }},
        {"dampstep-4", [](Node& n) { n.flag(1).num(10, 4); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.dampval, 4); }},
        {"maxiter", [](Node& n) { n.num(31, 200); },
         [](const NLBOPTIONS& o) {
             // An ordinary number sets the limit and leaves nolimit at 0, in contrast to the row
             // that follows.
             EXPECT_EQ(o.maxiter, 200);
             EXPECT_EQ(o.nolimit, 0);
         }},
        {"maxiter-missing", [dot](Node& n) { n.num(31, dot); },
         [](const NLBOPTIONS& o) {
             // A missing value that is given differs from an option that is not given: maxiter is
             // missing in both, so nolimit is what tells them apart.
             EXPECT_EQ(o.nolimit, 1);
             EXPECT_TRUE(missing(o.maxiter));
         }},
        {"maxfunc", [](Node& n) { n.num(30, 500); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.maxfunc, 500); }},
        {"absconv", [](Node& n) { n.num(1, -1e-3); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.absconv, -1e-3); }},
        {"absfconv", [](Node& n) { n.num(2, 1e-6).num(70, 3); },
         [](const NLBOPTIONS& o) {
             // The convergence options take a second number from a slot of their own, here slot
             // 70. The second numbers run from 3 to 10 over these rows, each different, so a value
             // that lands in another option's field is noticed.
             EXPECT_EQ(o.absfconv, 1e-6);
             EXPECT_EQ(o.absfconvn, 3);
         }},
        {"absgconv", [](Node& n) { n.num(3, 1e-5).num(71, 4); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.absgconv, 1e-5);
             EXPECT_EQ(o.absgconvn, 4);
         }},
        {"absxconv", [](Node& n) { n.num(4, 1e-4).num(72, 5); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.absxconv, 1e-4);
             EXPECT_EQ(o.absxconvn, 5);
         }},
        {"fconv2", [](Node& n) { n.num(11, 1e-3).num(73, 6); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.fconv2, 1e-3);
             EXPECT_EQ(o.fconv2n, 6);
         }},
        {"fconv", [](Node& n) { n.num(12, 1e-9).num(74, 7); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.fconv, 1e-9);
             EXPECT_EQ(o.fconvn, 7);
         }},
        {"gconv2", [](Node& n) { n.num(19, 1e-11).num(75, 8); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.gconv2, 1e-11);
             EXPECT_EQ(o.gconv2n, 8);
         }},
        {"gconv", [](Node& n) { n.num(20, 1e-8).num(76, 9); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.gconv, 1e-8);
             EXPECT_EQ(o.gconvn, 9);
         }},
        {"xconv", [](Node& n) { n.num(45, 1e-7).num(79, 10); },
         [](const NLBOPTIONS& o) {
             EXPECT_EQ(o.xconv, 1e-7);
             EXPECT_EQ(o.xconvn, 10);
         }},
        {"maxtime", [](Node& n) { n.num(33, 60); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.maxtime, 60); }},
        {"fsize-xsize", [](Node& n) { n.num(17, 3).num(46, 4); },
         [](const NLBOPTIONS& o) {
             // Two neighbouring options are set in one statement with different values, so an
             // exchange of the two fields would fail.
             EXPECT_EQ(o.fsize, 3);
             EXPECT_EQ(o.xsize, 4);
         }},
        {"miniter", [](Node& n) { n.num(34, 5); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.miniter, 5); }},
        {"restart", [](Node& n) { n.num(37, 7); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.restart, 7); }},
        {"inhessian", [](Node& n) { n.flag(6); },
         [](const NLBOPTIONS& o) {
             // Unlike the DAMPSTEP flag, this flag alone also writes the value: inhessval goes
             // from missing, its default, to 0. Slot 24 then replaces that 0, as the next row
             // shows with 9.
             EXPECT_EQ(o.inhessian, 1);
             EXPECT_EQ(o.inhessval, 0);
         }},
        {"inhessian-9", [](Node& n) { n.flag(6).num(24, 9); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.inhessval, 9); }},
        {"singular", [](Node& n) { n.num(39, 0.5); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.singular, 0.5); }},
        {"hescal", [](Node& n) { n.num(22, 3); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.hescal, 3); }},
        {"msingular", [](Node& n) { n.num(35, 1e-7); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.msingular, 1e-7); }},
        {"diahes", [](Node& n) { n.flag(2); }, [](const NLBOPTIONS& o) { EXPECT_EQ(o.diahes, 1); }},
        {"noprint", [](Node& n) { n.flag(8); },
         [](const NLBOPTIONS& o) {
             // The option changes two fields: it clears the stamp, which is NLB_VERSION by
             // default, and turns the tables off.
             EXPECT_EQ(o.stamp, 0);
             EXPECT_EQ(o.tablesoff, 1);
         }},
        {"print-flags", [](Node& n) { n.flag(9).flag(10).flag(12).flag(13).flag(14).flag(17); },
         [](const NLBOPTIONS& o) {
             // The comparison is exact, so an extra bit fails as well as a lost one: six flags
             // must give just these six bits.
             EXPECT_EQ(o.printflags, NLB_PR_ALL | NLB_PR_HISTORY | NLB_PR_LONG | NLB_PR_SHORT | NLB_PR_SUMMARY |
                                         NLB_PR_HISTPARMS);
             // Print flags leave the stamp alone; of the rows here, only noprint clears it.
             EXPECT_EQ(o.stamp, NLB_VERSION);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Every row gets its own step and its own Harness, so options parsed for one row cannot
        // reach the next. The Harness is built inside the body because its constructor loads the
        // module in the running step, and it is destroyed before the body returns.
        inStep([&] {
            Harness h;
            Node n;
            c.node(n);
            // With a null record the parse writes into the object's own options, which is what
            // h.opts() reads below.
            EXPECT_EQ(h.br()->methods->nlbParse(h.br(), nullptr, &n.stmt), 0);
            c.check(h.opts());
            // None of these rows may draw a complaint. That is why the update row also sets a
            // technique: an update without one gives verdict 1.
            EXPECT_EQ(h.opts().verdict, 0);
        });
    }
}

TEST(NlobrOptions, DefaultsLeaveEveryToleranceNotGiven) {
    inStep([] {
        Harness h;
        const NLBOPTIONS& o = h.opts();
        // The same 768 bytes that a caller's record takes in the next test.
        EXPECT_EQ(o.size, 768);
        EXPECT_EQ(o.stamp, NLB_VERSION);
        // Zero stands for no technique given; the choice is then left to the optimizer.
        EXPECT_EQ(o.technique, 0);
        EXPECT_EQ(o.sense, 1);
        // Options that were not given hold a host missing value and not zero, so a zero written by
        // a user can be told from silence. inhessval belongs here too, although the INHESSIAN flag
        // later turns it into 0.
        for (double v : {o.absconv, o.absfconv, o.absgconv, o.absxconv, o.fconv, o.fconv2, o.gconv, o.gconv2, o.xconv,
                         o.maxiter, o.maxfunc, o.maxtime, o.instep, o.inhessval})
            EXPECT_TRUE(zavmiss::isHostMissing(v));
    });
}

TEST(NlobrOptions, ACallersRecordGetsTheDefaultsAndTheStatement) {
    // A procedure parses into its own zero-filled record and copies it over the object's.
    inStep([] {
        Harness h;
        // Zeros are not the defaults: a tolerance that is not given must be missing. The parse
        // therefore has to fill this record before it applies the statement.
        std::vector<unsigned char> own(768, 0);
        Node n;
        n.num(41, NLB_TECH_CONGRA).num(3, 1e-7);
        // The record is passed this time, so the results are expected in own and not in the
        // object's options.
        h.br()->methods->nlbParse(h.br(), own.data(), &n.stmt);
        NLBOPTIONS o;
        // The raw bytes are copied into a typed record to read the fields; o is a snapshot and has
        // to be copied again after the next parse.
        std::memcpy(&o, own.data(), sizeof o);
        EXPECT_EQ(o.stamp, NLB_VERSION);
        EXPECT_EQ(o.technique, NLB_TECH_CONGRA);
        EXPECT_EQ(o.absgconv, 1e-7);
        // Not in the statement, so it shows that the defaults were put in: an untouched field
        // would still be 0 here.
        EXPECT_TRUE(missing(o.gconv));
        // From here the object's record carries CONGRA and 1e-7 as well. The second parse must
        // keep the technique, whether it starts from the caller's record or takes the object's
        // values again.
        std::memcpy(h.br()->options, own.data(), 768);
        // A second statement adds to the first.
        Node m;
        // Only slot 20 is present, so the technique checked below can come only from the first
        // statement.
        m.num(20, 1e-9);
        h.br()->methods->nlbParse(h.br(), own.data(), &m.stmt);
        std::memcpy(&o, own.data(), sizeof o);
        EXPECT_EQ(o.technique, NLB_TECH_CONGRA);
        EXPECT_EQ(o.gconv, 1e-9);
    });
}

TEST(NlobrOptions, WhatTheOptimizerCannotDoIsSaid) {
    struct {
        const char* id;
        std::function<void(Node&)> node;
        // The parse's judgement: 2 where the technique is refused, 1 where something in the
        // statement is merely ignored, and 0 in the rows of the first test.
        int verdict;
        // The whole log line, compared character by character. The inert row puts five options
        // into one statement and expects a single note that names them all.
        const char* note;
    } cases[] = {
        {"hyquan", [](Node& n) { n.num(41, NLB_TECH_HYQUAN); }, 2,
         "NOTE: NLOPTIONS: TECHNIQUE=HYQUAN needs the residuals of a least-squares objective, which the objective does "
         "not provide."},
        {"quadas", [](Node& n) { n.num(41, NLB_TECH_QUADAS); }, 2,
         "NOTE: NLOPTIONS: TECHNIQUE=QUADAS needs a quadratic objective, which the objective is not known to be."},
        {"licomp", [](Node& n) { n.num(41, NLB_TECH_LICOMP); }, 2,
         "NOTE: NLOPTIONS: TECHNIQUE=LICOMP needs a quadratic objective, which the objective is not known to be."},
        {"vmcwd", [](Node& n) { n.num(41, NLB_TECH_VMCWD); }, 2,
         "NOTE: NLOPTIONS: TECHNIQUE=VMCWD is a technique for nonlinear constraints, which the problem does not have."},
        {"update-mismatch", [](Node& n) { n.num(41, NLB_TECH_CONGRA).num(42, NLB_UPD_BFGS); }, 1,
         "NOTE: NLOPTIONS: UPDATE=BFGS is ignored where the technique has no such update (TECHNIQUE=CONGRA does not "
         "use it)."},
        {"update-dbldog", [](Node& n) { n.num(41, NLB_TECH_DBLDOG).num(42, NLB_UPD_DFP); }, 1,
         "NOTE: NLOPTIONS: UPDATE=DFP is ignored where the technique has no such update (TECHNIQUE=DBLDOG does not use "
         "it)."},
        {"update-no-technique", [](Node& n) { n.num(42, NLB_UPD_PB); }, 1,
         "NOTE: NLOPTIONS: UPDATE=PB is ignored where the technique has no such update (without TECHNIQUE=, the "
         "technique depends on the number of parameters)."},
        {"inert", [](Node& n) { n.num(27, 1e-3).num(36, 42).text(48, "sock1").num(77, 5).flag(7); }, 1,
         "NOTE: NLOPTIONS: LCEPSILON=, RANDOM=, SOCKET=, the second value of MAXITER=, NOMISS have no effect on this "
         "optimizer."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> log;
        inStep(
            [&] {
                Harness h;
                Node n;
                c.node(n);
                h.br()->methods->nlbParse(h.br(), nullptr, &n.stmt);
                // Checked inside the step, because the options record goes away with the Harness.
                EXPECT_EQ(h.opts().verdict, c.verdict);
            },
            &log);
        // Exactly one line: a second note for the same statement fails here, and the assertion
        // also guards the access to log[0].
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], c.note);
    }
    // The socket name is kept although unused.
    inStep([] {
        Harness h;
        Node n;
        n.text(48, "sock1");
        h.br()->methods->nlbParse(h.br(), nullptr, &n.stmt);
        // The text was stored with a length, yet the field must read as a null-terminated string.
        EXPECT_STREQ(h.opts().socket, "sock1");
    });
}

TEST(NlobrOptions, ARefusedTechniqueDoesNotRun) {
    std::vector<std::string> log;
    inStep(
        [] {
            Harness h;
            // The technique is written straight into the record, with no parse before it, so the
            // refusal has to come from the set-up itself.
            h.opts().technique = NLB_TECH_HYQUAN;
            Problem p = rosenbrock();
            std::vector<double> x{-1.2, 1.0};
            // run hands back the set-up's code when the set-up fails, so this is the refusal and
            // not the result of an optimization.
            EXPECT_EQ(h.run(p, x), NLB_RC_TECHNIQUE);
        },
        &log);
    // Guards back(). Other lines may come before the error; only the last one is compared.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "ERROR: The optimization problem cannot be set up: TECHNIQUE=HYQUAN is not a technique of this optimizer.");
}
