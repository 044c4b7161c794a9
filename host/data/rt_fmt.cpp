// The format routine sub-table (ZRT_FMT): format ids and names, formatters, value formatting.
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "host/core/format.h"
#include "host/core/vector.h"
#include "host/data/data_init.h"
#include "host/data/dataset.h"
#include "host/data/dsutil.h"
#include "host/data/formats.h"
#include "host/data/step_resources.h"
#include "zav/toolkit.h"

namespace zavh::data {

namespace {

// A formatter of the host: the ZFORMATTER record and the format description it uses.
struct Formatter {
    // Callers hold only this record; its host field points back to the enclosing Formatter, which
    // is how formatterRun and formatterRelease recover the rest.
    ZFORMATTER rec{};
    FormatSpec spec;
    int length = 8;            // the variable's length (character default width)
    void** ext = nullptr;      // the vqefmt extension it formats through, or null
};

using FmtObjFree = int (*)(void*);
using FmtObjFormat = int (*)(void*, const char*, int, int, int, int, const void*, int64_t, char16_t*, int64_t,
                             int64_t*);

// Format one value as its format description says into text (exactly the format's width).
int formatToText(const FormatSpec& spec, int type, const void* in, int64_t inlen, std::string* text) {
    // A number is always taken as 8 bytes and inlen is ignored; the copy through memcpy puts no
    // alignment demand on the caller's buffer.
    if (type == 1) {
        double v;
        std::memcpy(&v, in, 8);
        return formatNumber(spec, v, text) ? 0 : ZST_FMTWIDTH;
    }
    formatText(spec, (const char*)in, (size_t)inlen, text);
    return 0;
}

// The format routine of a host formatter.
int formatterRun(ZFORMATTER* f) {
    Formatter* h = static_cast<Formatter*>(f->host);
    ZFMTPARM& p = f->parm;
    // Work on a copy, so that the overrides of one call do not stick to the formatter. A width of
    // 0 or less keeps the stored width, but decimals of 0 are a real request and only a negative
    // value keeps the stored ones.
    FormatSpec spec = h->spec;
    if (p.width > 0) spec.width = p.width;
    if (spec.kind != FormatKind::Char && p.decimals >= 0 && spec.kind != FormatKind::Best) spec.decimals = p.decimals;
    std::string text;
    int st = 0;
    if (f->type == ZVT_NUM) {
        st = formatToText(spec, 1, p.in, 8, &text);
    } else if (f->inkind == 2) {
        // inlen counts UTF-16 units here, not bytes; the formatting itself works on UTF-8.
        std::string in = toUtf8(std::u16string_view((const char16_t*)p.in, (size_t)p.inlen));
        st = formatToText(spec, 2, in.data(), (int64_t)in.size(), &text);
    } else {
        st = formatToText(spec, 2, p.in, p.inlen, &text);
    }
    if (f->outkind == 2) {
        if (h->ext && h->ext[VQEFMT_SLOT_FORMAT] && f->object) {
            // Through the extension: the same routine formats, the extension converts.
            auto fn = reinterpret_cast<FmtObjFormat>(h->ext[VQEFMT_SLOT_FORMAT]);
            // Declared outside the branch because src may point into it until the extension has
            // returned.
            std::string in;
            const void* src = p.in;
            int64_t srclen = p.inlen;
            if (f->type == ZVT_CHAR && f->inkind == 2) {
                in = toUtf8(std::u16string_view((const char16_t*)p.in, (size_t)p.inlen));
                src = in.data();
                srclen = (int64_t)in.size();
            }
            std::string name = spec.name;
            // The result is the extension's own status, and the extension also gets outlen to
            // fill. Numbers arrive in their raw form, character values as UTF-8.
            return fn(f->object, name.data(), (int)name.size(), formatWidth(spec, h->length), spec.decimals,
                      f->type, src, srclen, (char16_t*)p.out, p.outcap, &p.outlen);
        }
        std::u16string w = toUtf16(text);
        // outcap and outlen are in UTF-16 units, hence the doubling in the copy below. When the
        // text does not fit, nothing is written and the length is 0.
        if ((int64_t)w.size() > p.outcap) {
            p.outlen = 0;
            return VQ_TOOSMALL;
        }
        std::memcpy(p.out, w.data(), w.size() * 2);
        p.outlen = (int64_t)w.size();
        // A ZST_FMTWIDTH from the number formatting does not hold the text back: it is delivered
        // and the status returned with it.
        return st;
    }
    if ((int64_t)text.size() > p.outcap) {
        p.outlen = 0;
        return VQ_TOOSMALL;
    }
    std::memcpy(p.out, text.data(), text.size());
    p.outlen = (int64_t)text.size();
    return st;
}

// Release the attached formatter object of a host formatter.
int formatterRelease(ZFORMATTER* f) {
    Formatter* h = static_cast<Formatter*>(f->host);
    if (f->object && h->ext && h->ext[VQEFMT_SLOT_OBJFREE])
        reinterpret_cast<FmtObjFree>(h->ext[VQEFMT_SLOT_OBJFREE])(f->object);
    // Clearing the pointer makes a second release harmless, as both xfmtdel and the end of the
    // step may come here.
    f->object = nullptr;
    return 0;
}

std::mutex g_namemu;
// Format-name fields by format id (host-owned, stable).
std::map<int, std::array<char, 32>>& names() {
    // Entries are never erased and a map does not move its nodes, so a pointer given out by
    // h_fmtname stays good while other ids are added.
    static std::map<int, std::array<char, 32>> m;
    return m;
}

// xfmtres: resolve the formats of variables (format id and formatted width).
int h_fmtres(ZDATASET* ds, int, const int32_t* nums, int count) {
    Dataset* d = datasetOf(ds);
    if (!d || (count > 0 && !nums)) return ZST_BADARG;
    for (int i = 0; i < count; ++i) {
        // The sign of a variable number is ignored: -3 resolves variable 3.
        int n = nums[i] < 0 ? -nums[i] : nums[i];
        if (n < 1 || n > (int)d->cols.size()) return ZST_NOTFOUND;
        const Column& c = d->cols[(size_t)n - 1];
        FormatSpec s = c.format.kind == FormatKind::None ? defaultFormat(c.type, c.length) : c.format;
        // Width 0 means none was given, so the width that follows from the format and the
        // variable's length is used. Only the descriptor receives it; the column's own format is
        // not changed.
        if (s.width == 0) s.width = formatWidth(s, c.length);
        ZVARDESC& desc = *d->descriptor((size_t)n - 1);
        desc.fmtid = formatId(s);
        desc.fwidth = s.width;
    }
    return 0;
}

// xfmtname: the 32-byte name field of a format id.
const char* h_fmtname(void*, int id) {
    std::lock_guard<std::mutex> g(g_namemu);
    auto it = names().find(id);
    if (it == names().end()) {
        // The field is blank-padded without a terminating zero. An unknown id gets an all-blank
        // field, which is kept like the others.
        std::array<char, 32> a;
        a.fill(' ');
        FormatSpec s;
        if (formatById(id, &s)) std::memcpy(a.data(), s.name.data(), std::min<size_t>(32, s.name.size()));
        it = names().emplace(id, a).first;
    }
    return it->second.data();
}

// xfmtfind: 0 when the format is known.
int h_fmtfind(void*, const char* name, int len, int) {
    if (!name || len < 0) return ZST_BADARG;
    return knownFormat(std::string_view(name, (size_t)len)) ? 0 : ZST_FMTNOTFOUND;
}

// xfmtnew: a formatter for a variable, hung in its descriptor.
int h_fmtnew(void*, ZLOCALE* locale, ZDATASET* ds, int, int number, int, int, void** ext) {
    Dataset* d = datasetOf(ds);
    if (!d) return ZST_BADARG;
    if (number < 1 || number > (int)d->cols.size()) return ZST_NOTFOUND;
    const Column& c = d->cols[(size_t)number - 1];
    auto f = std::make_shared<Formatter>();
    f->spec = c.format.kind == FormatKind::None ? defaultFormat(c.type, c.length) : c.format;
    if (f->spec.width == 0) f->spec.width = formatWidth(f->spec, c.length);
    f->length = c.length;
    f->ext = ext;
    ZFORMATTER& r = f->rec;
    r.format = formatterRun;
    r.release = formatterRelease;
    r.type = c.type;
    // With an extension, character values come in and text goes out as UTF-16 (kind 2); without
    // one both are bytes (kind 3). formatterRun chooses its conversions by these two fields.
    r.inkind = c.type == ZVT_NUM ? 1 : (ext ? 2 : 3);
    r.outkind = ext ? 2 : 3;
    r.fmtw = f->spec.width;
    r.fmtd = f->spec.decimals;
    std::memset(r.fmtname, ' ', 32);
    std::memcpy(r.fmtname, f->spec.name.data(), std::min<size_t>(32, f->spec.name.size()));
    r.host = f.get();
    if (ext && ext[VQEFMT_SLOT_OBJNEW]) {
        using ObjNew = void* (*)(void**, ZLOCALE*);
        r.object = reinterpret_cast<ObjNew>(ext[VQEFMT_SLOT_OBJNEW])(ext, locale ? locale : hostVector()->locale);
        // Nothing refers to the formatter yet, so returning here frees it through its shared
        // pointer and leaves the descriptor as it was.
        if (!r.object) return VQ_NOMEM;
    }
    d->descriptor((size_t)number - 1)->formatter = &r;
    ZFORMATTER* rp = &r;
    // The step shares ownership, which keeps the record alive after this function returns. The
    // callback frees the extension's object only if h_fmtdel has not already done so.
    ownForStep(f, [rp](bool) {
        if (rp->object) formatterRelease(rp);
    });
    return 0;
}

// xfmtdel: release a formatter.
int h_fmtdel(void* formatter) {
    if (!formatter) return 0;
    ZFORMATTER* r = static_cast<ZFORMATTER*>(formatter);
    // The object must go first, since r lies inside the Formatter that releaseNow is asked to give
    // up.
    if (r->object) formatterRelease(r);
    releaseNow(r->host);
    return 0;
}

// xfmtparse: split a format text into name, width and decimals.
int h_fmtparse(const char* text, int len, char* name, int* w, int* d) {
    if (!text || len < 0) return ZST_BADARG;
    std::string_view t(text, (size_t)len);
    t = trimBlanks(t);
    size_t i = 0;
    if (i < t.size() && t[i] == '$') ++i;
    while (i < t.size() && (std::isalpha((unsigned char)t[i]) || t[i] == '_')) ++i;
    std::string nm(t.substr(0, i));
    // -1 reports a part that was not written: "COMMA12.2" gives COMMA, 12 and 2, "$CHAR20." gives
    // $CHAR, 20 and -1, and "BEST." gives -1 for both.
    int width = -1, dec = -1;
    size_t j = i;
    if (j < t.size() && std::isdigit((unsigned char)t[j])) {
        // The bound stops the number before it can overflow an int. At most six significant digits
        // are taken; a seventh is then met where the period must be, and the text is refused.
        width = 0;
        while (j < t.size() && std::isdigit((unsigned char)t[j]) && width < 100000) width = width * 10 + (t[j++] - '0');
    }
    if (j >= t.size() || t[j] != '.') return ZST_BADARG;
    ++j;
    if (j < t.size()) {
        dec = 0;
        while (j < t.size() && std::isdigit((unsigned char)t[j]) && dec < 100000) dec = dec * 10 + (t[j++] - '0');
    }
    // Anything left after the decimals is an error, as in "8.x". The limit of 32 also keeps the
    // copy within the name field, and since the outputs are set only after this check, a refused
    // text leaves them untouched.
    if (j != t.size() || nm.size() > 32) return ZST_BADARG;
    if (name) {
        std::memset(name, ' ', 32);
        std::string u = upperName(nm);
        std::memcpy(name, u.data(), u.size());
    }
    if (w) *w = width;
    if (d) *d = dec;
    return 0;
}

// xfmtinfo: information on a format name.
int h_fmtinfo(void*, const char* name, int len, int, ZFMTINFO* info, void** base) {
    if (base) *base = nullptr;
    if (!name || len < 0) return ZST_BADARG;
    FormatSpec s;
    std::string e;
    std::string_view n = trimBlanks(std::string_view(name, (size_t)len));
    if (!knownFormat(n)) return ZST_FMTNOTFOUND;
    if (info) {
        makeFormat(n, 0, 0, &s, &e);
        // A name that yields no kind without a width is tried again with width 12, so that the
        // limits below have a format to go by.
        if (s.kind == FormatKind::None) makeFormat(n, 12, 0, &s, &e);
        info->kind = s.kind == FormatKind::Char ? 2 : 1;
        info->minw = s.kind == FormatKind::Comma || s.kind == FormatKind::Dollar ? 2 : 1;
        info->maxw = s.kind == FormatKind::Char ? 32767 : 32;
        info->defw = s.kind == FormatKind::Char ? 8 : formatWidth(s, 8);
        info->maxd = s.kind == FormatKind::Char || s.kind == FormatKind::Best ? 0 : 31;
        info->defd = 0;
    }
    return 0;
}

// xfmtvalue: format one value with a format.
int h_fmtvalue(const char* name, int namelen, int w, int d, int type, const void* value, int vlen, char* out,
               int cap, int* outlen) {
    if (outlen) *outlen = 0;
    if (!value || !out || cap < 0) return ZST_BADARG;
    FormatSpec s;
    std::string e;
    // A null name means BEST and a negative length counts as empty. Any failure to make the format
    // is reported as not found, and its error text is dropped.
    if (!makeFormat(name ? std::string_view(name, (size_t)std::max(namelen, 0)) : "BEST", w, d, &s, &e))
        return ZST_FMTNOTFOUND;
    std::string text;
    int st = formatToText(s, type, value, vlen, &text);
    // On this return out is untouched and the length stays 0. Otherwise the text is copied without
    // a terminating zero, even when st reports a width problem.
    if ((int)text.size() > cap) return VQ_TOOSMALL;
    std::memcpy(out, text.data(), text.size());
    if (outlen) *outlen = (int)text.size();
    return st;
}

// xlocale: the session locale.
ZLOCALE* h_locale(int) { return hostVector()->locale; }

// Filled by position, so the order must follow the members of ZRTFMT.
ZRTFMT g_table = {h_fmtres, h_fmtname, h_fmtfind, h_fmtnew, h_fmtdel, h_fmtparse, h_fmtinfo, h_fmtvalue, h_locale};

}  // namespace

// The ZRT_FMT sub-table.
ZRTFMT* fmtTable() { return &g_table; }

}  // namespace zavh::data
