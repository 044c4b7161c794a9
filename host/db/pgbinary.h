// Values of the database server in its binary copy format (COPY ... TO STDOUT (FORMAT binary)):
// what a column travels as, the select-list expression that makes it travel so, and the
// decoding of one value into the double the host keeps. A number decoded here equals the one
// its text would give (the server prints numbers exactly; the text reader rounds once).
#pragma once

#include <cstdint>
#include <string>

namespace zavh::db {

// How a column's values travel.
enum class Wire : uint8_t {
    Text,         // character bytes as the server prints them (textOf)
    TextNumber,   // a number the host reads from its text (types without an exact binary reading)
    Float8,       // double precision
    Int2,         // smallint
    Int4,         // integer
    Int8,         // bigint
    Numeric,      // numeric: sign, weight and base-10000 digits
    Bool          // boolean: 1 true, 0 false
};

// The wire of a column of the server type typeOid; numeric says the host keeps it as a number.
Wire wireOf(int typeOid, bool numeric);

// Is a type one of the server's own (made with the server, below its first id for objects
// made in a database)? A cast between two of those is the server's: only a superuser could
// make one, whereas the owner of a type made in the database may make its cast to text run a
// function of its own.
bool builtInType(int typeOid);

// Is a type one of the server's character types (text, character varying, character), whose
// values the server's functions take as text?
bool characterType(int typeOid);

// A column's value as text: a cast to text for a type of the server's own (output empty), else
// the text the type's output function (qualified) makes, read back as text.
std::string textOf(const std::string& quotedName, const std::string& output);

// The select-list expression of a quoted column name for its wire (output as for textOf).
std::string wireSelect(const std::string& quotedName, Wire w, const std::string& output);

// The double of a value of a numeric wire (len bytes at p, big-endian); false when the bytes
// are not one (a short value, an unknown sign). NaN becomes the host's ordinary missing value.
bool wireNumber(Wire w, const uint8_t* p, int32_t len, double* x);

}  // namespace zavh::db
