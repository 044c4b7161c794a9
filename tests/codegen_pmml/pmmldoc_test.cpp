// The PMML document model: results and checks of the element routines, the nesting rules, the
// serialised form (declaration, namespace, escaping, numbers that read back exactly) and the PMML
// messages.
#include <cmath>
#include <string>

#include "codegen/pmmldoc.h"
#include <gtest/gtest.h>

#include "tests/host_output/out_host.h"

namespace {

// Drives the PMML writer through its element routines and checks what it keeps: return codes, the
// stack of open elements, the stored failure, the element tree and the final text. Elements are
// opened and closed in pairs, an element completed with nothing open around it becomes the root,
// and zpmmlwrite turns that root and the field list into a document. Each test, or each case of a
// table, gets its own writer, because depth and failure carry over from call to call. The writer
// is released when its owner goes out of scope, even with elements still open.
struct Doc {
    PW_WRITER* w = zpmmlnew(56, pw_vocab);
    ~Doc() { zpmmlfree(w); }
};

// Attribute names of an element, in order.
std::string attrs(const PW_WRITER* w, const PW_ELEM* e) {
    // Attributes store only a code, which indexes the writer's vocabulary; the names are joined by
    // single blanks, as in "name coefficient".
    std::string s;
    for (const PW_ATTR* a = e->attrs; a; a = a->next) s += std::string(s.empty() ? "" : " ") + w->vocab[a->code];
    return s;
}

// Each case completes a single element on a new writer, so the root is that element and its
// attribute list can be read directly. The expected text fixes the order of the attributes as well
// as their presence.
TEST(PmmlDoc, OptionalAttributesAreLeftOutAtTheirAbsentValue) {
    const struct {
        const char* id;
        int (*add)(PW_WRITER*);
        const char* want;
    } cases[] = {
        {"miningfield-low-0", [](PW_WRITER* w) {
             // The low value 0.0 counts as not given and leaves no attribute, while the high value
             // 5.0 does.
             PW_openMiningFieldElem(w, "x", 1, 20, 8, 0, 0.0, 5.0, nullptr, 0, 0);
             return PW_closeMiningFieldElem(w);
         }, "name usageType optype highValue"},
        {"targetvalue-prior-0", [](PW_WRITER* w) { return PW_addTargetValueElem(w, "a", 1, nullptr, 0, 0.0, 2.5); },
         "value defaultValue"},
        {"predictor-exponent-0", [](PW_WRITER* w) { return PW_addNumericPredictorElem(w, "x", 1, 0, 0.0); },
         "name coefficient"},
        {"predictor-exponent-1", [](PW_WRITER* w) { return PW_addNumericPredictorElem(w, "x", 1, 1, 2.0); },
         "name exponent coefficient"},
        {"table-intercept-0", [](PW_WRITER* w) {
             // Zero is not an absent value for every attribute: an intercept of 0.0 is still
             // written.
             PW_openRegressionTableElem(w, 0.0, nullptr, 0);
             return PW_closeRegressionTableElem(w);
         }, "intercept"},
        {"normdiscrete-method-0", [](PW_WRITER* w) {
             PW_openNormDiscreteElem(w, "t", 1, 0, "a", 1);
             return PW_closeNormDiscreteElem(w);
         }, "field value"},
        {"normdiscrete-indicator", [](PW_WRITER* w) {
             // Method 120 is written out, where the 0 of the case before leaves the attribute
             // away.
             PW_openNormDiscreteElem(w, "t", 1, 120, "a", 1);
             return PW_closeNormDiscreteElem(w);
         }, "field method value"},
        {"neuralinput", [](PW_WRITER* w) {
             PW_openNeuralInputElem(w, "i", 1);
             return PW_closeNeuralInputElem(w);
         }, "id"},
        {"neuraloutput", [](PW_WRITER* w) {
             PW_openNeuralOutputElem(w, "o", 1);
             return PW_closeNeuralOutputElem(w);
         }, "outputNeuron"},
    };
    for (const auto& c : cases) {
        Doc d;
        // The root is read below, so a failed case ends the test here instead of going on to a
        // null pointer.
        ASSERT_EQ(c.add(d.w), 0) << c.id;
        ASSERT_NE(d.w->root, nullptr) << c.id;
        EXPECT_EQ(attrs(d.w, d.w->root), c.want) << c.id;
    }
}

// Every case checks three things separately: the code returned by the last call, how many elements
// stay open, and the failure kept in the writer. The codes tell the refusals apart: -2 for an
// enumeration value, -3 for a close with nothing open, -4 for a close of another kind and -5 for a
// forbidden parent.
TEST(PmmlDoc, RefusedEnumerationsAndNestings) {
    const struct {
        const char* id;
        int (*run)(PW_WRITER*);
        int want;
        int depth;   // open elements afterwards
        int failed;  // the failure the writer keeps (a refused message is not one)
    } cases[] = {
        {"derived-optype-0", [](PW_WRITER* w) { return PW_openDerivedFieldElem(w, "d", 1, nullptr, 0, 0, 12); }, -2, 0, -2},
        {"derived-datatype-13", [](PW_WRITER* w) { return PW_openDerivedFieldElem(w, "d", 1, nullptr, 0, 8, 13); }, -2, 0, -2},
        {"outputfield-feature-52", [](PW_WRITER* w) {
             return PW_openOutputFieldElem(w, "p", 1, nullptr, 0, 8, 12, "y", 1, 52, nullptr, 0);
         }, -2, 0, -2},
        {"message-status-59", [](PW_WRITER* w) { return PW_addMessageElem(w, 59, "m", 1); }, -2, 0, 0},
        {"close-nothing-open", [](PW_WRITER* w) { return PW_closeMapValuesElem(w); }, -3, 0, -3},
        {"close-other-kind", [](PW_WRITER* w) {
             // Two elements are open and the inner one is a NormContinuous, so closing the
             // DerivedField is refused. The refused close still takes one element off the stack:
             // depth goes from 2 to 1.
             PW_openDerivedFieldElem(w, "d", 1, nullptr, 0, 8, 12);
             PW_openNormContinuousElem(w, "x", 1);
             return PW_closeDerivedFieldElem(w);
         }, -4, 1, -4},
        {"extension-into-mapvalues", [](PW_WRITER* w) {
             // A refused Extension returns -5 but leaves failed at 0, unlike the refused
             // DerivedField in the next case.
             PW_openMapValuesElem(w, "To", 2, nullptr, 0, nullptr, 0);
             PW_openExtensionElem(w, nullptr, 0, nullptr, 0, nullptr, 0, "", 0);
             return PW_closeExtensionElem(w);
         }, -5, 1, 0},
        {"derived-under-extension", [](PW_WRITER* w) {
             // The refused child leaves the stack and its parent stays open, hence depth 1.
             PW_openExtensionElem(w, nullptr, 0, nullptr, 0, nullptr, 0, "", 0);
             PW_openDerivedFieldElem(w, "d", 1, nullptr, 0, 8, 12);
             return PW_closeDerivedFieldElem(w);
         }, -5, 1, -5},
        {"fieldref-under-extension", [](PW_WRITER* w) {
             PW_openExtensionElem(w, nullptr, 0, nullptr, 0, nullptr, 0, "", 0);
             return PW_addFieldRefElem(w, "x", 1);
         }, 0, 1, 0},
        {"row-under-regressiontable", [](PW_WRITER* w) {
             PW_openRegressionTableElem(w, 1.0, nullptr, 0);
             PW_openRowElem(w);
             return PW_closeRowElem(w);
         }, -5, 1, -5},
        {"normdiscrete-method-122", [](PW_WRITER* w) { return PW_openNormDiscreteElem(w, "t", 1, 122, "a", 1); }, -2, 0, -2},
        {"normdiscrete-under-mapvalues", [](PW_WRITER* w) {
             PW_openMapValuesElem(w, "To", 2, nullptr, 0, nullptr, 0);
             PW_openNormDiscreteElem(w, "t", 1, 0, "a", 1);
             return PW_closeNormDiscreteElem(w);
         }, -5, 1, -5},
        {"normdiscrete-in-derivedfield", [](PW_WRITER* w) {
             // The same element that MapValues refuses is accepted here, so the result depends on
             // the parent.
             PW_openDerivedFieldElem(w, nullptr, 0, nullptr, 0, 6, 9);
             PW_openNormDiscreteElem(w, "t", 1, 121, "a", 1);
             return PW_closeNormDiscreteElem(w);
         }, 0, 1, 0},
        {"neuralinput-under-regressionmodel", [](PW_WRITER* w) {
             PW_openRegressionModelElem(w, nullptr, 0, 4, nullptr, 0, 0, nullptr, 0, 0);
             PW_openNeuralInputElem(w, "i", 1);
             return PW_closeNeuralInputElem(w);
         }, -5, 1, -5},
        {"neuraloutput-under-extension", [](PW_WRITER* w) {
             PW_openExtensionElem(w, nullptr, 0, nullptr, 0, nullptr, 0, "", 0);
             PW_openNeuralOutputElem(w, "o", 1);
             return PW_closeNeuralOutputElem(w);
         }, 0, 1, 0},
        {"derivedfield-into-neurons", [](PW_WRITER* w) {
             PW_openNeuralInputElem(w, "i", 1);
             PW_openDerivedFieldElem(w, "i", 1, nullptr, 0, 8, 12);
             // The first close's result is kept and added to the second, so a refusal of either
             // DerivedField shows in the sum. The NeuralInput and the NeuralOutput are never
             // closed, which leaves depth at 2.
             const int in = PW_closeDerivedFieldElem(w);
             PW_openNeuralOutputElem(w, "o", 1);
             PW_openDerivedFieldElem(w, nullptr, 0, nullptr, 0, 6, 9);
             return in + PW_closeDerivedFieldElem(w);
         }, 0, 2, 0},
        {"close-neuraloutput-with-input-open", [](PW_WRITER* w) {
             // The mismatch also pops the only open element, so depth ends at 0 and not 1.
             PW_openNeuralInputElem(w, "i", 1);
             return PW_closeNeuralOutputElem(w);
         }, -4, 0, -4},
    };
    for (const auto& c : cases) {
        Doc d;
        EXPECT_EQ(c.run(d.w), c.want) << c.id;
        EXPECT_EQ(d.w->depth, c.depth) << c.id;
        EXPECT_EQ(d.w->failed, c.failed) << c.id;
    }
}

TEST(PmmlDoc, StackHoldsAtMost1024OpenElements) {
    Doc d;
    // Nothing is closed in the loop, so each pass adds one level and the last one fills the stack.
    for (int i = 0; i < PW_MAXDEPTH; ++i) ASSERT_EQ(PW_openInlineTableElem(d.w), 0) << i;
    // The open beyond the limit must fail without raising depth, and the failure is kept.
    EXPECT_EQ(PW_openInlineTableElem(d.w), -1);
    EXPECT_EQ(d.w->depth, PW_MAXDEPTH);
    EXPECT_EQ(d.w->failed, -1);
}

// The Extension is completed after the Apply and must still end up as the first child. The Apply
// stays the last child, so later children are still appended behind it.
TEST(PmmlDoc, ExtensionsGoFirstAndTheLastCompletedElementIsTheRoot) {
    Doc d;
    PW_openDerivedFieldElem(d.w, "d", 1, nullptr, 0, 8, 12);
    PW_openApplyElem(d.w, "f", 1);
    PW_closeApplyElem(d.w);
    PW_openExtensionElem(d.w, nullptr, 0, nullptr, 0, nullptr, 0, "", 0);
    ASSERT_EQ(PW_closeExtensionElem(d.w), 0);
    ASSERT_EQ(PW_closeDerivedFieldElem(d.w), 0);
    const PW_ELEM* df = d.w->root;
    ASSERT_NE(df, nullptr);
    ASSERT_NE(df->child, nullptr);
    EXPECT_EQ(df->child->code, 65);
    EXPECT_EQ(df->child->next->code, 362);
    EXPECT_EQ(df->lastchild->code, 362);
    // With nothing open, this element is complete at once and replaces the DerivedField as the
    // root.
    PW_addFieldRefElem(d.w, "z", 1);
    EXPECT_EQ(d.w->root->code, 110);
}

// Texts are escaped, numbers read back exactly, notes become comments, messages become
// Extensions; the document carries its declaration, namespace and version.
TEST(PmmlWrite, SerialisedDocument) {
    useOutputHost();
    Doc d;
    std::string doc;
    // The name holds each markup character once. In the double-quoted attribute <, >, & and the
    // double quote are escaped, while the single quote stays as it is.
    PW_openRegressionModelElem(d.w, nullptr, 0, 4, nullptr, 0, 0, "a<b>&\"c'", 8, 334);
    PW_openLocalTransformationsElem(d.w);
    PW_openDerivedFieldElem(d.w, "d", 1, nullptr, 0, 6, 9);
    // The message is reported while the DerivedField is open, so it lands inside that element. It
    // appears twice: in a comment, where "--" must be split because XML forbids it there and "<"
    // can stay, and in an Extension's attribute, where "<" is escaped and "--" can stay.
    zpmmlmsg(d.w, 1, "bad -- %s", "x<y");
    // The length counts two trailing blanks, which the written Constant no longer has.
    PW_addConstantElem(d.w, "text  ", 6);
    PW_closeDerivedFieldElem(d.w);
    PW_closeLocalTransformationsElem(d.w);
    PW_openRegressionTableElem(d.w, 0.1, nullptr, 0);
    // One third has no exact decimal form, so this shows that enough digits are written to read
    // the same double back. The exponent 0 leaves no attribute.
    PW_addNumericPredictorElem(d.w, "x", 1, 0, -1.0 / 3.0);
    PW_closeRegressionTableElem(d.w);
    ASSERT_EQ(PW_closeRegressionModelElem(d.w), 0);
    // The DataDictionary and its numberOfFields come from this list, not from the element tree, so
    // it must be filled before the write.
    d.w->fields.push_back({"x", 8, 12, {}});
    // A failed ASSERT leaves only the lambda; the comparison of the text below still runs.
    runCollect([&] { ASSERT_EQ(zpmmlwrite(d.w, &doc), 0); });
    const char* want =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<PMML xmlns=\"http://www.dmg.org/PMML-4_4\" version=\"4.4\">\n"
        "  <Header description=\"KORVA regression model\"/>\n"
        "  <DataDictionary numberOfFields=\"1\">\n"
        "    <DataField name=\"x\" optype=\"continuous\" dataType=\"double\"/>\n"
        "  </DataDictionary>\n"
        "  <RegressionModel functionName=\"regression\" targetFieldName=\"a&lt;b&gt;&amp;&quot;c'\" "
        "normalizationMethod=\"none\">\n"
        "    <LocalTransformations>\n"
        "      <DerivedField name=\"d\" optype=\"categorical\" dataType=\"string\">\n"
        "        <!-- ERROR: bad - - x<y -->\n"
        "        <Extension>\n"
        "          <Message status=\"error\" text=\"ERROR: bad -- x&lt;y\"/>\n"
        "        </Extension>\n"
        "        <Constant>text</Constant>\n"
        "      </DerivedField>\n"
        "    </LocalTransformations>\n"
        "    <RegressionTable intercept=\"0.1\">\n"
        "      <NumericPredictor name=\"x\" coefficient=\"-0.3333333333333333\"/>\n"
        "    </RegressionTable>\n"
        "  </RegressionModel>\n"
        "</PMML>\n";
    EXPECT_EQ(doc, want);
}

// The model is opened but never closed, so there is no root. That is not an error for zpmmlwrite,
// which returns 0.
TEST(PmmlWrite, NothingCompletedWritesNoDocument) {
    useOutputHost();
    Doc d;
    // The old text shows that the output is cleared and not merely left untouched.
    std::string doc = "old";
    PW_openRegressionModelElem(d.w, nullptr, 0, 4, nullptr, 0, 0, nullptr, 0, 0);
    runCollect([&] { EXPECT_EQ(zpmmlwrite(d.w, &doc), 0); });
    EXPECT_EQ(doc, "");
}

}  // namespace
