#include "binning/morven_tables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "binning/morven_block.h"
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

// A get request over the columns of a table: column 0 is display_var (33 characters), the
// others numbers. The request ends (xvgett) when the reader goes.
struct TableReader {
    ZDATASET* ds = nullptr;
    const char* role = "";          // "DATA" or "PARAM", for messages
    ZGETREQ* req = nullptr;
    int64_t nrows = 0;              // xoinfo 24; -1 when the table cannot say
    char text[MORVEN_CHARLEN];      // display_var of the current row
    double num[kMaxCols];           // the numeric columns of the current row
    bool missingSeen = false;       // a missing value was read into an integer column
    ~TableReader() {
        if (req) xvgett(req);
    }

    // An integer column of the current row; a missing value counts as 0 and is noted once.
    int32_t integer(int col, const char* name, int64_t row) {
        bool missing = false;
        int32_t v = morVen_ToInt(num[col], &missing);
        if (missing && !missingSeen) {
            missingSeen = true;
            xlogf("%3zMissing values in integer columns of the %s= table %s count as 0 (the first in column %s, "
                  "row %lld).",
                  role, ds->memname, name, (long long)row + 1);
        }
        return v;
    }
};

// Set up the get request: every column is looked up by name and bound. 0 or a negative code
// (reported).
int openTable(TableReader* r, ZDATASET* ds, const char* role, const char* const* cols, int ncols) {
    r->ds = ds;
    r->role = role;
    int nvars = 0;
    int rc;
    if ((rc = xvallvr(ds, &nvars)) < 0) return morVen_Reported(rc, "xvallvr");
    if ((rc = xvsele(ds)) < 0) return morVen_Reported(rc, "xvsele");
    int varnum[kMaxCols] = {};
    for (int c = 0; c < ncols; ++c) {
        rc = xvfind(ds, cols[c], (int)std::strlen(cols[c]), &varnum[c], 0);
        if (rc != 0) {
            xlogf("%1zThe %s= table %s has no column %s.", role, ds->memname, cols[c]);
            return ZST_NOTFOUND;
        }
        ZVARDESC* desc = nullptr;
        if ((rc = xvname(ds, varnum[c], &desc)) < 0) return morVen_Reported(rc, "xvname");
    }
    if ((rc = xvgeti(ds, nvars, &r->req)) < 0) {
        r->req = nullptr;
        return morVen_Reported(rc, "xvgeti");
    }
    int64_t rows = 0;
    if ((rc = xoinfo(ds, ZOI_NROWS, &rows)) < 0) return morVen_Reported(rc, "xoinfo");
    r->nrows = rows;
    for (int c = 0; c < ncols; ++c) {
        if (c == 0) rc = xvgetd(r->req, varnum[c], 0, r->text, MORVEN_CHARLEN, ZGK_CHAR, 0, 0);
        else rc = xvgetd(r->req, varnum[c], 0, &r->num[c], 8, ZGK_NUM, 0, 0);
        if (rc < 0) return morVen_Reported(rc, "xvgetd");
    }
    if ((rc = xvgete(r->req)) < 0) return morVen_Reported(rc, "xvgete");
    if ((rc = xomode(ds, ZOM_READ)) < 0) return morVen_Reported(rc, "xomode");
    return 0;
}

// Read the next row into the reader: 1 a row, 0 the end of the table, or a negative code
// (reported). A read that the host reports as failed ends the table with ZST_READERR.
int nextRow(TableReader* r, ZIOREC* io) {
    if (!xoreadstep(io)) return (r->ds->flags & ZDS_ERROR) ? ZST_READERR : 0;
    int rc = XVGET(r->req, nullptr);
    if (rc < 0) return morVen_Reported(rc, "XVGET");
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
    TableReader r;
    if (int rc = openTable(&r, ctx->data, "DATA", kDataCols, 7)) return rc;
    if (r.nrows > INT32_MAX) {
        xlogf("%1zThe DATA= table %s has more rows than MORVEN can read.", ctx->data->memname);
        return ZST_BADARG;
    }
    const bool known = r.nrows >= 0;
    int64_t cap = known ? r.nrows : 1024;

    morVenFineBin f{};
    char (*names)[MORVEN_NAMEBUF] = nullptr;   // display_var of each row that starts a variable
    int32_t* starts = nullptr;                 // and its row
    auto allocRows = [&](int64_t used, int64_t newcap) {
        return grow(&f.low, used, newcap) && grow(&f.high, used, newcap) && grow(&f.varG, used, newcap) &&
               grow(&f.varB, used, newcap) && grow(&f.woe, used, newcap) && grow(&f.woetrend, used, newcap) &&
               grow(&names, used, newcap) && grow(&starts, used, newcap);
    };
    int64_t nvars = 0;
    if (!allocRows(0, cap > 0 ? cap : 1)) return noMemory();

    ZIOREC io{};
    io.ds = ctx->data;
    char prev[MORVEN_CHARLEN];
    int64_t row = 0;
    while (!known || row < cap) {
        int st = nextRow(&r, &io);
        if (st < 0) return st;
        if (st == 0) break;
        if (row == cap) {
            if (cap >= INT32_MAX || !allocRows(row, cap * 2 > INT32_MAX ? INT32_MAX : cap * 2)) return noMemory();
            cap = cap * 2 > INT32_MAX ? INT32_MAX : cap * 2;
        }
        f.low[row] = r.num[D_LOW];
        f.high[row] = r.num[D_HIGH];
        f.varG[row] = r.integer(D_G, "varG", row);
        f.varB[row] = r.integer(D_B, "varB", row);
        f.woe[row] = r.num[D_WOE];
        f.woetrend[row] = r.num[D_TREND];
        if (row == 0 || std::memcmp(prev, r.text, MORVEN_CHARLEN) != 0) {
            int64_t len = zulentrim(r.text, MORVEN_CHARLEN);
            std::memset(names[nvars], 0, MORVEN_NAMEBUF);
            std::memcpy(names[nvars], r.text, (size_t)len);
            starts[nvars] = (int32_t)row;
            ++nvars;
        }
        std::memcpy(prev, r.text, MORVEN_CHARLEN);
        ++row;
    }

    ctx->nrows = (int32_t)row;
    ctx->fine = f;
    ctx->nvars = (int32_t)nvars;
    ctx->name = names;
    if (!(ctx->namelen = zeroed<int32_t>(nvars)) || !(ctx->rowstart = zeroed<int32_t>(nvars + 1)) ||
        !(ctx->hasparam = zeroed<int32_t>(nvars)) || !(ctx->nbins = zeroed<int32_t>(nvars)) ||
        !(ctx->binlow = zeroed<double*>(nvars)) || !(ctx->binhigh = zeroed<double*>(nvars)) ||
        !(ctx->binwoe = zeroed<double*>(nvars)) || !(ctx->statuses = zeroed<int32_t>(nvars)))
        return noMemory();
    for (int64_t v = 0; v < nvars; ++v) {
        ctx->namelen[v] = (int32_t)std::strlen(names[v]);
        ctx->rowstart[v] = starts[v];
        ctx->statuses[v] = MORVEN_NOTIME;
    }
    ctx->rowstart[nvars] = ctx->nrows;
    xmfree(zav_host->alloc, starts, -1, 4);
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
    TableReader r;
    if (int rc = openTable(&r, ctx->param, "PARAM", kParamCols, 11)) return rc;
    const int64_t nv = ctx->nvars;
    morVenParam& p = ctx->par;
    if (!(p.minBinG = zeroed<int32_t>(nv)) || !(p.minBinB = zeroed<int32_t>(nv)) ||
        !(p.minBinTol = zeroed<int32_t>(nv)) || !(p.maxBinTol = zeroed<int32_t>(nv)) ||
        !(p.minBinWidth = zeroed<double>(nv)) || !(p.maxBinWidth = zeroed<double>(nv)) ||
        !(p.minnumbin = zeroed<int32_t>(nv)) || !(p.maxnumbin = zeroed<int32_t>(nv)) ||
        !(p.minBinDiff = zeroed<double>(nv)) || !(ctx->woetrend = zeroed<int32_t>(nv)))
        return noMemory();

    ZIOREC io{};
    io.ds = ctx->param;
    for (int64_t row = 0;; ++row) {
        int st = nextRow(&r, &io);
        if (st < 0) return st;
        if (st == 0) break;
        char name[MORVEN_NAMEBUF] = {};
        std::memcpy(name, r.text, (size_t)zulentrim(r.text, MORVEN_CHARLEN));
        int64_t v = 0;
        while (v < nv && std::memcmp(ctx->name[v], name, MORVEN_CHARLEN) != 0) ++v;
        if (v == nv) {
            notInData(ctx, name, row);
            return 2;
        }
        ctx->hasparam[v] = 1;
        p.minBinG[v] = r.integer(P_MING, "minBinG", row);
        p.minBinB[v] = r.integer(P_MINB, "minBinB", row);
        p.minBinTol[v] = r.integer(P_MINTOL, "minBinTol", row);
        p.maxBinTol[v] = r.integer(P_MAXTOL, "maxBinTol", row);
        p.minnumbin[v] = r.integer(P_MINNUM, "minnumbin", row);
        p.maxnumbin[v] = r.integer(P_MAXNUM, "maxnumbin", row);
        ctx->woetrend[v] = r.integer(P_TREND, "woeTrend", row);
        p.minBinWidth[v] = r.num[P_MINW];
        p.maxBinWidth[v] = r.num[P_MAXW];
        p.minBinDiff[v] = r.num[P_MINDIFF];
    }

    for (int64_t v = 0; v < nv; ++v)
        if (!ctx->hasparam[v]) xlogf("%2zVariable %s is not processed because of no constraints.", ctx->name[v]);

    // Observations of all fine bins, the default largest bin.
    int64_t grand = 0;
    for (int32_t row = 0; row < ctx->nrows; ++row) grand += (int64_t)ctx->fine.varG[row] + ctx->fine.varB[row];
    const int32_t grand32 = grand > INT32_MAX ? INT32_MAX : grand < INT32_MIN ? INT32_MIN : (int32_t)grand;

    // Each variable's width: the widths of its fine bins added up.
    morVenBlock<double> width;
    if (!width.allocate(zav_host->alloc, nv, true)) return noMemory();
    for (int64_t v = 0; v < nv; ++v)
        for (int32_t row = ctx->rowstart[v]; row < ctx->rowstart[v + 1]; ++row)
            width[v] += ctx->fine.high[row] - ctx->fine.low[row];

    for (int64_t v = 0; v < nv; ++v) {
        if (p.maxBinTol[v] == 0) p.maxBinTol[v] = grand32;
        if (p.maxBinWidth[v] == 0.0) p.maxBinWidth[v] = width[v];
        if (p.minnumbin[v] == 0) p.minnumbin[v] = 1;
        if (p.maxnumbin[v] == 0) p.maxnumbin[v] = ctx->nrows;
        if (ctx->maxtime == 0) ctx->maxtime = kDefaultMaxTime;
        if (ctx->adjustfactor == 0.0) {
            xlogf("%2z ADJUSTFACTOR cannot be 0. Default value (0.5) will be used.");
            ctx->adjustfactor = 0.5;
        }
        if (ctx->woetrend[v] != 0 && ctx->woetrend[v] != 1) {
            ctx->woetrend[v] = 1;
            xlogf("%2z variable %s has infeasible woeTrend value, default setting will be applied.", ctx->name[v]);
        }
    }
    for (int64_t v = 0; v < nv; ++v) {
        if (width[v] > p.maxBinWidth[v]) {
            ctx->hasparam[v] = 0;
            ctx->statuses[v] = MORVEN_INFEASIBLE;
            xlogf("%2zVariable %s is not processed because max bin width is infeasible.", ctx->name[v]);
        }
    }
    return 0;
}
