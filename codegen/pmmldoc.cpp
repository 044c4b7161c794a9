// The PMML document model: the writer, its stack of open elements, and the element routines with
// their checks of enumeration values and nesting.
#include <algorithm>
#include <initializer_list>
#include <new>

#include "codegen/pmmldoc.h"

namespace {

// Enumeration lists by attribute.
constexpr int kOptype[] = {6, 7, 8};
// Values, attributes and elements share one numbering: 13, left out here, is the element opened by
// PW_openLocalTransformationsElem. Membership therefore goes by list, since a range test from 9 to
// 19 would let it through.
constexpr int kDataType[] = {9, 10, 11, 12, 14, 15, 16, 17, 18, 19};
constexpr int kUsage[] = {20, 21, 22, 23};
constexpr int kOutliers[] = {24, 25, 26};
constexpr int kTreatment[] = {27, 28, 29, 30, 31};
constexpr int kFunction[] = {1, 2, 3, 4, 5};
constexpr int kModelType[] = {329, 330, 331};
constexpr int kNormMethod[] = {334, 335, 336, 337, 338, 339};
constexpr int kStatus[] = {60, 61, 62};
constexpr int kFeature[] = {49, 50, 51, 53, 54, 55};
constexpr int kNormDiscrete[] = {120, 121};

template <size_t N>
bool listed(const int (&list)[N], int code) {
    return std::find(std::begin(list), std::end(list), code) != std::end(list);
}


// Keep the first failure of an element routine of the document's content; the message routine's
// Extension and Message may be refused without harm (the message stays in the log).
int track(PW_WRITER* w, int code, int rc) {
    // Only the first failure is kept in the writer, so a caller may ignore single results and look
    // at failed at the end. The result itself is returned unchanged, for codes 58 and 65 too.
    if (rc != 0 && w->failed == 0 && code != 58 && code != 65) w->failed = rc;
    return rc;
}

// What a closing or adding routine accepts as parent.
struct Parents {
    // This is a view of the braced list, which lives only as long as the Parents object made from
    // it; do not keep a copy beyond that.
    std::initializer_list<int> codes;  // accepted parent codes
    bool any;                          // a parent with anychild 1 is accepted as well
};

// Listed codes are tried first. An empty list with any set, as for the message element, admits
// only parents whose anychild is on, which PW_openExtensionElem switches on.
bool accepts(const Parents& p, const PW_ELEM* parent) {
    for (int c : p.codes)
        if (c == parent->code) return true;
    return p.any && parent->anychild;
}

// Attach a completed element to the innermost open element, or make it the root when none is open.
int attach(PW_WRITER* w, PW_ELEM* e, const Parents& p) {
    // The element itself must not be on the stack now: leaves are not pushed, and closeElem pops
    // before it calls this. Otherwise the element would be taken for its own parent.
    PW_ELEM* parent = zpmmltop(w);
    if (!parent) {
        w->root = e;
        return 0;
    }
    // A refused element is not linked into the tree, though it stays in the writer's element
    // store.
    if (!accepts(p, parent)) return -5;
    return zpmmlchild(parent, e);
}

// One element under construction: the element is made, attributes are added in document order;
// a failure marks it abandoned.
class Build {
public:
    Build(PW_WRITER* w, int code, int takesext) : w_(w) {
        w->elems.emplace_back();
        // This address goes into the stack and the tree links, so elems has to be a container
        // whose growth leaves existing elements in place. The same holds for attrs and contents.
        e_ = &w->elems.back();
        *e_ = PW_ELEM{};
        e_->code = code;
        e_->takesext = takesext;
    }
    // A text attribute; optional ones are left out for a null text.
    Build& text(int code, const char* s, int32_t len, bool optional = true) {
        // Null and empty differ: an optional null leaves the attribute out, while an empty text
        // still makes one with no characters. A required attribute is made even for null.
        if (!s && optional) return *this;
        PW_ATTR& a = add(code, 1);
        if (s && len > 0) a.text.assign(s, (size_t)len);
        return *this;
    }
    // For optional numbers 0 means not given and makes no attribute; a required 0 is written. The
    // same convention holds for number() and enumeration().
    Build& integer(int code, int32_t v, bool optional) {
        if (optional && v == 0) return *this;
        add(code, 2).value = v;
        return *this;
    }
    Build& number(int code, double v, bool optional) {
        if (optional && v == 0.0) return *this;
        add(code, 3).value = v;
        return *this;
    }
    template <size_t N>
    Build& enumeration(int code, int v, const int (&list)[N], bool optional) {
        if (optional && v == 0) return *this;
        // The chain carries on after a bad value, but open() and add() then return -2 without
        // pushing or attaching. After a failed open the matching close must not be called, as it
        // would pop an enclosing element.
        if (!listed(list, v)) rc_ = -2;
        else add(code, 4).value = v;
        return *this;
    }
    Build& content(int kind, const char* s, int32_t len, double num) {
        w_->contents.emplace_back();
        PW_CONTENT* c = &w_->contents.back();
        c->kind = kind;
        c->count = 1;
        // Kind 1 is text, with its length as width; kind 2 is a number of width 4 and other kinds
        // a number of width 8. A negative length gives width 0.
        if (kind == 1) {
            if (s && len > 0) c->text.assign(s, (size_t)len);
            c->width = std::max(len, 0);
        } else {
            c->num = num;
            c->width = kind == 2 ? 4 : 8;
        }
        e_->content = c;
        return *this;
    }
    // Open: push the element.
    int open() { return track(w_, e_->code, rc_ ? rc_ : zpmmlpush(w_, e_)); }
    // Add a leaf: attach to the innermost open element (or make it the root).
    int add(const Parents& p) { return track(w_, e_->code, rc_ ? rc_ : attach(w_, e_, p)); }
    PW_ELEM* elem() { return e_; }

private:
    PW_ATTR& add(int code, int kind) {
        w_->attrs.emplace_back();
        PW_ATTR* a = &w_->attrs.back();
        *a = PW_ATTR{};
        a->code = code;
        a->kind = kind;
        // Appending at the tail keeps the attributes in the order of the builder calls, so
        // reordering a chain reorders the document.
        if (e_->lastattr) e_->lastattr->next = a;
        else e_->attrs = a;
        e_->lastattr = a;
        return *a;
    }
    PW_WRITER* w_;
    PW_ELEM* e_;
    int rc_ = 0;
};

// The closing routine of element code: pop, check it, attach it to its parent.
int closeElem(PW_WRITER* w, int code, const Parents& p) {
    // The pop happens before the checks. An empty stack gives -3; a wrong code gives -4, and the
    // popped element then stays off the stack and unattached.
    PW_ELEM* e = zpmmlpop(w);
    if (!e) return track(w, code, -3);
    if (e->code != code) return track(w, code, -4);
    return track(w, code, attach(w, e, p));
}

// Parents shared by the expression elements: a derived field (105), code 354 and Apply (362).
// Since Apply is in the list, expressions can nest inside one another.
const Parents kUnderExpr{{105, 354, 362}, true};

}  // namespace

PW_WRITER* zpmmlnew(int32_t rootcode, const char* const* vocab) {
    // Value initialisation starts the writer with depth 0 and no failure, given that its members
    // have no other defaults; a null return means that memory ran out.
    auto* w = new (std::nothrow) PW_WRITER{};
    if (!w) return nullptr;
    w->rootcode = rootcode;
    w->vocab = vocab;
    w->numdec = 99;
    w->numwidth = 20;
    return w;
}

void zpmmlfree(PW_WRITER* w) { delete w; }

int zpmmlpush(PW_WRITER* w, PW_ELEM* e) {
    // A full stack gives -1 and leaves the element unpushed, so depth stays within 0 to
    // PW_MAXDEPTH.
    if (w->depth >= PW_MAXDEPTH) return -1;
    w->stack[w->depth++] = e;
    return 0;
}

PW_ELEM* zpmmlpop(PW_WRITER* w) { return w->depth > 0 ? w->stack[--w->depth] : nullptr; }

PW_ELEM* zpmmltop(PW_WRITER* w) { return w->depth > 0 ? w->stack[w->depth - 1] : nullptr; }

int zpmmltext(PW_WRITER* w, const char* text, int32_t len) {
    PW_ELEM* e = zpmmltop(w);
    if (!e) return -1;
    // Assigning replaces any earlier note of the innermost open element. A null text leaves an
    // empty note, yet hasnote is still set.
    e->note.assign(text ? text : "", text && len > 0 ? (size_t)len : 0);
    e->hasnote = 1;
    return 0;
}

int zpmmlchild(PW_ELEM* parent, PW_ELEM* child) {
    child->next = nullptr;
    // lastchild makes appending independent of the number of children. It must be null exactly
    // when child is null, or a first child would be overwritten.
    if (parent->lastchild) parent->lastchild->next = child;
    else parent->child = child;
    parent->lastchild = child;
    return 0;
}

int PW_addMessageElem(PW_WRITER* w, int32_t status, const char* text, int32_t len) {
    Build b(w, 58, 0);
    // status is required, so a value outside kStatus, 0 included, gives -2.
    b.enumeration(59, status, kStatus, false).text(63, text, len, false);
    return b.add(Parents{{}, true});
}

int PW_openExtensionElem(PW_WRITER* w, const char* extender, int32_t extlen, const char* name, int32_t namelen,
                         const char* value, int32_t vallen, const char* content, int32_t contlen) {
    Build b(w, 65, 0);
    // With anychild on, elements whose Parents have any set may stand in an extension whatever its
    // code; those with any false, such as a derived field, are still refused.
    b.elem()->anychild = 1;
    b.text(66, extender, extlen).text(67, name, namelen).text(68, value, vallen).content(1, content, contlen, 0);
    return b.open();
}

int PW_closeExtensionElem(PW_WRITER* w) {
    // Not done through closeElem, because an extension is put at the front of its parent and is
    // admitted by the parent's takesext, not by a list of codes.
    PW_ELEM* e = zpmmlpop(w);
    if (!e) return -3;
    if (e->code != 65) return -4;
    PW_ELEM* parent = zpmmltop(w);
    if (!parent) {
        w->root = e;
        return 0;
    }
    if (!parent->takesext) return -5;
    // Extensions stand before the parent's other children.
    e->next = parent->child;
    // Each extension goes in at the very front, so of two closed under one parent the later stands
    // first.
    parent->child = e;
    // For a parent without children the extension is also the last child; without this the next
    // zpmmlchild would overwrite child and lose the extension.
    if (!parent->lastchild) parent->lastchild = e;
    return 0;
}

int PW_openLocalTransformationsElem(PW_WRITER* w) { return Build(w, 13, 0).open(); }
int PW_closeLocalTransformationsElem(PW_WRITER* w) { return closeElem(w, 13, Parents{{161, 193, 254, 284, 324}, false}); }

int PW_openDerivedFieldElem(PW_WRITER* w, const char* name, int32_t namelen, const char* disp, int32_t displen,
                            int32_t optype, int32_t dataType) {
    Build b(w, 105, 1);
    // Both enumerations are required here: 0 is in neither list, so leaving optype or dataType
    // unset fails with -2 and the field is not opened.
    b.text(106, name, namelen).text(107, disp, displen).enumeration(108, optype, kOptype, false);
    b.enumeration(357, dataType, kDataType, false);
    return b.open();
}
int PW_closeDerivedFieldElem(PW_WRITER* w) { return closeElem(w, 105, Parents{{104, 13, 179, 191}, false}); }

// An integer constant is stored as content kind 2, a text constant as kind 1; both make the same
// element, 109.
int PW_addConstantNumElem(PW_WRITER* w, int32_t value) { return Build(w, 109, 0).content(2, nullptr, 0, value).add(kUnderExpr); }
int PW_addConstantElem(PW_WRITER* w, const char* text, int32_t len) {
    return Build(w, 109, 0).content(1, text, len, 0).add(kUnderExpr);
}
int PW_addFieldRefElem(PW_WRITER* w, const char* field, int32_t len) {
    // Besides the expression parents this accepts 352, the predictor term, whose factors are field
    // references.
    return Build(w, 110, 0).text(111, field, len, false).add(Parents{{105, 352, 354, 362}, true});
}

int PW_openNormContinuousElem(PW_WRITER* w, const char* field, int32_t len) {
    return Build(w, 112, 1).text(113, field, len, false).open();
}
int PW_closeNormContinuousElem(PW_WRITER* w) { return closeElem(w, 112, kUnderExpr); }
int PW_addLinearNormElem(PW_WRITER* w, double orig, double norm) {
    return Build(w, 114, 0).number(115, orig, false).number(116, norm, false).add(Parents{{112}, true});
}

int PW_openNormDiscreteElem(PW_WRITER* w, const char* field, int32_t flen, int32_t method, const char* value,
                            int32_t vlen) {
    Build b(w, 117, 1);
    // A method of 0 leaves its attribute out; field and value are made even when null.
    b.text(118, field, flen, false).enumeration(119, method, kNormDiscrete, true).text(122, value, vlen, false);
    return b.open();
}
int PW_closeNormDiscreteElem(PW_WRITER* w) { return closeElem(w, 117, kUnderExpr); }

int PW_openMapValuesElem(PW_WRITER* w, const char* outcol, int32_t outlen, const char* deflt, int32_t deflen,
                         const char* mapmiss, int32_t misslen) {
    return Build(w, 129, 0).text(130, outcol, outlen, false).text(131, deflt, deflen).text(132, mapmiss, misslen).open();
}
int PW_closeMapValuesElem(PW_WRITER* w) { return closeElem(w, 129, kUnderExpr); }
int PW_addFieldColumnPairElem(PW_WRITER* w, const char* field, int32_t flen, const char* column, int32_t clen) {
    return Build(w, 133, 0).text(134, field, flen, false).text(135, column, clen, false).add(Parents{{129}, true});
}
int PW_openInlineTableElem(PW_WRITER* w) { return Build(w, 136, 1).open(); }
// The table nests strictly: 136 under 129, rows (137) under 136, and the From and To leaves under
// 137. Closing in any other order gives -4.
int PW_closeInlineTableElem(PW_WRITER* w) { return closeElem(w, 136, Parents{{129}, true}); }
int PW_openRowElem(PW_WRITER* w) { return Build(w, 137, 0).open(); }
int PW_closeRowElem(PW_WRITER* w) { return closeElem(w, 137, Parents{{136}, true}); }
int PW_addFromElem(PW_WRITER* w, const char* text, int32_t len) {
    return Build(w, 138, 0).content(1, text, len, 0).add(Parents{{137}, true});
}
// The target value is stored as an 8-byte number (kind 3), unlike the text held by the From
// element.
int PW_addToElem(PW_WRITER* w, double value) { return Build(w, 139, 0).content(3, nullptr, 0, value).add(Parents{{137}, true}); }

int PW_openMiningSchemaElem(PW_WRITER* w) { return Build(w, 151, 1).open(); }
int PW_closeMiningSchemaElem(PW_WRITER* w) { return closeElem(w, 151, Parents{{161, 193, 254, 284, 324}, true}); }
int PW_openMiningFieldElem(PW_WRITER* w, const char* name, int32_t namelen, int32_t usageType, int32_t optype,
                           int32_t outliers, double lowValue, double highValue, const char* repl, int32_t repllen,
                           int32_t treatment) {
    Build b(w, 152, 1);
    b.text(153, name, namelen, false).enumeration(154, usageType, kUsage, true).enumeration(155, optype, kOptype, true);
    // A low or high value of 0 counts as not given and makes no attribute.
    b.enumeration(156, outliers, kOutliers, true).number(157, lowValue, true).number(158, highValue, true);
    b.text(159, repl, repllen).enumeration(160, treatment, kTreatment, true);
    return b.open();
}
int PW_closeMiningFieldElem(PW_WRITER* w) { return closeElem(w, 152, Parents{{151}, true}); }

int PW_openNeuralInputElem(PW_WRITER* w, const char* id, int32_t len) {
    return Build(w, 179, 1).text(180, id, len, false).open();
}
int PW_closeNeuralInputElem(PW_WRITER* w) { return closeElem(w, 179, Parents{{168}, true}); }
int PW_openNeuralOutputElem(PW_WRITER* w, const char* outputNeuron, int32_t len) {
    return Build(w, 191, 1).text(192, outputNeuron, len, false).open();
}
int PW_closeNeuralOutputElem(PW_WRITER* w) { return closeElem(w, 191, Parents{{177}, true}); }

int PW_openRegressionModelElem(PW_WRITER* w, const char* modelName, int32_t mlen, int32_t functionName,
                               const char* algorithm, int32_t alen, int32_t modelType, const char* target,
                               int32_t tlen, int32_t normalization) {
    Build b(w, 324, 1);
    // functionName is the one required enumeration; modelType and normalization may be 0 and are
    // then left out.
    b.text(325, modelName, mlen).enumeration(326, functionName, kFunction, false).text(327, algorithm, alen);
    b.enumeration(328, modelType, kModelType, true).text(332, target, tlen);
    b.enumeration(333, normalization, kNormMethod, true);
    return b.open();
}
int PW_closeRegressionModelElem(PW_WRITER* w) { return closeElem(w, 324, Parents{{56}, true}); }

int PW_openRegressionTableElem(PW_WRITER* w, double intercept, const char* category, int32_t len) {
    // The intercept is written even when 0, since it is required; a null category makes no
    // attribute.
    return Build(w, 340, 0).number(341, intercept, false).text(342, category, len).open();
}
int PW_closeRegressionTableElem(PW_WRITER* w) { return closeElem(w, 340, Parents{{324}, true}); }
int PW_addNumericPredictorElem(PW_WRITER* w, const char* name, int32_t len, int32_t exponent, double coefficient) {
    Build b(w, 343, 0);
    // An exponent of 0 is left out, whereas a coefficient of 0 is still written.
    b.text(344, name, len, false).integer(345, exponent, true).number(346, coefficient, false);
    return b.add(Parents{{340}, true});
}
int PW_openPredictorTermElem(PW_WRITER* w, double coefficient) { return Build(w, 352, 0).number(353, coefficient, false).open(); }
int PW_closePredictorTermElem(PW_WRITER* w) { return closeElem(w, 352, Parents{{340}, true}); }

int PW_openApplyElem(PW_WRITER* w, const char* function, int32_t len) {
    return Build(w, 362, 1).text(363, function, len, false).open();
}
int PW_closeApplyElem(PW_WRITER* w) { return closeElem(w, 362, kUnderExpr); }

int PW_openTargetsElem(PW_WRITER* w) { return Build(w, 364, 1).open(); }
int PW_closeTargetsElem(PW_WRITER* w) { return closeElem(w, 364, Parents{{161, 193, 284, 324}, true}); }
int PW_openTargetElem(PW_WRITER* w, const char* field, int32_t len, int32_t optype) {
    return Build(w, 365, 1).text(366, field, len).enumeration(367, optype, kOptype, true).open();
}
int PW_closeTargetElem(PW_WRITER* w) { return closeElem(w, 365, Parents{{364}, true}); }
int PW_addTargetValueElem(PW_WRITER* w, const char* value, int32_t vlen, const char* disp, int32_t dlen,
                          double prior, double defaultValue) {
    Build b(w, 368, 0);
    // A prior or default value of 0 makes no attribute, so the two kinds of target value can share
    // this routine.
    b.text(369, value, vlen).text(370, disp, dlen).number(371, prior, true).number(373, defaultValue, true);
    return b.add(Parents{{365}, true});
}

// takesext is 0, so an extension closed directly under this element is refused with -5; output
// fields do take them.
int PW_openOutputElem(PW_WRITER* w) { return Build(w, 374, 0).open(); }
int PW_closeOutputElem(PW_WRITER* w) { return closeElem(w, 374, Parents{{161, 193, 254, 284, 324}, false}); }
int PW_openOutputFieldElem(PW_WRITER* w, const char* name, int32_t namelen, const char* disp, int32_t displen,
                           int32_t optype, int32_t dataType, const char* target, int32_t tlen, int32_t feature,
                           const char* value, int32_t vallen) {
    Build b(w, 375, 1);
    b.text(376, name, namelen, false).text(377, disp, displen).enumeration(378, optype, kOptype, true);
    // target is required: a null still makes the attribute, with empty text, while a null display
    // name or value makes none.
    b.enumeration(379, dataType, kDataType, true).text(380, target, tlen, false);
    b.enumeration(381, feature, kFeature, true).text(382, value, vallen);
    return b.open();
}
int PW_closeOutputFieldElem(PW_WRITER* w) { return closeElem(w, 375, Parents{{374}, true}); }
