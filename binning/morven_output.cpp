/*
 * Fills the OUTPUT= and STATUS= tables from the arrays of the step's context. Each table gets a
 * writer whose buffers are bound to the columns; for each row the buffers are refilled and the row
 * is added. A nonzero code stops the rows, but the put request is still ended before the writer is
 * released, since the request points into the writer's buffers.
 */
#include "binning/morven_output.h"

#include <cstring>

#include "binning/morven_report.h"
#include "zav/calls.h"

namespace {

// A column of the table being written.
struct Column {
    const char* name;
    bool character;   // else numeric
    int index;        // its buffer among the writer's numeric or character buffers
};

// Start the put request and declare the columns. 0 or a negative code (reported).
int defineColumns(morVenTYK* w, const Column* cols, int ncols) {
    int rc = xvputi(w->table, ncols, 0, &w->put);
    if (rc < 0) {
        // endTable takes a null request as nothing to end.
        w->put = nullptr;
        return morVen_Reported(rc, "xvputi");
    }
    for (int c = 0; c < ncols; ++c) {
        if ((rc = xvnamei(w->desc)) < 0) return morVen_Reported(rc, "xvnamei");
        w->desc->name = cols[c].name;
        w->desc->namelen = (uint16_t)std::strlen(cols[c].name);
        w->desc->type = cols[c].character ? ZVT_CHAR : ZVT_NUM;
        w->desc->length = cols[c].character ? w->charlen : 8;
        // The request works from this address, so the buffer must stay in place until endTable. In
        // OUTPUT=, woe has index 2 and is bound to &num[2], which morVen_Output sets before each
        // addRow.
        void* storage = cols[c].character ? (void*)w->chr[cols[c].index] : (void*)&w->num[cols[c].index];
        int number = 0;
        if ((rc = xvputd(w->put, w->desc, 0, storage, w->desc->length, &number, 0)) < 0)
            return morVen_Reported(rc, "xvputd");
    }
    if ((rc = xvpute(w->put)) < 0) return morVen_Reported(rc, "xvpute");
    return 0;
}

// Move the bound values into a new row of the table. 0 or a negative code (reported).
int addRow(morVenTYK* w) {
    int rc = XVPUT(w->put, nullptr);
    if (rc < 0) return morVen_Reported(rc, "XVPUT");
    rc = XOADD(w->table);
    // An answer of 0 with the table's error flag set is a failure too. xoiostat gets the code as
    // it came; only then is 0 or more turned into ZST_WRITEERR, so that the callers' code == 0
    // loops stop.
    if (rc != 0 || (w->table->flags & ZDS_ERROR)) {
        w->obsadd->ds = w->table;
        w->obsadd->mode = 4;
        xoiostat(w->obsadd, rc, ZIOS_ADD);
        if (rc >= 0) rc = ZST_WRITEERR;
        return morVen_Reported(rc, "XOADD");
    }
    return 0;
}

// End the put request: a nonzero answer of xvputt is reported. The code to return.
int endTable(morVenTYK* w, int code) {
    if (w->put) {
        int rc = xvputt(w->put);
        w->put = nullptr;
        if (rc != 0) {
            morVen_ReportRC(rc, "xvputt");
            // An earlier failure keeps its code; that of xvputt is then only logged.
            if (code == 0) code = rc;
        }
    }
    return code;
}

// A character value: the text blank-padded to the column's length.
void setText(morVenTYK* w, int index, const char* text, int len) {
    // The blanks go in first to wipe the previous row's text, and no terminator is added: OPTIMAL
    // takes 7 of 33 bytes and leaves 26 blanks.
    std::memset(w->chr[index], ' ', (size_t)w->charlen);
    std::memcpy(w->chr[index], text, (size_t)(len < w->charlen ? len : w->charlen));
}

}  // namespace

morVenTYK* morVenTYK_Create(ZALLOC* alloc, ZDATASET* table, int nnum, int nchar, int charlen, int* code) {
    *code = 0;
    auto* w = static_cast<morVenTYK*>(xmalloc(alloc, sizeof(morVenTYK), 0x3006));
    bool ok = w != nullptr;
    if (ok) {
        w->alloc = alloc;
        w->table = table;
        w->nnum = nnum;
        w->nchar = nchar;
        w->charlen = charlen;
        // The chain stops at the first failed allocation and morVenTYK_Release frees what came
        // before it, which relies on the zero-filled memory leaving later pointers null. A count
        // of 0, as STATUS= has for numeric columns, still asks for one element.
        ok = (w->desc = static_cast<ZVARDESC*>(xmalloc(alloc, sizeof(ZVARDESC), 0x3006))) &&
             (w->obsadd = static_cast<ZIOREC*>(xmalloc(alloc, sizeof(ZIOREC), 0x3006))) &&
             (w->num = static_cast<double*>(xmalloc(alloc, sizeof(double) * (size_t)(nnum > 0 ? nnum : 1), 0x3006))) &&
             (w->chr = static_cast<char**>(xmalloc(alloc, sizeof(char*) * (size_t)(nchar > 0 ? nchar : 1), 0x3006)));
        for (int c = 0; ok && c < nchar; ++c)
            ok = (w->chr[c] = static_cast<char*>(xmalloc(alloc, (size_t)charlen, 0x3006))) != nullptr;
    }
    if (!ok) {
        xerrset(0);
        morVenTYK_Release(w);
        morVen_ReportRC(1, "xmalloc");
        *code = 1;
        return nullptr;
    }
    return w;
}

void morVenTYK_Release(morVenTYK* w) {
    if (!w) return;
    if (w->chr) {
        for (int c = 0; c < w->nchar; ++c)
            if (w->chr[c]) xmfree(w->alloc, w->chr[c], -1, 4);
        xmfree(w->alloc, w->chr, -1, 4);
    }
    if (w->num) xmfree(w->alloc, w->num, -1, 4);
    if (w->obsadd) xmfree(w->alloc, w->obsadd, -1, 4);
    if (w->desc) xmfree(w->alloc, w->desc, -1, 4);
    // The writer goes last because each free above reads w->alloc.
    xmfree(w->alloc, w, -1, 4);
}

// The status test is needed because morVen_ReadParam clears hasparam when it finds the maximum bin
// width infeasible. The listing and morVen_Summary use this same test, so their rows and counts
// agree with STATUS=.
bool morVen_HasStatusRow(const morVenCtx* ctx, int v) {
    return !ctx->hidden[v] && (ctx->hasparam[v] || ctx->statuses[v] == MORVEN_INFEASIBLE);
}

int morVen_Output(morVenCtx* ctx) {
    int code = 0;
    morVenTYK* w = morVenTYK_Create(zav_host->alloc, ctx->output, 3, 1, MORVEN_CHARLEN, &code);
    if (!w) return code;
    // An index counts within its own kind, so display_var and low can both have 0.
    const Column cols[] = {{"display_var", true, 0}, {"low", false, 0}, {"high", false, 1}, {"woe", false, 2}};
    code = defineColumns(w, cols, 4);
    for (int v = 0; code == 0 && v < ctx->nvars; ++v) {
        if (!ctx->hasparam[v] || ctx->hidden[v] || ctx->nbins[v] < 1) continue;
        for (int m = 0; code == 0 && m < ctx->nbins[v]; ++m) {
            setText(w, 0, ctx->name[v], ctx->namelen[v]);
            w->num[0] = ctx->binlow[v][m];
            w->num[1] = ctx->binhigh[v][m];
            w->num[2] = ctx->binwoe[v][m];
            code = addRow(w);
        }
    }
    code = endTable(w, code);
    morVenTYK_Release(w);
    return code;
}

int morVen_Status(morVenCtx* ctx) {
    int code = 0;
    morVenTYK* w = morVenTYK_Create(zav_host->alloc, ctx->status, 0, 2, MORVEN_CHARLEN, &code);
    if (!w) return code;
    const Column cols[] = {{"display_var", true, 0}, {"status", true, 1}};
    code = defineColumns(w, cols, 2);
    for (int v = 0; code == 0 && v < ctx->nvars; ++v) {
        const int32_t st = ctx->statuses[v];
        if (!morVen_HasStatusRow(ctx, v)) continue;
        // morVen_ReadData starts every variable as NO TIME, so one that the binning never reached
        // still has it here. The warning raises ctx->nwarn, so morVen_Summary has to run after
        // this function.
        if (st == MORVEN_NOTIME)
            morVen_Warn(ctx, "%2zVariable %s is not processed because maximum time was reached.", ctx->name[v]);
        // The reason was warned when the variable was found INFEASIBLE: this only says where it went.
        if (st == MORVEN_INFEASIBLE)
            xlogf("%3zVariable %s is not shown in output because of infeasibility.", ctx->name[v]);
        const char* text = morVen_StatusText(st);
        setText(w, 0, ctx->name[v], ctx->namelen[v]);
        setText(w, 1, text, (int)std::strlen(text));
        code = addRow(w);
    }
    code = endTable(w, code);
    morVenTYK_Release(w);
    return code;
}
