// The messages of a journal as text (journaltext.h).
#include "host/core/journaltext.h"

#include <cstddef>
#include <cstring>

#include "host/core/format.h"

namespace zavh {

namespace {

struct TextSink {
    ZSINK s{};            // first: the journal sees the sink
    std::string text;     // the lines so far
};
static_assert(offsetof(TextSink, s) == 0);

int addLine(ZSINK* s, const char16_t* t, int64_t n, int) {
    reinterpret_cast<TextSink*>(s)->text += toUtf8(std::u16string_view(t, (size_t)n)) + "\n";
    return 0;
}

}  // namespace

std::string journalText(VQJOURNAL* j) {
    if (!j) return "";
    TextSink k;
    std::memcpy(k.s.tag, "nevo", 4);
    k.s.line = addLine;
    j->ops->jnlToSink(j, 0, 0, &k.s, 0, 0, 0, 0, 0);
    return k.text;
}

}  // namespace zavh
