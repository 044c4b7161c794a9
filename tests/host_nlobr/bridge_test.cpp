// The bridge object as a procedure loads it: xmodload "zavnlobr", its entry, the words it
// fills, set-up and its checks, release, and the start Hessian a caller may give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/core/vector.h"
#include "tests/host_nlobr/harness.h"
#include "zav/rt_core.h"

using namespace nlotest;

TEST(NlobrBridge, TheEntryFillsTheObject) {
    inStep([] {
        Harness h;
        ZOPTBR* br = h.br();
        EXPECT_EQ(h.entryWord(), 19840926);
        // Reads the pointer stored at a byte offset of the object. The checks thus pin the binary
        // layout: moving a member in the header would still compile but fail here.
        auto word = [&](int off) { return *reinterpret_cast<void**>(reinterpret_cast<char*>(br) + off); };
        for (int off : {0, 8, 24, 32, 72, 96}) EXPECT_NE(word(off), nullptr) << "word at " << off;
        EXPECT_EQ(reinterpret_cast<unsigned char*>(br)[88], 1);
        // The method table: entries 0, 1, 3, 4, 6, 7, 8.
        void** m = reinterpret_cast<void**>(word(96));
        for (int e : {0, 1, 3, 4, 6, 7, 8}) EXPECT_NE(m[e], nullptr) << "entry " << e;
        // Entries 2 and 5 stay null, so a caller that goes through the table by index must not
        // call them.
        EXPECT_EQ(m[2], nullptr);
        EXPECT_EQ(m[5], nullptr);
        // The options record's stamp, the print record's line buffer, the table-name record.
        EXPECT_EQ(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(word(32)) + 4), 19840926);
        EXPECT_NE(br->print->line, nullptr);
        // Both records must point to one and the same buffer; with two buffers, text written
        // through one would be missing from the other.
        EXPECT_EQ(br->print->sub->line, br->print->line);
        NLBTABNAMES* names = *reinterpret_cast<NLBTABNAMES**>(reinterpret_cast<char*>(word(24)) + 16);
        // The array of names starts at offset 336 with 8 bytes for each pointer, so offset 456 is
        // index 120 / 8 = 15 and offset 352 is index 16 / 8 = 2.
        EXPECT_STREQ(names->names[(456 - 336) / 8], "IterHist");
        EXPECT_STREQ(names->names[(352 - 336) / 8], "ConvergenceStatus");
        // The problem record's records exist before any set-up.
        NLBPROBLEM* pr = br->problem;
        EXPECT_NE(*reinterpret_cast<void**>(reinterpret_cast<char*>(pr) + 104), nullptr);
        EXPECT_NE(*reinterpret_cast<void**>(reinterpret_cast<char*>(pr) + 144), nullptr);
        EXPECT_NE(*reinterpret_cast<void**>(reinterpret_cast<char*>(pr) + 160), nullptr);
        // The technique is reached through a pointer, which here leads to the record's own cell,
        // so it can be read before a set-up.
        EXPECT_EQ(pr->technique, &pr->techval);
    });
}

TEST(NlobrBridge, ASecondEntryOnTheSameObjectIsRefused) {
    std::vector<std::string> log;
    inStep(
        [] {
            Harness h;
            void* module = nullptr;
            void* entry = nullptr;
            // The harness has already run the entry on its object. The module is loaded once more
            // by hand to get an entry to call on that same object.
            auto* core = static_cast<ZRTCORE*>(zavh::hostVector()->rtn[ZRT_CORE]);
            ASSERT_EQ(core->xmodload(&module, "zavnlobr", 3, 1, 0, 1), 0);
            ASSERT_EQ(core->xmodentry(module, &entry), 0);
            int32_t word = 0;
            EXPECT_EQ(reinterpret_cast<NLBENTRY>(entry)(h.br(), &word), NLB_RC_ALREADY);
            EXPECT_NE(h.br()->methods, nullptr);   // the first load stands
            // Gives back only the load made in this test; the harness still uses its own.
            core->xmodfree(module);
        },
        &log);
    // Exactly one line: the refused entry logs its error, and neither the extra load nor its
    // release adds anything.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "ERROR: Server is already loaded: you only load once.");
}

TEST(NlobrBridge, TermClearsTheObjectForANewEntry) {
    inStep([] {
        Harness h;
        ZOPTBR* br = h.br();
        // Kept from before the call, to show that release clears the words the entry filled but
        // leaves the module handle with the caller.
        void* module = br->module;
        EXPECT_EQ(br->methods->nlbTerm(br), 0);
        // The method table goes as well, so after the release no method can be called through the
        // object until a new entry has filled it.
        EXPECT_EQ(br->methods, nullptr);
        EXPECT_EQ(br->problem, nullptr);
        EXPECT_EQ(br->options, nullptr);
        EXPECT_EQ(br->priv, nullptr);
        EXPECT_EQ(br->printline, 0);
        EXPECT_EQ(br->module, module);
    });
}

TEST(NlobrBridge, SetupChecksItsProblem) {
    struct {
        const char* id;
        int n;
        bool start;
        int technique;
        int rc;
        const char* error;
    } cases[] = {
        {"no-parameters", 0, true, 0, NLB_RC_NOSETUP, "ERROR: The optimization problem cannot be set up: it has no parameters."},
        {"no-start", 2, false, 0, NLB_RC_NOSETUP, "ERROR: The optimization problem cannot be set up: it has no start vector."},
        {"vmcwd", 2, true, NLB_TECH_VMCWD, NLB_RC_TECHNIQUE,
         "ERROR: The optimization problem cannot be set up: TECHNIQUE=VMCWD is not a technique of this optimizer."},
        {"unknown", 2, true, 5, NLB_RC_TECHNIQUE,
         "ERROR: The optimization problem cannot be set up: TECHNIQUE=5 is not a technique of this optimizer."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::vector<std::string> log;
        inStep(
            [&] {
                Harness h;
                std::vector<double> x{0, 0};
                h.opts().n = c.n;
                // The start vector is null only in the no-start case; the other rows get two
                // values, enough for their n.
                h.opts().start = c.start ? x.data() : nullptr;
                h.opts().technique = c.technique;
                EXPECT_EQ(h.br()->methods->nlbSetup(h.br()), c.rc);
                // A failed set-up leaves nothing to run. The run answers NLB_RC_NOSETUP even where
                // the set-up itself returned NLB_RC_TECHNIQUE, and it logs its own error, which
                // makes the two lines checked below.
                EXPECT_EQ(h.br()->methods->nlbRun(h.br()), NLB_RC_NOSETUP);
            },
            &log);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], c.error);
        EXPECT_EQ(log[1], "ERROR: The optimization cannot run: no problem is set up.");
    }
}

TEST(NlobrBridge, SetupFillsTheProblemRecords) {
    inStep([] {
        Harness h;
        Problem p = rosenbrock();
        std::vector<double> x{-1.2, 1.0};
        int ctx = 0;
        h.opts().ctx = &ctx;
        h.opts().n = 2;
        h.opts().start = x.data();
        ASSERT_EQ(h.br()->methods->nlbSetup(h.br()), 0);
        const NLBPROBLEM& pr = *h.br()->problem;
        EXPECT_EQ(pr.values->n, 2);
        EXPECT_NE(pr.values->g, nullptr);
        // The caller's context pointer is handed on unchanged; only its address matters here.
        EXPECT_EQ(pr.values->ctx, &ctx);
        // Packed storage of a symmetric matrix: 2 * 3 / 2 = 3 values for two parameters.
        EXPECT_EQ(pr.hess->len, 3);
        EXPECT_NE(pr.hess->h, nullptr);
        EXPECT_EQ(pr.iter->x[0], -1.2);
        EXPECT_EQ(pr.iter->scale[1], 1.0);
        EXPECT_EQ(pr.iter->fcell, &pr.iter->fcellval);
        // No technique was asked for, so this is the default for a small problem.
        EXPECT_EQ(*pr.technique, NLB_TECH_NRRIDG);
    });
}

TEST(NlobrBridge, TheDefaultTechniqueDependsOnTheNumberOfParameters) {
    // The pairs sit on both sides of each change: 39 parameters still give NRRIDG and 40 give
    // QUANEW, 399 still give QUANEW and 400 give CONGRA. A limit off by one fails here.
    for (auto [n, tech] : {std::pair{39, NLB_TECH_NRRIDG}, {40, NLB_TECH_QUANEW}, {399, NLB_TECH_QUANEW}, {400, NLB_TECH_CONGRA}}) {
        inStep([&] {
            Harness h;
            std::vector<double> x((size_t)n, 0.0);
            h.opts().n = n;
            h.opts().start = x.data();
            ASSERT_EQ(h.br()->methods->nlbSetup(h.br()), 0);
            EXPECT_EQ(h.br()->problem->techval, tech) << n;
        });
    }
}

TEST(NlobrBridge, ATechniqueWithoutItsCallbackDoesNotRun) {
    std::vector<std::string> log;
    inStep(
        [] {
            Harness h;
            h.opts().technique = NLB_TECH_QUANEW;
            Problem p = rosenbrock();
            // QUANEW works from gradients, so without this routine the run must be refused, with a
            // message that names the technique and what it lacks.
            p.g = nullptr;
            std::vector<double> x{-1.2, 1.0};
            EXPECT_EQ(h.run(p, x), NLB_RC_NOSETUP);
        },
        &log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "ERROR: The optimization cannot run: TECHNIQUE=QUANEW needs a gradient routine.");
    // Nelder-Mead needs the objective only.
    inStep([] {
        Harness h;
        h.opts().technique = NLB_TECH_NMSIMP;
        Problem p = rosenbrock();
        p.g = nullptr;
        p.h = nullptr;
        std::vector<double> x{-1.2, 1.0};
        EXPECT_GT(h.run(p, x), 0);
    });
}

TEST(NlobrBridge, TechniqueNoneEvaluatesTheStart) {
    inStep([] {
        Harness h;
        h.opts().technique = NLB_TECH_NONE;
        Problem p = rosenbrock();
        std::vector<double> x{-1.2, 1.0};
        EXPECT_EQ(h.run(p, x), NLB_RC_NONE);
        EXPECT_EQ(x, (std::vector<double>{-1.2, 1.0}));
        // Rosenbrock's function at (-1.2, 1): 100 * (1 - 1.44)^2 + (1 + 1.2)^2 = 19.36 + 4.84 =
        // 24.2. The start vector itself must come back unchanged.
        EXPECT_NEAR(h.br()->problem->values->f, 24.2, 1e-12);
        EXPECT_EQ(h.monitors.size(), 1u);
    });
}

TEST(NlobrBridge, UpdateTechniquesStartFromTheCallersHessian) {
    // On a quadratic the first quasi-Newton step from the exact Hessian is the Newton step.
    const std::vector<double> a = {4, 1, 0.5, 1, 3, 0.3, 0.5, 0.3, 2};
    const std::vector<double> b = {1, -2, 0.5};
    for (int tech : {NLB_TECH_QUANEW, NLB_TECH_DBLDOG}) {
        for (int upd : {NLB_UPD_DBFGS, NLB_UPD_DDFP, NLB_UPD_BFGS}) {
            // The one pairing left out, so five of the six combinations run.
            if (tech == NLB_TECH_DBLDOG && upd == NLB_UPD_BFGS) continue;
            SCOPED_TRACE(std::to_string(tech) + "/" + std::to_string(upd));
            inStep([&] {
                Harness h;
                h.opts().technique = tech;
                h.opts().update = upd;
                h.opts().instep = 100;   // a region that takes the Newton step
                Problem p = quadratic(a, b);
                std::vector<double> x{0, 0, 0};
                ASSERT_EQ(h.setup(p, x), 0);
                // Set-up and run are separate calls here because the Hessian storage exists only
                // after the set-up and must be filled before the run. The starthess option then
                // tells the run to use what it finds there.
                p.h(x.data(), h.br()->problem->hess->h);
                h.opts().starthess = 1;
                int rc = h.br()->methods->nlbRun(h.br());
                h.br()->methods->nlbFinish(h.br());
                EXPECT_GT(rc, 0);
                // One iteration shows that the given Hessian was used: the Newton step on a
                // quadratic lands on the minimum, while a plain gradient step from the origin
                // would miss it, as b is no eigenvector of a.
                EXPECT_EQ(h.iter().iteration, 1);
            });
        }
    }
}

TEST(NlobrBridge, OldrapDifferencesTheGradientAndNeedsNoHessianRoutine) {
    // A procedure's Hessian routine gives no Hessian for this technique: OLDRAP never calls it
    // and leaves its difference Hessian of the final point in the storage.
    const Logistic& d = birthwt();
    inStep([&] {
        Harness h;
        h.opts().technique = NLB_TECH_OLDRAP;
        h.opts().absgconv = 1e-9;
        Problem p = logitProblem(d);
        // Saved before the routine is taken away from the problem, so the test can still compute
        // the exact Hessian for comparison.
        auto exact = p.h;
        p.h = nullptr;
        std::vector<double> x((size_t)d.n, 0.0);
        EXPECT_GT(h.run(p, x), 0);
        for (const Eval& e : h.evals) EXPECT_NE(e.kind, 'h');
        std::vector<double> want((size_t)d.n * (d.n + 1) / 2);
        // Evaluated at x after the run, since the stored difference Hessian belongs to the final
        // point.
        exact(x.data(), want.data());
        const NLBHESS& hs = *h.br()->problem->hess;
        // The relative part covers the error of differencing, and the absolute 1e-6 keeps entries
        // near 0 from needing an exact match. An entry of 50 may differ by 5.01e-4.
        for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(hs.h[k], want[k], 1e-5 * std::fabs(want[k]) + 1e-6) << k;
        // The fit runs on standardized data, so its estimates are converted back before they are
        // compared with the reference coefficients.
        std::vector<double> b = unstandardize(d, x);
        for (int j = 0; j < d.n; ++j) EXPECT_NEAR(b[j], d.glm[j], 1e-5 * std::fabs(d.glm[j])) << j;
    });
}
