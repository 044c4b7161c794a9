/*
 * Turns finished tables and notes into plain text for the listing. A grid takes two passes: shape
 * visits each cell to settle the column widths, then renderGrid splits the columns into panels and
 * renderPanel makes the same cell texts again to print them. One CellTexts serves both passes, so
 * a column has one format throughout. Text leaves through the put callback in order (title,
 * panels, closing blank line), and the string overload of renderTable only joins those parts.
 * Factoid tables and notes take shorter paths of their own.
 */
#include "host/output/listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/core/options.h"
#include "host/core/strings.h"

namespace zavh::out {

namespace {

std::string rtrim(const std::string& s) { return std::string(trimRight(s)); }

// Splits at blanks only. Leading blanks and runs of blanks give no empty words, so joining the
// words again leaves single blanks between them.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
        if (c == ' ') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// Greedy word wrap of a header into lines of at most width characters (a longer word stands
// alone on its line).
std::vector<std::string> wrapWords(const std::string& text, size_t width) {
    // With width 11, "Mean Square Error" gives "Mean Square" (4 + 1 + 6 = 11) and then "Error". A
    // blank text gives no lines at all, not one empty line.
    std::vector<std::string> lines;
    std::string cur;
    for (const std::string& w : words(text)) {
        if (cur.empty()) cur = w;
        else if (textColumns(cur) + 1 + textColumns(w) <= width) cur += " " + w;
        else {
            lines.push_back(cur);
            cur = w;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// Gives 0 for a blank text, which is why shape puts a floor of 1 under the width.
size_t longestWord(const std::string& text) {
    size_t m = 0;
    for (const std::string& w : words(text)) m = std::max(m, textColumns(w));
    return m;
}

// Widths are counted with textColumns, not in bytes. A text wider than w comes back whole, so
// nothing is cut here.
std::string pad(const std::string& s, size_t w, bool right) {
    const size_t n = textColumns(s);
    if (n >= w) return s;
    return right ? std::string(w - n, ' ') + s : s + std::string(w - n, ' ');
}

// Two kinds of index meet here: a visible position k runs over cols, width, right and header
// alike, while cols[k] is the column's index in the table. Keep the four vectors the same length.
struct Shown {
    std::vector<size_t> cols;                  // visible columns (indexes into the table)
    std::vector<size_t> width;                 // per visible column
    std::vector<bool> right;                   // numbers right-aligned
    std::vector<std::string> header;           // per visible column
    int control = -1;                          // index of the control column, -1 none
};

// Both ends are inclusive. In the list made by spans the positions count all visible columns; in
// renderPanel's own list they count columns of that panel.
struct Span {
    size_t first, last;   // visible column positions
    std::string text;
};

// A column with hasLabel set and a blank label gets a blank header. The name stands in only when
// there is no label.
std::string headerOf(const Column& c) {
    std::string h = c.hasLabel ? c.label : c.name;
    return rtrim(h);
}

// The texts of a table's cells as the listing shows them, made again on each visit rather than
// held (a table of design values can have millions of cells): the number format of each column
// is looked up once, and a number with the bits of the one shown before it in its column
// reuses that text.
class CellTexts {
public:
    // Keeps references to the table and the options, so both must outlive this object.
    CellTexts(const Table& t, const TemplateDef* tp, const ListingOptions& o) : t_(t), o_(o) {
        const size_t n = t.columns.size();
        fmt_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            fmt_[i] = columnFormat(tp, t, t.columns[i]);
            // A matrix's own decimals override whatever format the template gave its columns.
            if (t.kind == TableKind::Matrix && t.decimals >= 0) fmt_[i] = NumFormat{NumFormat::Fixed, t.decimals};
        }
        lastBits_.assign(n, 0);
        hasLast_.assign(n, 0);
        lastText_.resize(n);
    }

    // The reference points at the scratch text or at the column's remembered text, and a later
    // call may overwrite either. Use or copy it before asking for the next cell.
    const std::string& text(size_t r, size_t i) {
        // A row may hold fewer cells than there are columns; the cells it lacks show blank. This
        // test must come before rows[r] is indexed.
        if (i >= t_.rowWidth(r)) {
            scratch_.clear();
            return scratch_;
        }
        // Packed cells are not in rows[r], so they must be taken out before the lookup below.
        if (t_.isPacked(i)) return number(i, t_.packedAt(r, i));
        const Value& v = t_.rows[r][i];
        switch (v.kind) {
            case Value::Text: scratch_ = rtrim(v.s); break;
            case Value::Integer: scratch_ = std::to_string(v.i); break;
            case Value::Number: return number(i, v.d);
            default: scratch_.clear();
        }
        return scratch_;
    }

private:
    // Compares bit patterns, not values: a NaN is unequal to itself and would be formatted anew
    // each time, while 0.0 and -0.0 compare equal and would share one text.
    const std::string& number(size_t i, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        if (!hasLast_[i] || lastBits_[i] != bits) {
            lastText_[i] = showNumber(d, fmt_[i], o_.missing);
            lastBits_[i] = bits;
            hasLast_[i] = 1;
        }
        return lastText_[i];
    }

    const Table& t_;
    const ListingOptions& o_;
    std::vector<NumFormat> fmt_;          // per column
    std::vector<uint64_t> lastBits_;      // per column: the number shown last
    // Needed beside lastBits_, whose starting value of 0 is also the bit pattern of 0.0. Without
    // it a column's first 0.0 would show as an empty text.
    std::vector<uint8_t> hasLast_;
    std::vector<std::string> lastText_;   // per column: its text
    std::string scratch_;
};

// A width starts from the longest header word, grows to the widest cell, and last takes in a whole
// header of at most 12. Over cells 6 wide, "Mean Square" (11) widens its column and stays on one
// line, while "Sum of Squares" (14) leaves the width at 7, the length of "Squares", and wraps.
Shown shape(const Table& t, CellTexts& texts) {
    Shown s;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (t.columns[i].type == ColType::Control) {
            // The first control column steers the layout. Further ones are hidden too but have no
            // effect.
            if (s.control < 0) s.control = (int)i;
            continue;
        }
        s.cols.push_back(i);
    }
    s.width.assign(s.cols.size(), 1);
    s.right.resize(s.cols.size());
    s.header.resize(s.cols.size());
    for (size_t k = 0; k < s.cols.size(); ++k) {
        const Column& c = t.columns[s.cols[k]];
        s.right[k] = c.type == ColType::Int || c.type == ColType::Double;
        s.header[k] = headerOf(c);
        s.width[k] = std::max<size_t>(1, longestWord(s.header[k]));
    }
    for (size_t r = 0; r < t.rowCount(); ++r)
        for (size_t k = 0; k < s.cols.size(); ++k)
            s.width[k] = std::max(s.width[k], textColumns(texts.text(r, s.cols[k])));
    // A header of several words may take the room its data leave, up to a line of 12.
    for (size_t k = 0; k < s.cols.size(); ++k)
        if (textColumns(s.header[k]) > s.width[k] && textColumns(s.header[k]) <= 12) s.width[k] = textColumns(s.header[k]);
    return s;
}

// Positions refer to the visible columns of the whole table, before it is cut into panels. Without
// a template there are no spans.
std::vector<Span> spans(const Table& t, const TemplateDef* tp, const Shown& s) {
    std::vector<Span> out;
    if (!tp) return out;
    for (const SpanRule& r : tp->spans) {
        std::string text = r.text;
        // A rule tied to a dynamic is dropped when the table has no such dynamic or it holds no
        // value. If a name occurs twice, the later value is used, and only the first "%s" in the
        // text is replaced.
        if (!r.dynamic.empty()) {
            const Value* dv = nullptr;
            for (const auto& [n, v] : t.dynamics)
                if (sameName(n, r.dynamic)) dv = &v;
            if (!dv || dv->kind == Value::None) continue;
            size_t at = text.find("%s");
            if (at != std::string::npos) text.replace(at, 2, rtrim(showValue(*dv)));
        }
        long first = -1, last = -1;
        // With a generic name the span runs from the first to the last column that carries it, so
        // a and b are the same test. Otherwise the two ends are looked up by their own column
        // names.
        for (size_t k = 0; k < s.cols.size(); ++k) {
            const Column& c = t.columns[s.cols[k]];
            bool a = !r.generic.empty() ? sameName(c.generic, r.generic) : sameName(c.name, r.first);
            bool b = !r.generic.empty() ? a : sameName(c.name, r.last);
            if (a && first < 0) first = (long)k;
            if (b) last = (long)k;
        }
        // Also drops a rule whose last column was not found, since last is then -1 and lies below
        // first.
        if (first < 0 || last < first) continue;
        out.push_back({(size_t)first, (size_t)last, text});
    }
    return out;
}

// A matrix's header over its value columns.
void matrixSpan(const Table& t, const Shown& s, std::vector<Span>* out) {
    // Position 0 holds the row names, so the span starts at 1 and needs at least one value column
    // beyond it.
    if (t.kind != TableKind::Matrix || t.colHeader.empty() || s.cols.size() < 2) return;
    out->push_back({1, s.cols.size() - 1, rtrim(t.colHeader)});
}

// One panel: the visible positions it shows.
std::string renderPanel(const Table& t, const Shown& s, CellTexts& texts, const std::vector<Span>& sp,
                        const std::vector<size_t>& pos, std::vector<size_t> width) {
    std::string out;
    // Spans wholly inside the panel; a span wider than its columns widens its last column.
    std::vector<Span> mine;
    for (const Span& x : sp) {
        // Both ends must be in this panel. A span that a panel break cuts through is left out.
        auto f = std::find(pos.begin(), pos.end(), x.first);
        auto l = std::find(pos.begin(), pos.end(), x.last);
        if (f == pos.end() || l == pos.end()) continue;
        size_t fi = (size_t)(f - pos.begin()), li = (size_t)(l - pos.begin());
        size_t w = 0;
        for (size_t k = fi; k <= li; ++k) w += width[k] + (k > fi ? 2 : 0);
        // Room for the text with a blank and a dash on each side, spread over the columns.
        size_t need = x.text.size() + 4;
        if (need > w) {
            // The columns share the shortfall and the last one takes the remainder. Two columns of
            // width 5 make w = 12; a text of 15 needs 19, so the 7 extra go 3 to the first and 4
            // to the second.
            size_t extra = need - w, n = li - fi + 1;
            for (size_t k = fi; k <= li; ++k) width[k] += extra / n + (k == li ? extra % n : 0);
        }
        mine.push_back({fi, li, x.text});
    }
    // Summed only after the spans have widened their columns, because the span line and the rules
    // below are drawn to this length.
    size_t total = 0;
    for (size_t k = 0; k < pos.size(); ++k) total += width[k] + (k ? 2 : 0);
    auto startOf = [&](size_t k) {
        size_t at = 0;
        for (size_t j = 0; j < k; ++j) at += width[j] + 2;
        return at;
    };
    if (!mine.empty()) {
        std::string line(total, ' ');
        for (const Span& x : mine) {
            size_t a = startOf(x.first), b = startOf(x.last) + width[x.last];
            size_t w = b - a;
            std::string txt = " " + x.text + " ";
            // The widening above left at least 2 more than txt in w, and widths only grow, so the
            // subtraction cannot wrap and each side gets a dash. An odd remainder goes to the
            // right: w = 21 with a txt of 10 gives 5 dashes and 6.
            size_t left = (w - txt.size()) / 2;
            std::string seg = std::string(left, '-') + txt + std::string(w - left - txt.size(), '-');
            line.replace(a, w, seg);
        }
        out += rtrim(line) + "\n";
    }
    // Headers, bottom-aligned.
    std::vector<std::vector<std::string>> hl(pos.size());
    size_t nlines = 0;
    for (size_t k = 0; k < pos.size(); ++k) {
        hl[k] = wrapWords(s.header[pos[k]], width[k]);
        nlines = std::max(nlines, hl[k].size());
    }
    for (size_t ln = 0; ln < nlines; ++ln) {
        std::string line;
        for (size_t k = 0; k < pos.size(); ++k) {
            // Blank lines owed above a shorter header. When the tallest header has 3 lines, one of
            // a single line has off = 2 and shows on the last line, next to the rule.
            size_t off = nlines - hl[k].size();
            std::string h = ln >= off ? hl[k][ln - off] : std::string();
            if (k) line += "  ";
            line += pad(h, width[k], s.right[pos[k]]);
        }
        out += rtrim(line) + "\n";
    }
    out += std::string(total, '-') + "\n";
    for (size_t r = 0; r < t.rowCount(); ++r) {
        if (s.control >= 0 && (size_t)s.control < t.rowWidth(r)) {
            const Value& cv = t.rows[r][(size_t)s.control];
            // An empty or non-text control cell counts as '0', which adds nothing before the row.
            char c = cv.kind == Value::Text && !cv.s.empty() ? cv.s[0] : '0';
            // The first row gets no blank line, as it already follows the header rule.
            if (c == '1' && r > 0) out += "\n";
            if (c == '-') out += std::string(total, '-') + "\n";
        }
        std::string line;
        for (size_t k = 0; k < pos.size(); ++k) {
            if (k) line += "  ";
            line += pad(texts.text(r, s.cols[pos[k]]), width[k], s.right[pos[k]]);
        }
        out += rtrim(line) + "\n";
    }
    return out;
}

// The panels of a grid, each handed to put as it is made.
void renderGrid(const Table& t, const ListingOptions& o, const std::function<void(const std::string&)>& put) {
    const TemplateDef* tp = findTemplate(t.path);
    CellTexts texts(t, tp, o);
    Shown s = shape(t, texts);
    std::vector<Span> sp = spans(t, tp, s);
    matrixSpan(t, s, &sp);
    if (s.cols.empty()) return;
    // Leading character columns repeat in every panel.
    size_t nid = 0;
    while (nid < s.cols.size() && !s.right[nid]) ++nid;
    // A table of text columns alone repeats none of them; otherwise no columns would be left to
    // spread over the panels.
    if (nid == s.cols.size()) nid = 0;
    size_t idw = 0;
    for (size_t k = 0; k < nid; ++k) idw += s.width[k] + 2;
    // Repeated columns may take at most half the line. With a line size of 132 an idw of 66 is
    // kept and 67 is not; the columns are then laid out like the rest.
    if (idw * 2 > (size_t)o.lineSize) nid = 0, idw = 0;
    size_t k = nid;
    bool firstPanel = true;
    while (k < s.cols.size() || firstPanel) {
        std::vector<size_t> pos;
        for (size_t j = 0; j < nid; ++j) pos.push_back(j);
        size_t used = idw;
        while (k < s.cols.size()) {
            size_t need = s.width[k] + (pos.empty() ? 0 : 2);
            // The test on pos.size() lets at least one further column into each panel even when it
            // is wider than the line, so k advances and the loop ends.
            if (!pos.empty() && pos.size() > nid && used + need > (size_t)o.lineSize) break;
            used += need;
            pos.push_back(k++);
        }
        std::vector<size_t> width;
        for (size_t p : pos) width.push_back(s.width[p]);
        put((firstPanel ? std::string() : std::string("\n")) + renderPanel(t, s, texts, sp, pos, width));
        firstPanel = false;
        if (k >= s.cols.size()) break;
    }
}

// Collects the lines first, since the values can be aligned only once the widest label is known. A
// row lacking a label or value shows that part blank.
std::string renderFactoid(const Table& t, const ListingOptions& o) {
    const TemplateDef* tp = findTemplate(t.path);
    std::vector<std::pair<std::string, std::string>> lines;
    size_t lw = 0;
    for (const auto& row : t.rows) {
        std::string l = row.size() > 0 ? rtrim(row[0].s) : std::string();
        std::string v;
        if (row.size() > 1) {
            const Value& x = row[1];
            if (x.kind == Value::Number) {
                Column c;
                c.name = l;
                NumFormat f = columnFormat(tp, t, c);
                // A whole number such as 150 drops the fixed format, so a count is not forced into
                // the decimals meant for its neighbours.
                if (f.kind == NumFormat::Fixed && x.d == std::floor(x.d) && std::fabs(x.d) < 1e15)
                    f = NumFormat{NumFormat::Best, 4};
                v = showNumber(x.d, f, o.missing);
            } else if (x.kind == Value::Integer) {
                v = std::to_string(x.i);
            } else {
                v = rtrim(x.s);
            }
        }
        lw = std::max(lw, textColumns(l));
        lines.emplace_back(l, v);
    }
    std::string out;
    for (const auto& [l, v] : lines) out += rtrim(pad(l, lw, false) + "  " + v) + "\n";
    return out;
}

}  // namespace

// Options that are not set keep the defaults of the struct. A LINESIZE of 40 becomes 64 and one of
// 1000 becomes 256; of MISSING only the first character counts.
ListingOptions sessionListingOptions() {
    ListingOptions o;
    if (auto v = optionNumber("LINESIZE", 0)) o.lineSize = std::clamp((int)*v, 64, 256);
    if (const std::string* m = optionText("MISSING", 0); m && !m->empty()) o.missing = (*m)[0];
    return o;
}

// The name stands in for an empty label. A title that is blank after trimming is left out together
// with the blank line below it.
void renderTable(const Table& t, const ListingOptions& o, const std::function<void(const std::string&)>& put) {
    std::string title = rtrim(t.label.empty() ? t.name : t.label);
    if (!title.empty()) put(title + "\n\n");
    if (t.kind == TableKind::Factoid) put(renderFactoid(t, o));
    else renderGrid(t, o, put);
    put("\n");
}

std::string renderTable(const Table& t, const ListingOptions& o) {
    std::string out;
    renderTable(t, o, [&](const std::string& part) { out += part; });
    return out;
}

std::string renderNote(const Note& n, const ListingOptions& o) {
    std::string out;
    // Counts from 1, so a space of 1 adds no blank line and 3 adds two.
    for (int i = 1; i < n.space; ++i) out += "\n";
    std::string text = n.text;
    if (n.level == 1) text = "ERROR: " + text;
    else if (n.level == 2) text = "WARNING: " + text;
    // The level prefix is already in the text, so it counts towards the line size. Wrapping also
    // reduces runs of blanks in the note to one.
    for (const std::string& line : wrapWords(text, (size_t)o.lineSize)) {
        size_t lead = 0;
        // Each line is centred by itself: 20 columns in a line of 132 get a lead of 56. A line
        // that fills the width or exceeds it starts at the left edge.
        if (n.justify == 'c' && textColumns(line) < (size_t)o.lineSize) lead = ((size_t)o.lineSize - textColumns(line)) / 2;
        out += std::string(lead, ' ') + line + "\n";
    }
    out += "\n";
    return out;
}

}  // namespace zavh::out
