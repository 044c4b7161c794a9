// The ZRT_OUT routine sub-table and its installation.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "host/core/step.h"
#include "host/core/vector.h"
#include "host/output/delivery.h"
#include "host/output/objects.h"
#include "host/output/output.h"
#include "host/output/textobj.h"
#include "host/output/xmltagset.h"

namespace zavh {

namespace out {

// Declared here by hand for g_table below, so these signatures have to be kept in step with the
// definitions.
int plCheck(ZPRTLIST* list, const char* caller, int32_t last, void* undo);
void* plAlloc(ZALLOC* pool, int64_t size);
int plLink(ZALLOC* pool, void** w1, void** w2);
int plFree(ZALLOC* pool, void* w1, void* w2);

namespace {

int r_xoutnew(ZOUTOBJ** out, void*) { return newRoot(out); }
ZTEXTOBJ* r_xtlit(const char* text, int len) { return makeLiteral(text, len); }
ZTEXTOBJ* r_xtmsg(int set, int number) { return makeMessage(set, number); }
ZTEXTOBJ* r_xtmsga(int set, int number, ...) {
    va_list ap;
    va_start(ap, number);
    ZTEXTOBJ* t = makeMessageV(set, number, ap);
    va_end(ap);
    return t;
}
ZTEXTOBJ* r_xtfmt(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ZTEXTOBJ* t = makeFormatV(fmt, ap);
    va_end(ap);
    return t;
}
ZTEXTOBJ* r_xtvmsga(int set, int number, va_list ap) { return makeMessageV(set, number, ap); }
// Copies the text into buf, cut at cap and without a terminator, and returns the full length even
// when the copy was cut, so a null buf can be used to measure first. For "abc", cap 2 gives "ab",
// and cap 5 with pad gives "abc" and two blanks; both return 3. An unknown object returns 0, and
// buf is blanked if pad is set.
int r_xttext(const ZTEXTOBJ* t, char* buf, int cap, int pad) {
    const TextObject* x = findText(t);
    if (!x) {
        if (buf && pad && cap > 0) std::memset(buf, ' ', (size_t)cap);
        return 0;
    }
    size_t n = x->text.size();
    if (buf && cap > 0) {
        size_t k = n < (size_t)cap ? n : (size_t)cap;
        std::memcpy(buf, x->text.data(), k);
        if (pad && k < (size_t)cap) std::memset(buf + k, ' ', (size_t)cap - k);
    }
    return (int)n;
}

// Filled by position, so the order here has to follow the members of ZRTOUT.
ZRTOUT g_table = {r_xoutnew, r_xtlit, r_xtmsg, r_xtmsga, r_xtfmt, r_xtvmsga, r_xttext,
                  plCheck,   plAlloc, plLink,  plFree, xml::bxmlOps};

}  // namespace

ZRTOUT* outputRoutines() { return &g_table; }

void releaseAll() {
    releaseObjects(0, true);
    releaseStepTexts(0, true);
}

}  // namespace out

void installOutputServices() {
    static std::once_flag once;
    // A repeated call does nothing; without the flag each one would add a further step-end
    // handler.
    std::call_once(once, [] {
        installRoutineTable(ZRT_OUT, &out::g_table);
        out::setXmlDocumentWriter(&xml::bxmlDeliver);
        addStepEndHandler([](uint64_t step, bool) {
            out::setByGroup({});   // a step that ended inside a BY group names no group after it
            out::releaseObjects(step, false);
            out::releaseStepTexts(step);
        });
    });
}

}  // namespace zavh
