#include "binning/morven_tables.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binning/morven_block.h"
#include "binning/morven_checks.h"
#include "binning/morven_report.h"
#include "frame/support/procenv.h"
#include "frame/support/textutil.h"
#include "zav/calls.h"

namespace {

constexpr int kMaxCols = 11;
constexpr int32_t kDefaultMaxTime = 600;

const char* const kDataCols[] = {"display_var", "low", "high", "varG", "varB", "woe", "woetrend"};
const char* const kParamCols[] = {"display_var", "minBinG",     "minBinB",     "minBinTol",
                                  "maxBinTol",   "minBinWidth", "maxBinWidth", "minBinDiff",
                                  "minnumbin",   "maxnumbin",   "woeTrend"};
enum { P_NAME, P_MING, P_MINB, P_MINTOL, P_MAXTOL, P_MINW, P_MAXW, P_MINDIFF, P_MINNUM, P_MAXNUM, P_TREND };
enum { D_NAME, D_LOW, D_HIGH, D_G, D_B, D_WOE, D_TREND };

// An allocation failed: the host's pending error is cleared, and 1 tells the caller.
int noMemory() {
    xerrset(0);
    return 1;
}

// Whether a text is a number as a numeric column would hold it (blanks around it are allowed).
bool looksNumeric(const char* p, size_t n) {
    while (n && *p == ' ') ++p, --n;
    while (n && p[n - 1] == ' ') --n;
    if (n && *p == '+') ++p, --n;
    double v;
    auto r = std::from_chars(p, p + n, v, std::chars_format::general);
    return n > 0 && r.ec == std::errc() && r.ptr == p + n;
}

// libref.member of a table, for messages.
void tableName(const ZDATASET* ds, char* out, size_t cap) {
    const int64_t lib = zulentrim(ds->libref, sizeof ds->libref);
    std::snprintf(out, cap, "%.*s%s%s", (int)lib, ds->libref, lib ? "." : "", ds->memname);
}

// A get request over the columns of a table: column 0 is display_var, the others numbers. Each
// column is bound as the type it has, so that a column of the wrong type is found and named
// rather than read as bytes of another type. The request ends (xvgett) when the reader goes.
struct TableReader {
    ZDATASET* ds = nullptr;
    const char* role = "";            // "DATA" or "PARAM", for messages
    const char* table = "";           // libref.member, for messages
    const char* const* cols = nullptr;
    int ncols = 0;
    ZGETREQ* req = nullptr;
    int64_t nrows = 0;                // xoinfo 24; -1 when the table cannot say
    uint8_t type[kMaxCols] = {};      // per column: 1 numeric, 2 character
    std::vector<char> text[kMaxCols]; // character columns: the current row's value
    double num[kMaxCols] = {};        // numeric columns: the current row's value
    bool missingSeen = false;         // a missing value was read into an integer column

    // What is wrong with the table as a whole, found while its rows are read.
    int64_t blankRow = -1;            // the first row whose display_var is blank
    int64_t longRow = -1;             // the first row whose display_var is too long
    int64_t longLen = 0;              // its length
    bool nameAllMissing = true;       // a numeric display_var: every value missing so far
    int64_t namedRows = 0;            // rows whose display_var is not blank
    int64_t textRow[kMaxCols];        // a character column that should be numeric: the first row
    std::string textValue[kMaxCols];  //   whose value is not a number (-1: none yet), and that value

    TableReader() {
        for (auto& r : textRow) r = -1;
    }
    ~TableReader() {
        if (req) xvgett(req);
    }

    // display_var of the current row (blank-padded, at least MORVEN_CHARLEN bytes) and its
    // length without trailing blanks; empty when the column is not character.
    const char* name() const { return type[0] == ZVT_CHAR ? text[0].data() : ""; }
    int64_t nameLen() const { return type[0] == ZVT_CHAR ? zulentrim(text[0].data(), (int64_t)text[0].size()) : 0; }

    // A numeric column of the current row (missing when the column is character).
    double value(int col) const { return type[col] == ZVT_NUM ? num[col] : std::nan(""); }

    // An integer column of the current row; a missing value counts as 0 and is noted once.
    int32_t integer(int col, int64_t row) {
        bool missing = false;
        int32_t v = morVen_ToInt(value(col), &missing);
        if (missing) noteMissing(col, row);
        return v;
    }

    // A whole-number column of the current row, truncated toward zero and kept as a double
    // (no range is cut off); a missing value counts as 0 and is noted once. *raw (when given)
    // gets the value as the table holds it (0 when missing).
    double whole(int col, int64_t row, double* raw = nullptr) {
        double x = value(col);
        if (std::isnan(x)) {
            noteMissing(col, row);
            x = 0;
        }
        if (raw) *raw = x;
        return std::trunc(x);
    }

    // The note of the first missing value read into an integer column.
    void noteMissing(int col, int64_t row) {
        if (missingSeen || type[col] != ZVT_NUM) return;
        missingSeen = true;
        xlogf("%3zMissing values in integer columns of the %s= table %s count as 0 (the first in column %s, "
              "row %lld).",
              role, table, cols[col], (long long)row + 1);
    }

    // Note what the current row shows about the table as a whole.
    void checkRow(int64_t row) {
        if (type[0] == ZVT_NUM) {
            if (!std::isnan(num[0])) nameAllMissing = false;
        } else {
            const int64_t len = nameLen();
            if (len > 0) ++namedRows;
            if (len == 0 && blankRow < 0) blankRow = row;
            if (len > MORVEN_NAMEMAX && longRow < 0) longRow = row, longLen = len;
        }
        for (int c = 1; c < ncols; ++c) {
            if (type[c] != ZVT_CHAR || textRow[c] >= 0) continue;
            const char* t = text[c].data();
            const int64_t len = zulentrim(t, (int64_t)text[c].size());
            if (len > 0 && !looksNumeric(t, (size_t)len)) {
                textRow[c] = row;
                textValue[c].assign(t, (size_t)(len > 40 ? 40 : len));
            }
        }
    }

    // After the last row: report what makes the table unusable. 0, or 3 after the messages.
    int finish(int64_t rows) {
        if (rows == 0) {
            xlogf("%1zThe %s= table %s has no rows.", role, table);
            return 3;
        }
        int bad = 0;
        if (type[0] == ZVT_NUM) {
            if (nameAllMissing)
                xlogf("%1zColumn display_var of the %s= table %s is blank in every row: it must hold the names of "
                      "the variables.",
                      role, table);
            else
                xlogf("%1zColumn display_var of the %s= table %s is numeric: it must hold the names of the "
                      "variables as text.",
                      role, table);
            bad = 3;
        } else if (namedRows == 0) {
            xlogf("%1zColumn display_var of the %s= table %s is blank in every row: it must hold the names of the "
                  "variables.",
                  role, table);
            bad = 3;
        } else if (blankRow >= 0) {
            xlogf("%1zRow %lld of the %s= table %s has a blank display_var: every row must name its variable.",
                  (long long)blankRow + 1, role, table);
            bad = 3;
        }
        if (longRow >= 0) {
            xlogf("%1zThe display_var of row %lld of the %s= table %s has %lld characters: names of variables "
                  "have at most %d.",
                  (long long)longRow + 1, role, table, (long long)longLen, MORVEN_NAMEMAX);
            bad = 3;
        }
        for (int c = 1; c < ncols; ++c) {
            if (type[c] != ZVT_CHAR) continue;
            if (textRow[c] >= 0)
                xlogf("%1zColumn %s of the %s= table %s is not numeric: row %lld holds \"%s\".", cols[c], role, table,
                      (long long)textRow[c] + 1, textValue[c].c_str());
            else
                xlogf("%1zColumn %s of the %s= table %s is character, although its values look like numbers: it "
                      "must be a numeric column.",
                      cols[c], role, table);
            bad = 3;
        }
        return bad;
    }
};

// Set up the get request: every column is looked up by name and bound as the type it has.
// 0 or a negative code (reported).
int openTable(TableReader* r, ZDATASET* ds, const char* role, const char* table, const char* const* cols,
              int ncols) {
    r->ds = ds;
    r->role = role;
    r->table = table;
    r->cols = cols;
    r->ncols = ncols;
    int nvars = 0;
    int rc;
    if ((rc = xvallvr(ds, &nvars)) < 0) return morVen_Reported(rc, "xvallvr");
    if ((rc = xvsele(ds)) < 0) return morVen_Reported(rc, "xvsele");
    int varnum[kMaxCols] = {};
    int32_t length[kMaxCols] = {};
    for (int c = 0; c < ncols; ++c) {
        rc = xvfind(ds, cols[c], (int)std::strlen(cols[c]), &varnum[c], 0);
        if (rc != 0) {
            xlogf("%1zThe %s= table %s has no column %s.", role, table, cols[c]);
            return ZST_NOTFOUND;
        }
        ZVARDESC* desc = nullptr;
        if ((rc = xvname(ds, varnum[c], &desc)) < 0) return morVen_Reported(rc, "xvname");
        r->type[c] = desc && desc->type == ZVT_CHAR ? ZVT_CHAR : ZVT_NUM;
        length[c] = desc ? desc->length : 8;
    }
    if ((rc = xvgeti(ds, nvars, &r->req)) < 0) {
        r->req = nullptr;
        return morVen_Reported(rc, "xvgeti");
    }
    int64_t rows = 0;
    if ((rc = xoinfo(ds, ZOI_NROWS, &rows)) < 0) return morVen_Reported(rc, "xoinfo");
    r->nrows = rows;
    for (int c = 0; c < ncols; ++c) {
        if (r->type[c] == ZVT_CHAR) {
            // The whole value, so that a long name is seen whole; display_var at least 33 bytes.
            const int32_t len = c == 0 && length[c] < MORVEN_CHARLEN ? MORVEN_CHARLEN : length[c];
            r->text[c].assign((size_t)(len > 0 ? len : 1), ' ');
            rc = xvgetd(r->req, varnum[c], 0, r->text[c].data(), (int)r->text[c].size(), ZGK_CHAR, 0, 0);
        } else {
            rc = xvgetd(r->req, varnum[c], 0, &r->num[c], 8, ZGK_NUM, 0, 0);
        }
        if (rc < 0) return morVen_Reported(rc, "xvgetd");
    }
    if ((rc = xvgete(r->req)) < 0) return morVen_Reported(rc, "xvgete");
    if ((rc = xomode(ds, ZOM_READ)) < 0) return morVen_Reported(rc, "xomode");
    return 0;
}

// Read the next row into the reader: 1 a row, 0 the end of the table, or a negative code
// (reported). A read that the host reports as failed ends the table with ZST_READERR.
int nextRow(TableReader* r, ZIOREC* io, int64_t row) {
    if (!xoreadstep(io)) return (r->ds->flags & ZDS_ERROR) ? ZST_READERR : 0;
    int rc = XVGET(r->req, nullptr);
    if (rc < 0) return morVen_Reported(rc, "XVGET");
    r->checkRow(row);
    return 1;
}

// Grow the per-row arrays of DATA= (when the table could not say its row count) to cap rows.
template <class T>
bool grow(T** p, int64_t used, int64_t cap) {
    auto* q = static_cast<T*>(xmalloc(zav_host->alloc, (size_t)cap * sizeof(T), 0x3006));
    if (!q) return false;
    if (*p) {
        std::memcpy(q, *p, (size_t)used * sizeof(T));
        xmfree(zav_host->alloc, *p, -1, 4);
    }
    *p = q;
    return true;
}

template <class T>
T* zeroed(int64_t n) {
    return static_cast<T*>(xmalloc(zav_host->alloc, (size_t)(n > 0 ? n : 1) * sizeof(T), 0x3006));
}

// A count of DATA= as the whole number the binning adds up: truncated toward zero, held to the
// int64 range; a missing value is 0 (what cannot be a count is found from the value as read).
int64_t countValue(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)x;
}

}  // namespace

int32_t morVen_ToInt(double x, bool* missing) {
    if (std::isnan(x)) {
        *missing = true;
        return 0;
    }
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return (int32_t)x;
}

int morVen_ReadData(morVenCtx* ctx) {
    tableName(ctx->data, ctx->datatable, sizeof ctx->datatable);
    TableReader r;
    if (int rc = openTable(&r, ctx->data, "DATA", ctx->datatable, kDataCols, 7)) return rc;
    if (r.nrows > INT32_MAX) {
        xlogf("%1zThe DATA= table %s has more rows than MORVEN can read.", ctx->datatable);
        return ZST_BADARG;
    }
    const bool known = r.nrows >= 0;
    int64_t cap = known ? r.nrows : 1024;

    morVenFineBin f{};
    double* rawG = nullptr;                    // per row: varG and varB as the table holds them
    double* rawB = nullptr;
    char (*names)[MORVEN_NAMEBUF] = nullptr;   // display_var of each row that starts a variable
    int32_t* starts = nullptr;                 // and its row
    auto allocRows = [&](int64_t used, int64_t newcap) {
        return grow(&f.low, used, newcap) && grow(&f.high, used, newcap) && grow(&f.varG, used, newcap) &&
               grow(&f.varB, used, newcap) && grow(&f.woe, used, newcap) && grow(&f.woetrend, used, newcap) &&
               grow(&rawG, used, newcap) && grow(&rawB, used, newcap) && grow(&names, used, newcap) &&
               grow(&starts, used, newcap);
    };
    int64_t nvars = 0;
    if (!allocRows(0, cap > 0 ? cap : 1)) return noMemory();

    ZIOREC io{};
    io.ds = ctx->data;
    char prev[MORVEN_CHARLEN];
    int64_t row = 0;
    while (!known || row < cap) {
        int st = nextRow(&r, &io, row);
        if (st < 0) return st;
        if (st == 0) break;
        if (row == cap) {
            if (cap >= INT32_MAX || !allocRows(row, cap * 2 > INT32_MAX ? INT32_MAX : cap * 2)) return noMemory();
            cap = cap * 2 > INT32_MAX ? INT32_MAX : cap * 2;
        }
        f.low[row] = r.value(D_LOW);
        f.high[row] = r.value(D_HIGH);
        rawG[row] = r.value(D_G);
        rawB[row] = r.value(D_B);
        f.varG[row] = countValue(rawG[row]);
        f.varB[row] = countValue(rawB[row]);
        f.woe[row] = r.value(D_WOE);
        f.woetrend[row] = r.value(D_TREND);
        char text[MORVEN_CHARLEN];
        std::memset(text, ' ', sizeof text);
        std::memcpy(text, r.name(), (size_t)(r.nameLen() < MORVEN_CHARLEN ? r.nameLen() : MORVEN_CHARLEN));
        if (row == 0 || std::memcmp(prev, text, MORVEN_CHARLEN) != 0) {
            int64_t len = zulentrim(text, MORVEN_CHARLEN);
            std::memset(names[nvars], 0, MORVEN_NAMEBUF);
            std::memcpy(names[nvars], text, (size_t)len);
            starts[nvars] = (int32_t)row;
            ++nvars;
        }
        std::memcpy(prev, text, MORVEN_CHARLEN);
        ++row;
    }
    if (int rc = r.finish(row)) return rc;

    ctx->nrows = (int32_t)row;
    ctx->fine = f;
    ctx->nvars = (int32_t)nvars;
    ctx->name = names;
    if (!(ctx->namelen = zeroed<int32_t>(nvars)) || !(ctx->rowstart = zeroed<int32_t>(nvars + 1)) ||
        !(ctx->hasparam = zeroed<int32_t>(nvars)) || !(ctx->nbins = zeroed<int32_t>(nvars)) ||
        !(ctx->binlow = zeroed<double*>(nvars)) || !(ctx->binhigh = zeroed<double*>(nvars)) ||
        !(ctx->binwoe = zeroed<double*>(nvars)) || !(ctx->statuses = zeroed<int32_t>(nvars)) ||
        !(ctx->fault = zeroed<int32_t>(nvars)) || !(ctx->faultrow = zeroed<int32_t>(nvars)) ||
        !(ctx->faultvalue = zeroed<double>(nvars)) ||
        !(ctx->hidden = zeroed<int32_t>(nvars)) || !(ctx->fraction = zeroed<morVenFraction>(nvars)))
        return noMemory();
    for (int64_t v = 0; v < nvars; ++v) {
        ctx->namelen[v] = (int32_t)std::strlen(names[v]);
        ctx->rowstart[v] = starts[v];
        ctx->statuses[v] = MORVEN_NOTIME;
    }
    ctx->rowstart[nvars] = ctx->nrows;
    xmfree(zav_host->alloc, starts, -1, 4);
    morVen_FindFaults(ctx, rawG, rawB);
    xmfree(zav_host->alloc, rawG, -1, 4);
    xmfree(zav_host->alloc, rawB, -1, 4);
    return 0;
}

// A PARAM= row names a variable DATA= does not have: the message names both tables, the row
// and the place of the statement in the program.
void notInData(const morVenCtx* ctx, const char* name, int64_t row) {
    auto full = [](const ZDATASET* ds, char* out) {
        int n = 8;
        while (n > 0 && ds->libref[n - 1] == ' ') --n;
        std::snprintf(out, 48, "%.*s.%s", n, ds->libref, ds->memname);
    };
    char param[48], data[48];
    full(ctx->param, param);
    full(ctx->data, data);
    const ZPROCENV* env = zcurenv();
    const auto* st = env ? static_cast<const ZSTMT*>(env->stmts) : nullptr;
    if (st)
        xlogf("%1zline %d, column %d: Variable %s of PARAM= %s (row %lld) is not in the data set %s.", (int)st->line,
              (int)st->column, name, param, (long long)row + 1, data);
    else
        xlogf("%1zVariable %s of PARAM= %s (row %lld) is not in the data set %s.", name, param, (long long)row + 1, data);
}

int morVen_ReadParam(morVenCtx* ctx) {
    tableName(ctx->param, ctx->paramtable, sizeof ctx->paramtable);
    TableReader r;
    if (int rc = openTable(&r, ctx->param, "PARAM", ctx->paramtable, kParamCols, 11)) return rc;
    const int64_t nv = ctx->nvars;
    morVenParam& p = ctx->par;
    if (!(p.minBinG = zeroed<double>(nv)) || !(p.minBinB = zeroed<double>(nv)) ||
        !(p.minBinTol = zeroed<double>(nv)) || !(p.maxBinTol = zeroed<double>(nv)) ||
        !(p.minBinWidth = zeroed<double>(nv)) || !(p.maxBinWidth = zeroed<double>(nv)) ||
        !(p.minnumbin = zeroed<double>(nv)) || !(p.maxnumbin = zeroed<double>(nv)) ||
        !(p.minBinDiff = zeroed<double>(nv)) || !(ctx->woetrend = zeroed<int32_t>(nv)))
        return noMemory();
    morVenBlock<int64_t> paramRow;   // per variable: the PARAM= row that set its constraints
    morVenBlock<int32_t> negative;   // per variable: that row's first negative constraint (its P_
                                     //   column, 0 none)
    morVenBlock<double> negValue;    //   and its value
    morVenBlock<double> trendValue;  // per variable: woeTrend as that row holds it
    if (!paramRow.allocate(zav_host->alloc, nv, true) || !negative.allocate(zav_host->alloc, nv, true) ||
        !negValue.allocate(zav_host->alloc, nv, true) || !trendValue.allocate(zav_host->alloc, nv, true))
        return noMemory();

    ZIOREC io{};
    io.ds = ctx->param;
    int64_t row = 0;
    for (;; ++row) {
        int st = nextRow(&r, &io, row);
        if (st < 0) return st;
        if (st == 0) break;
        const int64_t len = r.nameLen();
        // A row the table's checks refuse names no variable; the refusal comes after the rows.
        if (len == 0 || len > MORVEN_NAMEMAX) continue;
        char name[MORVEN_NAMEBUF] = {};
        std::memcpy(name, r.name(), (size_t)len);
        int64_t v = 0;
        while (v < nv && (ctx->hidden[v] || std::memcmp(ctx->name[v], name, MORVEN_CHARLEN) != 0)) ++v;
        if (v == nv) {
            notInData(ctx, name, row);
            return 2;
        }
        if (ctx->hasparam[v])
            morVen_Warn(ctx, "%2zThe %s= table %s has rows %lld and %lld for variable %s: row %lld is used.", "PARAM",
                        ctx->paramtable, (long long)paramRow[v] + 1, (long long)row + 1, name, (long long)row + 1);
        ctx->hasparam[v] = 1;
        paramRow[v] = row;
        negative[v] = 0;
        // Every constraint is a bound of 0 or more: the first negative one (as the row holds it,
        // before the cut to a whole number) refuses the variable.
        auto bound = [&](int col, double x) {
            if (x < 0 && negative[v] == 0) negative[v] = col, negValue[v] = x;
            return x;
        };
        auto whole = [&](int col) {
            double raw = 0;
            const double x = r.whole(col, row, &raw);
            bound(col, raw);
            return x;
        };
        p.minBinG[v] = whole(P_MING);
        p.minBinB[v] = whole(P_MINB);
        p.minBinTol[v] = whole(P_MINTOL);
        p.maxBinTol[v] = whole(P_MAXTOL);
        p.minBinWidth[v] = bound(P_MINW, r.value(P_MINW));
        p.maxBinWidth[v] = bound(P_MAXW, r.value(P_MAXW));
        p.minBinDiff[v] = bound(P_MINDIFF, r.value(P_MINDIFF));
        p.minnumbin[v] = whole(P_MINNUM);
        p.maxnumbin[v] = whole(P_MAXNUM);
        ctx->woetrend[v] = r.integer(P_TREND, row);
        trendValue[v] = r.value(P_TREND);
    }
    if (int rc = r.finish(row)) return rc;

    for (int64_t v = 0; v < nv; ++v)
        if (!ctx->hasparam[v] && !ctx->hidden[v])
            morVen_Warn(ctx, "%2zVariable %s is not processed because of no constraints.", ctx->name[v]);

    // Variables whose rows cannot be binned are refused before their constraints are judged,
    // then those whose constraints are refused.
    morVen_ReportFaults(ctx);
    for (int64_t v = 0; v < nv; ++v) {
        if (!ctx->hasparam[v] || ctx->hidden[v] || ctx->statuses[v] == MORVEN_ERROR || negative[v] == 0) continue;
        ctx->statuses[v] = MORVEN_ERROR;
        xlogf("%1zVariable %s (row %lld of the PARAM= table %s): its %s is negative (%.15g): it must be 0 or more.",
              ctx->name[v], (long long)paramRow[v] + 1, ctx->paramtable, kParamCols[negative[v]], negValue[v]);
    }

    // Each variable's widest fine bin: no coarse bin can be narrower than it. (The fine bins'
    // widths added up are no bound of a coarse bin: its width is the span from its first fine
    // bin's low to its last one's high, gaps and bins of one value included.)
    morVenBlock<double> widest;
    if (!widest.allocate(zav_host->alloc, nv, true)) return noMemory();
    for (int64_t v = 0; v < nv; ++v)
        for (int32_t row = ctx->rowstart[v]; row < ctx->rowstart[v + 1]; ++row)
            widest[v] = std::fmax(widest[v], ctx->fine.high[row] - ctx->fine.low[row]);

    for (int64_t v = 0; v < nv; ++v) {
        // 0 is no bound.
        if (p.maxBinTol[v] == 0) p.maxBinTol[v] = HUGE_VAL;
        if (p.maxBinWidth[v] == 0.0) p.maxBinWidth[v] = HUGE_VAL;
        if (p.minnumbin[v] == 0) p.minnumbin[v] = 1;
        if (p.maxnumbin[v] == 0) p.maxnumbin[v] = ctx->nrows;
        if (ctx->maxtime == 0) ctx->maxtime = kDefaultMaxTime;
        if (ctx->adjustfactor == 0.0) {
            morVen_Warn(ctx, "%2zADJUSTFACTOR cannot be 0. Default value (0.5) will be used.");
            ctx->adjustfactor = 0.5;
        }
        if (ctx->woetrend[v] != 0 && ctx->woetrend[v] != 1) {
            ctx->woetrend[v] = 1;
            if (ctx->statuses[v] != MORVEN_ERROR)
                morVen_Warn(ctx,
                            "%2zVariable %s has infeasible woeTrend value %.15g, default setting (1) will be applied.",
                            ctx->name[v], trendValue[v]);
        }
    }
    morVen_NoteFractions(ctx);
    morVen_CheckCounts(ctx);
    for (int64_t v = 0; v < nv; ++v) {
        if (ctx->statuses[v] == MORVEN_ERROR) continue;
        // A bound below the widest fine bin leaves no binning; any other is left to the search.
        if (widest[v] > p.maxBinWidth[v]) {
            ctx->hasparam[v] = 0;
            ctx->statuses[v] = MORVEN_INFEASIBLE;
            morVen_Warn(ctx, "%2zVariable %s is not processed because max bin width is infeasible.", ctx->name[v]);
        }
    }
    morVen_CheckBounds(ctx);
    morVen_CheckWoe(ctx);
    return 0;
}
