/*
 * Carries out the requests that modules send to output objects, and keeps those objects alive in
 * one registry keyed by the address of their public part. Each kind of object has a handler table
 * chained to a common one that closes it. A data table is created by a manager, given its columns
 * and COLSEND, opened with TEMPLATE, filled by ROW from cells in the module's memory, and
 * delivered by OUTPUT or by closing it. Factoid tables gather their rows and are delivered on
 * closing, while matrices, notes and texts need no object of their own. Handlers run under the
 * registry lock and answer with a status, leaving the reason for a refusal in a per-thread text.
 */
#include "host/output/objects.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/core/log.h"
#include "host/core/step.h"
#include "host/output/delivery.h"
#include "host/output/items.h"
#include "host/output/model.h"
#include "host/output/output.h"
#include "host/output/templates.h"
#include "host/output/textobj.h"
#include "zav/rt_core.h"
#include "zav/toolkit.h"

namespace zavh::out {

namespace {

enum class Kind { Root, Manager, Table, Output, Group, XmlDest };

// The names appear in refusal messages only.
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Root: return "root object";
        case Kind::Manager: return "output manager";
        case Kind::Table: return "table";
        case Kind::Output: return "opened output";
        case Kind::Group: return "step group";
        default: return "XML destination";
    }
}

// Base of all registered objects. The address of pub is both the handle a module holds and the
// registry key, so an object must not move; the registry keeps it behind a unique_ptr, which stays
// put when the map grows. The destructor is virtual because derived objects are destroyed through
// Obj.
struct Obj {
    ZOUTOBJ pub{};          // what modules read; the object's identity
    // Set once by the constructor. The static_casts in as, target and closeObj rely on it matching
    // the real type.
    Kind kind;
    uint64_t step = 0;      // the step that made it (0: between steps)
    // A closed object stays registered until releaseObjects removes it, so a late request is told
    // that the object is closed rather than unknown.
    bool closed = false;
    explicit Obj(Kind k) : kind(k) {}
    virtual ~Obj() = default;
};

struct GroupObj;

// The heading is held back until something is delivered. Until then a TEXT request sets subtitle;
// once lead has set headed, subtitle is not used again.
struct ManagerObj : Obj {
    ManagerObj() : Obj(Kind::Manager) {}
    int msgset = 0;             // the procedure's message set
    std::string subtitle;       // heading text (OUTREQ_TEXT)
    bool headed = false;        // the procedure heading has been shown
    std::string group;          // the open step group's name
};

struct OutputObj;

// The pointers to the manager and to the open output do not own them; the registry does. The
// vectors cols, cells and fullCells run in step, one entry per column.
struct TableObj : Obj {
    TableObj() : Obj(Kind::Table) {}
    ManagerObj* mgr = nullptr;
    TableKind tkind = TableKind::Data;
    std::string name, label, contents, path;
    std::vector<Column> cols;
    // Addresses in the module's memory, not values. Each ROW reads through them, so they must stay
    // valid as long as rows are sent.
    std::vector<const void*> cells;   // per column
    std::vector<const void*> fullCells;   // per column: its full-text or full-value cell, or null
    // Set by COLSEND for a data table and at creation for a factoid table, which takes no columns.
    bool colsDone = false;
    OutputObj* open = nullptr;        // the output that rows go to
    // Factoid tables keep their rows themselves.
    std::vector<std::vector<Value>> facts;
    // Used for factoid tables. A data table's delivery is tracked on its OutputObj instead.
    bool delivered = false;
};

// One opening of a data table. It carries its own copy of the table's description, so the same
// table can be opened again under another template and each opening has its own rows.
struct OutputObj : Obj {
    OutputObj() : Obj(Kind::Output) {}
    TableObj* table = nullptr;
    ManagerObj* mgr = nullptr;
    Table snap;                       // the table as it will be delivered
    bool rowsEnded = false;
    bool delivered = false;
};

struct GroupObj : Obj {
    GroupObj() : Obj(Kind::Group) {}
    ManagerObj* mgr = nullptr;
};

struct XmlObj : Obj {
    XmlObj() : Obj(Kind::XmlDest) {}
};

// Owner of the live objects. The mutex is recursive, so code called while a handler holds it, such
// as the XML writer, can send another request on the same thread without blocking itself.
struct Registry {
    std::recursive_mutex mu;
    std::unordered_map<const ZOUTOBJ*, std::unique_ptr<Obj>> live;
    std::function<int(void*)> xmlWriter;
};

Registry& reg() {
    static Registry r;
    return r;
}

// Emptied when a guarded request starts and filled by refuse, so it describes the latest request
// of this thread alone.
thread_local std::string t_refusal;

// ---- handler tables ---------------------------------------------------------------------------

struct HandlerTable {
    ZOUTHTAB tab{};
    ZOUTENTRY* heads[16] = {};
    std::vector<ZOUTENTRY> entries;
    HandlerTable(std::initializer_list<std::pair<int32_t, ZOUTHANDLERFN>> list, HandlerTable* next) {
        // The entries are chained by address below. All of them are pushed before any is linked,
        // because a vector that grew afterwards would leave the chains pointing at freed storage.
        entries.reserve(list.size());
        for (auto& [code, fn] : list) {
            ZOUTENTRY e{};
            e.ctx = nullptr;
            e.handler.routine = fn;
            e.handler.arg = code;
            e.code = code;
            entries.push_back(e);
        }
        for (ZOUTENTRY& e : entries) {
            // The low four bits of the code choose the bucket: codes 4 and 20 both fall into
            // bucket 4 and are told apart by e.code. The mask of 15 below must agree with the 16
            // heads.
            ZOUTENTRY** head = &heads[(uint32_t)e.code & 15u];
            e.next = *head;
            *head = &e;
        }
        // From here tab points into this object (heads) and heads into entries, so a HandlerTable
        // must stay where it was built and not be copied.
        tab.host0 = this;
        tab.next = next ? &next->tab : nullptr;
        tab.buckets = heads;
        tab.mask = 15;
    }
};

int endRoutine(ZOUTOBJ* o, void* ctx, int32_t code);

// Find a live object of a kind (any kind when kinds is empty).
Obj* findObj(const void* p) {
    // The pointer is only looked up, never followed, so an unset or outdated handle simply gives
    // null. Callers hold the registry lock.
    if (!p) return nullptr;
    auto it = reg().live.find(static_cast<const ZOUTOBJ*>(p));
    return it == reg().live.end() ? nullptr : it->second.get();
}

// T must be the type that belongs to k, as the cast itself is unchecked. A null object gives null,
// so the result of findObj can be passed straight in.
template <class T>
T* as(Obj* o, Kind k) {
    return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}

template <class T>
T* adopt(std::unique_ptr<T> o, const ZOUTHTAB* handlers) {
    // Taken before the move, since o is empty once the registry owns the object. The returned
    // pointer stays good until releaseObjects erases the entry.
    T* raw = o.get();
    raw->pub.handlers = const_cast<ZOUTHTAB*>(handlers);
    raw->pub.end.routine = &endRoutine;
    raw->pub.end.ctx = raw;
    // Ties the object's life to the running step; releaseObjects compares this number.
    raw->step = currentStepId();
    reg().live.emplace(&raw->pub, std::move(o));
    return raw;
}

// Run a handler body under the registry lock; nothing it throws leaves the host.
template <class F>
int guarded(const char* what, F&& body) {
    // The lock is held for the whole body, delivery included, so object pointers found inside stay
    // valid until the handler returns.
    std::lock_guard<std::recursive_mutex> g(reg().mu);
    t_refusal.clear();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, so that running out of memory keeps a
        // status of its own.
        return refuse(VQ_NOMEM, "%s: out of memory", what);
    } catch (const std::exception& e) {
        return refuse(ZST_OUTITEM, "%s: %s", what, e.what());
    }
}

// The object a request was sent to, of the expected kind.
template <class T>
int target(const char* what, ZOUTOBJ* o, Kind k, T** out) {
    // Checks in turn that the object is live, of the right kind and still open, and writes *out
    // only when all three hold. Closing goes through findObj instead, because it accepts an object
    // of any kind.
    Obj* x = findObj(o);
    if (!x) return refuse(ZST_OUTOBJECT, "%s: the request was not sent to a live output object", what);
    if (x->kind != k)
        return refuse(ZST_OUTOBJECT, "%s: the request was sent to a %s, not to a %s", what, kindName(x->kind),
                      kindName(k));
    if (x->closed) return refuse(ZST_OUTORDER, "%s: the %s is closed", what, kindName(k));
    *out = static_cast<T*>(x);
    return 0;
}

// The heading lines that the manager has not shown yet.
std::string lead(ManagerObj* m) {
    // Asking for the heading uses it up: headed is set here, and later calls return an empty text.
    // Call it only at the point of delivery, after the checks that could refuse the request.
    if (!m || m->headed) return std::string();
    m->headed = true;
    std::string s = "The " + currentProc() + " Procedure\n\n";
    if (!m->subtitle.empty()) s += m->subtitle + "\n\n";
    return s;
}

// Read the bound cells of a table before column `end` into a row.
std::vector<Value> readCells(const TableObj* t, size_t end) {
    // Reads the module's cells as they are at this moment. Numbers are copied with memcpy, so a
    // cell need not be aligned for its type.
    std::vector<Value> row;
    row.reserve(end);
    for (size_t i = 0; i < end; ++i) {
        const Column& c = t->cols[i];
        const void* p = t->cells[i];
        switch (c.type) {
            // One byte without a terminator, kept even if it is a blank.
            case ColType::Control: row.push_back(Value::text(std::string(1, *static_cast<const char*>(p)))); break;
            case ColType::Int: {
                int32_t v;
                std::memcpy(&v, p, 4);
                row.push_back(Value::integer(v));
                break;
            }
            case ColType::Double: {
                double v;
                std::memcpy(&v, p, 8);
                Value x = Value::number(v);
                // The full value of a cell that holds it as the listing shows it (the JSON carries it).
                if (const void* fc = t->fullCells[i]) {
                    double f;
                    std::memcpy(&f, fc, 8);
                    // Compared by bits, because a NaN is unequal to itself and would be recorded
                    // as having a different full value even when both cells hold the same one.
                    if (std::memcmp(&f, &v, 8) != 0) {
                        x.hasFullNumber = true;
                        x.fullNumber = f;
                    }
                }
                row.push_back(x);
                break;
            }
            case ColType::Char: {
                // Takes exactly width bytes, so the cell needs no terminator. Null bytes become
                // blanks and trailing blanks go: with width 4, "AB" followed by two nulls gives
                // "AB".
                std::string s(static_cast<const char*>(p), (size_t)c.width);
                for (char& ch : s)
                    if (ch == '\0') ch = ' ';
                while (!s.empty() && s.back() == ' ') s.pop_back();
                Value v = Value::text(std::move(s));
                // The full text the cell holds cut to the column's width (the JSON carries it).
                if (const char* const* fc = static_cast<const char* const*>(t->fullCells[i]); fc && *fc) {
                    // For a character column the full cell holds a pointer to the text, not the
                    // text. It is read anew for each row, may be null when a row has no full text,
                    // and must point to a null-terminated string.
                    std::string f(*fc);
                    while (!f.empty() && f.back() == ' ') f.pop_back();
                    // Stored only if it differs from the cut text; an empty full means that s is
                    // complete.
                    if (f != v.s) v.full = std::move(f);
                }
                row.push_back(std::move(v));
                break;
            }
        }
    }
    return row;
}

int deliverOutput(OutputObj* o) {
    if (o->delivered) return refuse(ZST_OUTORDER, "OUTPUT: the output has been delivered already");
    // Set before the delivery, so an output whose delivery fails is not sent a second time when it
    // or its table is closed.
    o->delivered = true;
    // Another TEMPLATE may have opened a newer output on the table since. Only a link to this very
    // output is cleared.
    if (o->table && o->table->open == o) o->table->open = nullptr;
    // The group is the one open at delivery, which may differ from the one open when TEMPLATE was
    // sent.
    o->snap.group = o->mgr ? o->mgr->group : std::string();
    const int rc = deliverTable(o->snap, lead(o->mgr));
    // A delivered table keeps no cells (one of design values can have millions).
    std::vector<std::vector<Value>>().swap(o->snap.rows);
    // Both forms of the cells are given up here. The object itself lives on until its step is
    // released, and clear() on the rows would have kept their memory.
    o->snap.packed = PackedNumbers{};
    return rc;
}

// Gives the gathered label and value rows the shape of an ordinary table with two columns. The
// widths, in bytes, come from the longest label and the longest text value; numbers do not widen
// the value column.
Table factoidTable(const TableObj* t) {
    Table x;
    x.kind = TableKind::Factoid;
    x.path = t->path.empty() ? "Common.Factoid" : t->path;
    x.name = t->name;
    x.label = t->label;
    x.contents = t->contents;
    Column l, v;
    l.name = "Label";
    l.type = ColType::Char;
    v.name = "Value";
    v.type = ColType::Char;
    x.columns = {l, v};
    x.rows = t->facts;
    for (auto& r : x.rows) {
        if (r.size() > 0) x.columns[0].width = std::max(x.columns[0].width, (int)r[0].s.size());
        if (r.size() > 1 && r[1].kind == Value::Text) x.columns[1].width = std::max(x.columns[1].width, (int)r[1].s.size());
    }
    x.group = t->mgr ? t->mgr->group : std::string();
    return x;
}

// Close an object: a table delivers what it holds, an output is delivered.
int closeObj(Obj* x) {
    if (x->closed) return refuse(ZST_OUTORDER, "CLOSE: the %s is closed already", kindName(x->kind));
    int rc = 0;
    switch (x->kind) {
        case Kind::Table: {
            auto* t = static_cast<TableObj*>(x);
            // The rows of a factoid table exist only in the table object, so closing it is what
            // delivers them.
            if (t->tkind == TableKind::Factoid) {
                if (!t->delivered) {
                    t->delivered = true;
                    rc = deliverTable(factoidTable(t), lead(t->mgr));
                }
            } else if (t->open && !t->open->delivered) {
                // Covers a module that closes the table without sending OUTPUT. Only the output
                // opened last is reached here; earlier ones must be delivered or closed through
                // their own handles.
                rc = deliverOutput(t->open);
            }
            break;
        }
        case Kind::Output: {
            auto* o = static_cast<OutputObj*>(x);
            if (!o->delivered) rc = deliverOutput(o);
            break;
        }
        case Kind::Group: {
            auto* g = static_cast<GroupObj*>(x);
            // Tables delivered after this carry no group name.
            if (g->mgr) g->mgr->group.clear();
            break;
        }
        default: break;
    }
    // Marked closed even when the delivery failed. The caller gets that status, and a second close
    // is refused.
    x->closed = true;
    return rc;
}

// The other way to close an object: adopt stores this routine in every object's public part. It
// shares closeObj with hClose, so the effect is the same.
int endRoutine(ZOUTOBJ* o, void*, int32_t code) {
    return guarded("CLOSE", [&]() -> int {
        if (code != OUTREQ_CLOSE) return refuse(ZST_NOHANDLER, "the end routine takes only the code 4, not %i", code);
        Obj* x = findObj(o);
        if (!x) return refuse(ZST_OUTOBJECT, "CLOSE: not a live output object");
        return closeObj(x);
    });
}

// ---- requests ---------------------------------------------------------------------------------

extern HandlerTable g_rootTab, g_managerTab, g_dataTab, g_factTab, g_outputTab, g_groupTab, g_xmlTab;

// Serves every kind through the common table. It skips target so that closing twice is answered by
// closeObj, which names the kind of the object.
int hClose(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("CLOSE", [&]() -> int {
        Items it("CLOSE", n, items);
        if (int rc = it.check({})) return rc;
        Obj* x = findObj(o);
        if (!x) return refuse(ZST_OUTOBJECT, "CLOSE: not a live output object");
        return closeObj(x);
    });
}

// The one request a root takes besides CLOSE. The system name decides what is made, a manager for
// "ulk" and an XML destination for "tyk", while the kind must read "manager" for both.
int hCreateRoot(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("CREATE", [&]() -> int {
        Obj* root;
        if (int rc = target("CREATE", o, Kind::Root, &root)) return rc;
        Items it("CREATE", n, items);
        // Items listed with true are used further down without a null test; those listed with
        // false are tested or read with a default. Keep the two in agreement when changing a list.
        if (int rc = it.check({{OUTK_SYSTEM, T_TEXT, true},
                               {OUTK_KIND, T_TEXT, true},
                               {OUTK_RECEIVE, T_OBJECT, true},
                               {OUTK_MSGSET, T_INT, false},
                               {OUTK_POSITION, T_INT, false}}))
            return rc;
        std::string sys, kind;
        if (int rc = it.text(OUTK_SYSTEM, &sys)) return rc;
        if (int rc = it.text(OUTK_KIND, &kind)) return rc;
        if (!sameName(kind, "manager"))
            return refuse(ZST_OUTITEM, "CREATE: the root object makes managers only, not \"%s\"", kind.c_str());
        Obj* made;
        if (sameName(sys, "ulk")) {
            auto m = std::make_unique<ManagerObj>();
            m->msgset = it.intOr(OUTK_MSGSET, 0);
            made = adopt(std::move(m), &g_managerTab.tab);
        } else if (sameName(sys, "tyk")) {
            made = adopt(std::make_unique<XmlObj>(), &g_xmlTab.tab);
        } else {
            return refuse(ZST_OUTITEM, "CREATE: unknown output system \"%s\"", sys.c_str());
        }
        // Written last, so a refused request leaves the module's receive item as it was.
        it.find(OUTK_RECEIVE)->v.p = &made->pub;
        return 0;
    });
}

// Until adopt, the new table belongs to a local unique_ptr, so any refusal on the way frees it and
// leaves nothing in the registry.
int hCreateTable(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("CREATE", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("CREATE", o, Kind::Manager, &m)) return rc;
        Items it("CREATE", n, items);
        if (int rc = it.check({{OUTK_SYSTEM, T_TEXT, false},
                               {OUTK_KIND, T_TEXT, true},
                               {OUTK_RECEIVE, T_OBJECT, true},
                               {OUTK_POSITION, T_INT, false},
                               {OUTK_NAME, T_TEXT, true},
                               {OUTK_LABEL, T_TEXT, false},
                               {OUTK_PATH, T_TEXT, false},
                               {OUTK_CONTENTS, T_TEXT, false},
                               {OUTK_ALIGN, T_CHAR, false}}))
            return rc;
        // The system may be left out here, unlike in a CREATE sent to the root; if given, it must
        // still be "ulk".
        std::string sys = "ulk", kind;
        if (it.find(OUTK_SYSTEM))
            if (int rc = it.text(OUTK_SYSTEM, &sys)) return rc;
        if (!sameName(sys, "ulk")) return refuse(ZST_OUTITEM, "CREATE: unknown output system \"%s\"", sys.c_str());
        if (int rc = it.text(OUTK_KIND, &kind)) return rc;
        auto t = std::make_unique<TableObj>();
        t->mgr = m;
        const HandlerTable* h;
        if (sameName(kind, "data")) {
            t->tkind = TableKind::Data;
            h = &g_dataTab;
        } else if (sameName(kind, "factoid")) {
            t->tkind = TableKind::Factoid;
            t->colsDone = true;
            // The handler table fixes which requests the new object answers. FACTROW is found only
            // on a factoid table, COLUMN and ROW only on a data table.
            h = &g_factTab;
        } else {
            return refuse(ZST_OUTITEM, "CREATE: a manager makes \"data\" and \"factoid\" tables, not \"%s\"",
                          kind.c_str());
        }
        if (int rc = it.text(OUTK_NAME, &t->name)) return rc;
        if (t->name.empty()) return refuse(ZST_OUTITEM, "CREATE: the table's name is empty");
        if (int rc = it.textOpt(OUTK_LABEL, &t->label)) return rc;
        if (int rc = it.textOpt(OUTK_PATH, &t->path)) return rc;
        if (int rc = it.textOpt(OUTK_CONTENTS, &t->contents)) return rc;
        TableObj* made = adopt(std::move(t), &h->tab);
        it.find(OUTK_RECEIVE)->v.p = &made->pub;
        return 0;
    });
}

// Binds a column to a cell address; no value is read until ROW. The columns can change only before
// COLSEND.
int hColumn(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("COLUMN", [&]() -> int {
        TableObj* t;
        if (int rc = target("COLUMN", o, Kind::Table, &t)) return rc;
        Items it("COLUMN", n, items);
        if (int rc = it.check({{OUTK_COLTYPE, T_INT, true},
                               {OUTK_NAME, T_TEXT, true},
                               {OUTK_LABEL, T_TEXT, false},
                               {OUTK_WIDTH, T_INT, false},
                               {OUTK_CELL, T_CELL, true},
                               {OUTK_FULLTEXT, T_CELL, false},
                               {OUTK_FULLVALUE, T_CELL, false},
                               {OUTK_PATH, T_TEXT, false}}))
            return rc;
        if (t->colsDone) return refuse(ZST_OUTORDER, "COLUMN: the columns of table %s are complete", t->name.c_str());
        Column c;
        if (int rc = it.text(OUTK_NAME, &c.name)) return rc;
        if (c.name.empty()) return refuse(ZST_OUTITEM, "COLUMN: the column's name is empty");
        if (int rc = it.textOpt(OUTK_LABEL, &c.label, &c.hasLabel)) return rc;
        if (int rc = it.textOpt(OUTK_PATH, &c.generic)) return rc;
        int type = it.find(OUTK_COLTYPE)->v.i32;
        switch (type) {
            case 1:
                // A one-character column steers the layout only if it is called "control_var".
                // Under any other name it is a plain text column of width 1.
                c.type = sameName(c.name, "control_var") ? ColType::Control : ColType::Char;
                c.width = 1;
                break;
            case 3: c.type = ColType::Int; break;
            case 5: c.type = ColType::Double; break;
            case 6: c.type = ColType::Char; break;
            default: return refuse(ZST_OUTITEM, "COLUMN: column %s has the value type %i (1, 3, 5 or 6 expected)",
                                   c.name.c_str(), type);
        }
        // Only this type needs a width from the module. readCells copies that many bytes from the
        // cell, so the width must not exceed what is really there.
        if (type == 6) {
            const OUTITEM* w = it.find(OUTK_WIDTH);
            if (!w) return refuse(ZST_OUTMISSING, "COLUMN: character column %s has no width (key 289)", c.name.c_str());
            if (w->v.i32 < 1 || w->v.i32 > 32767)
                return refuse(ZST_OUTITEM, "COLUMN: character column %s has the width %i (1 to 32767)", c.name.c_str(),
                              w->v.i32);
            c.width = w->v.i32;
        }
        const void* cell = it.find(OUTK_CELL)->v.p;
        if (!cell) return refuse(ZST_OUTITEM, "COLUMN: column %s is bound to a null cell", c.name.c_str());
        const OUTITEM* full = it.find(OUTK_FULLTEXT);
        // fullCells has one slot per column, and readCells goes by the column's type to tell
        // whether it holds a text pointer or a double. These two tests keep that reading right.
        if (full && c.type != ColType::Char)
            return refuse(ZST_OUTITEM, "COLUMN: column %s is not a character column; it has no full text (key 292)",
                          c.name.c_str());
        const OUTITEM* fullv = it.find(OUTK_FULLVALUE);
        if (fullv && c.type != ColType::Double)
            return refuse(ZST_OUTITEM, "COLUMN: column %s is not a double column; it has no full value (key 293)",
                          c.name.c_str());
        // An item that is present with a null address counts as absent.
        if (full && !full->v.p) full = nullptr;
        if (fullv && !fullv->v.p) fullv = nullptr;
        // All checks are behind us, so the three vectors grow together and a refused column leaves
        // no trace.
        t->cols.push_back(std::move(c));
        t->cells.push_back(cell);
        t->fullCells.push_back(full ? full->v.p : fullv ? fullv->v.p : nullptr);
        return 0;
    });
}

// Fixes the set of columns. TEMPLATE insists on this, because it copies them and lays out the row
// storage from their types.
int hColsEnd(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("COLSEND", [&]() -> int {
        TableObj* t;
        if (int rc = target("COLSEND", o, Kind::Table, &t)) return rc;
        Items it("COLSEND", n, items);
        if (int rc = it.check({})) return rc;
        if (t->colsDone) return refuse(ZST_OUTORDER, "COLSEND: the columns of table %s are complete already", t->name.c_str());
        t->colsDone = true;
        return 0;
    });
}

// Opens an output for a data table: copies its description, adds the template path and an optional
// dynamic, and makes the result the place where rows go. Nothing is delivered yet.
int hTemplate(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("TEMPLATE", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("TEMPLATE", o, Kind::Manager, &m)) return rc;
        Items it("TEMPLATE", n, items);
        if (int rc = it.check({{OUTK_OBJECT, T_OBJECT, false},
                               {OUTK_TABLE, T_OBJECT, false},
                               {OUTK_PATH, T_TEXT, true},
                               {OUTK_DYNAMIC, T_TEXT, false},
                               {OUTK_VALUE, T_VALUE, false}}))
            return rc;
        // The table is the object item that names a live table; the other one receives the handle.
        TableObj* table = nullptr;
        OUTITEM* slot = nullptr;
        // Goes through the items themselves instead of looking up one key, because either object
        // key may name the table. What the pointer refers to decides, so the two items can come in
        // any order.
        for (int32_t i = 0; i < n; ++i) {
            OUTITEM& x = items[i];
            if (x.type != OUTT_OBJECT) continue;
            Obj* named = findObj(x.v.p);
            if (named && named->kind == Kind::Table) {
                if (table) return refuse(ZST_OUTITEM, "TEMPLATE: item %i names a second table", i + 1);
                table = static_cast<TableObj*>(named);
            } else if (x.key == OUTK_TABLE) {
                return refuse(ZST_OUTOBJECT, "TEMPLATE: item %i (key 504) does not name a live table", i + 1);
            } else {
                // An item that names no live table is taken as the one to receive the handle. Its
                // old content does not matter, since findObj only looks it up.
                if (slot) return refuse(ZST_OUTITEM, "TEMPLATE: item %i is a second output-handle item", i + 1);
                slot = &x;
            }
        }
        if (!table) return refuse(ZST_OUTMISSING, "TEMPLATE: no item names the table");
        if (!slot) return refuse(ZST_OUTMISSING, "TEMPLATE: no item receives the output handle");
        // target checked the manager, not the table, so the table's own state has to be tested
        // here.
        if (table->closed) return refuse(ZST_OUTORDER, "TEMPLATE: table %s is closed", table->name.c_str());
        if (table->tkind != TableKind::Data)
            return refuse(ZST_OUTOBJECT, "TEMPLATE: table %s is a factoid table", table->name.c_str());
        if (!table->colsDone)
            return refuse(ZST_OUTORDER, "TEMPLATE: the columns of table %s are not complete", table->name.c_str());
        auto out = std::make_unique<OutputObj>();
        out->table = table;
        out->mgr = m;
        Table& s = out->snap;
        s.kind = TableKind::Data;
        if (int rc = it.text(OUTK_PATH, &s.path)) return rc;
        if (s.path.empty()) return refuse(ZST_OUTITEM, "TEMPLATE: the template path is empty");
        s.name = table->name;
        s.label = table->label;
        s.contents = table->contents;
        s.columns = table->cols;
        // The trailing plain double columns (no full value apart) are held packed: a table of
        // design values can have millions of cells.
        s.packedFrom = table->cols.size();
        // Walks back from the last column. With text, double, integer, double, double it stops at
        // the integer and packedFrom is 3. A double with a full-value cell also ends the run, as a
        // packed number has no room for a second value.
        while (s.packedFrom > 0 && table->cols[s.packedFrom - 1].type == ColType::Double &&
               !table->fullCells[s.packedFrom - 1])
            --s.packedFrom;
        // An empty run is marked SIZE_MAX, the value by which the Table accessors recognise a
        // table without packed columns. A table with no columns ends up here too.
        if (s.packedFrom == table->cols.size()) s.packedFrom = SIZE_MAX;
        std::string dyn;
        bool hasDyn = false;
        if (int rc = it.textOpt(OUTK_DYNAMIC, &dyn, &hasDyn)) return rc;
        // One request records at most one dynamic, and a name that is given must come with a
        // value.
        if (hasDyn) {
            Value v;
            if (int rc = it.value(OUTK_VALUE, &v)) return rc;
            s.dynamics.emplace_back(dyn, std::move(v));
        }
        OutputObj* made = adopt(std::move(out), &g_outputTab.tab);
        // Rows go to the newest output from now on. An earlier one that was not delivered keeps
        // the rows it has and can still be named in OUTPUT.
        table->open = made;
        slot->v.p = &made->pub;
        return 0;
    });
}

// Carries no values itself: the module fills the bound cells and then sends ROW, which copies
// them, so the same cells serve for the next row.
int hRow(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("ROW", [&]() -> int {
        TableObj* t;
        if (int rc = target("ROW", o, Kind::Table, &t)) return rc;
        Items it("ROW", n, items);
        if (int rc = it.check({})) return rc;
        if (!t->open) return refuse(ZST_OUTORDER, "ROW: table %s has no opened output (TEMPLATE first)", t->name.c_str());
        if (t->open->rowsEnded) return refuse(ZST_OUTORDER, "ROW: the rows of table %s have ended", t->name.c_str());
        Table& s = t->open->snap;
        // Turns SIZE_MAX into the column count, so that without packed columns readCells takes the
        // whole row and the loop below does nothing.
        const size_t from = std::min(s.packedFrom, t->cols.size());
        s.rows.push_back(readCells(t, from));
        // The order of the pushes matters, as Table::packedAt finds a cell by arithmetic alone.
        // With two packed columns, the second of row 3 (counted from 0) is number 3 * 2 + 1 = 7.
        for (size_t i = from; i < t->cols.size(); ++i) {
            double v;
            std::memcpy(&v, t->cells[i], 8);
            s.packed.push(v);
        }
        return 0;
    });
}

// Label and value arrive as items and are stored at once, so there are no bound cells to keep up
// to date. The rows wait in facts until the table is closed.
int hFactRow(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("FACTROW", [&]() -> int {
        TableObj* t;
        if (int rc = target("FACTROW", o, Kind::Table, &t)) return rc;
        Items it("FACTROW", n, items);
        if (int rc = it.check({{OUTK_FACTFLAG, T_INT, false}, {OUTK_LABEL, T_TEXT, true}, {OUTK_VALUE, T_VALUE, true}}))
            return rc;
        if (t->delivered) return refuse(ZST_OUTORDER, "FACTROW: table %s has been delivered", t->name.c_str());
        std::string label;
        if (int rc = it.text(OUTK_LABEL, &label)) return rc;
        Value v;
        if (int rc = it.value(OUTK_VALUE, &v)) return rc;
        t->facts.push_back({Value::text(label), std::move(v)});
        return 0;
    });
}

// Shared by both kinds of table. For a data table it only stops further rows; the delivery waits
// for OUTPUT or CLOSE.
int hRowsEnd(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("ROWSEND", [&]() -> int {
        TableObj* t;
        if (int rc = target("ROWSEND", o, Kind::Table, &t)) return rc;
        Items it("ROWSEND", n, items);
        if (int rc = it.check({{OUTK_ENDROWS, T_INT, false}})) return rc;
        if (t->tkind == TableKind::Factoid) return 0;   // delivered when the table is closed
        if (!t->open) return refuse(ZST_OUTORDER, "ROWSEND: table %s has no opened output", t->name.c_str());
        if (t->open->rowsEnded) return refuse(ZST_OUTORDER, "ROWSEND: the rows of table %s have ended already", t->name.c_str());
        t->open->rowsEnded = true;
        return 0;
    });
}

// Sent to a manager and names the output to deliver. It does not ask for ROWSEND first. The
// heading and the group are those of the manager that opened the output.
int hOutput(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("OUTPUT", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("OUTPUT", o, Kind::Manager, &m)) return rc;
        Items it("OUTPUT", n, items);
        if (int rc = it.check({{OUTK_OBJECT, T_OBJECT, true}})) return rc;
        Obj* x = findObj(it.find(OUTK_OBJECT)->v.p);
        auto* out = as<OutputObj>(x, Kind::Output);
        if (!out) return refuse(ZST_OUTOBJECT, "OUTPUT: the item does not name an opened output");
        if (out->closed) return refuse(ZST_OUTORDER, "OUTPUT: the output is closed");
        int rc = deliverOutput(out);
        // The output is finished even if the delivery failed, so later requests that name it are
        // refused.
        out->closed = true;
        return rc;
    });
}

int hNote(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("NOTE", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("NOTE", o, Kind::Manager, &m)) return rc;
        Items it("NOTE", n, items);
        if (int rc = it.check({{OUTK_SPACE, T_INT, false}, {OUTK_JUSTIFY, T_CHAR, false}, {OUTK_TEXT, T_TEXT, true}}))
            return rc;
        Note note;
        // The same call yields the text and the level, which the listing turns into its ERROR or
        // WARNING prefix.
        if (int rc = it.text(OUTK_TEXT, &note.text, &note.level)) return rc;
        // Out-of-range spacing is adjusted rather than refused: 0 becomes 1 and 25 becomes 10.
        note.space = std::clamp(it.intOr(OUTK_SPACE, 1), 1, 10);
        if (const OUTITEM* j = it.find(OUTK_JUSTIFY)) note.justify = j->v.c == 'c' || j->v.c == 'C' ? 'c' : 'l';
        deliverNote(note, lead(m));
        return 0;
    });
}

int hText(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("TEXT", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("TEXT", o, Kind::Manager, &m)) return rc;
        Items it("TEXT", n, items);
        if (int rc = it.check({{OUTK_POSITION, T_INT, false}, {OUTK_TEXT, T_TEXT, true}})) return rc;
        std::string text;
        if (int rc = it.text(OUTK_TEXT, &text)) return rc;
        // Before the heading is out, the text is kept as the subtitle and a later one replaces it.
        // Afterwards it goes straight to the listing.
        if (m->headed) deliverText(text + "\n\n");
        else m->subtitle = text;
        return 0;
    });
}

int hStep(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("STEP", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("STEP", o, Kind::Manager, &m)) return rc;
        Items it("STEP", n, items);
        if (int rc = it.check({{OUTK_NAME, T_TEXT, true},
                               {OUTK_LABEL, T_TEXT, false},
                               {OUTK_STEPFLAG, T_INT, false},
                               {OUTK_STEPNUM, T_DOUBLE, false},
                               {OUTK_STEPTEXT, T_TEXT, false},
                               {OUTK_STEPSEQ, T_INT, false},
                               {OUTK_RECEIVE, T_OBJECT, true}}))
            return rc;
        std::string name, label;
        if (int rc = it.text(OUTK_NAME, &name)) return rc;
        if (int rc = it.textOpt(OUTK_LABEL, &label)) return rc;
        auto g = std::make_unique<GroupObj>();
        g->mgr = m;
        // Tables are marked with the name, while the heading below prefers the label. A new STEP
        // replaces the name of the group before it.
        m->group = name;
        GroupObj* made = adopt(std::move(g), &g_groupTab.tab);
        it.find(OUTK_RECEIVE)->v.p = &made->pub;
        std::string heading = label.empty() ? name : label;
        // The group's heading counts as output, so the procedure heading goes ahead of it if it
        // has not been shown.
        deliverText(lead(m) + heading + "\n\n");
        return 0;
    });
}

// Builds and delivers a whole table in one request, so it needs neither a table object nor an
// opened output. Names and elements are copied into the table before it is handed on.
int hMatrix(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("MATRIX", [&]() -> int {
        ManagerObj* m;
        if (int rc = target("MATRIX", o, Kind::Manager, &m)) return rc;
        Items it("MATRIX", n, items);
        if (int rc = it.check({{OUTK_PATH, T_TEXT, true},      {OUTK_NAME, T_TEXT, true},
                               {OUTK_LABEL, T_TEXT, false},    {OUTK_MATRIX, T_DOUBLES, false},
                               {OUTK_ELTSIZE, T_INT, false},   {OUTK_NROWS, T_INT, true},
                               {OUTK_NCOLS, T_INT, true},      {OUTK_STYLE, T_TEXT, false},
                               {OUTK_DECIMALS, T_INTPTR, false}, {OUTK_ROWNAMES, T_NAMES, false},
                               {OUTK_ROWNAMEW, T_INT, false},  {OUTK_COLNAMES, T_NAMES, false},
                               {OUTK_COLNAMEW, T_INT, false},  {OUTK_SPACE, T_INT, false},
                               {OUTK_CONTENTS, T_TEXT, false}, {OUTK_MATFLAG280, T_INT, false},
                               {OUTK_MATFLAG366, T_INT, false}, {OUTK_ROWHEAD, T_TEXT, false},
                               {OUTK_COLHEAD, T_TEXT, false}}))
            return rc;
        Table t;
        t.kind = TableKind::Matrix;
        if (int rc = it.text(OUTK_PATH, &t.path)) return rc;
        if (int rc = it.text(OUTK_NAME, &t.name)) return rc;
        if (int rc = it.textOpt(OUTK_LABEL, &t.label)) return rc;
        if (int rc = it.textOpt(OUTK_CONTENTS, &t.contents)) return rc;
        if (int rc = it.textOpt(OUTK_COLHEAD, &t.colHeader)) return rc;
        int nr = it.find(OUTK_NROWS)->v.i32, nc = it.find(OUTK_NCOLS)->v.i32;
        if (nr < 0 || nc < 0 || nr > 100000 || nc > 100000)
            return refuse(ZST_OUTITEM, "MATRIX: %i rows and %i columns cannot be shown", nr, nc);
        if (it.intOr(OUTK_ELTSIZE, 8) != 8)
            return refuse(ZST_OUTITEM, "MATRIX: elements of %i bytes (8 expected)", it.intOr(OUTK_ELTSIZE, 8));
        std::string style;
        if (int rc = it.textOpt(OUTK_STYLE, &style)) return rc;
        // Only the first letter of the style counts. An s means that the elements are the lower
        // triangle stored row by row, n * (n + 1) / 2 of them, instead of a full block.
        bool symmetric = !style.empty() && (style[0] == 's' || style[0] == 'S');
        if (symmetric && nr != nc)
            return refuse(ZST_OUTITEM, "MATRIX: a symmetric matrix of %i rows has %i columns", nr, nc);
        const OUTITEM* mi = it.find(OUTK_MATRIX);
        // May stay null when the matrix has no rows or no columns, as the loops below then read no
        // element.
        const double* a = mi ? static_cast<const double*>(mi->v.p) : nullptr;
        if (!a && nr > 0 && nc > 0) return refuse(ZST_OUTMISSING, "MATRIX: no elements (key 389)");
        // The item carries a pointer to the number. Without it decimals stays -1 and the format
        // follows the column rule.
        if (const OUTITEM* d = it.find(OUTK_DECIMALS); d && d->v.p) {
            int dec = *static_cast<const int32_t*>(d->v.p);
            if (dec < 0 || dec > 15) return refuse(ZST_OUTITEM, "MATRIX: %i decimals (0 to 15)", dec);
            t.decimals = dec;
        }
        // Names: a fixed-width block; without one, Row1.. and Col1...
        auto names = [&](int16_t key, int16_t wkey, int count, const char* stem, std::vector<std::string>* out) -> int {
            const OUTITEM* b = it.find(key);
            int w = it.intOr(wkey, 0);
            // An item with a null block counts as no names, so the numbered ones are used. The
            // width is checked only when there is a block to read.
            if (b && b->v.p && count > 0) {
                if (w < 1 || w > 32767)
                    return refuse(ZST_OUTITEM, "MATRIX: names of width %i (key %i)", w, (int)wkey);
                const char* p = static_cast<const char*>(b->v.p);
                for (int i = 0; i < count; ++i) {
                    // Names lie end to end without terminators: with width 8 the third one starts
                    // at byte 16.
                    std::string s(p + (size_t)i * (size_t)w, (size_t)w);
                    for (char& ch : s)
                        if (ch == '\0') ch = ' ';
                    while (!s.empty() && s.back() == ' ') s.pop_back();
                    out->push_back(std::move(s));
                }
            } else {
                for (int i = 0; i < count; ++i) out->push_back(stem + std::to_string(i + 1));
            }
            return 0;
        };
        std::vector<std::string> rn, cn;
        if (int rc = names(OUTK_ROWNAMES, OUTK_ROWNAMEW, nr, "Row", &rn)) return rc;
        if (int rc = names(OUTK_COLNAMES, OUTK_COLNAMEW, nc, "Col", &cn)) return rc;
        // The row names must be the first column, since the listing puts the column heading over
        // everything after position 0. Without a row heading the header reads "RowName".
        Column rc0;
        rc0.name = "RowName";
        rc0.type = ColType::Char;
        for (const std::string& s : rn) rc0.width = std::max(rc0.width, (int)s.size());
        if (int rc = it.textOpt(OUTK_ROWHEAD, &rc0.label, &rc0.hasLabel)) return rc;
        t.columns.push_back(rc0);
        for (int j = 0; j < nc; ++j) {
            Column c;
            c.name = cn[(size_t)j];
            c.type = ColType::Double;
            t.columns.push_back(c);
        }
        for (int i = 0; i < nr; ++i) {
            std::vector<Value> row;
            row.push_back(Value::text(rn[(size_t)i]));
            for (int j = 0; j < nc; ++j) {
                size_t at;
                // Both halves of a symmetric matrix read the same stored element: row 2, column 1
                // gives 2 * 3 / 2 + 1 = 4, and row 1, column 2 gives 4 as well. The sums are done
                // in size_t because the largest size accepted above would overflow an int.
                if (symmetric) at = j <= i ? (size_t)i * (size_t)(i + 1) / 2 + (size_t)j : (size_t)j * (size_t)(j + 1) / 2 + (size_t)i;
                else at = (size_t)i * (size_t)nc + (size_t)j;
                row.push_back(Value::number(a[at]));
            }
            t.rows.push_back(std::move(row));
        }
        t.group = m->group;
        // The heading is asked for only after all checks, so a refused matrix does not use it up.
        return deliverTable(t, lead(m));
    });
}

// Hands the document node to the installed writer and returns the writer's status unchanged. The
// node is passed on as an opaque pointer.
int hXmlDoc(ZOUTOBJ* o, void*, int64_t, int32_t n, OUTITEM* items) {
    return guarded("XMLDOC", [&]() -> int {
        XmlObj* x;
        if (int rc = target("XMLDOC", o, Kind::XmlDest, &x)) return rc;
        Items it("XMLDOC", n, items);
        if (int rc = it.check({{OUTK_OBJECT, T_PTR, true}})) return rc;
        void* node = it.find(OUTK_OBJECT)->v.p;
        if (!node) return refuse(ZST_OUTITEM, "XMLDOC: the document node is null");
        if (!reg().xmlWriter) return refuse(ZST_OUTNOXML, "XMLDOC: no XML document writer is installed");
        return reg().xmlWriter(node);
    });
}

// Handler tables by object kind; every chain ends with the closing code.
HandlerTable g_commonTab({{OUTREQ_CLOSE, &hClose}}, nullptr);
// Each table below links to the common one, so a new kind of object gets CLOSE by naming it as the
// second argument. A handler must be listed in the table of its kind to be reached.
HandlerTable g_rootTab({{OUTREQ_CREATE, &hCreateRoot}}, &g_commonTab);
HandlerTable g_managerTab({{OUTREQ_CREATE, &hCreateTable},
                           {OUTREQ_TEMPLATE, &hTemplate},
                           {OUTREQ_OUTPUT, &hOutput},
                           {OUTREQ_NOTE, &hNote},
                           {OUTREQ_MATRIX, &hMatrix},
                           {OUTREQ_TEXT, &hText},
                           {OUTREQ_STEP, &hStep}},
                          &g_commonTab);
HandlerTable g_dataTab({{OUTREQ_COLUMN, &hColumn}, {OUTREQ_COLSEND, &hColsEnd}, {OUTREQ_ROW, &hRow}, {OUTREQ_ROWSEND, &hRowsEnd}},
                       &g_commonTab);
HandlerTable g_factTab({{OUTREQ_FACTROW, &hFactRow}, {OUTREQ_ROWSEND, &hRowsEnd}}, &g_commonTab);
// Outputs and groups have no requests of their own. An output is delivered by a request to its
// manager, and both answer CLOSE through the common table.
HandlerTable g_outputTab({}, &g_commonTab);
HandlerTable g_groupTab({}, &g_commonTab);
HandlerTable g_xmlTab({{OUTREQ_XMLDOC, &hXmlDoc}}, &g_commonTab);

}  // namespace

// Returns the status it was given, so a handler can refuse and leave in one statement. The text is
// cut to 511 characters, kept for lastRequestError and written to the log.
int refuse(int status, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    t_refusal = buf;
    // The module reports the status itself (its text says what kind of fault it is); the log
    // gets the particulars first.
    theLog().write(std::string("%3zThe output request was refused: ") + buf + ".");
    return status;
}

void clearRefusal() { t_refusal.clear(); }
// Refers to the calling thread's own text, which the next request on that thread empties. Copy it
// if it has to last longer.
const std::string& lastRequestError() { return t_refusal; }

// The root is the starting point for modules, so it is made directly and not by a request. Like
// other objects it belongs to the step that is current when it is made.
int newRoot(ZOUTOBJ** out) {
    if (!out) return ZST_BADARG;
    std::lock_guard<std::recursive_mutex> g(reg().mu);
    try {
        Obj* r = adopt(std::make_unique<Obj>(Kind::Root), &g_rootTab.tab);
        *out = &r->pub;
        return 0;
    } catch (const std::bad_alloc&) {
        *out = nullptr;
        return VQ_NOMEM;
    }
}

// Destroys objects without closing them, so a table or output not yet delivered is dropped
// silently. Handles to them are unknown from then on. A step of 0 removes what was made between
// steps.
void releaseObjects(uint64_t step, bool all) {
    std::lock_guard<std::recursive_mutex> g(reg().mu);
    for (auto it = reg().live.begin(); it != reg().live.end();) {
        if (all || it->second->step == step) it = reg().live.erase(it);
        else ++it;
    }
}

// Copies what the table object itself holds. Rows appear for factoid tables only, because those of
// a data table are kept in its outputs. A closed table can still be described until it is
// released; on false *out is left alone.
bool describeTable(const ZOUTOBJ* t, Table* out) {
    std::lock_guard<std::recursive_mutex> g(reg().mu);
    auto* x = as<TableObj>(findObj(t), Kind::Table);
    if (!x || !out) return false;
    *out = Table{};
    out->kind = x->tkind;
    out->path = x->path;
    out->name = x->name;
    out->label = x->label;
    out->contents = x->contents;
    out->columns = x->cols;
    out->rows = x->facts;
    return true;
}

// Replaces any writer set before. Passing an empty function removes it, after which XMLDOC is
// refused with ZST_OUTNOXML.
void setXmlDocumentWriter(std::function<int(void* node)> writer) {
    std::lock_guard<std::recursive_mutex> g(reg().mu);
    reg().xmlWriter = std::move(writer);
}

}  // namespace zavh::out
