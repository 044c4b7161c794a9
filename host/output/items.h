// Reading the items of a request: every item is checked against the keys and value types that
// the request accepts before any of them is used, so that a malformed list is refused with a
// status and a reason, never followed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/output/model.h"
#include "zav/rt_out.h"

namespace zavh::out {

// Sets of value types an item may have.
enum TypeSet : uint32_t {
    T_CHAR = 1u << 0,      // OUTT_CHAR
    T_INT = 1u << 1,       // OUTT_INT
    T_DOUBLE = 1u << 2,    // OUTT_DOUBLE
    T_NAMES = 1u << 3,     // OUTT_NAMES
    T_PTR = 1u << 4,       // OUTT_PTR
    T_INTPTR = 1u << 5,    // OUTT_INTPTR
    T_DOUBLES = 1u << 6,   // OUTT_DOUBLES
    T_OBJECT = 1u << 7,    // OUTT_OBJECT
    T_CELL = 1u << 8,      // OUTT_CELL
    T_TEXT = (1u << 9) | (1u << 10),                  // OUTT_TEXT or OUTT_TEXTOBJ
    T_VALUE = T_INT | T_DOUBLE | T_TEXT               // a number, an integer or a text
};

struct ItemRule {
    int16_t key;
    uint32_t types;
    bool required;
};

class Items {
public:
    Items(const char* request, int32_t count, OUTITEM* items) : req_(request), n_(count), items_(items) {}

    // 0 when the count and block are usable, every item has an accepted key and type, and every
    // required key is present; otherwise the refusal status (the reason is kept).
    int check(std::initializer_list<ItemRule> rules);

    // The first item of a key, or null.
    OUTITEM* find(int16_t key) const;

    // A text item: its text (and the level code a text object began with). A null text object
    // counts as absent: text() refuses it, textOpt() leaves *present false.
    int text(int16_t key, std::string* out, int* level = nullptr) const;
    int textOpt(int16_t key, std::string* out, bool* present = nullptr) const;

    // An int32 item's value, or the default when absent.
    int intOr(int16_t key, int deflt) const;

    // A value item (int32, double or text).
    int value(int16_t key, Value* out) const;

private:
    void textOf(const OUTITEM& it, std::string* out, int* level, bool* present) const;
    const char* req_;
    int32_t n_;
    OUTITEM* items_;
};

}  // namespace zavh::out
