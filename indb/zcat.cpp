// The SQL text chain: pieces in a pool of the chain's own, joined into one text.
#include "indb/zcat.h"

#include <cstring>
#include <string>

#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "indb/zsqluse.h"

namespace {

// The limits are doubles so that a sum of piece lengths can pass them without integer overflow and
// print as a fraction of a unit.
constexpr double kMaxText = 2147483647.0;
constexpr double kGiB = 1073741824.0;

ZALLOC* general() { return zav_host->galloc; }

// A null text measures 0 whatever length is passed; a negative length means the text ends at its
// zero byte.
int64_t measure(const char* s, int64_t len) { return !s ? 0 : len < 0 ? (int64_t)std::strlen(s) : len; }

// Message 0x83bfc038 (which chain) after a size message.
void whichChain(const ZCATCHAIN* c) { zmsgnum((int)0x83BFC038, c->namelen, c->namelen, c->name); }

// A line break at the given level: indentation of three blanks per level (at most 30).
void lineBreak(int* level, bool* atStart) {
    // Surplus outward steps are forgotten here, so the next inward step starts again from level 0.
    if (*level < 1) *level = 0;
    xputeol(nullptr);
    if (*level >= 1) {
        // The cap matches the blank string below; level 10 and deeper all indent by 30.
        const int n = std::min(3 * *level, 30);
        xputf("%*s", n, "                              ");
    }
    *atStart = true;
}

// Apply the level bits of a piece (before: 0x1000/0x2000/0x4000, after: shifted by 4 bits).
void levelBits(uint32_t flags, int shift, int* level, bool* atStart) {
    const int step = (flags & ZCAT_TWO_LEVELS) ? 2 : 1;
    const uint32_t brk = ZCAT_BRK_BEFORE << shift, in = ZCAT_IN_BEFORE << shift, out = ZCAT_OUT_BEFORE << shift;
    if (flags & in) *level += step;
    if (flags & out) *level -= step;
    // A change of level always breaks the line too, even without the break bit.
    if (flags & (brk | in | out)) lineBreak(level, atStart);
}

// Print a chain: its name, then its pieces with their line breaks and indentation.
void print(const ZCATCHAIN* c) {
    xfclose(nullptr);
    int level = 1;
    bool atStart = true;
    if (c->namelen > 0) {
        xputf("%*s", c->namelen, c->name);
        lineBreak(&level, &atStart);
    }
    for (const ZCATPIECE* p = c->first; p; p = p->next) {
        levelBits(p->flags, 0, &level, &atStart);
        if (p->len > 0) {
            const char* t = p->text;
            int n = p->len;
            // One leading blank is dropped after a line break so that the indentation lines up.
            // This affects the printout only; the joined text keeps it.
            if (atStart && t[0] == ' ') ++t, --n;
            if (n > 0) xputf("%*s", n, t);
            atStart = false;
        }
        levelBits(p->flags, 4, &level, &atStart);
    }
    xputeol(nullptr);
}

// Release the chain as the join mode says.
void release(ZCATCHAIN** cp, uint32_t mode) {
    ZCATCHAIN* c = *cp;
    if (!c) return;
    // ZCAT_EMPTY is tested before ZCAT_KEEP. If no fresh pool can be had, the chain is deleted and
    // the caller's pointer becomes null, even when both bits are set.
    if (mode & ZCAT_EMPTY) {
        // A fresh pool for further pieces; the old one goes with every piece in it.
        if (ZALLOC* fresh = xpoolnew(0, 1024, 0)) {
            xpooldel(c->pool);
            c->pool = fresh;
            c->first = c->last = nullptr;
            return;
        }
    } else if (mode & ZCAT_KEEP) {
        return;
    }
    // The pieces go with the pool; the name goes with the chain record, as both share one block.
    xpooldel(c->pool);
    xmfree(general(), c, -1, 0);
    *cp = nullptr;
}

}  // namespace

// Make a chain.
ZCATCHAIN* zcatnew(const char* name, int64_t len) {
    len = measure(name, len);
    // The record and its name share one allocation. Nothing below sets first or last, so the chain
    // depends on this block coming back cleared.
    auto* c = static_cast<ZCATCHAIN*>(xmalloc(general(), sizeof(ZCATCHAIN) + (size_t)len + 1, 0x3006));
    ZALLOC* pool = c ? xpoolnew(0, 1024, 0) : nullptr;
    // Callers may go on after a null result: zcatadd, zcatint and zcatdsopt ignore a null chain,
    // and zcatp then reports 1016.
    if (!c || !pool) {
        zmsgnum((int)0x83BFC032, (int)len, (int)len, name ? name : "");
        xerrset(0);
        if (c) xmfree(general(), c, -1, 0);
        return nullptr;
    }
    char* copy = reinterpret_cast<char*>(c + 1);
    if (len > 0) std::memcpy(copy, name, (size_t)len);
    c->pool = pool;
    c->name = copy;
    c->namelen = (int32_t)len;
    return c;
}

// Add a piece.
void zcatadd(ZCATCHAIN* c, const char* text, int64_t len, uint32_t flags) {
    const char q = (flags & ZCAT_SQUOTE) ? '\'' : '"';
    len = measure(text, len);
    // A null text still makes an empty piece, which carries line-break flags alone. An empty but
    // non-null text is dropped together with its flags.
    if (!c || (text && len == 0)) return;
    const char* t = text ? text : "";
    // Trimming comes before quoting, so the blanks removed are those that would have stood inside
    // the quotes.
    if (flags & (ZCAT_RTRIM | ZCAT_TRIM)) {
        while (len > 0 && t[len - 1] == ' ') --len;
        if (flags & ZCAT_TRIM)
            while (len > 0 && t[0] == ' ') ++t, --len;
    }
    const bool quote = (flags & (ZCAT_SQUOTE | ZCAT_DQUOTE)) != 0;
    int64_t n = len;
    // The exact length is counted first, since the piece is allocated once: it's in single quotes
    // takes 4 + 2 + 1 = 7 bytes.
    if (quote) {
        // The session encoding is UTF-8: a quote byte never stands inside a multi-byte character.
        n += 2;
        for (int64_t i = 0; i < len; ++i) n += t[i] == q;
    }
    // An oversized piece is left out without a message, as is one whose allocation fails below.
    if (n > INT32_MAX - 64) return;
    auto* p = static_cast<ZCATPIECE*>(c->pool->ops->alloc(c->pool, offsetof(ZCATPIECE, text) + (size_t)n + 5, 0));
    if (!p) return;
    char* o = p->text;
    if (quote) *o++ = q;
    for (int64_t i = 0; i < len; ++i) {
        *o++ = t[i];
        if (quote && t[i] == q) *o++ = q;
    }
    if (quote) *o++ = q;
    p->chain = c;
    p->next = nullptr;
    p->zero = 0;
    p->flags = flags;
    p->len = (int32_t)n;
    if (c->last) c->last->next = p;
    else c->first = p;
    c->last = p;
}

// Add an integer.
void zcatint(ZCATCHAIN* c, int32_t v) {
    if (!c) return;
    // Eleven characters are the longest case, -2147483648. No closing zero is written, so the
    // count is passed on.
    char buf[12];
    const int n = zuitoa2(v, buf);
    if (n > 0) zcatadd(c, buf, n, 0);
}

// The decimal text of v.
int zuitoa2(int32_t v, char* buf) {
    char tmp[12];
    int n = 0;
    // Negating as unsigned keeps the smallest integer defined: its magnitude 2147483648 does not
    // fit int32_t.
    uint32_t m = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    do {
        // Digits come out lowest first and are reversed below: -120 is stored as 021 and returned
        // as -120 with length 4. The do loop gives 0 its one digit.
        tmp[n++] = (char)('0' + m % 10);
        m /= 10;
    } while (m);
    int k = 0;
    if (v < 0) buf[k++] = '-';
    while (n) buf[k++] = tmp[--n];
    return k;
}

// Join the chain.
int zcatp(ZCATCHAIN** cp, ZALLOC* alloc, char** text, int64_t* len, uint32_t mode) {
    ZCATCHAIN* c = cp ? *cp : nullptr;
    if ((mode & ZCAT_PRINT) && c) print(c);
    *text = nullptr;
    *len = 0;
    int rc = 0;
    if (!c) {
        zmsgnum((int)0x83BFC037, 0.0);
        zmsgnum((int)0x83BFC039);
        xerrset(0);
        return 1016;
    }
    // A chain without pieces succeeds with a null text and length 0, so callers must judge failure
    // by the return code.
    if (c->first) {
        // The sum starts at 1 for the closing zero, which therefore counts toward the limit.
        double size = 1;
        for (const ZCATPIECE* p = c->first; p; p = p->next) size += p->len;
        char* out = nullptr;
        if (size > kMaxText) {
            zmsgnum((int)0x83BFC033, size / kGiB, kMaxText / kGiB);
            whichChain(c);
            rc = 1016;
        } else {
            out = static_cast<char*>(xmalloc(alloc ? alloc : general(), (size_t)size, 0x3004));
            // A pending error counts as failure even when a block was returned, which is why the
            // block may need freeing below.
            if (!out || xerrget() != 0) {
                // The size is reported in the largest unit it exceeds: 3145728 bytes are passed as
                // 3.0.
                if (size > kGiB) zmsgnum((int)0x83BFC034, size / kGiB);
                else if (size > 1048576.0) zmsgnum((int)0x83BFC035, size / 1048576.0);
                else if (size > 1024.0) zmsgnum((int)0x83BFC036, size / 1024.0);
                else zmsgnum((int)0x83BFC037, size);
                whichChain(c);
                if (out) xmfree(alloc ? alloc : general(), out, (int64_t)size, 0);
                out = nullptr;
                rc = 1016;
            }
        }
        if (rc == 0) {
            char* o = out;
            for (const ZCATPIECE* p = c->first; p; p = p->next) {
                std::memcpy(o, p->text, (size_t)p->len);
                o += p->len;
            }
            *o = 0;
            *text = out;
            *len = o - out;
        } else {
            xerrset(0);
        }
    }
    // The mode is applied after a failed join as well, so the pieces may be gone and the text
    // cannot be joined again.
    release(cp, mode);
    return rc;
}

// The data set's table as a qualified name.
void zcatdsopt(ZCATCHAIN* c, const ZSQLUSE* u, uint32_t flags) {
    if (!c) return;
    // The name is built from several pieces, so its layout flags go on empty pieces around it.
    // Flags 0x11000 put 0x1000 here and 0x10000 on the closing piece.
    if (flags) zcatadd(c, nullptr, 0, flags & 0x107000);
    // A DBMS table without a schema gets no qualifier; the libref is used only when dbmsflag is
    // off.
    if (u->dbmsflag && u->schema && u->schemalen > 0) {
        zcatadd(c, u->schema, u->schemalen, ZCAT_DQUOTE);
        zcatadd(c, ".", 1, 0);
    } else if (!u->dbmsflag && u->libreflen > 0) {
        zcatadd(c, u->libref, u->libreflen, ZCAT_DQUOTE);
        zcatadd(c, ".", 1, 0);
    }
    zcatadd(c, u->member, u->memberlen, ZCAT_DQUOTE);
    // With this debug option on, a macro variable named after the table, such as sqldsopts_T1,
    // supplies text that is added unquoted as {option ...}.
    if (zdbgopt("-sqldsopts")) {
        const std::string name = std::string("sqldsopts_") + std::string(u->member, u->memberlen);
        char* v = nullptr;
        int64_t n = 0;
        if (zsymget(name.c_str(), &v, &n) == 0 && n >= 1) {
            zcatadd(c, "{option ", -1, 0);
            zcatadd(c, v, n, 0);
            zcatadd(c, "}", 1, 0);
        }
        // This stands outside the length test because an empty value is allocated too; n + 1 is
        // the size zsymget asked for.
        if (v) xmfree(zav_host->alloc, v, n + 1, 0);
    }
    if (flags) zcatadd(c, nullptr, 0, flags & 0x170000);
}

// A macro variable's value.
int zsymget(const char* name, char** value, int64_t* len) {
    *value = nullptr;
    int n = 0;
    const char* v = xsymget(name, -1, &n);
    *len = n;
    if (!v) {
        zmsgnum((int)0x83BFC018, name);
        return 1012;
    }
    // The caller owns this copy and frees it through zav_host->alloc. If the allocation fails,
    // *len is already set while *value stays null.
    auto* copy = static_cast<char*>(xmalloc(zav_host->alloc, (size_t)n + 1, 0x3004));
    if (!copy) {
        xerrset(0);
        zmsgmem((int)0x83BFC019, name);
        return 1016;
    }
    std::memcpy(copy, v, (size_t)n);
    copy[n] = 0;
    *value = copy;
    return 0;
}
