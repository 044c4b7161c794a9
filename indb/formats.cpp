// Format validation: each formatted variable's format applied by the database's zav_put.
#include <string>

#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "indb/dbmsphase.h"

namespace {

// Tests each variable's format by running a zav_put query on the caller's session, which stays
// open for the caller to end. The formatted variables are listed first, then the published ZAV_PUT
// names are counted, and then each format is tried. What a rejected format leads to depends on
// strict mode and on the variable's entry in facts: a failure of the whole check, use without the
// format, or a reason in the journal. The length and width sums are judged last, since they need
// every variable.
constexpr int kMaxChecked = 256;   // longest character variable or formatted width checked
constexpr int kMaxSum = 2048;      // longest sum of the formatted variables' lengths or widths

bool contains(const std::string& t, const char* p) { return t.find(p) != std::string::npos; }

}  // namespace

// Validate the formats.
void zsqlformats(ZSQLUSE* u, ZVQTS* s, std::vector<ZSQLCOLFACTS>& facts, bool detail) {
    // The formatted variables as the host lists them: a nameless w.d format counts as much as a
    // named one.
    std::vector<int> vars;
    int count = 0, other = 0;
    int32_t* list = nullptr;
    if (xvfmtlist(u->fmtds, &count, &list, &other, 0, 0, 0, 'F') == 0 && list) {
        for (int k = 0; k < count; ++k) {
            // An entry may be negative, so its sign is dropped to get the variable number. Numbers
            // that do not index facts, whose slot 0 stands for no variable, are left out.
            const int v = list[k] < 0 ? -list[k] : list[k];
            if (v >= 1 && v < (int)facts.size()) vars.push_back(v);
        }
        // The list belongs to this function once returned, and is freed with its size in bytes: 3
        // entries give 12.
        xmfree(zav_host->galloc, list, (int64_t)count * (int64_t)sizeof(int32_t), 0);
    }
    // Without formatted variables nothing is asked of the database, so ZAV_PUT need not be
    // accessible.
    if (vars.empty()) return;
    s->name = " for determining whether ZAV_PUT is accessible";
    // A query that fails ends the validation with a reason, whereas one that returns no rows goes
    // on with names at 0.
    if (zvqtsq(s, std::string("select distinct specificname from dbc.functions where (functionname='ZAV_PUT') and ") +
                      ZSQL_PUBLISHED + " order by 1;") != 0) {
        zsqlwhys(&u->why, (int)0x83BFC099);
        return;
    }
    int names = 0;
    ZVQTSROW row;
    std::vector<ZVQTSCOL> cols;
    if (zvqtsbindall(s, &cols) != 0) {
        zsqlwhys(&u->why, (int)0x83BFC099);
        return;
    }
    while (zvqtsrow(s, cols, &row) == 0) {
        // Counting stops at 100, but the remaining rows are still fetched.
        if (names >= 100) continue;
        if (detail) {
            const std::string n = row[0].value_or("");
            zmsgnum((int)0x83BFC0FE, (int)n.size(), (int)n.size(), n.c_str());
            if (names == 99) xlogf("%3zEnough specific names for ZAV_PUT already.");
        }
        ++names;
    }
    if (names == 0 && u->note) zmsgnum((int)0x83BFC0FF, u->strictfmt ? 2 : 3);
    s->name = " for validating formats using ZAV_PUT";
    bool failed = false, fallback = false, lengthProblem = false;
    int64_t sumLength = 0, sumWidth = 0;
    for (int v : vars) {
        ZVARDESC* d = nullptr;
        if (xvname(u->ds, v, &d) != 0 || !d) continue;
        const bool unformatted = facts[(size_t)v].unformatted;
        // Level 3 is kept for a variable that can go on without its format outside strict mode;
        // otherwise the messages use level 1.
        const int level = u->strictfmt ? 1 : unformatted ? 3 : 1;
        // The sums grow before any test, so variables skipped further down count too. Widths count
        // twice: a width of 8 adds 16, so widths totalling 1024 just fit the limit of 2048.
        sumLength += d->length;
        sumWidth += 2 * (int64_t)d->fwidth;
        std::string q;
        if (zsqlput(u, u->ds, v, &q, 1) == 0) {
            const std::string fn(u->fmtname, (size_t)u->fmtnamelen);
            // A plain character format at least as wide as the variable needs no query. As this
            // comes before the length limits, a variable of length 300 with $CHAR300 passes here.
            if (d->type == 2 && d->fwidth >= d->length && (fn == "$" || fn == "$CHAR")) {
                d->flags |= 0x2000;
                continue;
            }
            if (d->type == 2 && d->length > kMaxChecked) {
                zsqlwhys(&u->why, (int)0x83BFC08D, (int)d->namelen, d->name, d->length, kMaxChecked);
                lengthProblem = true;
                continue;
            }
            if (d->fwidth > kMaxChecked) {
                zsqlwhys(&u->why, (int)0x83BFC08E, (int)d->namelen, d->name, d->fwidth, kMaxChecked);
                lengthProblem = true;
                continue;
            }
            bool ok = false;
            if (names == 0) {
                zmsgnum((int)0x83BFC101, level, (int)d->namelen, (int)d->namelen, d->name, u->fmttextlen, u->fmttextlen,
                        u->fmttext);
            } else {
                if (detail)
                    zmsgnum((int)0x83BFC100, (int)d->namelen, (int)d->namelen, d->name, u->fmttextlen, u->fmttextlen,
                            u->fmttext, (int)q.size(), (int)q.size(), q.c_str());
                // A format the database rejects is an expected answer: its diagnostics are held
                // and read here, then reported as the database's words.
                s->msg.hold = 1;
                // Only whether the statement runs matters; its rows are not fetched.
                ok = zvqtsq(s, q) == 0;
                s->msg.hold = 0;
                const std::string t = zvqtsmtext(&s->msg);
                if (!ok) {
                    zmsgnum((int)0x83BFC102, level, (int)d->namelen, (int)d->namelen, d->name, u->fmttextlen,
                            u->fmttextlen, u->fmttext);
                    bool known = true;
                    if (contains(t, "SQLSTATE 22023") || contains(t, "is not known"))
                        zmsgnum((int)0x83BFC103, level, u->fmttextlen, u->fmttextlen, u->fmttext);
                    else if (contains(t, "does not match a Defined Type") ||
                             contains(t, "expected something between '(' and") ||
                             contains(t, "between the word 'zav_put' and '('"))
                        zmsgnum((int)0x83BFC104, level, u->fmttextlen, u->fmttextlen, u->fmttext);
                    else if (contains(t, "General error in UDF"))
                        zmsgnum((int)0x83BFC105, level, u->fmttextlen, u->fmttextlen, u->fmttext);
                    else
                        known = false;
                    // The database's own words are shown when no known cause matched, or when
                    // notes are on.
                    if (!known || u->note) zmsgnum((int)0x83BFC109, (int)t.size(), (int)t.size(), t.c_str());
                }
            }
            if (ok) continue;
        }
        // Reached when the query text could not be built, no ZAV_PUT is published, or the database
        // refused the format. Strict mode records one reason after the loop instead of one per
        // variable.
        if (u->strictfmt) {
            u->explain = 1;
            failed = true;
        } else if (unformatted) {
            // The same flag as for a plain character format is set, and no reason is journaled, so
            // this variable does not count against the table.
            d->flags |= 0x2000;
            fallback = true;
        } else {
            const std::string& tn = facts[(size_t)v].type;
            if (u->note) zmsgnum((int)0x83BFC108, (int)d->namelen, d->name, tn.c_str());
            zsqlwhys(&u->why, (int)0x83BFC08F, (int)d->namelen, d->name, tn.c_str());
        }
    }
    if (sumLength > kMaxSum) {
        zsqlwhys(&u->why, (int)0x83BFC090, (int)sumLength, kMaxSum);
        lengthProblem = true;
    }
    if (sumWidth > kMaxSum) {
        zsqlwhys(&u->why, (int)0x83BFC091, (int)sumWidth, kMaxSum);
        lengthProblem = true;
    }
    if (failed) {
        if (u->strictfmt && !lengthProblem) zmsgnum((int)0x83BFC107);
        zsqlwhys(&u->why, names > 0 ? (int)0x83BFC093 : (int)0x83BFC092);
    } else if (fallback && !lengthProblem) {
        zmsgnum((int)0x83BFC106);
    }
}
