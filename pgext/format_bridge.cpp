// The host's formatting engine reached from the server's C functions. The engine itself is the
// host's own source (host/data/formats.cpp), compiled into this library, so that a value
// formatted in the database is byte for byte the value the host formats.
#include "format_bridge.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/data/formats.h"
#include "host/data/levelkey.h"

namespace {

// Copy a result into the caller's buffer; the length it needs.
long deliver(const std::string& s, char* out, size_t cap) {
    // A result that exactly fills the buffer fits, since no terminator is added. A longer one is
    // not copied even in part: 12 bytes with a cap of 10 leave out untouched and return 12, the
    // room the next call needs.
    if (s.size() <= cap) std::memcpy(out, s.data(), s.size());
    return (long)s.size();
}

// Copy an error message (cut to the buffer, NUL-terminated).
long failure(const std::string& msg, char* err, size_t errcap) {
    // With a capacity of 0 err is never written, so the message is dropped and only the -1
    // remains.
    if (errcap) {
        // One byte is kept for the NUL: a 20-byte message with errcap 8 is cut to 7 bytes.
        size_t n = std::min(msg.size(), errcap - 1);
        std::memcpy(err, msg.data(), n);
        err[n] = 0;
    }
    return -1;
}

}  // namespace

extern "C" long zavpg_format_number(double value, const char* fmt, size_t fmtlen, char* out, size_t cap, char* err,
                                    size_t errcap) {
    // An exception must not unwind into the C caller's frames, so each one ends here as a negative
    // result.
    try {
        zavh::data::FormatSpec f;
        std::string e;
        // The format is taken by pointer and length, so it needs no NUL terminator.
        if (!zavh::data::parseFormat(std::string_view(fmt, fmtlen), &f, &e)) return failure(e, err, errcap);
        std::string s;
        zavh::data::formatNumber(f, value, &s);
        return deliver(s, out, cap);
    } catch (...) {
        return failure("The value could not be formatted (out of memory).", err, errcap);
    }
}

extern "C" long zavpg_format_text(const char* text, size_t len, const char* fmt, size_t fmtlen, char* out, size_t cap,
                                  char* err, size_t errcap) {
    try {
        zavh::data::FormatSpec f;
        std::string e;
        if (!zavh::data::parseFormat(std::string_view(fmt, fmtlen), &f, &e)) return failure(e, err, errcap);
        std::string s;
        zavh::data::formatText(f, text, len, &s);
        return deliver(s, out, cap);
    } catch (...) {
        return failure("The value could not be formatted (out of memory).", err, errcap);
    }
}

// There is no error buffer here, so a failure shows only as -1.
extern "C" long zavpg_level_key(const char* text, size_t len, char* out, size_t cap) {
    try {
        return deliver(zavh::data::levelKey(std::string_view(text, len)), out, cap);
    } catch (...) {
        return -1;
    }
}

extern "C" void* zavpg_format_parse(const char* fmt, size_t fmtlen, char* err, size_t errcap) {
    try {
        auto* f = new zavh::data::FormatSpec;
        std::string e;
        // On success the caller owns the parsed format until it hands it to zavpg_format_release.
        if (zavh::data::parseFormat(std::string_view(fmt, fmtlen), f, &e)) return f;
        delete f;
        // The -1 is ignored, as the null returned below is what tells the caller.
        failure(e, err, errcap);
    } catch (...) {
        failure("The format could not be read (out of memory).", err, errcap);
    }
    return nullptr;
}

// The cast restores the type made by new, which delete needs to run the right destructor. A null
// handle does nothing.
extern "C" void zavpg_format_release(void* spec) { delete static_cast<zavh::data::FormatSpec*>(spec); }

extern "C" long zavpg_format_number_spec(const void* spec, double value, char* out, size_t cap, char* err, size_t errcap) {
    try {
        std::string s;
        // The handle is dereferenced unchecked, so it must come from a successful
        // zavpg_format_parse and not be released yet.
        zavh::data::formatNumber(*static_cast<const zavh::data::FormatSpec*>(spec), value, &s);
        return deliver(s, out, cap);
    } catch (...) {
        return failure("The value could not be formatted (out of memory).", err, errcap);
    }
}

extern "C" long zavpg_format_text_spec(const void* spec, const char* text, size_t len, char* out, size_t cap, char* err,
                                       size_t errcap) {
    try {
        std::string s;
        // No parsing happens here, so only an exception gives a negative result. A retry with a
        // larger buffer formats the text again from the start.
        zavh::data::formatText(*static_cast<const zavh::data::FormatSpec*>(spec), text, len, &s);
        return deliver(s, out, cap);
    } catch (...) {
        return failure("The value could not be formatted (out of memory).", err, errcap);
    }
}
