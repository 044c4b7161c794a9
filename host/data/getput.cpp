// Get and put requests: definitions, the transfer of an observation, the pending output row.
#include "host/data/getput.h"

#include <cstring>

#include "host/core/log.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "zav/missing.h"

namespace zavh::data {

namespace {

GetRequest* getOf(ZGETREQ* r) { return r ? static_cast<GetRequest*>(r->host) : nullptr; }
PutRequest* putOf(ZPUTREQ* p) { return p ? static_cast<PutRequest*>(p->host) : nullptr; }

int directRead(ZGETREQ* r) { return transferObservation(getOf(r), nullptr); }
const ZGETREADER kDirect = {directRead};

// Place a formatted text into len bytes: leading blanks go first when it is too long.
void placeText(std::string_view s, char* dst, int len) {
    if ((int)s.size() > len) {
        size_t b = 0;
        while (b < s.size() && s[b] == ' ' && (int)(s.size() - b) > len) ++b;
        s.remove_prefix(b);
    }
    size_t n = std::min(s.size(), (size_t)len);
    std::memcpy(dst, s.data(), n);
    if ((int)n < len) std::memset(dst + n, ' ', (size_t)len - n);
}

}  // namespace

int transferObservation(GetRequest* g, void* buffer) {
    if (!g || g->released) return ZST_BADARG;
    Dataset* d = g->ds;
    if (buffer) g->rec.recbuf = buffer;
    const uint8_t* obs = d->current();
    if (!obs) return ZST_NOOBS;
    std::string text;
    for (const GetSlot& s : g->slots) {
        uint8_t* base = (uint8_t*)(s.buffer ? s.buffer : g->rec.recbuf);
        if (!base) return ZST_BADARG;
        uint8_t* dst = base + s.offset;
        const Column& c = d->cols[(size_t)s.col];
        if (s.kind == ZGK_FMT) {
            if (c.type == 1) {
                double v;
                std::memcpy(&v, obs + c.offset, 8);
                formatNumber(c.format.kind == FormatKind::None ? defaultFormat(1, 8) : c.format, v, &text);
            } else {
                formatText(c.format.kind == FormatKind::None ? defaultFormat(2, c.length) : c.format,
                           (const char*)obs + c.offset, (size_t)c.length, &text);
            }
            placeText(text, (char*)dst, s.length);
        } else if (c.type == 1) {
            std::memcpy(dst, obs + c.offset, 8);
        } else {
            int n = std::min(s.length, c.length);
            std::memcpy(dst, obs + c.offset, (size_t)n);
            if (n < s.length) std::memset(dst + n, ' ', (size_t)(s.length - n));
        }
    }
    return 0;
}

int getBegin(ZDATASET* ds, int count, ZGETREQ** out) {
    Dataset* d = datasetOf(ds);
    if (out) *out = nullptr;
    if (!d || !out) return ZST_BADARG;
    if (d->mode != OpenMode::Input) return ZST_NOTOPEN;
    auto g = std::make_unique<GetRequest>();
    g->ds = d;
    g->capacity = count;
    g->rec.flags = ZGR_DIRECT;
    g->rec.reader = &kDirect;
    g->rec.ds = ds;
    g->rec.host = g.get();
    *out = &g->rec;
    d->gets.push_back(std::move(g));
    return 0;
}

int getDefine(ZGETREQ* r, int number, int64_t offset, void* buffer, int length, int kind) {
    GetRequest* g = getOf(r);
    if (!g || g->ended || g->released) return ZST_BADARG;
    Dataset* d = g->ds;
    if (number < 1 || number > (int)d->cols.size()) return ZST_NOTFOUND;
    if (kind != ZGK_NUM && kind != ZGK_CHAR && kind != ZGK_FMT && kind != ZGK_RAW) return ZST_BADARG;
    if (length < 1 || offset < 0) return ZST_BADARG;
    const Column& c = d->cols[(size_t)number - 1];
    if (kind != ZGK_FMT && c.type == 1 && length != 8) return ZST_BADARG;
    if ((int)g->slots.size() >= std::max(g->capacity, 0) && g->capacity > 0) return ZST_BADARG;
    g->slots.push_back(GetSlot{number - 1, offset, buffer, length, kind});
    g->rec.nslots = (int32_t)g->slots.size();
    return 0;
}

int getEnd(ZGETREQ* r) {
    GetRequest* g = getOf(r);
    if (!g || g->released) return ZST_BADARG;
    g->ended = true;
    return 0;
}

int getRelease(ZGETREQ* r) {
    GetRequest* g = getOf(r);
    if (!g) return ZST_BADARG;
    g->released = true;
    g->slots.clear();
    return 0;
}

// ---- put requests -------------------------------------------------------------------------------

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
            int n = std::min(b.length, c.length);
            std::memcpy(row + c.offset, src, (size_t)n);
            if (n < c.length) std::memset(row + c.offset + n, ' ', (size_t)(c.length - n));
        }
    }
    for (const CarryBinding& k : p->carry) {
        const Column& oc = d->cols[(size_t)k.outcol];
        const uint8_t* in = k.in->current();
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
        int n = std::min(ic.length, oc.length);
        std::memcpy(row + oc.offset, in + ic.offset, (size_t)n);
        if (n < oc.length) std::memset(row + oc.offset + n, ' ', (size_t)(oc.length - n));
    }
    return 0;
}

int putBegin(ZDATASET* ds, int count, int flags, ZPUTREQ** out) {
    Dataset* d = datasetOf(ds);
    if (out) *out = nullptr;
    if (!d || !out) return ZST_BADARG;
    if (d->mode != OpenMode::Output || !d->writer) return ZST_NOTOPEN;
    auto p = std::make_unique<PutRequest>();
    p->ds = d;
    p->capacity = count;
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
    for (const auto& [from, to] : d->outrename)
        if (sameName(from, name)) n = to;
    *kept = true;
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
    std::string fname(desc->fmtname, strnlen(desc->fmtname, 32));
    fname = std::string(trimBlanks(fname));
    if (!fname.empty() || desc->fmtw > 0) {
        std::string e;
        if (!makeFormat(fname, desc->fmtw, desc->fmtd, &c.format, &e)) c.format = FormatSpec{};
    }
    if (desc->infmtlen) c.informat = std::string(trimBlanks(std::string(desc->infmtname, strnlen(desc->infmtname, 32))));
    bool kept;
    c.name = outputName(d, name, &kept);
    std::string u = upperName(c.name);
    bool renamed = false;
    if (p->declared.count(u)) {
        renamed = true;
        // The request declared this name already: the column is stored under a new name.
        std::string base = c.name;
        for (int k = 1;; ++k) {
            std::string suf = std::to_string(k);
            std::string cand = base.substr(0, std::min(base.size(), 32 - suf.size())) + suf;
            if (!p->declared.count(upperName(cand)) && !d->findColumn(cand)) {
                c.name = cand;
                break;
            }
        }
        u = upperName(c.name);
    }
    p->declared.insert(u);
    PutBinding b;
    b.offset = offset;
    b.storage = storage;
    b.length = c.type == 1 ? 8 : (length > 0 ? length : desc->length);
    b.type = c.type;
    if (kept) {
        std::string e;
        int k = d->addColumn(c, &e);
        if (!k) {
            reportDataError(d, e);
            return d->failed ? ZST_WRITEERR : ZST_TYPEMISMATCH;
        }
        b.col = k - 1;
        if (number && renamed) *number = k;
    }
    p->binds.push_back(b);
    p->rec.ncols = (int32_t)p->binds.size();
    return 0;
}

int putEnd(ZPUTREQ* pr) {
    PutRequest* p = putOf(pr);
    if (!p || p->released) return ZST_BADARG;
    p->ended = true;
    return 0;
}

int putRelease(ZPUTREQ* pr) {
    PutRequest* p = putOf(pr);
    if (!p) return ZST_BADARG;
    p->released = true;
    return 0;
}

int putCarry(ZPUTREQ* pr, ZDATASET* in, const int* list, int count, int) {
    PutRequest* p = putOf(pr);
    Dataset* src = datasetOf(in);
    if (!p || !src || p->released || src->mode != OpenMode::Input) return ZST_BADARG;
    Dataset* d = p->ds;
    std::vector<int> nums;
    if (list) {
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
        std::string u = upperName(oname);
        int have = d->findColumn(oname);
        if (p->declared.count(u) || (have && d->cols[(size_t)have - 1].type != ic.type)) {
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
        p->declared.insert(u);
        p->carry.push_back(CarryBinding{src, n - 1, k - 1});
    }
    return result;
}

}  // namespace zavh::data
