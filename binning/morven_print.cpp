/*
 * Delivers the step's bins and statuses as two result tables under one output manager. The rows
 * are built again from the context, not read back from the written tables, so the row choices here
 * must match those of morVen_Output and morVen_Status. Each table goes through the same order:
 * create the request, bind and send its columns, open it, send the rows, end it.
 */
#include "binning/morven_print.h"

#include <cstring>

#include "binning/morven_output.h"
#include "frame/support/dispatch.h"
#include "frame/support/messages.h"
#include "results/tabreq.h"
#include "zav/calls.h"

namespace {

// The output manager of the step: a root object and a manager with its heading.
ZOUTOBJ* makeManager() {
    ZOUTOBJ* root = nullptr;
    int st = xoutnew(&root, ztaskhandle());
    if (st < 0 || !root) {
        // A null root without a negative code gives up with no report.
        if (st < 0) zrcchk(st);
        return nullptr;
    }
    OUTITEM c[3] = {outText(OUTK_SYSTEM, "ulk"), outText(OUTK_KIND, "manager"), outReceive(OUTK_RECEIVE)};
    if (ztreqsend(root, OUTREQ_CREATE, 3, c) < 0) return nullptr;
    // The create request hands the new manager back through the third item, so it is read only
    // after the send succeeded.
    auto* mgr = static_cast<ZOUTOBJ*>(c[2].v.p);
    OUTITEM t[2] = {outInt(OUTK_POSITION, -1), outTextObj(OUTK_TEXT, xtlit("Optimal Binning", -1))};
    // The answer is not checked: a refused heading still leaves a usable manager for the tables.
    ztreqsend(mgr, OUTREQ_TEXT, 2, t);
    return mgr;
}

// A character cell: the text blank-padded to the width of the tables' character columns.
void setCell(char* cell, const char* text, int len) {
    std::memset(cell, ' ', MORVEN_CHARLEN);
    std::memcpy(cell, text, (size_t)(len < MORVEN_CHARLEN ? len : MORVEN_CHARLEN));
}

}  // namespace

void morVen_Print(morVenCtx* ctx) {
    ZOUTOBJ* mgr = makeManager();
    if (!mgr) return;
    // These variables are bound by address as the columns' storage, so they must outlive both
    // requests; each ztreqrow sends what they hold at that moment. Both tables share name.
    char name[MORVEN_CHARLEN], status[MORVEN_CHARLEN];
    double low = 0, high = 0, woe = 0;

    if (ZOUTOBJ* tab = ztreqnew(mgr, "Bins", xtlit("Optimal Bins", -1))) {
        ztreqcol(tab, 6, xtlit("display_var", -1), xtlit("Variable", -1), MORVEN_CHARLEN, name, nullptr);
        ztreqcol(tab, 5, xtlit("low", -1), xtlit("Low", -1), 0, &low, nullptr);
        ztreqcol(tab, 5, xtlit("high", -1), xtlit("High", -1), 0, &high, nullptr);
        ztreqcol(tab, 5, xtlit("woe", -1), xtlit("Weight of Evidence", -1), 0, &woe, nullptr);
        ztreqcolsend(tab);
        if (ZOUTOBJ* handle = ztreqopen(mgr, tab, "Pelto.Morven.Bins")) {
            for (int v = 0; v < ctx->nvars; ++v) {
                // morVen_Output also skips variables with fewer than one bin; here the inner loop
                // simply runs zero times for them.
                if (!ctx->hasparam[v] || ctx->hidden[v]) continue;
                for (int m = 0; m < ctx->nbins[v]; ++m) {
                    setCell(name, ctx->name[v], ctx->namelen[v]);
                    low = ctx->binlow[v][m];
                    high = ctx->binhigh[v][m];
                    woe = ctx->binwoe[v][m];
                    ztreqrow(tab);
                }
            }
            ztreqend(mgr, tab, handle);
        }
    }

    // The statuses are tried even when the bins table could not be made or opened.
    if (ZOUTOBJ* tab = ztreqnew(mgr, "Status", xtlit("Binning Status", -1))) {
        ztreqcol(tab, 6, xtlit("display_var", -1), xtlit("Variable", -1), MORVEN_CHARLEN, name, nullptr);
        ztreqcol(tab, 6, xtlit("status", -1), xtlit("Status", -1), MORVEN_CHARLEN, status, nullptr);
        ztreqcolsend(tab);
        if (ZOUTOBJ* handle = ztreqopen(mgr, tab, "Pelto.Morven.Status")) {
            for (int v = 0; v < ctx->nvars; ++v) {
                if (!morVen_HasStatusRow(ctx, v)) continue;
                const char* text = morVen_StatusText(ctx->statuses[v]);
                setCell(name, ctx->name[v], ctx->namelen[v]);
                setCell(status, text, (int)std::strlen(text));
                ztreqrow(tab);
            }
            // Reached only for a request that was opened, since it needs the handle.
            ztreqend(mgr, tab, handle);
        }
    }
}
