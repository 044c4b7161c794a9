// Get and put requests: definitions, the transfer of an observation, the pending output row.
#include "host/data/getput.h"

#include <algorithm>
#include <cstring>

#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

// The get request behind a ZGETREQ.
GetRequest* getOf(ZGETREQ* r) { return r ? static_cast<GetRequest*>(r->host) : nullptr; }
// The put request behind a ZPUTREQ.
PutRequest* putOf(ZPUTREQ* p) { return p ? static_cast<PutRequest*>(p->host) : nullptr; }

// The direct reader of a get request: a transfer into its record buffer.
int directRead(ZGETREQ* r) { return transferObservation(getOf(r), nullptr); }
// One constant table serves each get request, since directRead finds the request through the
// record it is given. It passes a null buffer, so such a read goes to the record buffer already
// set in the record.
const ZGETREADER kDirect = {directRead};

// Place a formatted text into len bytes: leading blanks go first when it is too long.
void placeText(std::string_view s, char* dst, int len) {
    // Numbers are right-justified, so leading blanks are cut before any digit. A 12-character "5"
    // for an 8-byte slot loses 4 blanks and keeps the digit. "  123456" for 4 bytes loses its 2
    // blanks and is then cut on the right to "1234".
    if ((int)s.size() > len) {
        size_t b = 0;
        while (b < s.size() && s[b] == ' ' && (int)(s.size() - b) > len) ++b;
        s.remove_prefix(b);
    }
    size_t n = std::min(s.size(), (size_t)len);
    std::memcpy(dst, s.data(), n);
    // The destination has a fixed width and no terminator, so the rest must be blanked or old
    // bytes would show after a short value.
    if ((int)n < len) std::memset(dst + n, ' ', (size_t)len - n);
}

}  // namespace

// XVGET: the current observation into the request's destinations.
int transferObservation(GetRequest* g, void* buffer) {
    if (!g || g->released) return ZST_BADARG;
    Dataset* d = g->ds;
    // A buffer given here stays in the record, so a later transfer with a null buffer writes to
    // the same place.
    if (buffer) g->rec.recbuf = buffer;
    const uint8_t* obs = d->current();
    if (!obs) return ZST_NOOBS;
    std::string text;
    for (const GetSlot& s : g->slots) {
        uint8_t* base = (uint8_t*)(s.buffer ? s.buffer : g->rec.recbuf);
        // This is found slot by slot: the slots before this one have already been filled when the
        // error returns.
        if (!base) return ZST_BADARG;
        uint8_t* dst = base + s.offset;
        if (s.kind != ZGK_FMT) {
            if (s.copy == 8) {   // a number: a fixed-size copy the compiler does inline
                std::memcpy(dst, obs + s.src, 8);
                // Text whose copied part is 8 bytes comes this way too, so the blanks are still
                // needed: a $8 column in a 12-byte slot has copy 8 and pad 4. A number has pad 0.
                if (s.pad) std::memset(dst + 8, ' ', (size_t)s.pad);
                continue;
            }
            std::memcpy(dst, obs + s.src, (size_t)s.copy);
            if (s.pad) std::memset(dst + s.copy, ' ', (size_t)s.pad);
            continue;
        }
        const Column& c = d->cols[(size_t)s.col];
        {
            if (c.type == 1) {
                double v;
                // The record is plain bytes and a column may start at any offset, so the value is
                // copied out rather than read through a double pointer.
                std::memcpy(&v, obs + c.offset, 8);
                formatNumber(c.format.kind == FormatKind::None ? defaultFormat(1, 8) : c.format, v, &text);
            } else {
                formatText(c.format.kind == FormatKind::None ? defaultFormat(2, c.length) : c.format,
                           (const char*)obs + c.offset, (size_t)c.length, &text);
            }
            // The format decides the width of the text and the slot decides the room, so the two
            // are fitted here.
            placeText(text, (char*)dst, s.length);
        }
    }
    return 0;
}

// xvgeti: begin a get request.
int getBegin(ZDATASET* ds, int count, ZGETREQ** out) {
    Dataset* d = datasetOf(ds);
    if (out) *out = nullptr;
    if (!d || !out) return ZST_BADARG;
    if (d->mode != OpenMode::Input) return ZST_NOTOPEN;
    auto g = std::make_unique<GetRequest>();
    g->ds = d;
    g->capacity = count;
    // The count comes from the caller. Clamping keeps a negative one from turning into a huge
    // size_t and a large one from reserving more than the data set has columns.
    reserveMapped(g->slots, (size_t)std::clamp(count, 0, (int)d->cols.size()));   // a slot per column, most often
    g->rec.flags = ZGR_DIRECT;
    g->rec.reader = &kDirect;
    g->rec.ds = ds;
    g->rec.host = g.get();
    *out = &g->rec;
    // The data set owns the request. Moving the unique_ptr leaves the object where it is, so the
    // record address handed out and its host pointer stay good.
    d->gets.push_back(std::move(g));
    return 0;
}

// xvgetd: define one slot.
int getDefine(ZGETREQ* r, int number, int64_t offset, void* buffer, int length, int kind) {
    GetRequest* g = getOf(r);
    if (!g || g->ended || g->released) return ZST_BADARG;
    Dataset* d = g->ds;
    // Callers number columns from 1, while the slot keeps the 0-based index.
    if (number < 1 || number > (int)d->cols.size()) return ZST_NOTFOUND;
    if (kind != ZGK_NUM && kind != ZGK_CHAR && kind != ZGK_FMT && kind != ZGK_RAW) return ZST_BADARG;
    if (length < 1 || offset < 0) return ZST_BADARG;
    const Column& c = d->cols[(size_t)number - 1];
    // A stored number is copied as a whole 8-byte double, so another length is accepted only for a
    // formatted slot, where it is the width of the text.
    if (kind != ZGK_FMT && c.type == 1 && length != 8) return ZST_BADARG;
    // A count of 0 or less sets no limit on the slots.
    if ((int)g->slots.size() >= std::max(g->capacity, 0) && g->capacity > 0) return ZST_BADARG;
    GetSlot slot{number - 1, offset, buffer, length, kind};
    // Working out the copy once here spares the transfer a column lookup for raw slots. A $10
    // column in a 14-byte slot gives copy 10 and pad 4; in a 6-byte slot it gives copy 6 and pad
    // 0, so the value is cut.
    slot.src = c.offset;
    slot.copy = c.type == 1 ? 8 : std::min(length, c.length);
    slot.pad = c.type == 1 ? 0 : length - slot.copy;
    g->slots.push_back(slot);
    g->rec.nslots = (int32_t)g->slots.size();
    return 0;
}

// xvgete: end the definition.
int getEnd(ZGETREQ* r) {
    GetRequest* g = getOf(r);
    if (!g || g->released) return ZST_BADARG;
    g->ended = true;
    return 0;
}

// xvgett: release the request.
int getRelease(ZGETREQ* r) {
    GetRequest* g = getOf(r);
    if (!g) return ZST_BADARG;
    // The object is only marked and emptied, not freed, so a later call with the same record still
    // finds it and gets ZST_BADARG from the released test.
    g->released = true;
    g->slots.clear();
    return 0;
}

// ---- put requests -------------------------------------------------------------------------------

// XVPUT: the bound values (and carried variables) into the pending row.
int moveToRow(PutRequest* p, void* buffer) {
    if (!p || p->released) return ZST_BADARG;
    Dataset* d = p->ds;
    if (d->row.empty()) return 0;
    uint8_t* row = d->row.data();
    for (const PutBinding& b : p->binds) {
        if (b.col < 0) continue;
        const uint8_t* base = (const uint8_t*)(b.storage ? b.storage : buffer);
        if (!base) return ZST_BADARG;
        const uint8_t* src = base + b.offset;
        const Column& c = d->cols[(size_t)b.col];
        if (c.type == 1) {
            std::memcpy(row + c.offset, src, 8);
        } else {
            // The smaller length keeps the copy inside both the storage and the column. A 5-byte
            // binding for a $8 column copies 5 bytes and adds 3 blanks.
            int n = std::min(b.length, c.length);
            std::memcpy(row + c.offset, src, (size_t)n);
            if (n < c.length) std::memset(row + c.offset + n, ' ', (size_t)(c.length - n));
        }
    }
    for (const CarryBinding& k : p->carry) {
        const Column& oc = d->cols[(size_t)k.outcol];
        const uint8_t* in = k.in->current();
        // The pending row may still hold an earlier observation's values, so without a current
        // input observation the carried columns are set to missing or blank rather than skipped.
        if (!in) {
            if (oc.type == 1) {
                double m = zavmiss::value('.');
                std::memcpy(row + oc.offset, &m, 8);
            } else {
                std::memset(row + oc.offset, ' ', (size_t)oc.length);
            }
            continue;
        }
        const Column& ic = k.in->cols[(size_t)k.incol];
        // putCarry skips a name whose output column has the other type, so the bytes can go across
        // unconverted.
        int n = std::min(ic.length, oc.length);
        std::memcpy(row + oc.offset, in + ic.offset, (size_t)n);
        if (n < oc.length) std::memset(row + oc.offset + n, ' ', (size_t)(oc.length - n));
    }
    return 0;
}

// xvputi: begin a put request on an output data set.
int putBegin(ZDATASET* ds, int count, int flags, ZPUTREQ** out) {
    Dataset* d = datasetOf(ds);
    if (out) *out = nullptr;
    if (!d || !out) return ZST_BADARG;
    if (d->mode != OpenMode::Output || !d->writer) return ZST_NOTOPEN;
    auto p = std::make_unique<PutRequest>();
    p->ds = d;
    p->capacity = count;
    // The columns declared next move none declared before.
    const size_t more = d->reserveColumns(count);
    reserveMapped(p->binds, more);
    reserveMapped(p->declared, more);
    p->declaredIndex.reserve(more);
    p->rec.flags = (uint32_t)flags;
    p->rec.ds = ds;
    p->rec.host = p.get();
    *out = &p->rec;
    d->puts.push_back(std::move(p));
    return 0;
}

namespace {

// The output name of a declared name (RENAME=), and whether KEEP=/DROP= keep it.
std::string outputName(const Dataset* d, const std::string& name, bool* kept) {
    std::string n = name;
    // Each pair is compared with the declared name, not with the result so far, so renames don't
    // chain: with A to B and B to C, A becomes B. The last matching pair wins.
    for (const auto& [from, to] : d->outrename)
        if (sameName(from, name)) n = to;
    *kept = true;
    // KEEP= and DROP= are matched against the name after renaming, and one entry may hold several
    // names parted by blanks. An empty keep list keeps everything.
    if (!d->outkeep.empty()) {
        *kept = false;
        for (const std::string& k : d->outkeep)
            for (const std::string_view w : {std::string_view(k)}) {
                size_t i = 0;
                while (i < w.size()) {
                    while (i < w.size() && w[i] == ' ') ++i;
                    size_t b = i;
                    while (i < w.size() && w[i] != ' ') ++i;
                    if (i > b && sameName(w.substr(b, i - b), n)) *kept = true;
                }
            }
    }
    // This runs after the keep list, so a name found in both is dropped.
    for (const std::string& k : d->outdrop) {
        std::string_view w = k;
        size_t i = 0;
        while (i < w.size()) {
            while (i < w.size() && w[i] == ' ') ++i;
            size_t b = i;
            while (i < w.size() && w[i] != ' ') ++i;
            if (i > b && sameName(w.substr(b, i - b), n)) *kept = false;
        }
    }
    return n;
}

}  // namespace

// xvputd: declare one column.
int putDefine(ZPUTREQ* pr, ZVARDESC* desc, int64_t offset, void* storage, int length, int* number) {
    PutRequest* p = putOf(pr);
    if (number) *number = 0;
    if (!p || p->ended || p->released || !desc) return ZST_BADARG;
    Dataset* d = p->ds;
    if (!desc->name || desc->namelen == 0) return ZST_BADARG;
    std::string name(desc->name, desc->namelen);
    name = std::string(trimBlanks(name));
    if (!validMember(name)) {
        reportDataError(d, "The column name \"" + name + "\" of data set " + dataSetName(&d->rec) + " is not valid.");
        return ZST_BADNAME;
    }
    if (desc->type != 1 && desc->type != 2) return ZST_BADARG;
    Column c;
    c.type = desc->type;
    c.length = c.type == 1 ? 8 : (length > 0 ? length : desc->length);
    if (c.type == 2 && (c.length < 1 || c.length > 32767)) return ZST_BADARG;
    if (desc->label && desc->labellen) c.label.assign(desc->label, std::min<size_t>(desc->labellen, 256));
    // The name field may fill all 32 bytes without a terminator, so the scan is bounded.
    std::string fname(desc->fmtname, strnlen(desc->fmtname, 32));
    fname = std::string(trimBlanks(fname));
    if (!fname.empty() || desc->fmtw > 0) {
        std::string e;
        // A format that can't be made is no error: the column is declared without one.
        if (!makeFormat(fname, desc->fmtw, desc->fmtd, &c.format, &e)) c.format = FormatSpec{};
    }
    if (desc->infmtlen) c.informat = std::string(trimBlanks(std::string(desc->infmtname, strnlen(desc->infmtname, 32))));
    bool kept;
    c.name = outputName(d, name, &kept);
    bool renamed = false;
    // A second TOTAL in one request becomes TOTAL1, then TOTAL2. The base is shortened so that the
    // suffix fits in 32 characters: a 32-character name keeps 31 and gains "1". Whether the column
    // is kept was settled before the suffix, so a duplicate is dropped along with the first.
    if (p->hasDeclared(c.name)) {
        renamed = true;
        // The request declared this name already: the column is stored under a new name.
        std::string base = c.name;
        for (int k = 1;; ++k) {
            std::string suf = std::to_string(k);
            std::string cand = base.substr(0, std::min(base.size(), 32 - suf.size())) + suf;
            // A column of that name from an earlier request (an earlier BY group) is bound again.
            if (!p->hasDeclared(cand)) {
                c.name = cand;
                break;
            }
        }
    }
    p->declare(c.name);
    PutBinding b;
    b.offset = offset;
    b.storage = storage;
    b.length = c.type == 1 ? 8 : (length > 0 ? length : desc->length);
    b.type = c.type;
    if (kept) {
        std::string e;
        int k = d->addColumn(c, &e);
        // addColumn numbers columns from 1, so 0 means failure.
        if (!k) {
            reportDataError(d, e);
            return d->failed ? ZST_WRITEERR : ZST_TYPEMISMATCH;
        }
        b.col = k - 1;
        if (number && renamed) *number = k;
    }
    // A dropped column gets a binding too, with col -1. It is counted in ncols, and moveToRow
    // passes over it.
    p->binds.push_back(b);
    p->rec.ncols = (int32_t)p->binds.size();
    return 0;
}

// xvpute: end the definition.
int putEnd(ZPUTREQ* pr) {
    PutRequest* p = putOf(pr);
    if (!p || p->released) return ZST_BADARG;
    // This closes the request to putDefine only; putCarry and moveToRow still accept it.
    p->ended = true;
    return 0;
}

// xvputt: release the request.
int putRelease(ZPUTREQ* pr) {
    PutRequest* p = putOf(pr);
    if (!p) return ZST_BADARG;
    p->released = true;
    return 0;
}

// xvflags: carry variables of an input data set into the output.
int putCarry(ZPUTREQ* pr, ZDATASET* in, const int* list, int count, int) {
    PutRequest* p = putOf(pr);
    Dataset* src = datasetOf(in);
    if (!p || !src || p->released || src->mode != OpenMode::Input) return ZST_BADARG;
    Dataset* d = p->ds;
    std::vector<int> nums;
    if (list) {
        // The sign of a list entry is ignored: -3 carries column 3.
        for (int i = 0; i < count; ++i) nums.push_back(list[i] < 0 ? -list[i] : list[i]);
    } else {
        for (int i = 1; i <= (int)src->cols.size(); ++i) nums.push_back(i);
    }
    int result = 0;
    for (int n : nums) {
        if (n < 1 || n > (int)src->cols.size()) return ZST_NOTFOUND;
        const Column& ic = src->cols[(size_t)n - 1];
        bool kept;
        std::string oname = outputName(d, ic.name, &kept);
        if (!kept) continue;
        int have = d->findColumn(oname);
        // A clash leaves out this one variable and the loop goes on, so ZST_DUPVAR can come back
        // with the other variables carried. A number out of range instead stops at once, keeping
        // the carries made before it.
        if (p->hasDeclared(oname) || (have && d->cols[(size_t)have - 1].type != ic.type)) {
            result = ZST_DUPVAR;
            continue;
        }
        Column c = ic;
        c.name = oname;
        c.stored = -1;
        std::string e;
        int k = d->addColumn(c, &e);
        if (!k) {
            reportDataError(d, e);
            return ZST_WRITEERR;
        }
        p->declare(oname);
        // The input data set is held by plain pointer and read at each moveToRow, so it must
        // outlive the use of this request.
        p->carry.push_back(CarryBinding{src, n - 1, k - 1});
    }
    return result;
}

}  // namespace zavh::data
