// The test host vector of the text utilities and the module globals it stands behind.
#include "text_host.h"

#include "frame/support/modglobals.h"

namespace {

// Records one call of a multi-byte comparison.
void record(MbCall& c, const char* a, int la, const char* b, int lb, void* x) {
    c.calls++;
    c.a.assign(a, la > 0 ? la : 0);
    c.b.assign(b, lb > 0 ? lb : 0);
    c.la = la;
    c.lb = lb;
    c.extra = x;
}

int stub_xmbicmp(const char* a, int la, const char* b, int lb) {
    record(text_host().icmp, a, la, b, lb, nullptr);
    return text_host().icmp_result;
}

int stub_xmbcoll(const char* a, int la, const char* b, int lb, void* x) {
    record(text_host().coll, a, la, b, lb, x);
    return text_host().coll_result;
}

TextHost* make_host() {
    static TextHost h;
    for (int c = 0; c < 256; ++c) h.upcase[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) h.upcase[c] = static_cast<uint8_t>(c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) h.upcase[c] = static_cast<uint8_t>(c - 0x20);
    h.core.xmbicmp = stub_xmbicmp;
    h.core.xmbcoll = stub_xmbcoll;
    h.rtn[ZRT_CORE] = &h.core;
    h.host.rtn = h.rtn;
    h.host.rtnflags = h.flags;
    h.host.upcase = h.upcase;
    h.host.locale = &h.locale;
    return &h;
}

int casemap_token;  // any non-null address serves as the case mapper

}  // namespace

// The module globals live in the frame's support library; the tests point them at this host.
static const bool installed = [] {
    zav_host = &text_host().host;
    return true;
}();

TextHost& text_host() {
    static TextHost* h = make_host();
    return *h;
}

void reset_host_calls() {
    TextHost& h = text_host();
    h.icmp = MbCall{};
    h.coll = MbCall{};
    for (auto& f : h.flags) f = 0;
}

MultiByteSession::MultiByteSession(int icmp_result, int coll_result) {
    TextHost& h = text_host();
    reset_host_calls();
    h.icmp_result = icmp_result;
    h.coll_result = coll_result;
    h.locale.casemap = &casemap_token;
}

MultiByteSession::~MultiByteSession() { text_host().locale.casemap = nullptr; }
