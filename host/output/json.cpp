#include "host/output/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
    int n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + (size_t)n >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        unsigned char d = (unsigned char)s[i + (size_t)k];
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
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
    if (std::isinf(v)) return v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string rtrim(const std::string& s) { return std::string(trimRight(s)); }

std::string value(const Value& v) {
    switch (v.kind) {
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

std::string renderJson(const Table& t, std::string_view procedure) {
    std::string o = "{\n";
    o += "  \"template\": " + jsonString(t.path) + ",\n";
    o += std::string("  \"kind\": \"") + kindName(t.kind) + "\",\n";
    o += "  \"name\": " + jsonString(t.name) + ",\n";
    o += "  \"label\": " + jsonString(rtrim(t.label)) + ",\n";
    if (!t.contents.empty()) o += "  \"contents\": " + jsonString(rtrim(t.contents)) + ",\n";
    o += "  \"procedure\": " + jsonString(procedure) + ",\n";
    if (!t.group.empty()) o += "  \"group\": " + jsonString(t.group) + ",\n";
    if (!t.by.empty()) {
        o += "  \"by\": {";
        for (size_t i = 0; i < t.by.size(); ++i)
            o += (i ? ", " : "") + jsonString(t.by[i].first) + ": " + value(t.by[i].second);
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
        bool any = t.kind == TableKind::Factoid && i == 1;
        o += std::string(", \"type\": \"") + (any ? "any" : typeName(c.type)) + "\"";
        if (c.type == ColType::Char && !any) o += ", \"width\": " + std::to_string(c.width);
        if (!c.generic.empty()) o += ", \"generic\": " + jsonString(c.generic);
        o += "}";
    }
    o += t.columns.empty() ? "],\n" : "\n  ],\n";
    o += "  \"rows\": [";
    for (size_t r = 0; r < t.rows.size(); ++r) {
        o += r ? ",\n    [" : "\n    [";
        for (size_t i = 0; i < t.rows[r].size(); ++i) o += (i ? ", " : "") + value(t.rows[r][i]);
        o += "]";
    }
    o += t.rows.empty() ? "]" : "\n  ]";
    // The special missing values among the cells: which cell, and which kind ("._" a value that
    // does not apply to the row, ".A" to ".Z" the user's own kinds).
    std::string special;
    for (size_t r = 0; r < t.rows.size(); ++r)
        for (size_t i = 0; i < t.rows[r].size() && i < t.columns.size(); ++i) {
            const Value& v = t.rows[r][i];
            const double x = v.hasFullNumber ? v.fullNumber : v.d;
            int k = v.kind == Value::Number && std::isnan(x) ? zavmiss::kind(x) : 0;
            if (!k) continue;
            special += special.empty() ? "\n    " : ",\n    ";
            special += "{\"row\": " + std::to_string(r) + ", \"column\": " + jsonString(t.columns[i].name) +
                       ", \"kind\": \"." + std::string(1, (char)k) + "\"}";
        }
    if (!special.empty()) o += ",\n  \"missing\": [" + special + "\n  ]";
    o += "\n}\n";
    return o;
}

}  // namespace zavh::out
