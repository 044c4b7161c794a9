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

// Read the rows of the current result into records.
bool readRecords(Session& s, const std::vector<ColumnPlan>& plan, std::shared_ptr<data::StoredData>* out,
                 std::vector<std::string>* warnings, std::string* error) {
    std::vector<Row> rows;
    Row r;
    int rc;
    while ((rc = s.fetch(&r, error)) == 1) rows.push_back(std::move(r));
    if (rc < 0) return false;
    data::StoredLayout layout;
    std::vector<int64_t> cut(plan.size(), 0), bad(plan.size(), 0);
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
            for (const Row& row : rows)
                if (k < row.size() && row[k]) len = std::max(len, std::min(row[k]->size(), (size_t)kMaxText));
            v.length = (int32_t)len;
        }
        layout.vars.push_back(v);
    }
    data::assignOffsets(&layout);
    data::RecordBytes recs;
    recs.allocate((size_t)layout.reclen * rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        uint8_t* rec = recs.data() + i * (size_t)layout.reclen;
        data::blankRecord(layout, rec);
        for (size_t k = 0; k < plan.size() && k < rows[i].size(); ++k) {
            const auto& val = rows[i][k];
            const data::StoredVar& v = layout.vars[k];
            if (!val) continue;
            if (plan[k].numeric) {
                double x;
                if (!toNumber(*val, &x)) {
                    ++bad[k];
                    continue;
                }
                std::memcpy(rec + v.offset, &x, 8);
            } else {
                size_t n = std::min(val->size(), (size_t)v.length);
                if (n < val->size()) ++cut[k];
                std::memcpy(rec + v.offset, val->data(), n);
            }
        }
    }
    for (size_t k = 0; k < plan.size(); ++k) {
        if (cut[k])
            warnings->push_back(std::to_string(cut[k]) + " values of the column " + plan[k].name +
                                " were longer than " + std::to_string(kMaxText) + " bytes and were cut.");
        if (bad[k])
            warnings->push_back(std::to_string(bad[k]) + " values of the column " + plan[k].name +
                                " are not numbers and were read as missing values.");
    }
    *out = data::StoredData::fromMemory(std::move(layout), std::move(recs), (int64_t)rows.size());
    return true;
}

}  // namespace zavh::db
