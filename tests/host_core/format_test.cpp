// The host format language.
#include <gtest/gtest.h>

#include "host/core/format.h"
#include "zav/missing.h"

using zavh::format;

// Each row formats its text while the table is built and keeps the result as a string of its own.
// Several directives differ from printf: the star in %*s is the length of the text to take, not a
// least width, so 3 with "abcdef" gives "abc".
TEST(Format, Directives) {
    struct Case {
        const char* id;
        std::string got;
        std::string want;
    };
    // Five UTF-16 units, so a precision of 3 must give "grö", which is four bytes in UTF-8: the
    // precision counts units of the wide text, not bytes of the result.
    const char16_t wide[] = u"größe";
    Case cases[] = {
        {"int", format("%i|%d|%5i|%-4i|", 42, -7, 3, 9), "42|-7|    3|9   |"},
        {"long", format("%li %lld", (long)1 << 40, (long long)-5), "1099511627776 -5"},
        {"unsigned-hex", format("%u %x", 4000000000u, 255u), "4000000000 ff"},
        {"counted-text", format("[%*s]", 3, "abcdef"), "[abc]"},
        {"precision-text", format("[%.*s][%.2s]", 2, "xyz", "pqr"), "[xy][pq]"},
        {"padded-text", format("[%-5s][%5s]", "ab", "cd"), "[ab   ][   cd]"},
        {"name-plain", format("%*v", 4, "abc "), "abc"},
        {"name-literal", format("%*v", 5, "a b'c"), "'a b''c'n"},
        {"wide", format("%S/%.*S", wide, 3, wide), "größe/grö"},
        {"level", format("%1zdisk %2z"), "%1zdisk %2z"},
        {"level-arg", format("%*zx", 3), "%3zx"},
        {"newline-margin", format("%3z%mab%ncd"), "%3zab\n      cd"},
        {"tab-back", format("1 2 3 %-1t);"), "1 2 3);"},
        {"tab-forward", format("a%+2tb"), "a  b"},
        {"tab-column", format("ab%5tc"), "ab   c"},
        {"double-g", format("%g %g", 0.1, 1e20), "0.1 1e+20"},
        {"double-f", format("%.3f|%8.2e", 2.0 / 3, 12345.678), "0.667|1.23e+04"},
        {"missing", format("%g %g %g %.2f", zavmiss::value('.'), zavmiss::value('_'), zavmiss::value('B'),
                           zavmiss::value('.')), ". _ B ."},
        {"percent", format("100%%"), "100%"},
        {"break-dropped", format("a%wb"), "ab"},
        {"unknown-kept", format("%Q"), "%Q"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.id;
}

// With keepBreaks set, %w leaves the byte 1 in the text; without it the mark vanishes, as the row
// break-dropped shows.
TEST(Format, BreakMarksKeptForTheLineWriter) {
    zavh::FormatOptions o;
    o.keepBreaks = true;
    va_list none{};
    (void)none;
    // vformat takes a va_list, which only a variadic function can start, so this lambda is defined
    // and called at once.
    std::string t = [&](const char* f, ...) {
        va_list ap;
        va_start(ap, f);
        std::string r = zavh::vformat(f, ap, o);
        va_end(ap);
        return r;
    }("x%wy");
    EXPECT_EQ(t, "x\x01y");
}

TEST(Format, Utf16RoundTrip) {
    std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";   // a, e-acute, an emoji, z
    std::u16string w = zavh::toUtf16(s);
    // One unit each for a, e-acute and z, and two for the emoji, make 5 from eight bytes.
    EXPECT_EQ(w.size(), 5u);   // the emoji is a surrogate pair
    EXPECT_EQ(zavh::toUtf8(w), s);
    // A byte that cannot begin a UTF-8 sequence becomes one replacement character instead of being
    // dropped.
    EXPECT_EQ(zavh::toUtf16("\xFF"), std::u16string(1, 0xFFFD));
}
