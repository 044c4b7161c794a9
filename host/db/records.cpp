// Server rows as host records.
#include "host/db/records.h"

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

// Read the n rows of the current result into records of a layout made by recordLayout.
bool readRecordsInto(Session& s, const std::vector<ColumnPlan>& plan, const data::StoredLayout& layout, int64_t n,
                     data::RecordBytes* out, std::vector<std::string>* warnings, std::string* error) {
    out->allocate((size_t)layout.reclen * (size_t)n);
    std::vector<int64_t> cut(plan.size(), 0), bad(plan.size(), 0);
    Row r;
    int rc;
    int64_t i = 0;
    while ((rc = s.fetch(&r, error)) == 1) {
        if (i == n) {
            *error = "it has more rows than the " + std::to_string(n) + " counted when it was opened.";
            return false;
        }
        putRecord(plan, layout, r, out->data() + (size_t)i++ * (size_t)layout.reclen, &cut, &bad);
    }
    if (rc < 0) return false;
    if (i != n) {
        *error = "it has " + std::to_string(i) + " rows; " + std::to_string(n) + " were counted when it was opened.";
        return false;
    }
    recordWarnings(plan, layout, cut, bad, warnings);
    return true;
}

}  // namespace zavh::db
