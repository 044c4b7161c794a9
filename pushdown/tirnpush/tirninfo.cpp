// tirnpush's variable-information blob (TIRNINFO) and its upload into zav_tblob.
//
//   header   16 int32 words: 0 the variable count n, 5 the limit, 6 the locale id, 7 the
//            encoding id, the others 0
//   entries  n of 104 bytes, in the order of the variable table's list (tirninfo.h)
//
// With the statement's byte-order byte set, header word 0 and each entry's words at offsets
// 4, 8, 12, 16 and 20 travel byte-reversed.
#include "pushdown/tirnpush/tirninfo.h"

#include <cstring>
#include <string>

#include "indb/zmdesc.h"
#include "indb/zsqlconn.h"
#include "pushdown/frame/pushframe.h"
#include "pushdown/tirnpush/tirnnames.h"

namespace {

// The header is 16 words of 4 bytes, hence 64. With 104 bytes an entry, 2460 variables give 64 +
// 255840 = 255904 bytes and fit the capacity; 2461 give 256008 and do not.
constexpr int64_t kHead = 64, kEntry = 104, kCapacity = 256000;
// These ids follow the numbering of the encoding table in tirnnames.cpp, where LATIN1 is 29 and
// UTF-16LE is 25.
constexpr int kLatin1 = 29, kUtf16le = 25;

// Roles 3 and 10 share the letter O, so the letter does not lead back to one role. A role without
// a letter is sent as a blank instead of failing the upload.
char roleLetter(int32_t r) {
    switch (r) {
    case 0: return 'I';
    case 1: return 'T';
    case 2: return 'R';
    case 3: return 'O';
    case 4: return 'W';
    case 5: return 'F';
    case 6: return 'B';
    case 10: return 'O';
    default: return ' ';
    }
}
char levelLetter(int32_t k) { return k == 0 ? 'I' : k == 1 ? 'C' : ' '; }
char valueLetter(int32_t k) { return k == 0 ? 'C' : k == 1 ? 'N' : ' '; }
char scalingLetter(int32_t s) { return s == 0 ? 'N' : s == 1 ? 'R' : s == 2 ? 'S' : s == 3 ? 'M' : ' '; }
char codeLetter(int32_t c) {
    switch (c) {
    case 1: return 'A';
    case 2: return 'B';
    case 10: return 'C';
    case 11: return 'D';
    case 12: return 'E';
    case 13: return 'F';
    default: return ' ';
    }
}

// Copying through memcpy lets p have any alignment. The value is stored in the host's order first
// and then reversed in place.
void put32(uint8_t* p, int32_t v, bool swap) {
    std::memcpy(p, &v, 4);
    if (swap) pushswap(p, 4);
}

// A 16-bit text converted to Latin-1 into out (cap bytes); false when it cannot be.
bool latin1(VQNLS* nls, VQCONV* conv, const char16_t* text, int64_t len, char* out, int64_t cap, int64_t* outlen) {
    // An empty text succeeds before the pointer is looked at, so a variable without a format
    // passes with a null text and length 0.
    if (len <= 0) {
        *outlen = 0;
        return true;
    }
    if (!text) return false;
    int64_t need = 0;
    // The source length is given in bytes, two per 16-bit unit, while need is held against cap,
    // the room in out. Testing both the return code and need makes a text longer than its field a
    // failure.
    int rc = nls->ops->nlsTranscode(nls, kUtf16le, text, 2 * len, conv, &need, out, cap);
    *outlen = need;
    return rc == 0 && need <= cap;
}

void upper(char* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (p[i] >= 'a' && p[i] <= 'z') p[i] = (char)(p[i] - 'a' + 'A');
}

}  // namespace

int tirnpushinfo(TIRNPUSHOBJ* o) {
    QWINST* q = o->inst;
    const ZVARTAB* t = o->mdesc ? o->mdesc->vartab : nullptr;
    if (!t) return pushfail(q, "tirnpush was given no variables.");
    int64_t n = 0;
    for (const ZVARNODE* v = t->first; v; v = v->next) ++n;
    const int64_t size = kHead + kEntry * n;
    if (size > kCapacity)
        return pushfail(q, "The information of " + std::to_string(n) + " variables is " + std::to_string(size) +
                               " bytes; the table zav_tblob holds at most " + std::to_string(kCapacity) + ".");
    VQPOOL* pool = pushpool();
    if (!pool) return pushfail(q, "tirnpush is out of memory.");
    // Runs on every return below, freeing the converter before the pool. The final return finishes
    // the pushupload call before this destructor runs, so the blob outlives its upload.
    struct Cleanup {
        VQPOOL* pool;
        VQNLS* nls = nullptr;
        VQCONV* conv = nullptr;
        ~Cleanup() {
            if (conv) nls->ops->nlsConvFree(nls, conv);
            poolDestroy(pool);
        }
    } c{pool};
    // The zero fill is relied on: the unused header words, the gaps within an entry and the rest
    // of a short name or format field are not set below.
    auto* blob = static_cast<uint8_t*>(poolAlloc(pool, (size_t)size + 128, VQPOOL_ZERO));
    if (!blob) return pushfail(q, "tirnpush is out of memory.");
    const bool swap = q->stmt && q->stmt->byteorder;
    put32(blob, (int32_t)n, swap);
    put32(blob + 20, tirnlimit(o->limit), false);
    c.nls = push_toolkit ? push_toolkit->nls : nullptr;
    c.conv = c.nls ? c.nls->ops->nlsConverter(c.nls, kLatin1) : nullptr;
    if (!c.conv) return pushfail(q, "tirnpush cannot convert texts to Latin-1.");

    // The session's locale and encoding as ids.
    const ZSQLCONN* conn = o->conn;
    char buf[12];
    int64_t len = 0;
    if (!conn || !latin1(c.nls, c.conv, conn->locname, conn->locnamelen, buf, sizeof buf, &len) || len != 5)
        return pushfail(q, "The session locale is not a locale name of five characters.");
    upper(buf, len);
    int32_t loc = tirnlocale(buf, (size_t)len);
    if (!loc) return pushfail(q, "The session locale " + std::string(buf, 5) + " is not known to tirnpush.");
    // Four is the shortest name tirnencoding looks up, and the 12 bytes of buf just hold the
    // longest names of its table, such as OPEN_ED-1140.
    if (!latin1(c.nls, c.conv, conn->encname, conn->encnamelen, buf, sizeof buf, &len) || len < 4)
        return pushfail(q, "The session encoding is not an encoding name of 4 to 12 characters.");
    upper(buf, len);
    int32_t enc = tirnencoding(buf, (size_t)len);
    if (!enc) return pushfail(q, "The session encoding " + std::string(buf, (size_t)len) + " is not known to tirnpush.");
    put32(blob + 24, loc, false);
    put32(blob + 28, enc, false);

    // One entry per variable.
    int32_t k = 0;
    for (const ZVARNODE* v = t->first; v; v = v->next, ++k) {
        // Entries lie back to back after the header: the third variable has k = 2 and starts at 64
        // + 208 = 272.
        uint8_t* e = blob + kHead + kEntry * k;
        int64_t namelen = 0, fmtlen = 0;
        // The name has bytes 36 to 67 and the format 69 to 100. A text of 32 bytes fills its
        // field, so its end is known from the length words at 12 and 16, not from a terminator.
        if (!latin1(c.nls, c.conv, v->name, v->namelen, (char*)e + 36, 32, &namelen))
            return pushfail(q, "The name of variable " + std::to_string(k + 1) + " is not a Latin-1 name of at most 32 bytes.");
        if (!latin1(c.nls, c.conv, v->format, v->format ? v->formatlen : 0, (char*)e + 69, 32, &fmtlen))
            return pushfail(q, "The format of variable " + std::to_string(k + 1) + " is not a Latin-1 text of at most 32 bytes.");
        put32(e, k, false);
        put32(e + 4, (int32_t)v->fmtwidth, swap);
        put32(e + 8, (int32_t)v->storagelen, swap);
        put32(e + 12, (int32_t)namelen, swap);
        put32(e + 16, (int32_t)fmtlen, swap);
        put32(e + 20, (int32_t)v->flagword, swap);
        e[28] = (uint8_t)roleLetter(v->role);
        e[29] = (uint8_t)levelLetter(v->levelkind);
        e[30] = (uint8_t)valueLetter(v->valuekind);
        e[31] = (uint8_t)scalingLetter(v->scaling);
        e[32] = (uint8_t)codeLetter(v->code);
    }

    PUSHUPLOAD u{};
    // The column size repeats kCapacity, so the two must change together. The read statement finds
    // the row by idd = 1.
    u.create = u" create volatile table zav_tblob(cc blob(256000), idd integer) primary index(idd) on commit preserve rows;";
    u.insert = u"insert into zav_tblob values(?,?);";
    u.read = u"sel zav_buildvars(\"cc\",1) from zav_tblob where idd=1;";
    u.table = nullptr;   // dropped after the query
    u.keyfirst = 0;
    u.capacity = kCapacity;
    return pushupload(q, u, blob, size, nullptr);
}
