/*
 * Turns a table into a JSON document, appending to one string that is handed to a callback and
 * emptied whenever it grows large. The head, the columns and the rows are written in one pass; a
 * second pass over the cells then lists the special missing values, which the rows show only as
 * null. Table texts go through jsonString, which decodes the session encoding into code points and
 * writes them as UTF-8.
 */
#include "host/output/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/format.h"
#include "host/core/strings.h"
#include "host/core/text.h"
#include "zav/missing.h"

namespace zavh::out {

namespace {

// Append a code point as UTF-8 (through the host's 16-bit conversion).
void appendUtf8(std::string& out, uint32_t cp) {
    std::u16string u;
    if (cp < 0x10000) {
        u.push_back((char16_t)cp);
    } else {
        // Above U+FFFF a surrogate pair is needed. U+1F600 leaves 0xF600, whose upper bits 0x3D
        // give D83D and whose lower ten bits 0x200 give DE00.
        cp -= 0x10000;
        u.push_back((char16_t)(0xD800 + (cp >> 10)));
        u.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    }
    out += toUtf8(u);
}

// The next code point of UTF-8 text at i, or U+FFFD for an invalid sequence (one byte used).
uint32_t nextUtf8(std::string_view s, size_t& i) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
        ++i;
        return c;
    }
    // n is the number of continuation bytes the lead byte announces, or -1 for a byte that cannot
    // start a sequence. The next test also rejects a sequence cut off by the end of the text.
    int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + (size_t)n >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. C3
    // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        unsigned char d = (unsigned char)s[i + (size_t)k];
        if ((d & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so C3 41 yields U+FFFD and then a normal "A".
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point that needs n continuation bytes. It rejects overlong forms such as C0
    // 80, which would otherwise decode to 0; surrogates and values above U+10FFFF are refused as
    // well.
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += (size_t)n + 1;
    return cp;
}

// A number; every missing value is null (its kind, when it is a special one, is listed apart).
std::string number(double v) {
    if (std::isnan(v)) return "null";
    // JSON has no literal for infinity, so it is written as a string.
    if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is always a point. It writes no terminator,
    // which is why the length comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string rtrim(const std::string& s) { return std::string(trimRight(s)); }

std::string value(const Value& v) {
    switch (v.kind) {
        // The scan for special missing values in renderJson makes the same choice between
        // fullNumber and d; change both together, or "missing" will disagree with the rows.
        case Value::Number: return number(v.hasFullNumber ? v.fullNumber : v.d);
        case Value::Integer: return std::to_string(v.i);
        // A text cell's value without the blanks that align it in the listing (a number's level
        // text is right-aligned there).
        case Value::Text: return jsonString(std::string(trim(v.full.empty() ? v.s : v.full)));
        default: return "null";
    }
}

const char* typeName(ColType t) {
    switch (t) {
        case ColType::Control: return "control";
        case ColType::Char: return "char";
        case ColType::Int: return "int";
        default: return "double";
    }
}

const char* kindName(TableKind k) {
    return k == TableKind::Factoid ? "factoid" : k == TableKind::Matrix ? "matrix" : "data";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    bool latin1 = sessionEncoding() == 29;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        // Here each byte is a code point of its own: E9 becomes U+00E9 and leaves as the two bytes
        // C3 A9.
        if (latin1) cp = (unsigned char)text[i++];
        else cp = nextUtf8(text, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (cp < 0x20) {
                    char b[16];
                    std::snprintf(b, sizeof b, "\\u%04x", cp);
                    out += b;
                } else {
                    appendUtf8(out, cp);
                }
        }
    }
    out += "\"";
    return out;
}

// Sequence 7 with the path "A.B C" gives "0007-A.B_C.json". Four digits are a minimum, so 12345
// keeps all five. The path is taken byte by byte: a slash becomes '_', and a multibyte character
// becomes several.
std::string jsonFileName(int sequence, std::string_view path) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d-", sequence);
    std::string name = b;
    for (char c : path) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        name.push_back(ok ? c : '_');
    }
    if (path.empty()) name += "table";
    return name + ".json";
}

void renderJson(const Table& t, std::string_view procedure, const std::vector<std::pair<std::string, Value>>* byOver,
                const std::function<void(const std::string&)>& put) {
    const auto& byValues = byOver ? *byOver : t.by;
    std::string o = "{\n";
    // Hand over what is made once it passes a megabyte.
    auto flush = [&](bool always) {
        if (always || o.size() >= (size_t(1) << 20)) {
            // The callback gets a reference to the buffer that is cleared right after, so it has
            // to use or copy the part before it returns.
            if (!o.empty()) put(o);
            o.clear();
        }
    };
    o += "  \"template\": " + jsonString(t.path) + ",\n";
    o += std::string("  \"kind\": \"") + kindName(t.kind) + "\",\n";
    o += "  \"name\": " + jsonString(t.name) + ",\n";
    o += "  \"label\": " + jsonString(rtrim(t.label)) + ",\n";
    if (!t.contents.empty()) o += "  \"contents\": " + jsonString(rtrim(t.contents)) + ",\n";
    o += "  \"procedure\": " + jsonString(procedure) + ",\n";
    if (!t.group.empty()) o += "  \"group\": " + jsonString(t.group) + ",\n";
    if (!byValues.empty()) {
        o += "  \"by\": {";
        for (size_t i = 0; i < byValues.size(); ++i)
            o += (i ? ", " : "") + jsonString(byValues[i].first) + ": " + value(byValues[i].second);
        o += "},\n";
    }
    o += "  \"dynamics\": {";
    for (size_t i = 0; i < t.dynamics.size(); ++i)
        o += (i ? ", " : "") + jsonString(t.dynamics[i].first) + ": " + value(t.dynamics[i].second);
    o += "},\n  \"columns\": [";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        o += i ? ",\n    " : "\n    ";
        o += "{\"name\": " + jsonString(c.name);
        if (c.hasLabel) o += ", \"label\": " + jsonString(rtrim(c.label));
        // The second column of a factoid table is declared "any" whatever its own type, and then
        // gets no width either.
        bool any = t.kind == TableKind::Factoid && i == 1;
        o += std::string(", \"type\": \"") + (any ? "any" : typeName(c.type)) + "\"";
        if (c.type == ColType::Char && !any) o += ", \"width\": " + std::to_string(c.width);
        if (!c.generic.empty()) o += ", \"generic\": " + jsonString(c.generic);
        o += "}";
    }
    o += t.columns.empty() ? "],\n" : "\n  ],\n";
    o += "  \"rows\": [";
    // A packed number with the bits of the one before it in its column reuses its text.
    std::vector<uint64_t> lastBits(t.columns.size(), 0);
    std::vector<std::string> lastText(t.columns.size());
    // lastBits starts at 0, which is also the bit pattern of 0.0. Without this flag a column
    // starting with 0.0 would reuse the still empty text and break the document.
    std::vector<uint8_t> hasLast(t.columns.size(), 0);
    for (size_t r = 0; r < t.rowCount(); ++r) {
        o += r ? ",\n    [" : "\n    [";
        const size_t w = t.rowWidth(r);
        for (size_t i = 0; i < w; ++i) {
            if (i) o += ", ";
            if (!t.isPacked(i)) {
                o += value(t.rows[r][i]);
                continue;
            }
            const double d = t.packedAt(r, i);
            uint64_t bits;
            // Bits are compared rather than values: 0.0 equals -0.0 although their texts differ,
            // and a NaN never equals itself, so it would be formatted anew each time.
            std::memcpy(&bits, &d, 8);
            if (!hasLast[i] || lastBits[i] != bits) {
                lastText[i] = number(d);
                lastBits[i] = bits;
                hasLast[i] = 1;
            }
            o += lastText[i];
        }
        o += "]";
        flush(false);
    }
    o += t.rowCount() == 0 ? "]" : "\n  ]";
    // The special missing values among the cells: which cell, and which kind ("._" a value that
    // does not apply to the row, ".A" to ".Z" the user's own kinds).
    bool anySpecial = false;
    // The column bound is needed because each entry names its column; cells beyond the last column
    // are not listed.
    for (size_t r = 0; r < t.rowCount(); ++r)
        for (size_t i = 0; i < t.rowWidth(r) && i < t.columns.size(); ++i) {
            double x;
            if (t.isPacked(i)) {
                x = t.packedAt(r, i);
            } else {
                const Value& v = t.rows[r][i];
                if (v.kind != Value::Number) continue;
                x = v.hasFullNumber ? v.fullNumber : v.d;
            }
            // A kind of 0 marks an ordinary missing value, which stays a plain null. Otherwise k
            // is the character after the dot, so 'A' is written as ".A".
            int k = std::isnan(x) ? zavmiss::kind(x) : 0;
            if (!k) continue;
            // The first hit opens the "missing" array, so a table without special missing values
            // does not get the key at all.
            o += anySpecial ? ",\n    " : ",\n  \"missing\": [\n    ";
            anySpecial = true;
            o += "{\"row\": " + std::to_string(r) + ", \"column\": " + jsonString(t.columns[i].name) +
                 ", \"kind\": \"." + std::string(1, (char)k) + "\"}";
            flush(false);
        }
    if (anySpecial) o += "\n  ]";
    o += "\n}\n";
    // Hands over the remainder whatever its size; a small table reaches the callback only here.
    flush(true);
}

std::string renderJson(const Table& t, std::string_view procedure) {
    std::string out;
    renderJson(t, procedure, nullptr, [&](const std::string& part) { out += part; });
    return out;
}

}  // namespace zavh::out
