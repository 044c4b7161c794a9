// Names and labels of added output variables by kind: the prefix table, the overwritten name
// start, the confidence-limit labels and the warnings variable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/support/prefix.h"
#include "module_host.h"

namespace {

// An output field of the given width, filled with '#' so that writes past the text show.
struct Field {
    std::string buf;
    ZTEXTFLD f{};
    explicit Field(int width) : buf((size_t)width, '#') {
        f.width = (uint16_t)width;
        f.len = 0xFFFF;
        f.text = buf.data();
    }
    std::string text() const { return buf.substr(0, f.len); }
};

// A source field over a literal text.
ZTEXTFLD source(const char* t) {
    ZTEXTFLD f{};
    f.len = (uint16_t)std::strlen(t);
    f.width = f.len;
    f.text = const_cast<char*>(t);
    return f;
}

struct PrefixCase {
    const char* id;
    int kind;
    const char* name;        // base name
    const char* label;       // base label
    double level;            // confidence level (kinds 37, 38)
    const char* wantName;    // expected name text (its length is the output length)
    const char* wantLabel;   // expected label text
};

class Prefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(Prefix, NameAndLabel) {
    useHost();
    const PrefixCase& c = GetParam();
    ZTEXTFLD ns = source(c.name), ls = source(c.label);
    Field name(32), label(256);
    ASSERT_EQ(zprefix(c.kind, &ns, &ls, &name.f, &label.f, c.level), 0);
    EXPECT_EQ(name.text(), c.wantName);
    EXPECT_EQ(label.text(), c.wantLabel);
    // Both outputs are blank-padded to their widths.
    EXPECT_EQ(name.buf.find('#'), std::string::npos);
    EXPECT_EQ(label.buf.find('#'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Prefix,
    testing::Values(
        PrefixCase{"predicted", 9, "P_Target", "Target", 0, "P_Target", "Predicted: Target"},
        PrefixCase{"none", 0, "BASE", "Base label", 0, "BASE", "Base label"},
        PrefixCase{"hidden-keeps-name", 12, "H1", "unit 1", 0, "H1", "Hidden: unit 1"},
        // The prefix is written over the first characters of the base name.
        PrefixCase{"residual-overwrites", 7, "P_AGE", "AGE", 0, "R_AGE", "Residual: AGE"},
        PrefixCase{"stud-residual-overwrites", 14, "P_BWT", "bwt", 0, "RT_WT", "Stud. Residual: bwt"},
        PrefixCase{"lower-cl", 37, "P_Y", "y", 0.9, "PLC_", "Predicted (Lower 90% CL): y"},
        PrefixCase{"upper-cl", 38, "P_Y", "y", 0.95, "PUC_", "Predicted (Upper 95% CL): y"},
        PrefixCase{"grouped-shared-label", 44, "X", "x", 0, "G_", "Grouped: x"}),
    [](const testing::TestParamInfo<PrefixCase>& i) {
        std::string s = i.param.id;
        for (char& ch : s)
            if (ch == '-') ch = '_';
        return s;
    });

TEST(Prefix, WarningsVariableIgnoresItsSources) {
    useHost();
    ZTEXTFLD ns = source("ANY"), ls = source("any");
    Field name(32), label(256);
    EXPECT_EQ(zprefix(ZPFX_WARN, &ns, &ls, &name.f, &label.f), 0);
    EXPECT_EQ(name.text(), "_WARN_");
    EXPECT_EQ(label.text(), "Warnings");
    Field name2(32);
    EXPECT_EQ(zprefix(ZPFX_WARN, nullptr, nullptr, &name2.f, nullptr), 1);
    EXPECT_EQ(name2.text(), "_WARN_");
}

TEST(Prefix, KindOutsideTheTableWritesNothing) {
    useHost();
    ZTEXTFLD ns = source("A"), ls = source("a");
    for (int kind : {-1, 47}) {
        Field name(8), label(16);
        EXPECT_EQ(zprefix(kind, &ns, &ls, &name.f, &label.f), 1) << kind;
        EXPECT_EQ(name.buf, std::string(8, '#'));
        EXPECT_EQ(label.buf, std::string(16, '#'));
    }
}

TEST(Prefix, TextsAreCutToTheOutputWidth) {
    useHost();
    ZTEXTFLD ns = source("P_AVERYLONGNAME"), ls = source("a label that is long");
    Field name(6), label(14);
    ASSERT_EQ(zprefix(7, &ns, &ls, &name.f, &label.f), 0);
    EXPECT_EQ(name.text(), "R_AVER");
    EXPECT_EQ(label.text(), "Residual: a la");
    Field lab37(20);
    ASSERT_EQ(zprefix(37, nullptr, &ls, nullptr, &lab37.f, 0.95), 0);
    EXPECT_EQ(lab37.text(), "Predicted (Lower 95%");
}

TEST(Prefix, ConfidenceLevelOutsideZeroOneIsReportedAndTheLabelMade) {
    useHost();
    LogCapture log;
    ZTEXTFLD ls = source("y");
    Field label(64);
    ASSERT_EQ(zprefix(38, nullptr, &ls, nullptr, &label.f, 1.5), 0);
    EXPECT_EQ(label.text(), "Predicted (Upper 150% CL): y");
    EXPECT_NE(log.all().find("zprefix: confidence level < 0 or > 1"), std::string::npos) << log.all();
}

}  // namespace
