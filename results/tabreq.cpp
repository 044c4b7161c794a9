/*
 * Every request is packed as a short array of keyed items on the stack and goes through ztreqsend.
 * A table is created on the manager, given its columns, closed to further ones and opened under a
 * template; then come its rows and the end. Columns carry addresses of the caller's cells, so
 * those must outlive the rows and be refilled before each ztreqrow.
 */
#include "results/tabreq.h"

#include "frame/support/dispatch.h"
#include "frame/support/messages.h"

int32_t ztreqsend(ZOUTOBJ* obj, int32_t code, int32_t n, OUTITEM* items) {
    int32_t st = zudispatch(obj, nullptr, code, n, items);
    // The status is still returned after the report, which lets ztreqnew and ztreqopen turn a
    // refusal into null.
    if (st < 0) zrcchk(st);
    return st;
}

ZOUTOBJ* ztreqnew(ZOUTOBJ* mgr, const char* name, ZTEXTOBJ* label) {
    OUTITEM it[6] = {outText(OUTK_SYSTEM, "ulk"),   outText(OUTK_KIND, "data"),
                     outReceive(OUTK_RECEIVE),      outInt(OUTK_POSITION, -1),
                     outTextObj(OUTK_NAME, xtlit(name, -1)), outTextObj(OUTK_LABEL, label)};
    if (ztreqsend(mgr, OUTREQ_CREATE, 6, it) < 0) return nullptr;
    // The reply arrives in the receive item, so index 2 must follow OUTK_RECEIVE if the list is
    // reordered.
    return static_cast<ZOUTOBJ*>(it[2].v.p);
}

void ztreqcol(ZOUTOBJ* tab, int32_t type, ZTEXTOBJ* name, ZTEXTOBJ* label, int32_t width, void* cell,
              ZTEXTOBJ* generic, const char* const* full) {
    // A character column with label, generic name and full text fills all seven slots; a numeric
    // one with neither option uses three.
    OUTITEM it[7];
    int n = 0;
    it[n++] = outInt(OUTK_COLTYPE, type);
    it[n++] = outTextObj(OUTK_NAME, name);
    if (label) it[n++] = outTextObj(OUTK_LABEL, label);
    if (type == 6) it[n++] = outInt(OUTK_WIDTH, width);
    it[n++] = outCell(cell);
    if (generic) it[n++] = outTextObj(OUTK_PATH, generic);
    if (full && type == 6) {
        it[n] = outCell(full);
        // outCell sets the key of a bound cell; replacing it keeps this address apart from the
        // column's own cell.
        it[n++].key = OUTK_FULLTEXT;
    }
    ztreqsend(tab, OUTREQ_COLUMN, n, it);
}

void ztreqcolfull(ZOUTOBJ* tab, ZTEXTOBJ* name, ZTEXTOBJ* label, double* cell, const double* fullcell) {
    OUTITEM it[5];
    int n = 0;
    it[n++] = outInt(OUTK_COLTYPE, 5);
    it[n++] = outTextObj(OUTK_NAME, name);
    if (label) it[n++] = outTextObj(OUTK_LABEL, label);
    it[n++] = outCell(cell);
    it[n] = outCell(fullcell);
    it[n++].key = OUTK_FULLVALUE;
    ztreqsend(tab, OUTREQ_COLUMN, n, it);
}

void ztreqcolsend(ZOUTOBJ* tab) { ztreqsend(tab, OUTREQ_COLSEND, 0, nullptr); }

ZOUTOBJ* ztreqopen(ZOUTOBJ* mgr, ZOUTOBJ* tab, const char* path, ZTEXTOBJ* dynamic, const OUTITEM* value) {
    OUTITEM it[5];
    int n = 0;
    it[n++] = outReceive(OUTK_OBJECT);
    it[n++] = outObject(OUTK_OBJECT, tab);
    it[n++] = outTextObj(OUTK_PATH, xtlit(path, -1));
    if (value) {
        it[n++] = outTextObj(OUTK_DYNAMIC, dynamic);
        // The caller's item is copied, so only the copy is rekeyed.
        it[n] = *value;
        it[n++].key = OUTK_VALUE;
    }
    if (ztreqsend(mgr, OUTREQ_TEMPLATE, n, it) < 0) return nullptr;
    return static_cast<ZOUTOBJ*>(it[0].v.p);
}

void ztreqrow(ZOUTOBJ* tab) { ztreqsend(tab, OUTREQ_ROW, 0, nullptr); }

void ztreqend(ZOUTOBJ* mgr, ZOUTOBJ* tab, ZOUTOBJ* handle) {
    OUTITEM end = outInt(OUTK_ENDROWS, 1);
    // Rows are ended on the table before the manager is asked to output the handle.
    ztreqsend(tab, OUTREQ_ROWSEND, 1, &end);
    OUTITEM out = outObject(OUTK_OBJECT, handle);
    ztreqsend(mgr, OUTREQ_OUTPUT, 1, &out);
}

void ztreqnote(ZOUTOBJ* mgr, int32_t space, char justify, ZTEXTOBJ* text) {
    OUTITEM it[3] = {outInt(OUTK_SPACE, space), outChar(OUTK_JUSTIFY, justify), outTextObj(OUTK_TEXT, text)};
    ztreqsend(mgr, OUTREQ_NOTE, 3, it);
}
