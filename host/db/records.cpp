// Server rows as host records.
#include "host/db/records.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/core/strings.h"
#include "host/data/dataset_api.h"
#include "zav/missing.h"

namespace zavh::db {

namespace {

constexpr int kMaxText = 32767;   // the longest character variable of the host

// A server value as a double: numbers as they are printed, booleans t/f; false when it is not one.
bool toNumber(const std::string& v, double* x) {
    if (v == "t" || v == "f") {
        *x = v == "t" ? 1 : 0;
        return true;
    }
    if (v == "NaN") {
        *x = zavmiss::value('.');
        return true;
    }
    char* end = nullptr;
    *x = std::strtod(v.c_str(), &end);
    while (end && *end == ' ') ++end;
    return end != v.c_str() && *end == 0;
}

}  // namespace

// A host variable name for a server name.
std::string hostVariableName(std::string_view serverName, std::vector<std::string>* used) {
    std::string n;
    for (char c : serverName) n += std::isalnum((unsigned char)c) && (unsigned char)c < 0x80 ? c : '_';
    if (n.empty() || std::isdigit((unsigned char)n[0])) n = "_" + n;
    if (n.size() > 32) n.resize(32);
    auto taken = [&](const std::string& x) {
        for (const std::string& u : *used)
            if (sameNoCase(u, x)) return true;
        return false;
    };
    std::string cand = n;
    for (int k = 2; taken(cand); ++k) {
        std::string suffix = "_" + std::to_string(k);
        cand = n.substr(0, 32 - suffix.size()) + suffix;
    }
    used->push_back(cand);
    return cand;
}

// The plan of a query's result columns.
std::vector<ColumnPlan> planFromColumns(const std::vector<ResultColumn>& columns) {
    std::vector<ColumnPlan> plan;
    std::vector<std::string> used;
    for (const ResultColumn& c : columns) {
        ColumnPlan p;
        p.name = hostVariableName(c.name, &used);
        if (p.name != c.name) p.label = c.name.substr(0, 256);
        switch (c.sqlType) {
        case VQTS_SQL_NUMERIC: case VQTS_SQL_DECIMAL: case VQTS_SQL_INTEGER: case VQTS_SQL_SMALLINT:
        case VQTS_SQL_REAL: case VQTS_SQL_DOUBLE: case VQTS_SQL_BIGINT: case VQTS_SQL_BIT:
            p.numeric = true;
            break;
        default:
            p.numeric = false;
            p.minLength = 1;
        }
        plan.push_back(p);
    }
    return plan;
}

// The layout of records for a plan; longest[k] is the longest value of text column k in bytes.
data::StoredLayout recordLayout(const std::vector<ColumnPlan>& plan, const std::vector<size_t>& longest) {
    data::StoredLayout layout;
    for (size_t k = 0; k < plan.size(); ++k) {
        data::StoredVar v;
        v.name = plan[k].name;
        v.type = plan[k].numeric ? 1 : 2;
        v.label = plan[k].label;
        v.format = plan[k].format;
        if (plan[k].numeric) {
            v.length = 8;
        } else {
            size_t len = (size_t)std::max(1, std::min(plan[k].minLength, kMaxText));
            if (k < longest.size()) len = std::max(len, std::min(longest[k], (size_t)kMaxText));
            v.length = (int32_t)len;
        }
        layout.vars.push_back(v);
    }
    data::assignOffsets(&layout);
    return layout;
}

namespace {

// One server row into a record of the layout; cut and bad count per column the values cut
// and the values that are not numbers.
void putRecord(const std::vector<ColumnPlan>& plan, const data::StoredLayout& layout, const Row& row, uint8_t* rec,
               std::vector<int64_t>* cut, std::vector<int64_t>* bad) {
    data::blankRecord(layout, rec);
    for (size_t k = 0; k < plan.size() && k < row.size(); ++k) {
        const auto& val = row[k];
        const data::StoredVar& v = layout.vars[k];
        if (!val) continue;
        if (plan[k].numeric) {
            double x;
            if (!toNumber(*val, &x)) {
                ++(*bad)[k];
                continue;
            }
            std::memcpy(rec + v.offset, &x, 8);
        } else {
            size_t n = std::min(val->size(), (size_t)v.length);
            if (n < val->size()) ++(*cut)[k];
            std::memcpy(rec + v.offset, val->data(), n);
        }
    }
}

// The warnings for values cut and values that are not numbers.
void recordWarnings(const std::vector<ColumnPlan>& plan, const data::StoredLayout& layout, const std::vector<int64_t>& cut,
                    const std::vector<int64_t>& bad, std::vector<std::string>* warnings) {
    for (size_t k = 0; k < plan.size(); ++k) {
        if (cut[k])
            warnings->push_back(std::to_string(cut[k]) + " values of the column " + plan[k].name +
                                " were longer than " + std::to_string(layout.vars[k].length) + " bytes and were cut.");
        if (bad[k])
            warnings->push_back(std::to_string(bad[k]) + " values of the column " + plan[k].name +
                                " are not numbers and were read as missing values.");
    }
}

}  // namespace

// Read the rows of the current result into records.
bool readRecords(Session& s, const std::vector<ColumnPlan>& plan, std::shared_ptr<data::StoredData>* out,
                 std::vector<std::string>* warnings, std::string* error) {
    std::vector<Row> rows;
    Row r;
    int rc;
    while ((rc = s.fetch(&r, error)) == 1) rows.push_back(std::move(r));
    if (rc < 0) return false;
    std::vector<size_t> longest(plan.size(), 0);
    for (size_t k = 0; k < plan.size(); ++k)
        if (!plan[k].numeric)
            for (const Row& row : rows)
                if (k < row.size() && row[k]) longest[k] = std::max(longest[k], row[k]->size());
    data::StoredLayout layout = recordLayout(plan, longest);
    data::RecordBytes recs;
    recs.allocate((size_t)layout.reclen * rows.size());
    std::vector<int64_t> cut(plan.size(), 0), bad(plan.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i)
        putRecord(plan, layout, rows[i], recs.data() + i * (size_t)layout.reclen, &cut, &bad);
    recordWarnings(plan, layout, cut, bad, warnings);
    *out = data::StoredData::fromMemory(std::move(layout), std::move(recs), (int64_t)rows.size());
    return true;
}

namespace {

// The decoder of a binary copy: rows into a part's records as the pieces arrive (a row may span
// pieces: its start is kept until the rest comes).
class CopyDecoder {
public:
    CopyDecoder(const std::vector<ColumnPlan>& plan, const data::StoredLayout& layout, int64_t limit, CopyPart* part)
        : plan_(plan), layout_(layout), n_(limit), part_(part) {
        // Room for every row the limit allows: pages that no row reaches are never touched.
        part->recs.allocate((size_t)layout.reclen * (size_t)std::max<int64_t>(limit, 1));
        part->rows = 0;
        part->cut.assign(plan.size(), 0);
        part->bad.assign(plan.size(), 0);
    }

    // A piece of the copy; false on a fault (error() says which).
    bool operator()(const char* data, int64_t len) {
        const auto* p = reinterpret_cast<const uint8_t*>(data);
        if (carry_.empty()) return consume(p, (size_t)len);
        carry_.insert(carry_.end(), p, p + len);
        std::vector<uint8_t> all;
        all.swap(carry_);
        return consume(all.data(), all.size());
    }

    bool finished() const { return ended_; }
    const std::string& error() const { return error_; }

private:
    static constexpr uint8_t kSignature[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', 0xff, '\r', '\n', 0};

    static int32_t be32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return (int32_t)__builtin_bswap32(v);
    }

    // Parse what is whole in [p, p + len); keep the rest.
    bool consume(const uint8_t* p, size_t len) {
        size_t at = 0;
        if (!header_) {
            if (len < 19) return keep(p, len, 0);
            const size_t ext = (size_t)be32(p + 15);
            if (std::memcmp(p, kSignature, 11) != 0 || ext > (1u << 20)) return fault("it is not a binary copy.");
            if (len < 19 + ext) return keep(p, len, 0);
            at = 19 + ext;
            header_ = true;
        }
        while (at < len) {
            if (ended_) return fault("it sent data after its end.");
            const size_t used = row(p + at, len - at);
            if (used == 0) return error_.empty() ? keep(p, len, at) : false;
            at += used;
        }
        return true;
    }

    bool keep(const uint8_t* p, size_t len, size_t from) {
        carry_.assign(p + from, p + len);
        return true;
    }

    bool fault(const std::string& why) {
        error_ = why;
        return false;
    }

    // One row at p: the bytes it takes, 0 when it is not whole yet (or on a fault).
    size_t row(const uint8_t* p, size_t len) {
        if (len < 2) return 0;
        const int16_t nf = (int16_t)((p[0] << 8) | p[1]);
        if (nf == -1) {
            ended_ = true;
            return 2;
        }
        if (nf != (int16_t)plan_.size()) return fault("a row has " + std::to_string(nf) + " columns."), 0;
        // Whole?
        size_t at = 2;
        for (int16_t k = 0; k < nf; ++k) {
            if (len < at + 4) return 0;
            const int32_t l = be32(p + at);
            at += 4 + (l > 0 ? (size_t)l : 0);
        }
        if (len < at) return 0;
        if (part_->rows == n_) return fault("it has more rows than the " + std::to_string(n_) + " counted when it was opened."), 0;
        const size_t reclen = (size_t)layout_.reclen;
        uint8_t* rec = part_->recs.data() + (size_t)part_->rows++ * reclen;
        data::blankRecord(layout_, rec);
        at = 2;
        for (size_t k = 0; k < plan_.size(); ++k) {
            const int32_t l = be32(p + at);
            const uint8_t* v = p + at + 4;
            at += 4 + (l > 0 ? (size_t)l : 0);
            if (l < 0) continue;
            const data::StoredVar& var = layout_.vars[k];
            const Wire w = plan_[k].wire;
            if (!plan_[k].numeric) {
                const size_t m = std::min((size_t)l, (size_t)var.length);
                if (m < (size_t)l) ++part_->cut[k];
                std::memcpy(rec + var.offset, v, m);
                continue;
            }
            double x;
            const bool ok = w == Wire::TextNumber || w == Wire::Text
                                ? toNumber(std::string(reinterpret_cast<const char*>(v), (size_t)l), &x)
                                : wireNumber(w, v, l, &x);
            if (!ok) {
                ++part_->bad[k];
                continue;
            }
            std::memcpy(rec + var.offset, &x, 8);
        }
        return at;
    }

    const std::vector<ColumnPlan>& plan_;
    const data::StoredLayout& layout_;
    int64_t n_;
    CopyPart* part_;
    bool header_ = false, ended_ = false;
    std::vector<uint8_t> carry_;
    std::string error_;
};

}  // namespace

namespace {
std::atomic<int64_t> rowsRead{0};   // rows copied by copyRecordsPart, every part and thread
}  // namespace

int64_t tableRowsRead() { return rowsRead.load(std::memory_order_relaxed); }

// Read the rows of a query copied in binary into a part's records.
bool copyRecordsPart(Session& s, const std::string& query, const std::vector<ColumnPlan>& plan,
                     const data::StoredLayout& layout, int64_t limit, CopyPart* part, std::string* error) {
    CopyDecoder d(plan, layout, limit, part);
    std::string e;
    if (!s.copyOut(query, d, &e)) {
        *error = d.error().empty() ? e : d.error();
        return false;
    }
    if (!d.finished()) {
        *error = "the copy of its rows ended early.";
        return false;
    }
    rowsRead.fetch_add(part->rows, std::memory_order_relaxed);
    return true;
}

// The parts' records one after another, n in all.
bool joinCopyParts(std::vector<CopyPart>& parts, const std::vector<ColumnPlan>& plan, const data::StoredLayout& layout,
                   int64_t n, data::RecordBytes* out, std::vector<std::string>* warnings, std::string* error) {
    int64_t rows = 0;
    std::vector<int64_t> cut(plan.size(), 0), bad(plan.size(), 0);
    for (const CopyPart& p : parts) {
        rows += p.rows;
        for (size_t k = 0; k < plan.size() && k < p.cut.size(); ++k) {
            cut[k] += p.cut[k];
            bad[k] += p.bad[k];
        }
    }
    if (rows != n) {
        *error = rows > n ? "it has more rows than the " + std::to_string(n) + " counted when it was opened."
                          : "it has " + std::to_string(rows) + " rows; " + std::to_string(n) + " were counted when it was opened.";
        return false;
    }
    // The first part's block has room for all n rows: the others' follow its own.
    const size_t reclen = (size_t)layout.reclen;
    if (parts.empty()) {
        out->allocate(reclen * (size_t)n);
    } else {
        *out = std::move(parts[0].recs);
        size_t at = reclen * (size_t)parts[0].rows;
        for (size_t i = 1; i < parts.size(); ++i) {
            const size_t len = reclen * (size_t)parts[i].rows;
            if (len) std::memcpy(out->data() + at, parts[i].recs.data(), len);
            at += len;
            parts[i].recs = data::RecordBytes();
        }
        out->shrink(reclen * (size_t)n);
    }
    recordWarnings(plan, layout, cut, bad, warnings);
    return true;
}

}  // namespace zavh::db
