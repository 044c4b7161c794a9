/*
 * Keeps finished texts in one mutex-guarded table keyed by the address of the text object, which
 * is also the handle the caller gets. The make functions resolve their text at once and pass it to
 * keep, which splits off the level and stamps the running step. findText looks a handle up there,
 * and releaseStepTexts erases by step, after which handles and pointers from findText dangle.
 */
#include "host/output/textobj.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "host/core/catalog.h"
#include "host/core/format.h"
#include "host/core/step.h"

namespace zavh::out {

namespace {

struct Entry {
    TextObject obj;
    uint64_t step;
};

struct Texts {
    std::mutex mu;
    std::unordered_map<const void*, std::unique_ptr<Entry>> live;
};

Texts& texts() {
    static Texts t;
    return t;
}

// Keep a text as a text object of the running step; its leading level code is read off unless
// it is a literal.
ZTEXTOBJ* keep(std::string text, int set, int number, bool literal = false) {
    try {
        auto e = std::make_unique<Entry>();
        if (literal) e->obj.text = std::move(text);
        else e->obj.text = stripLevel(text, &e->obj.level);
        e->obj.set = set;
        e->obj.number = number;
        e->step = currentStepId();
        // The address is taken before e is moved into the map; moving the unique_ptr leaves the
        // entry, and so the handle, where it is.
        const void* key = &e->obj;
        std::lock_guard<std::mutex> g(texts().mu);
        texts().live.emplace(key, std::move(e));
        return reinterpret_cast<ZTEXTOBJ*>(const_cast<void*>(key));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

std::string stripLevel(const std::string& text, int* level) {
    *level = 0;
    // "%2zLow memory" gives level 2 and "Low memory"; a text without a code keeps level 0.
    if (text.size() >= 3 && text[0] == '%' && text[2] == 'z' && text[1] >= '1' && text[1] <= '3') {
        *level = text[1] - '0';
        return text.substr(3);
    }
    return text;
}

bool formatTakesArguments(const char* fmt) {
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        if (*p == '*') return true;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') return true;
            while (*p >= '0' && *p <= '9') ++p;
        }
        while (*p && std::strchr("hlzL", *p) && p[0] != 'z') ++p;
        // The format ends inside a directive; returning here also keeps the loop's ++p from
        // stepping past the terminator.
        if (!*p) return false;
        if (std::strchr("diuxXocpfeEgGsSv", *p)) return true;
        // z, n, m, w, t take no argument (%*z was caught above).
    }
    return false;
}

const TextObject* findText(const void* p) {
    if (!p) return nullptr;
    std::lock_guard<std::mutex> g(texts().mu);
    auto it = texts().live.find(p);
    return it == texts().live.end() ? nullptr : &it->second->obj;
}

ZTEXTOBJ* makeLiteral(const char* text, int len) {
    std::string t;
    // A null text gives an empty literal whatever len says; a negative len means the text is
    // zero-terminated.
    if (text) t.assign(text, len < 0 ? std::strlen(text) : (size_t)len);
    return keep(std::move(t), -1, -1, true);
}

ZTEXTOBJ* makeMessage(int set, int number) {
    const std::string* f = messageFormat(set, number);
    // A text that wants arguments is kept unformatted, since formatting it here would read
    // arguments that were not passed.
    if (f && formatTakesArguments(f->c_str())) return keep(*f, set, number);
    if (f) return keep(format(f->c_str()), set, number);
    // The doubled percent sign leaves "%2z" after formatting, so keep files this text as a
    // warning.
    return keep(format("%%2zMessage %i of message set %i has no text in the host's catalog.", number, set), set,
                number);
}

ZTEXTOBJ* makeMessageV(int set, int number, va_list ap) {
    return keep(formatMessage(set, number, ap), set, number);
}

ZTEXTOBJ* makeFormatV(const char* fmt, va_list ap) {
    if (!fmt) return keep(std::string(), -1, -1);
    return keep(vformat(fmt, ap), -1, -1);
}

void releaseStepTexts(uint64_t step, bool all) {
    std::lock_guard<std::mutex> g(texts().mu);
    for (auto it = texts().live.begin(); it != texts().live.end();) {
        // erase returns the next element, so the iterator is advanced only past entries that stay.
        if (all || it->second->step == step) it = texts().live.erase(it);
        else ++it;
    }
}

}  // namespace zavh::out
