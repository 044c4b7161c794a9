// The PMML document model: a tree of elements built in document order through one routine per
// element (open/close pairs for elements that hold others, one adding routine for leaves), with
// every enumeration value and every nesting checked as the tree grows; its serialiser through the
// host's XML tagset writer and the PMML message routine.
//
// Names of elements, attributes and enumeration values are codes into the vocabulary pw_vocab;
// callers pass enumerations as vocabulary codes. Results of the element routines: 0 done, -1 no
// memory or the stack of open elements is full, -2 an enumeration value outside its list, -3 no
// open element to close, -4 the innermost open element is another one (it is dropped), -5 the
// parent does not take the element (it is dropped).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr int PW_MAXDEPTH = 1024;
constexpr int PW_NVOCAB = 401;
extern const char* const pw_vocab[PW_NVOCAB];

struct PW_ATTR {
    int32_t code;          // vocabulary code of the attribute's name
    int32_t kind;          // 1 text, 2 integer, 3 number, 4 enumeration
    std::string text;      // the value of kind 1
    double value;          // the value of kinds 2, 3 (the number) and 4 (the vocabulary code)
    PW_ATTR* next;         // the next attribute
};

struct PW_CONTENT {
    int32_t kind;          // 1 text, 2 integers, 3 numbers
    int32_t count;         // number of items (always 1 here)
    int32_t width;         // width of one item in bytes, or the text's length
    std::string text;      // the text of kind 1
    double num;            // the item of kinds 2 and 3
};

struct PW_ELEM {
    int32_t code;          // vocabulary code of the element's name
    int32_t takesext;      // 1: an Extension may be closed into this element
    int32_t anychild;      // 1: any element may be attached (Extension only)
    PW_ATTR* attrs;        // the attributes in document order
    PW_ATTR* lastattr;     // the last attribute
    PW_CONTENT* content;   // the content, or null
    std::string note;      // a note (set by zpmmltext), empty for none
    int32_t hasnote;       // 1 when note is set
    PW_ELEM* next;         // the next sibling
    PW_ELEM* child;        // the first child
    PW_ELEM* lastchild;    // the last child
};

// One field of the document's data dictionary.
struct PW_FIELD {
    std::string name;      // the field's name
    int32_t optype;        // vocabulary code of its optype
    int32_t dataType;      // vocabulary code of its data type
    std::vector<std::string> values;  // its valid values in order (a categorical target's levels)
};

struct PW_WRITER {
    int32_t rootcode;      // vocabulary code of the document root (56 PMML, 65 Extension)
    int32_t depth;         // number of open elements, 0 to PW_MAXDEPTH
    const char* const* vocab;  // the vocabulary
    int32_t numdec;        // decimals of numbers written (99: as many as the number needs)
    int32_t numwidth;      // field width of numbers written (20)
    PW_ELEM* root;         // the element completed last while nothing was open
    int32_t failed;        // first nonzero result of an element routine (messages aside), 0 none
    PW_ELEM* stack[PW_MAXDEPTH];  // the open elements, outermost first
    std::vector<PW_FIELD> fields; // the data dictionary written before the model
    std::deque<PW_ELEM> elems;    // storage of the elements (the writer owns the tree)
    std::deque<PW_ATTR> attrs;    // storage of the attributes
    std::deque<PW_CONTENT> contents;  // storage of the contents
};

// A new writer for a document whose root is rootcode; null when no memory. Freed by zpmmlfree.
PW_WRITER* zpmmlnew(int32_t rootcode, const char* const* vocab);
void zpmmlfree(PW_WRITER* w);
// Push an element on the stack of open elements: 0, or -1 when PW_MAXDEPTH are open.
int zpmmlpush(PW_WRITER* w, PW_ELEM* e);
// Take the innermost open element off the stack (null when none is open).
PW_ELEM* zpmmlpop(PW_WRITER* w);
// The innermost open element (null when none is open).
PW_ELEM* zpmmltop(PW_WRITER* w);
// Make a copy of text the note of the innermost open element: 0, or -1 when none is open.
int zpmmltext(PW_WRITER* w, const char* text, int32_t len);
// Append child after parent's last child.
int zpmmlchild(PW_ELEM* parent, PW_ELEM* child);

// Element routines: texts as pointer and length (a null pointer leaves an optional attribute out),
// enumerations as vocabulary codes (0 leaves an optional one out), optional numbers left out at 0.
int PW_addMessageElem(PW_WRITER* w, int32_t status, const char* text, int32_t len);
int PW_openExtensionElem(PW_WRITER* w, const char* extender, int32_t extlen, const char* name, int32_t namelen,
                         const char* value, int32_t vallen, const char* content, int32_t contlen);
int PW_closeExtensionElem(PW_WRITER* w);
int PW_openLocalTransformationsElem(PW_WRITER* w);
int PW_closeLocalTransformationsElem(PW_WRITER* w);
int PW_openDerivedFieldElem(PW_WRITER* w, const char* name, int32_t namelen, const char* disp, int32_t displen,
                            int32_t optype, int32_t dataType);
int PW_closeDerivedFieldElem(PW_WRITER* w);
int PW_addConstantNumElem(PW_WRITER* w, int32_t value);
int PW_addConstantElem(PW_WRITER* w, const char* text, int32_t len);
int PW_addFieldRefElem(PW_WRITER* w, const char* field, int32_t len);
int PW_openNormContinuousElem(PW_WRITER* w, const char* field, int32_t len);
int PW_closeNormContinuousElem(PW_WRITER* w);
int PW_addLinearNormElem(PW_WRITER* w, double orig, double norm);
// NormDiscrete: method 120 indicator or 121 thermometer, 0 to leave it out.
int PW_openNormDiscreteElem(PW_WRITER* w, const char* field, int32_t flen, int32_t method, const char* value,
                            int32_t vlen);
int PW_closeNormDiscreteElem(PW_WRITER* w);
int PW_openMapValuesElem(PW_WRITER* w, const char* outcol, int32_t outlen, const char* deflt, int32_t deflen,
                         const char* mapmiss, int32_t misslen);
int PW_closeMapValuesElem(PW_WRITER* w);
int PW_addFieldColumnPairElem(PW_WRITER* w, const char* field, int32_t flen, const char* column, int32_t clen);
int PW_openInlineTableElem(PW_WRITER* w);
int PW_closeInlineTableElem(PW_WRITER* w);
int PW_openRowElem(PW_WRITER* w);
int PW_closeRowElem(PW_WRITER* w);
int PW_addFromElem(PW_WRITER* w, const char* text, int32_t len);
int PW_addToElem(PW_WRITER* w, double value);
int PW_openMiningSchemaElem(PW_WRITER* w);
int PW_closeMiningSchemaElem(PW_WRITER* w);
int PW_openMiningFieldElem(PW_WRITER* w, const char* name, int32_t namelen, int32_t usageType, int32_t optype,
                           int32_t outliers, double lowValue, double highValue, const char* repl, int32_t repllen,
                           int32_t treatment);
int PW_closeMiningFieldElem(PW_WRITER* w);
// The input and output neurons of a neural network, each around one DerivedField.
int PW_openNeuralInputElem(PW_WRITER* w, const char* id, int32_t len);
int PW_closeNeuralInputElem(PW_WRITER* w);
int PW_openNeuralOutputElem(PW_WRITER* w, const char* outputNeuron, int32_t len);
int PW_closeNeuralOutputElem(PW_WRITER* w);
int PW_openRegressionModelElem(PW_WRITER* w, const char* modelName, int32_t mlen, int32_t functionName,
                               const char* algorithm, int32_t alen, int32_t modelType, const char* target,
                               int32_t tlen, int32_t normalization);
int PW_closeRegressionModelElem(PW_WRITER* w);
int PW_openRegressionTableElem(PW_WRITER* w, double intercept, const char* category, int32_t len);
int PW_closeRegressionTableElem(PW_WRITER* w);
int PW_addNumericPredictorElem(PW_WRITER* w, const char* name, int32_t len, int32_t exponent, double coefficient);
int PW_openPredictorTermElem(PW_WRITER* w, double coefficient);
int PW_closePredictorTermElem(PW_WRITER* w);
int PW_openApplyElem(PW_WRITER* w, const char* function, int32_t len);
int PW_closeApplyElem(PW_WRITER* w);
int PW_openTargetsElem(PW_WRITER* w);
int PW_closeTargetsElem(PW_WRITER* w);
int PW_openTargetElem(PW_WRITER* w, const char* field, int32_t len, int32_t optype);
int PW_closeTargetElem(PW_WRITER* w);
int PW_addTargetValueElem(PW_WRITER* w, const char* value, int32_t vlen, const char* disp, int32_t dlen,
                          double prior, double defaultValue);
int PW_openOutputElem(PW_WRITER* w);
int PW_closeOutputElem(PW_WRITER* w);
int PW_openOutputFieldElem(PW_WRITER* w, const char* name, int32_t namelen, const char* disp, int32_t displen,
                           int32_t optype, int32_t dataType, const char* target, int32_t tlen, int32_t feature,
                           const char* value, int32_t vallen);
int PW_closeOutputFieldElem(PW_WRITER* w);

// An element routine that fails (other than the Extension and Message of a PMML message) leaves
// its result in the writer's failed: a document with a part left out is not to be written.

// Serialise the writer's root tree as one XML document (declaration, indentation, every text
// escaped) into *doc: 0, or nonzero when the XML writer failed (the log then says the document
// was not written and *doc is empty). A writer with no root gives an empty *doc and 0.
int zpmmlwrite(PW_WRITER* w, std::string* doc);
// Report one PMML message (fmt a printf format, the message texts its arguments): level 1 error, 2 warning, 0 a note. Levels 1 and 2 (and others but 0)
// go to the log as "(PMML error) ..." and into the document as an Extension holding a Message
// first among the innermost open element's children; every level sets that element's note.
void zpmmlmsg(PW_WRITER* w, int level, const char* fmt, ...);
