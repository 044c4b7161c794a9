// The PMML forms of the input coding, reached through the coding entry as a caller of a network
// or a regression would reach them: a regression document whose inputs are replaced, mapped and
// standardised by the coding writers, validated against the PMML 4.4 schema and scored by the
// independent scorer against predictions worked out by hand; a neural-network document whose
// input and output neurons the writers fill, validated; the format functions of class inputs
// by format and width; the refusals and their messages; and the dump of an input record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "codegen/codvar.h"
#include "codegen/pmmldoc.h"
#include "codegen/zcod.h"
#include "frame/catalog/qmcatalog.h"
#include "tests/codegen_pmml/pmml_check.h"
#include "tests/host_output/out_host.h"

namespace {

// A class input's summary-database entry: level texts as formatted (w3 wide) and normalised (w2
// wide, upper case), their frequencies, and the index of the missing level (-1: none).
struct ClassEntry {
    ZQMCLSENT cls{};
    std::string raw, keys, shown;
    std::vector<double> freq;
    ClassEntry(const char* name, int type, const char* fmt, std::vector<std::string> texts, std::vector<double> f,
               int32_t missing = -1, int w = 1)
        : freq(std::move(f)) {
        std::memset(cls.rec.name, ' ', 32);
        std::memcpy(cls.rec.name, name, std::strlen(name));
        cls.rec.type = type;
        cls.rec.nlevels = (int32_t)texts.size();
        cls.rec.w1 = cls.rec.w2 = cls.rec.w3 = w;
        std::memset(cls.rec.fmtname, ' ', 32);
        std::memcpy(cls.rec.fmtname, fmt, std::strlen(fmt));
        cls.rec.exclevel = missing >= 0 ? missing : QM_NOEXCL;
        for (const std::string& t : texts) {
            std::string up = t;
            for (char& ch : up) ch = (char)std::toupper((unsigned char)ch);
            shown += t + std::string((size_t)w - t.size(), ' ');
            keys += up + std::string((size_t)w - up.size(), ' ');
        }
        raw = shown;
        cls.lev1 = raw.data();
        cls.lev2 = keys.data();
        cls.lev3 = shown.data();
        cls.dbls = freq.data();
    }
};

// An interval input's record from its values (none missing).
QM_INTREC intervalRecord(const char* name, const std::vector<double>& x) {
    QM_INTREC r{};
    std::memcpy(r.name, name, std::strlen(name));
    r.type = 1;
    r.min = x[0];
    r.max = x[0];
    for (double v : x) {
        r.n += 1;
        r.sum += v;
        r.uss += v * v;
        r.min = std::min(r.min, v);
        r.max = std::max(r.max, v);
    }
    r.mean = r.sum / r.n;
    for (double v : x) r.css += (v - r.mean) * (v - r.mean);
    r.var = r.css / (r.n - 1);
    r.spread = std::sqrt(r.var);
    return r;
}

// A zeroed input record of a class input (levels from its entry) or an interval input.
ZIPVAR classVar(ClassEntry& e, const char* name, int32_t varnum) {
    ZIPVAR zv{};
    zv.name = ZCTEXT{32, (uint16_t)std::strlen(name), const_cast<char*>(name)};
    zv.meta = &e.cls;
    zv.cats = -1;
    zv.varnum = varnum;
    return zv;
}
ZIPVAR intervalVar(QM_INTREC& r, const char* name, int32_t varnum) {
    ZIPVAR zv{};
    zv.name = ZCTEXT{32, (uint16_t)std::strlen(name), const_cast<char*>(name)};
    zv.meta = &r;
    zv.varnum = varnum;
    return zv;
}

// A code-output record in PMML mode building into w.
ZCOD pmmlCode(PW_WRITER* w) {
    ZCOD c{};
    c.pmml = 1;
    c.pmmlhandl = w;
    c.cmtopen = "<!--";
    c.cmtclose = "-->";
    c.decimals = 99;
    c.fieldwidth = 20;
    return c;
}

struct Doc {
    PW_WRITER* w = zpmmlnew(56, pw_vocab);
    ~Doc() { zpmmlfree(w); }
};

// An element the element interface has no routine for (the network's own elements), opened, or
// added as a leaf: attributes as (code, text) pairs.
void rawOpen(PW_WRITER* w, int code, std::initializer_list<std::pair<int, std::string>> attrs, bool leaf = false) {
    w->elems.emplace_back();
    PW_ELEM* e = &w->elems.back();
    *e = PW_ELEM{};
    e->code = code;
    e->takesext = 1;
    for (const auto& [ac, text] : attrs) {
        w->attrs.emplace_back();
        PW_ATTR* a = &w->attrs.back();
        *a = PW_ATTR{};
        a->code = ac;
        a->kind = 1;
        a->text = text;
        if (e->lastattr) e->lastattr->next = a;
        else e->attrs = a;
        e->lastattr = a;
    }
    if (leaf) {
        zpmmlchild(zpmmltop(w), e);
        return;
    }
    zpmmlpush(w, e);
}
void rawClose(PW_WRITER* w) {
    PW_ELEM* e = zpmmlpop(w);
    if (PW_ELEM* p = zpmmltop(w)) zpmmlchild(p, e);
    else w->root = e;
}

// A network's layers: a hidden neuron h1 fed by the input neurons from, and the output neurons
// outs fed by h1.
void layers(PW_WRITER* w, std::initializer_list<const char*> from, std::initializer_list<const char*> outs) {
    rawOpen(w, 170, {});
    rawOpen(w, 181, {{182, "h1"}});
    for (const char* f : from) rawOpen(w, 188, {{189, f}, {190, "0.5"}}, true);
    rawClose(w);
    rawClose(w);
    rawOpen(w, 170, {});
    for (const char* id : outs) {
        rawOpen(w, 181, {{182, id}});
        rawOpen(w, 188, {{189, "h1"}, {190, "1"}}, true);
        rawClose(w);
    }
    rawClose(w);
}

// The document of w written to a file of directory dir.
std::string writeDoc(PW_WRITER* w, const std::string& dir, const char* name) {
    std::string doc;
    runCollect([&] { ASSERT_EQ(zpmmlwrite(w, &doc), 0); });
    const std::string file = dir + "/" + name;
    std::ofstream(file) << doc;
    return file;
}

std::string joined(const std::vector<std::string>& log) {
    std::string r;
    for (const std::string& l : log) r += l + "\n";
    return r;
}

bool hasLine(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Whether a log line begins with the text (the dump ends its lines with a validity mark).
bool startsLine(const std::vector<std::string>& log, const std::string& text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; });
}

// Class input g (levels a, b, c and a missing level; frequencies 2, 5, 3 and 1) in indicator
// coding, a missing value replaced by each column's mean and an unseen level by the modal level
// b's codes; interval input x (2 4 4 4 5 5 7 9: mean 5, standard deviation 2 with the divisor N)
// with a missing value replaced by its mean and standardised by STD. A regression on their
// derived fields, y = 10 + 2 x' + 3 g0 - g1 + 0.5 g2, scored by the independent scorer.
TEST(PmmlInputCoding, RegressionDocumentScoresAsWorkedOutByHand) {
    ClassEntry g("g", 2, "$", {"a", "b", "c", " "}, {2, 5, 3, 1}, 3);
    QM_INTREC xr = intervalRecord("x", {2, 4, 4, 4, 5, 5, 7, 9});
    Doc d;
    PW_WRITER* w = d.w;
    ZCOD c = pmmlCode(w);
    auto gvar = [&] {
        ZIPVAR zv = classVar(g, "g", 0);
        zv.encode = 9;
        zv.miss = ZIPM_MEAN;
        zv.unrec = ZIPM_MODE;
        return zv;
    };
    auto xvar = [&] {
        ZIPVAR zv = intervalVar(xr, "x", 1);
        zv.miss = ZIPM_MEAN;
        zv.std = 6;   // STD
        return zv;
    };
    int rcs[4] = {-1, -1, -1, -1};
    const StepRun run = runCollect([&] {
        PW_openRegressionModelElem(w, nullptr, 0, 4, nullptr, 0, 0, "y", 1, 334);
        PW_openMiningSchemaElem(w);
        ZIPVAR a = gvar(), b = xvar();
        rcs[0] = zcodvar(&c, &a, nullptr, ZCOD_PMMLMINING);
        rcs[1] = zcodvar(&c, &b, nullptr, ZCOD_PMMLMINING);
        PW_openMiningFieldElem(w, "y", 1, 21, 8, 0, 0, 0, nullptr, 0, 0);
        PW_closeMiningFieldElem(w);
        PW_closeMiningSchemaElem(w);
        PW_openOutputElem(w);
        PW_openOutputFieldElem(w, "P_y", 3, nullptr, 0, 8, 12, "y", 1, 49, nullptr, 0);
        PW_closeOutputFieldElem(w);
        PW_closeOutputElem(w);
        PW_openLocalTransformationsElem(w);
        ZIPVAR e = gvar(), f = xvar();
        rcs[2] = zcodvar(&c, &e, nullptr, 0);
        rcs[3] = zcodvar(&c, &f, nullptr, 0);
        PW_closeLocalTransformationsElem(w);
        PW_openRegressionTableElem(w, 10, nullptr, 0);
        PW_addNumericPredictorElem(w, "_1_0", 4, 0, 2);
        PW_addNumericPredictorElem(w, "_0_0", 4, 0, 3);
        PW_addNumericPredictorElem(w, "_0_1", 4, 0, -1);
        PW_addNumericPredictorElem(w, "_0_2", 4, 0, 0.5);
        PW_closeRegressionTableElem(w);
        PW_closeRegressionModelElem(w);
    });
    for (int rc : rcs) EXPECT_EQ(rc, 0) << joined(run.log);
    EXPECT_EQ(w->failed, 0);
    w->fields = {{"g", 6, 9, {}}, {"x", 8, 12, {}}, {"y", 8, 12, {}}};
    const std::string dir = testDir();
    const std::string file = writeDoc(w, dir, "regression.xml");
    const std::string text = slurp(file);
    expectValid(file, "regression");
    // The schema entries and the fields the writers derive.
    for (const char* want : {
             "<MiningField name=\"g\" usageType=\"active\" optype=\"categorical\" outliers=\"asIs\" "
             "missingValueTreatment=\"asIs\"/>",
             "<MiningField name=\"x\" usageType=\"active\" optype=\"continuous\" outliers=\"asIs\" "
             "missingValueReplacement=\"5\" missingValueTreatment=\"asMean\"/>",
             "<DerivedField name=\"g+\" optype=\"categorical\" dataType=\"string\">",
             "<MapValues outputColumn=\"To\" defaultValue=\"0\" mapMissingTo=\"0.2\">",
             "<MapValues outputColumn=\"To\" defaultValue=\"1\" mapMissingTo=\"0.5\">",
             "<MapValues outputColumn=\"To\" defaultValue=\"0\" mapMissingTo=\"0.3\">",
             "<NormContinuous field=\"x\">\n          <LinearNorm orig=\"5\" norm=\"0\"/>\n"
             "          <LinearNorm orig=\"6\" norm=\"0.5\"/>",
         })
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // A level whose code is the unseen level's has no row: b's 1 in its own column is the default.
    EXPECT_EQ(text.find("<From>B</From>\n              <To>1</To>"), std::string::npos) << text;

    const std::string csv = dir + "/rows.csv";
    std::ofstream(csv) << "g,x\na,2\nb,4\nc,9\n,5\nd,7\nb,\n";
    struct Row {
        double xs, g0, g1, g2;
    };
    const Row rows[] = {{-1.5, 1, 0, 0}, {-0.5, 0, 1, 0}, {2, 0, 0, 1}, {0, 0.2, 0.5, 0.3}, {1, 0, 1, 0}, {0, 0, 1, 0}};
    const Scored s = scorePmml(file, csv);
    ASSERT_EQ(s.names, std::vector<std::string>{"P_y"});
    ASSERT_EQ(s.rows.size(), std::size(rows));
    for (size_t r = 0; r < std::size(rows); ++r) {
        const Row& h = rows[r];
        EXPECT_NEAR(std::stod(s.rows[r][0]), 10 + 2 * h.xs + 3 * h.g0 - h.g1 + 0.5 * h.g2, 1e-12) << "row " << r + 1;
    }
}

// A network's inputs and outputs: the class input's formatting field among the local
// transformations, a NeuralInput per derived column of each input (the class input mapped from
// its formatting field, the interval input standardised), and a NeuralOutput per level of the
// nominal target holding its NormDiscrete; the schema accepts the document.
TEST(PmmlInputCoding, NetworkNeuronsValidate) {
    ClassEntry g("g", 2, "$", {"a", "b"}, {3, 4});
    ClassEntry t("t", 2, "$", {"no", "yes"}, {5, 6}, -1, 3);
    QM_INTREC xr = intervalRecord("x", {1, 2, 3, 6});
    Doc d;
    PW_WRITER* w = d.w;
    ZCOD c = pmmlCode(w);
    char o1[] = "o1", o2[] = "o2";
    ZCTEXT tnames[2] = {{32, 2, o1}, {32, 2, o2}};
    auto gvar = [&] {
        ZIPVAR zv = classVar(g, "g", 0);
        zv.encode = 9;
        return zv;
    };
    auto xvar = [&] {
        ZIPVAR zv = intervalVar(xr, "x", 1);
        zv.std = 6;
        return zv;
    };
    auto tvar = [&] {
        ZIPVAR zv = classVar(t, "t", 2);
        zv.encode = 9;
        zv.usage = 1;
        zv.namex = tnames;
        return zv;
    };
    std::vector<int> rcs;
    const StepRun run = runCollect([&] {
        rawOpen(w, 161, {{163, "classification"}, {165, "logistic"}});
        PW_openMiningSchemaElem(w);
        ZIPVAR m1 = gvar(), m2 = xvar(), m3 = tvar();
        rcs.push_back(zcodvar(&c, &m1, nullptr, ZCOD_PMMLMINING));
        rcs.push_back(zcodvar(&c, &m2, nullptr, ZCOD_PMMLMINING));
        rcs.push_back(zcodvar(&c, &m3, nullptr, ZCOD_PMMLMINING));
        PW_closeMiningSchemaElem(w);
        PW_openLocalTransformationsElem(w);
        ZIPVAR f = gvar();
        rcs.push_back(zcodvar(&c, &f, nullptr, ZCOD_PMMLNOMAP));
        PW_closeLocalTransformationsElem(w);
        rawOpen(w, 168, {});
        ZIPVAR i1 = gvar(), i2 = xvar();
        rcs.push_back(zcodvar(&c, &i1, nullptr, ZCOD_PMMLNEURIN));
        rcs.push_back(zcodvar(&c, &i2, nullptr, ZCOD_PMMLNEURIN));
        rawClose(w);
        layers(w, {"_0_0", "_0_1", "_1_0"}, {"o1", "o2"});
        rawOpen(w, 177, {});
        ZIPVAR o = tvar();
        rcs.push_back(zcodvar(&c, &o, nullptr, ZCOD_PMMLNEUROUT));
        rawClose(w);
        rawClose(w);
    });
    for (int rc : rcs) EXPECT_EQ(rc, 0) << joined(run.log);
    EXPECT_EQ(w->failed, 0);
    w->fields = {{"g", 6, 9, {}}, {"x", 8, 12, {}}, {"t", 6, 9, {"no", "yes"}}};
    const std::string file = writeDoc(w, testDir(), "network.xml");
    const std::string text = slurp(file);
    expectValid(file, "network");
    for (const char* want : {
             "<MiningField name=\"t\" usageType=\"predicted\" optype=\"categorical\" outliers=\"asIs\" "
             "missingValueTreatment=\"asIs\"/>",
             "<NeuralInput id=\"_0_1\">\n        <DerivedField name=\"_0_1\" optype=\"continuous\" dataType=\"double\">\n"
             "          <MapValues outputColumn=\"To\">\n            <FieldColumnPair field=\"g+\" column=\"From\"/>",
             "<NeuralInput id=\"_1_0\">\n        <DerivedField name=\"_1_0\" optype=\"continuous\" dataType=\"double\">\n"
             "          <NormContinuous field=\"x\">",
             "<NeuralOutput outputNeuron=\"o2\">\n        <DerivedField optype=\"categorical\" dataType=\"string\">\n"
             "          <NormDiscrete field=\"t\" value=\"YES\"/>",
         })
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // The formatting field is written once, among the local transformations.
    EXPECT_EQ(text.find("name=\"g+\""), text.rfind("name=\"g+\"")) << text;
}

// What the tree holds under an element: name, attributes, content and children (messages left
// out), in document order.
std::string render(const PW_WRITER* w, const PW_ELEM* e) {
    std::string s = w->vocab[e->code];
    for (const PW_ATTR* a = e->attrs; a; a = a->next) {
        s += std::string(" ") + w->vocab[a->code] + "=";
        if (a->kind == 1) s += a->text;
        else if (a->kind == 4) s += w->vocab[(int)a->value];
        else s += zcodnum(a->value);
    }
    if (e->content) s += " '" + (e->content->kind == 1 ? e->content->text : zcodnum(e->content->num)) + "'";
    std::string kids;
    for (const PW_ELEM* ch = e->child; ch; ch = ch->next)
        if (ch->code != 65) kids += (kids.empty() ? "" : ", ") + render(w, ch);
    if (!kids.empty()) s += " {" + kids + "}";
    return s;
}

// The format function of a class input by format, width and decimals, as the format table of
// the documents gives it.
TEST(PmmlInputCoding, FormatFunctions) {
    struct Case {
        const char* id;
        int type;
        const char* fmt;
        int w3, fmtd, w2;
        bool keepCase;
        int want;              // zcodpmfmt's result
        const char* tree;      // the field's content after the normalisation's Apply ("=": no normalisation)
        const char* message;   // the log line of a refusal
    };
    const std::string N = "Apply function=ZAV-KX-String-Normalize {Constant ";
    const Case cases[] = {
        {"date9", 1, "DATE", 9, 0, 9, false, 0,
         "'9', Apply function=ZAV-FORMAT-DATEp {Constant '%d%b%Y', FieldRef field=d}}", nullptr},
        {"date7", 1, "DATE", 7, 0, 7, false, 0,
         "'7', Apply function=ZAV-FORMAT-DATEp {Constant '%d%b%y', FieldRef field=d}}", nullptr},
        {"date-lower-case", 1, "date", 9, 0, 9, false, 0,
         "'9', Apply function=ZAV-FORMAT-DATEp {Constant '%d%b%Y', FieldRef field=d}}", nullptr},
        {"datetime16", 1, "DATETIME", 16, 0, 16, false, 0,
         "'16', Apply function=ZAV-FORMAT-DATETIMEp {Constant '%d%b%y:%H:%M:%S', FieldRef field=d}}", nullptr},
        // The decimals and their point take their width from the pattern's.
        {"datetime-decimals", 1, "DATETIME", 18, 2, 18, false, 0,
         "'18', Apply function=ZAV-FORMAT-DATETIMEp {Constant '%d%b%y:%H:%M', Constant '2', FieldRef field=d}}", nullptr},
        {"hour", 1, "HOUR", 2, 1, 2, false, 0, "'2', Apply function=ZAV-FORMAT-HOURp {Constant '%.1f', FieldRef field=d}}",
         nullptr},
        {"best-wide", 1, "BEST", 12, 0, 12, false, 0, "'12', Apply function=ZAV-FORMAT-BESTw {Constant '12', FieldRef field=d}}",
         nullptr},
        {"char", 2, "$", 5, 0, 5, false, 0, "'5', Apply function=ZAV-FORMAT-$CHARw {Constant '5', FieldRef field=d}}", nullptr},
        // Not normalised: a table row that needs no normalisation at this width, a design's own keys.
        {"qtr-no-width", 1, "QTR", 1, 0, 1, false, 0, "=Apply function=ZAV-FORMAT-QTR {FieldRef field=d}", nullptr},
        {"best-one", 1, "BEST", 1, 0, 1, false, 0, "=Apply function=ZAV-FORMAT-BESTw {Constant '1', FieldRef field=d}",
         nullptr},
        {"char-case-kept", 2, "$", 5, 0, 5, true, 0,
         "=Apply function=trimBlanks {Apply function=ZAV-FORMAT-$CHARw {Constant '5', FieldRef field=d}}", nullptr},
        // Refused: nothing inside the field.
        {"time-too-narrow", 1, "TIME", 4, 0, 4, false, 1, "",
         "NOTE: (PMML error) The field width of the format \"TIME4.0\" for the variable d is less than the minimum "
         "field width, 5, supported for that format in PMML."},
        {"comma-host-format", 1, "COMMA", 8, 0, 8, false, 1, "",
         "NOTE: (PMML error) The format \"COMMA\" for the variable d is not supported in PMML."},
        {"date-on-character", 2, "DATE", 9, 0, 9, false, 1, "",
         "NOTE: (PMML error) The format \"DATE\" for the variable d is not supported in PMML."},
    };
    for (const Case& k : cases) {
        ClassEntry e("d", k.type, k.fmt, {"x"}, {1}, -1, k.w2);
        e.cls.rec.w3 = k.w3;
        e.cls.rec.fmtd = k.fmtd;
        if (k.keepCase) e.cls.rec.f108[0] = 1;
        Doc d;
        int rc = -1;
        const StepRun run = runCollect([&] {
            PW_openDerivedFieldElem(d.w, "d+", 2, nullptr, 0, 6, 9);
            rc = zcodpmfmt(d.w, &e.cls, 1);
            PW_closeDerivedFieldElem(d.w);
        });
        EXPECT_EQ(rc, k.want) << k.id;
        ASSERT_NE(d.w->root, nullptr) << k.id;
        const std::string field = "DerivedField name=d+ optype=categorical dataType=string";
        const std::string inside = *k.tree == '=' ? std::string(k.tree + 1) : N + k.tree;
        const std::string tree = *k.tree ? field + " {" + inside + "}" : field;
        EXPECT_EQ(render(d.w, d.w->root), tree) << k.id;
        // The formatting field's note names the format it applies, or why it has none.
        const std::string prefix = "NOTE: (PMML error) ";
        const std::string note = k.message ? "ERROR: " + std::string(k.message).substr(prefix.size())
                                           : std::string("Zav Format: ") + k.fmt + std::to_string(k.w3) + "." +
                                                 std::to_string(k.fmtd);
        EXPECT_EQ(d.w->root->note, note) << k.id;
        if (k.message) {
            EXPECT_TRUE(hasLine(run.log, k.message)) << k.id << "\n" << joined(run.log);
        }
    }
}

// Inputs the document cannot hold: each gives its PMML error (a NOTE in the log, a message in the
// document where the innermost element takes one), an ERROR naming the variable, status 2000, and
// no element for the input.
TEST(PmmlInputCoding, RefusedInputs) {
    ClassEntry withMissing("g", 2, "$", {"a", "b", " "}, {2, 3, 1}, 2);
    ClassEntry ordered("t", 2, "$", {"lo", "hi"}, {1, 1}, -1, 2);
    ClassEntry comma("n", 1, "COMMA", {"1,000"}, {1}, -1, 5);
    QM_INTREC xr = intervalRecord("x", {1, 2, 3});
    struct Case {
        const char* id;
        ZIPVAR zv;
        uint32_t flags;
        bool direct;   // past the entry (a record the entry would refuse first)
        const char* note;
    };
    ZIPVAR category = classVar(withMissing, "g", 0);
    category.miss = ZIPM_CATEGORY;
    ZIPVAR thermometer = classVar(ordered, "t", 1);
    thermometer.level = ZIPL_ORDINAL;
    thermometer.encode = 9;
    ZIPVAR commaVar = classVar(comma, "n", 2);
    ZIPVAR intervalCategory = intervalVar(xr, "x", 3);
    intervalCategory.miss = ZIPM_CATEGORY;
    intervalCategory.level = ZIPL_INTERVAL;
    intervalCategory.trans = 1;
    intervalCategory.dim = 1;
    Case cases[] = {
        {"class-missing-category", category, 0, false,
         "NOTE: (PMML error) Cannot generate PMML for the variable g because PMML does not support the "
         "MISSING=CATEGORY option."},
        {"ordinal-output-neurons", thermometer, ZCOD_PMMLNEUROUT, false,
         "NOTE: (PMML error) Cannot generate PMML for the variable t because PMML 4.4 has no NormDiscrete method for "
         "LEVEL=ORDINAL."},
        {"format-outside-the-table", commaVar, 0, false,
         "NOTE: (PMML error) The format \"COMMA\" for the variable n is not supported in PMML."},
        {"interval-missing-category", intervalCategory, ZCOD_PMMLMINING, true,
         "NOTE: (PMML error) Cannot generate PMML for the variable, x, because the PMML standards do not support "
         "MISSING=Category."},
    };
    for (Case& k : cases) {
        Doc d;
        ZCOD c = pmmlCode(d.w);
        int rc = -1;
        const StepRun run = runCollect([&] {
            PW_openLocalTransformationsElem(d.w);
            rc = k.direct ? zcodmisc(&c, &k.zv, nullptr, k.flags) : zcodvar(&c, &k.zv, nullptr, k.flags);
            PW_closeLocalTransformationsElem(d.w);
        });
        EXPECT_EQ(rc, ZCOD_CONFLICT) << k.id;
        EXPECT_TRUE(hasLine(run.log, k.note)) << k.id << "\n" << joined(run.log);
        const std::string name(zipname(&k.zv));
        EXPECT_TRUE(hasLine(run.log, "ERROR: The variable " + name + " has no PMML form.")) << k.id << "\n"
                                                                                              << joined(run.log);
        ASSERT_NE(d.w->root, nullptr) << k.id;
        // The formatting field of a format without a PMML form keeps its message; nothing else
        // of the input is written.
        for (const PW_ELEM* ch = d.w->root->child; ch; ch = ch->next) {
            EXPECT_STREQ(k.id, "format-outside-the-table");
            EXPECT_EQ(render(d.w, ch), "DerivedField name=n+ optype=categorical dataType=string") << k.id;
        }
    }
}

// A code record in PMML mode without its document: the internal error, and nothing written.
TEST(PmmlInputCoding, NoDocumentIsAnInternalError) {
    ClassEntry g("g", 2, "$", {"a", "b"}, {1, 1});
    QM_INTREC xr = intervalRecord("x", {1, 2, 3});
    ZCOD c = pmmlCode(nullptr);
    ZIPVAR a = classVar(g, "g", 0), b = intervalVar(xr, "x", 1);
    b.std = 6;
    int ra = -1, rb = -1;
    const StepRun run = runCollect([&] {
        ra = zcodvar(&c, &a, nullptr, 0);
        rb = zcodvar(&c, &b, nullptr, 0);
    });
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    EXPECT_TRUE(hasLine(run.log, "ERROR: Internal error: zcodlook: codeptr->pmmlhandl has not been initialized."))
        << joined(run.log);
    EXPECT_TRUE(hasLine(run.log, "ERROR: Internal error: zcodmisc: codeptr->pmmlhandl has not been initialized."))
        << joined(run.log);
}

// The interval input's MiningField by missing-value treatment: the treatment PMML names, the
// replacement on the input's own scale (the column statistics of 1 2 3 6: mean 3, midrange 3.5;
// the caller's number 4.5).
TEST(PmmlInputCoding, IntervalMiningFieldTreatments) {
    QM_INTREC xr = intervalRecord("x", {1, 2, 3, 6});
    struct Case {
        const char* id;
        int32_t miss, std;
        const char* want;
    } cases[] = {
        {"omitcase", ZIPM_OMITCASE, 0, "outliers=asIs missingValueTreatment=asIs"},
        {"mean", ZIPM_MEAN, 0, "outliers=asIs missingValueReplacement=3 missingValueTreatment=asMean"},
        {"mean-standardised", ZIPM_MEAN, 6, "outliers=asIs missingValueReplacement=3 missingValueTreatment=asMean"},
        {"midrange", ZIPM_MIDRANGE, 7, "outliers=asIs missingValueReplacement=3.5 missingValueTreatment=asValue"},
        {"data", ZIPM_DATA, 0, "outliers=asIs missingValueTreatment=asValue"},
        // MISSING=4.5: the number itself, not the placeholder its column holds.
        {"number", ZIPM_NUMBER, 0, "outliers=asIs missingValueReplacement=4.5 missingValueTreatment=asValue"},
    };
    for (const Case& k : cases) {
        Doc d;
        ZCOD c = pmmlCode(d.w);
        ZIPVAR zv = intervalVar(xr, "x", 0);
        zv.miss = k.miss;
        zv.std = k.std;
        zv.missnum = 4.5;
        int rc = -1;
        const StepRun run = runCollect([&] { rc = zcodvar(&c, &zv, nullptr, ZCOD_PMMLMINING); });
        EXPECT_EQ(rc, 0) << k.id << "\n" << joined(run.log);
        ASSERT_NE(d.w->root, nullptr) << k.id;
        EXPECT_EQ(render(d.w, d.w->root), std::string("MiningField name=x usageType=active optype=continuous ") + k.want)
            << k.id;
    }
}

// The dump of an input record: a valid record prints its fields on request; an invalid one is an
// internal error and prints them with flag 4; an unknown look-up form of the class writer dumps
// its record.
TEST(InputRecordDump, ChecksAndPrints) {
    ClassEntry g("g", 2, "$", {"a", "b"}, {1, 1});
    char n0[] = "_0_0", n1[] = "_0_1", longName[] = "a_name_of_forty_characters_exceeds_32__";
    ZCTEXT names[2] = {{32, 4, n0}, {32, 4, n1}};
    auto record = [&] {
        ZIPVAR zv = classVar(g, "g", 0);
        zv.encode = 9;
        EXPECT_EQ(zipcheck(&zv), 0);
        zv.namex = names;
        return zv;
    };
    {
        ZIPVAR zv = record();
        int rc = -1;
        const StepRun all = runCollect([&] { rc = zipdump(&zv, "test", 1); });
        EXPECT_EQ(rc, 0) << joined(all.log);
        for (const char* line : {"name     =g", "encode   =9", "dim      =2", "dums     =2", "namex[1]        =_0_1",
                                 "xname is NULL", "labelcat is NULL"})
            EXPECT_TRUE(startsLine(all.log, line)) << line << "\n" << joined(all.log);
        const StepRun quiet = runCollect([&] { rc = zipdump(&zv, "test", 4); });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(quiet.log.empty()) << joined(quiet.log);
    }
    {
        ZIPVAR zv = record();
        zv.dim = 5;
        int rc = -1;
        const StepRun silent = runCollect([&] { rc = zipdump(&zv, "test", 0); });
        EXPECT_EQ(rc, 9999);
        EXPECT_EQ(silent.log, std::vector<std::string>{"ERROR: Internal error: test: invalid ZIPVAR structure"});
        const StepRun shown = runCollect([&] { rc = zipdump(&zv, "test", 4); });
        EXPECT_EQ(rc, 9999);
        EXPECT_TRUE(hasLine(shown.log, "dim      =5 ???")) << joined(shown.log);
        EXPECT_TRUE(startsLine(shown.log, "encode   =9")) << joined(shown.log);
    }
    {
        ZIPVAR zv = record();
        ZCTEXT bad[2] = {{64, 40, longName}, {32, 4, n1}};
        zv.namex = bad;
        int rc = -1;
        const StepRun run = runCollect([&] { rc = zipdump(&zv, "test", 4); });
        EXPECT_EQ(rc, 9999);
        EXPECT_TRUE(hasLine(run.log, "ERROR: Internal error: test: invalid namex array in ZIPVAR structure"))
            << joined(run.log);
        EXPECT_TRUE(hasLine(run.log, "namex[0].curlen =40")) << joined(run.log);
        EXPECT_FALSE(hasLine(run.log, "namex[1].curlen =4")) << joined(run.log);
    }
    {
        int rc = -1;
        const StepRun run = runCollect([&] { rc = zipdump(nullptr, "test", 1); });
        EXPECT_EQ(rc, 9999);
        EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(),
                                [](const std::string& l) { return l.find("test: address of ZIPVAR=") != std::string::npos; }))
            << joined(run.log);
    }
    {
        // LOOKUP= beyond the five forms: no look-up is written, the record is dumped.
        ZIPVAR zv = classVar(g, "g", 0);
        zv.encode = 9;
        zv.lookup = 7;
        ZCOD c{};
        c.cmtopen = "***";
        c.cmtclose = ";";
        ZCodeLines lines(78);
        c.lines = &lines;
        int rc = -1;
        const StepRun run = runCollect([&] { rc = zcodvar(&c, &zv, nullptr, 0); });
        c.lines = nullptr;
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(hasLine(run.log, "ERROR: Internal error: zcodlook: lookup=7?")) << joined(run.log);
        EXPECT_TRUE(hasLine(run.log, "ERROR: Internal error: zcodlook: invalid ZIPVAR structure")) << joined(run.log);
        EXPECT_TRUE(hasLine(run.log, "lookup   =7 ???")) << joined(run.log);
        for (const std::string& l : lines.lines()) EXPECT_EQ(l.find("if _qm"), std::string::npos) << l;
    }
}


// Every form the coding writers give, each in a complete document the schema checks: networks of
// each target kind (a nominal target's indicator neurons, an interval target's output neuron
// standardised or not) over a class input in several codings with its missing and unseen-level
// treatments, an ordinal class input, and interval inputs standardised or not, with and without
// a replaced missing value; and a regression over class inputs of every format the documents
// know, each through its formatting field and mapping fields.
TEST(PmmlInputCoding, EveryFormValidates) {
    struct Net {
        const char* id;
        bool nominalTarget;
        int32_t targetStd;      // interval target: its standardisation (0: none)
        int32_t encode, miss, unrec;   // the class input's coding and treatments
        int32_t intervalMiss;   // the unstandardised interval input's treatment
    };
    const Net nets[] = {
        {"nominal-target-indicators", true, 0, 9, ZIPM_MEAN, ZIPM_MODE, ZIPM_IGNORE},
        {"interval-target-standardised-reference", false, 6, 6, ZIPM_IGNORE, ZIPM_CATEGORY, ZIPM_MEAN},
        {"interval-target-plain-deviation", false, 0, 12, ZIPM_MODE, ZIPM_MODE, ZIPM_NUMBER},
    };
    for (const Net& k : nets) {
        ClassEntry g("g", 2, "$", {"a", "b", "c", " "}, {2, 5, 3, 1}, 3);
        ClassEntry o("o", 1, "BEST", {"1", "2", "3"}, {4, 4, 2});
        ClassEntry t("t", 2, "$", {"no", "yes"}, {5, 6}, -1, 3);
        QM_INTREC xr = intervalRecord("x", {1, 2, 3, 6}), zr = intervalRecord("z", {0.5, 1.5, 4}),
                  yr = intervalRecord("y", {3, 5, 10});
        Doc d;
        PW_WRITER* w = d.w;
        ZCOD c = pmmlCode(w);
        char o1[] = "o1", o2[] = "o2";
        ZCTEXT tnames[2] = {{32, 2, o1}, {32, 2, o2}};
        auto gvar = [&] {
            ZIPVAR zv = classVar(g, "g", 0);
            zv.encode = k.encode;
            zv.miss = k.miss;
            zv.unrec = k.unrec;
            return zv;
        };
        auto ovar = [&] {
            ZIPVAR zv = classVar(o, "o", 1);
            zv.level = ZIPL_ORDINAL;
            return zv;
        };
        auto xvar = [&] {
            ZIPVAR zv = intervalVar(xr, "x", 2);
            zv.std = 6;
            zv.miss = ZIPM_MEAN;
            return zv;
        };
        auto zvar = [&] {
            ZIPVAR zv = intervalVar(zr, "z", 3);
            zv.miss = k.intervalMiss;
            zv.missnum = 2.5;
            return zv;
        };
        auto target = [&] {
            ZIPVAR zv = k.nominalTarget ? classVar(t, "t", 4) : intervalVar(yr, "y", 4);
            if (k.nominalTarget) zv.encode = 9;
            else zv.std = k.targetStd;
            zv.namex = tnames;
            zv.usage = 1;
            return zv;
        };
        std::vector<int> rcs;
        const StepRun run = runCollect([&] {
            rawOpen(w, 161, {{163, k.nominalTarget ? "classification" : "regression"}, {165, "logistic"}});
            PW_openMiningSchemaElem(w);
            for (auto make : {std::function<ZIPVAR()>(gvar), std::function<ZIPVAR()>(ovar),
                              std::function<ZIPVAR()>(xvar), std::function<ZIPVAR()>(zvar),
                              std::function<ZIPVAR()>(target)}) {
                ZIPVAR zv = make();
                rcs.push_back(zcodvar(&c, &zv, nullptr, ZCOD_PMMLMINING));
            }
            PW_closeMiningSchemaElem(w);
            PW_openLocalTransformationsElem(w);
            for (auto make : {std::function<ZIPVAR()>(gvar), std::function<ZIPVAR()>(ovar)}) {
                ZIPVAR zv = make();
                rcs.push_back(zcodvar(&c, &zv, nullptr, ZCOD_PMMLNOMAP));
            }
            PW_closeLocalTransformationsElem(w);
            rawOpen(w, 168, {});
            for (auto make : {std::function<ZIPVAR()>(gvar), std::function<ZIPVAR()>(ovar),
                              std::function<ZIPVAR()>(xvar), std::function<ZIPVAR()>(zvar)}) {
                ZIPVAR zv = make();
                rcs.push_back(zcodvar(&c, &zv, nullptr, ZCOD_PMMLNEURIN));
            }
            rawClose(w);
            if (k.nominalTarget) layers(w, {"_2_0"}, {"o1", "o2"});
            else layers(w, {"_2_0"}, {"o1"});
            rawOpen(w, 177, {});
            ZIPVAR out = target();
            rcs.push_back(zcodvar(&c, &out, nullptr, ZCOD_PMMLNEUROUT));
            rawClose(w);
            rawClose(w);
        });
        for (int rc : rcs) EXPECT_EQ(rc, 0) << k.id << "\n" << joined(run.log);
        EXPECT_EQ(w->failed, 0) << k.id;
        w->fields = {{"g", 6, 9, {}}, {"o", 7, 12, {}}, {"x", 8, 12, {}}, {"z", 8, 12, {}}};
        if (k.nominalTarget) w->fields.push_back({"t", 6, 9, {"no", "yes"}});
        else w->fields.push_back({"y", 8, 12, {}});
        const std::string file = writeDoc(w, testDir(), (std::string(k.id) + ".xml").c_str());
        expectValid(file, k.id);
        const std::string text = slurp(file);
        // Each input reaches the network, and the target's neurons hold its field.
        // z unchanged (no replacement) reaches its neuron under its own name, through an unnamed
        // field: a field named z derived from z would define the input twice.
        const bool zPlain = k.intervalMiss < ZIPM_MEAN;
        const std::string zIn = zPlain ? "<NeuralInput id=\"z\">\n        <DerivedField optype=\"continuous\" "
                                         "dataType=\"double\">\n          <FieldRef field=\"z\"/>"
                                       : "<NeuralInput id=\"_3_0\">\n        <DerivedField name=\"_3_0\"";
        for (const std::string& want : {std::string("<NeuralInput id=\"_0_0\">"), std::string("<NeuralInput id=\"_1_0\">"),
                                        std::string("<NeuralInput id=\"_2_0\">"), zIn,
                                        std::string("<NeuralOutput outputNeuron=\"o1\">")})
            EXPECT_NE(text.find(want), std::string::npos) << k.id << ": " << want << "\n" << text;
        EXPECT_EQ(text.find("<DerivedField name=\"z\""), std::string::npos) << k.id << "\n" << text;
        const char* field = k.nominalTarget ? "<NormDiscrete field=\"t\" value=\"NO\"/>"
                            : k.targetStd   ? "<NormContinuous field=\"y\">"
                                            : "<FieldRef field=\"y\"/>";
        EXPECT_NE(text.find(field), std::string::npos) << k.id << "\n" << text;
    }

    // A class input of each format the documents know, in a regression.
    struct Fmt {
        int type;
        const char* fmt;
        int w3, fmtd;
        bool keepCase;
    };
    const Fmt fmts[] = {
        {2, "$", 5, 0, false},        {2, "$CHAR", 8, 0, true},     {2, "", 3, 0, false},
        {1, "BEST", 12, 0, false},    {1, "BEST", 1, 0, false},     {1, "", 8, 2, false},
        {1, "DATE", 9, 0, false},     {1, "DATE", 5, 0, false},     {1, "DATETIME", 18, 2, false},
        {1, "DATETIME", 10, 0, false}, {1, "DOWNAME", 9, 0, false}, {1, "HOUR", 2, 1, false},
        {1, "MONNAME", 3, 0, false},  {1, "MONTH", 2, 0, false},    {1, "MONYY", 7, 0, false},
        {1, "QTR", 1, 0, false},      {1, "TIME", 8, 0, false},     {1, "WEEKDAY", 1, 0, false},
        {1, "YEAR", 4, 0, false},     {1, "YYQ", 6, 0, false},
    };
    std::deque<ClassEntry> entries;
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(fmts); ++i) {
        names.push_back("v" + std::to_string(i));
        entries.emplace_back(names.back().c_str(), fmts[i].type, fmts[i].fmt, std::vector<std::string>{"p", "q"},
                             std::vector<double>{1, 2}, -1, fmts[i].w3);
        entries.back().cls.rec.fmtd = fmts[i].fmtd;
        if (fmts[i].keepCase) entries.back().cls.rec.f108[0] = 1;
    }
    Doc d;
    PW_WRITER* w = d.w;
    ZCOD c = pmmlCode(w);
    auto var = [&](size_t i) {
        ZIPVAR zv = classVar(entries[i], names[i].c_str(), (int32_t)i);
        zv.encode = 9;
        zv.miss = ZIPM_MODE;
        zv.unrec = ZIPM_MODE;
        return zv;
    };
    std::vector<int> rcs;
    const StepRun run = runCollect([&] {
        PW_openRegressionModelElem(w, nullptr, 0, 4, nullptr, 0, 0, "y", 1, 334);
        PW_openMiningSchemaElem(w);
        for (size_t i = 0; i < std::size(fmts); ++i) {
            ZIPVAR zv = var(i);
            rcs.push_back(zcodvar(&c, &zv, nullptr, ZCOD_PMMLMINING));
        }
        PW_openMiningFieldElem(w, "y", 1, 21, 8, 0, 0, 0, nullptr, 0, 0);
        PW_closeMiningFieldElem(w);
        PW_closeMiningSchemaElem(w);
        PW_openLocalTransformationsElem(w);
        for (size_t i = 0; i < std::size(fmts); ++i) {
            ZIPVAR zv = var(i);
            rcs.push_back(zcodvar(&c, &zv, nullptr, 0));
        }
        PW_closeLocalTransformationsElem(w);
        PW_openRegressionTableElem(w, 1, nullptr, 0);
        for (size_t i = 0; i < std::size(fmts); ++i) {
            const std::string dummy = "_" + std::to_string(i) + "_0";
            PW_addNumericPredictorElem(w, dummy.data(), (int)dummy.size(), 0, 1);
        }
        PW_closeRegressionTableElem(w);
        PW_closeRegressionModelElem(w);
    });
    for (size_t i = 0; i < rcs.size(); ++i) EXPECT_EQ(rcs[i], 0) << "call " << i << "\n" << joined(run.log);
    EXPECT_EQ(w->failed, 0);
    for (size_t i = 0; i < std::size(fmts); ++i)
        w->fields.push_back({names[i], 6, fmts[i].type == 1 ? 12 : 9, {}});
    w->fields.push_back({"y", 8, 12, {}});
    const std::string file = writeDoc(w, testDir(), "formats.xml");
    expectValid(file, "formats");
    const std::string text = slurp(file);
    for (const char* fn : {"ZAV-FORMAT-DATEp", "ZAV-FORMAT-DATETIMEp", "ZAV-FORMAT-DOWNAMEw", "ZAV-FORMAT-HOURp",
                           "ZAV-FORMAT-MONNAMEw", "ZAV-FORMAT-MONTHp", "ZAV-FORMAT-MONYYw", "ZAV-FORMAT-QTR",
                           "ZAV-FORMAT-TIMEp", "ZAV-FORMAT-WEEKDAY", "ZAV-FORMAT-YEARp", "ZAV-FORMAT-YYQp"})
        EXPECT_NE(text.find(std::string("function=\"") + fn + "\""), std::string::npos) << fn << "\n" << text;
}

}  // namespace
