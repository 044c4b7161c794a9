/*
 * Picks the number format of a table column and turns numbers and dynamic values into listing
 * text. findTemplate looks a path up in a fixed registry; its result, possibly null, goes to
 * columnFormat, which tries the template's column rules first and the name-based general rules
 * after them. The NumFormat chosen there drives showNumber. The only state is the constant
 * registry, built on first use.
 */
#include "host/output/templates.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "host/data/formats.h"
#include "zav/missing.h"

namespace zavh::out {

namespace {

const NumFormat kP{NumFormat::PValue, 4};

// v with d decimals, halves away from zero (the host's formats' rounding).
std::string fixed(double v, int d) { return (v < 0 ? "-" : "") + data::fixedDigits(v, d); }
const NumFormat kBest{NumFormat::Best, 4};

// The templates whose listing differs from the general rules.
const std::vector<TemplateDef>& registry() {
    // Each row holds the path, the column rules and the header spans. Column rules are tried in
    // order and the first hit wins, so a "*" rule belongs last: in IntervalVariables it would
    // otherwise take N and NMiss too.
    static const std::vector<TemplateDef> r = {
        {"Pelto.Korva.ParameterEstimates", {}, {{"Lower", "Upper", "", "Confidence", "%s% Confidence Limits"}}},
        {"Pelto.Korva.ClassLevelInfo",
         {{"", "designvar", kBest, "designfmt"}},
         {{"", "", "designvar", "", "Design Variables"}}},
        {"Pelto.Korva.ClassLevelFreq", {}, {{"", "", "GenericLevel", "Target", "%s"}}},
        {"Pelto.Korva.ScalableTiming", {{"time", "", {NumFormat::Fixed, 2}, ""}}, {}},
        {"Pelto.Korva.TargetProfile", {{"Freq", "", kBest, ""}}, {}},
        // The tables of zav contents on a summary-catalog entry: counts as whole numbers, the
        // moments with six decimals at most.
        {"Zav.Contents.ClassLevels", {{"Level", "", kBest, ""}, {"Count", "", kBest, ""}, {"Frequency", "", kBest, ""}}, {}},
        {"Zav.Contents.IntervalVariables",
         {{"N", "", kBest, ""}, {"NMiss", "", kBest, ""}, {"*", "", {NumFormat::Best, 6}, ""}},
         {}},
        {"Zav.Contents.Levels", {{"Level", "", kBest, ""}}, {}},
    };
    return r;
}

bool isGeneralCount(std::string_view n) {
    for (const char* c : {"DF", "Freq", "Total", "Step", "NumberInModel", "Threads"})
        if (sameName(n, c)) return true;
    return false;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // tolower is undefined for most negative arguments, so bytes above 127 go through unsigned
    // char first.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

const TemplateDef* findTemplate(std::string_view path) {
    for (const TemplateDef& t : registry())
        if (sameName(t.path, path)) return &t;
    return nullptr;
}

NumFormat parseFormatText(std::string_view text) {
    NumFormat f;
    if (!text.empty() && (text[0] == 'D' || text[0] == 'd')) return kBest;
    size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0) return f;
    for (size_t i = 0; i < dot; ++i)
        if (!std::isdigit((unsigned char)text[i])) return f;
    // "8.3" gives three decimals and "8." none, since the loop then has nothing to read; ".3",
    // "8.x" and "8.16" keep the default Fixed 4.
    int d = 0;
    for (size_t i = dot + 1; i < text.size(); ++i) {
        if (!std::isdigit((unsigned char)text[i])) return f;
        d = d * 10 + (text[i] - '0');
        if (d > 15) return f;
    }
    f.decimals = d;
    return f;
}

NumFormat columnFormat(const TemplateDef* tp, const Table& t, const Column& c) {
    if (tp) {
        for (const ColumnRule& r : tp->columns) {
            // An empty name or generic in a rule matches nothing, not even a column whose own name
            // is empty.
            bool hit = r.name == "*" || (!r.name.empty() && sameName(r.name, c.name)) ||
                       (!r.generic.empty() && sameName(r.generic, c.generic));
            if (!hit) continue;
            if (!r.fromDynamic.empty()) {
                // A dynamic that is absent or not text falls through to the rule's own format.
                for (const auto& [name, v] : t.dynamics)
                    if (sameName(name, r.fromDynamic) && v.kind == Value::Text) return parseFormatText(v.s);
            }
            return r.format;
        }
    }
    if (c.name.size() >= 4 && sameName(std::string_view(c.name).substr(0, 4), "Prob")) return kP;
    if (isGeneralCount(c.name) || sameName(c.generic, "GenericLevel")) return kBest;
    return NumFormat{};
}

std::string showNumber(double v, NumFormat f, char missing) {
    // NaN is handled first because the range tests below would not catch it and it would reach the
    // digit formatting.
    if (std::isnan(v)) {
        switch (zavmiss::kind(v)) {
            case '_': return std::string();
            case 0: return std::string(1, missing);
            default: return std::string(1, (char)zavmiss::kind(v));
        }
    }
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    switch (f.kind) {
        case NumFormat::PValue: {
            double lim = std::pow(10.0, -f.decimals);
            // With 4 decimals the limit is 0.0001, so 0.00003 becomes "<.0001" while 0.0312 is
            // shown as it is.
            if (v < lim) {
                std::snprintf(buf, sizeof buf, "<%.*f", f.decimals, lim);
                std::string s = buf;
                if (s.size() > 2 && s[1] == '0') s.erase(1, 1);   // "<.0001"
                return s;
            }
            return fixed(v, f.decimals);
        }
        case NumFormat::Best: {
            double a = std::fabs(v);
            // Very large and very small values go to general notation; zero is kept out of the
            // lower test because it prints plainly as 0.
            if (a != 0 && (a >= 1e15 || a < 1e-4)) return data::generalText(v, 6);
            std::string s = fixed(v, f.decimals);
            // Only zeros after a point may be trimmed: 12.5000 becomes 12.5 and 3.0000 becomes 3,
            // but without this test 100 shown with no decimals would become 1.
            if (s.find('.') != std::string::npos) {
                while (s.back() == '0') s.pop_back();
                if (s.back() == '.') s.pop_back();
            }
            if (s == "-0") s = "0";
            return s;
        }
        case NumFormat::Fixed:
        default: {
            double a = std::fabs(v);
            // At 4 decimals the lower limit is 0.00005, half of the last place: 0.00004 would
            // print as 0.0000 and so goes to E notation, while 0.00006 prints as 0.0001.
            if (a != 0 && (a >= 1e12 || a < 0.5 * std::pow(10.0, -f.decimals))) return data::scientificText(v, f.decimals);
            std::string s = fixed(v, f.decimals);
            // A value that rounds to zero shows no sign.
            if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
            return s;
        }
    }
}

std::string showValue(const Value& v) {
    switch (v.kind) {
        case Value::Number: return showNumber(v.d, kBest, '.');
        case Value::Integer: return std::to_string(v.i);
        case Value::Text: return v.s;
        default: return std::string();
    }
}

}  // namespace zavh::out
