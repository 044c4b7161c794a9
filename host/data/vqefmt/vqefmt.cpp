// vqefmt: the host's formatter extension. Its formatter objects format values through the
// host's one formatting routine and hand the text back as 16-bit text.
//
// Slots (after the loader's 0-2): 3 fmtObjNew(ext, locale), 4 fmtObjFree(obj),
// 5 fmtObjFormat(obj, format name, length, width, decimals, type, input, input length,
// 16-bit output, capacity, &output length), 6 destroy (the loader calls it on release).
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/core/format.h"
#include "host/data/formats.h"
#include "zav/image.h"
#include "zav/rt_fmt.h"
#include "zav/toolkit.h"

namespace {

// Size of the routine table. It must stay above the highest slot filled in vqefmt, which is 6;
// slots without a routine stay null.
constexpr int kSlots = 10;

struct FmtObj {
    ZLOCALE* locale = nullptr;   // the locale the object formats for
};

// Guards both sets below; each access to them must hold it.
std::mutex g_mu;
// The set owns the formatter objects, and callers hold plain pointers into it. An object lives
// until fmtObjFree erases it; destroy does not touch this set.
std::set<std::unique_ptr<FmtObj>, std::less<>>& objects() {
    static std::set<std::unique_ptr<FmtObj>, std::less<>> s;
    return s;
}
std::set<std::unique_ptr<void*[]>, std::less<>>& tables() {
    static std::set<std::unique_ptr<void*[]>, std::less<>> s;
    return s;
}

void* fmtObjNew(void**, ZLOCALE* locale) {
    auto o = std::make_unique<FmtObj>();
    o->locale = locale;
    // The plain pointer is taken before the move, which leaves o empty.
    FmtObj* r = o.get();
    std::lock_guard<std::mutex> g(g_mu);
    objects().insert(std::move(o));
    return r;
}

int fmtObjFree(void* obj) {
    std::lock_guard<std::mutex> g(g_mu);
    auto& s = objects();
    // Searching by address means that a null or unknown pointer is answered with VQ_BADARG instead
    // of being deleted.
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it->get() == obj) {
            s.erase(it);
            return 0;
        }
    return VQ_BADARG;
}

int fmtObjFormat(void* obj, const char* name, int namelen, int w, int d, int type, const void* in, int64_t inlen,
                 char16_t* out, int64_t cap, int64_t* outlen) {
    using namespace zavh::data;
    // The length is cleared first and set only after the copy, so a failed call that was given
    // outlen reports no text.
    if (outlen) *outlen = 0;
    if (!obj || !in || !out || !outlen) return VQ_BADARG;
    FormatSpec spec;
    std::string e;
    if (!makeFormat(std::string_view(name ? name : "", (size_t)std::max(namelen, 0)), w, d, &spec, &e))
        return ZST_FMTNOTFOUND;
    std::string text;
    int st = 0;
    if (type == 1) {
        double v;
        // Copied bytewise, so the input need not be aligned for a double.
        std::memcpy(&v, in, 8);
        // A width failure does not end the call: whatever text was produced is still handed back,
        // together with the status.
        if (!formatNumber(spec, v, &text)) st = ZST_FMTWIDTH;
    } else {
        formatText(spec, (const char*)in, (size_t)inlen, &text);
    }
    std::u16string t = zavh::toUtf16(text);
    // The capacity counts 16-bit units, not bytes: a text of 5 units needs cap of at least 5 and
    // copies 10 bytes. No terminator is written, so the caller must use outlen. This status
    // replaces an earlier ZST_FMTWIDTH.
    if ((int64_t)t.size() > cap) return VQ_TOOSMALL;
    std::memcpy(out, t.data(), t.size() * 2);
    *outlen = (int64_t)t.size();
    return st;
}

// Frees the table that vqefmt returned, so ext must not be used afterwards. An unknown pointer is
// ignored and also gives 0.
int destroy(void** ext) {
    std::lock_guard<std::mutex> g(g_mu);
    auto& s = tables();
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it->get() == ext) {
            s.erase(it);
            break;
        }
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vqextent(VQTOOLKIT*) { return 0; }

extern "C" __attribute__((visibility("default"))) void** vqefmt(void*, VQJOURNAL*) {
    auto t = std::make_unique<void*[]>(kSlots);
    for (int i = 0; i < kSlots; ++i) t[i] = nullptr;
    t[VQEFMT_SLOT_OBJNEW] = reinterpret_cast<void*>(&fmtObjNew);
    t[VQEFMT_SLOT_OBJFREE] = reinterpret_cast<void*>(&fmtObjFree);
    t[VQEFMT_SLOT_FORMAT] = reinterpret_cast<void*>(&fmtObjFormat);
    t[6] = reinterpret_cast<void*>(&destroy);
    // The set takes ownership of the table below; the caller's pointer stays valid until destroy.
    void** r = t.get();
    std::lock_guard<std::mutex> g(g_mu);
    tables().insert(std::move(t));
    return r;
}

extern "C" __attribute__((visibility("default"))) void vqvercn1(void* record) {
    ZVERCON v{};
    v.buildrel = "1.0.0";
    v.branches = "main";
    v.empty2 = "";
    v.w4 = "pelto";
    v.w5 = "vqefmt";
    v.w6 = "pelto";
    v.buildpath = "";
    v.empty8 = "";
    v.version = "version";
    v.sep = "::";
    v.empty11 = "";
    v.hotfix = "ZAV_VERSION_HOTFIX_NUMBER=                                       ";
    v.proc = "EXTENSION VQEFMT";
    v.imgdesc = "VERCON_IMAGE_DESCRIPTION=                                        ";
    v.platform = "x86_64-linux-gnu";
    // The record must have room for a whole ZVERCON. Only the structure is copied: its texts are
    // literals of this image and last as long as it stays loaded.
    std::memcpy(record, &v, sizeof v);
}
