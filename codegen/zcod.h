// The code-output record ZCOD of one CODE statement and the line writer through which every
// writer of scoring code puts DATA-step text on its destination.
//
// A record is filled from the parsed statement (zcodini), opened (zcodopen), written and closed
// (zcodclose). Between open and close the record owns a line writer: code lines are collected
// in memory and go to the log, the listing or a file when the record is closed, so a file that
// cannot be written is never left half-written (the text goes to a temporary file beside the
// target, renamed into place).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct ZSTMT;
struct ZQMCLSENT;
struct PW_WRITER;

// Destinations (`dest`).
constexpr uint8_t ZCOD_LOG = 0;
constexpr uint8_t ZCOD_LISTING = 1;
constexpr uint8_t ZCOD_FILEREF = 2;
constexpr uint8_t ZCOD_PATH = 3;

// Results of the code writers.
constexpr int ZCOD_OK = 0;
constexpr int ZCOD_WARNED = 4;
constexpr int ZCOD_NODEST = 1020;    // the destination cannot be opened or written
constexpr int ZCOD_CONFLICT = 2000;  // conflicting options

class ZCodeLines;

// One part of a four-part catalog entry name.
struct ZCODPART {
    int16_t len;           // length in characters
    char text[32];         // the part, blank-padded
};

struct ZCOD {
    ZCODPART defentry;     // default catalog entry name (empty here)
    ZCODPART deftype;      // default catalog entry type (empty here)
    ZCODPART defext;       // default extension of a temporary code file (empty here)
    uint8_t residual;      // RESIDUAL: residual variables in the code
    uint8_t error;         // ERROR: the error function in the code
    uint8_t dummies;       // DUMMIES: keep the dummy variables
    const ZSTMT* stmt;     // the parsed CODE statement; null for a record made without one
    uint8_t dest;          // ZCOD_LOG, ZCOD_LISTING, ZCOD_FILEREF or ZCOD_PATH
    int16_t destlen;       // length of the FILE= text
    const char* destname;  // the FILE= text (a path, or the 8-character fileref)
    uint8_t hascatalog;    // CATALOG= was given
    ZCODPART catname[4];   // CATALOG=: library, catalog, entry, type
    int16_t fmtlen;        // length of the FORMAT= text
    const char* fmtname;   // the FORMAT= text
    int32_t linesize;      // LINESIZE=, 78 when absent
    char prefix[16];       // GROUP=, blank-padded; "_" when blank at open
    int32_t lookup;        // LOOKUP= 0 AUTO, 1 SELECT, 2 LINEAR, 3 LINFREQ, 4 BINARY, 5 BINFREQ
    void* task;            // the host task handle, taken at open
    int32_t decimals;      // decimals of numbers written (99: as many as the number needs)
    int32_t fieldwidth;    // field width of numbers written (20)
    char fileref[8];       // the fileref, blank-padded
    uint8_t assigned;      // 1 when the open made the file itself
    uint8_t temporary;     // 1 when the file is the temporary file of a fileref (mode 0600)
    int32_t indent;        // indentation level of the generated code
    int32_t hoststat;      // status of the last file operation
    int32_t pmml;          // PMML: a PMML document instead of DATA-step text
    const char* cmtopen;   // comment opening: "***" (text) or "<!--" (PMML)
    const char* cmtclose;  // comment closing: ";" (text) or "-->" (PMML)
    PW_WRITER* pmmlhandl;  // the PMML document the writers build (PMML), set while it is built
    ZCodeLines* lines;     // the line writer while the record is open; null otherwise
    std::string* path;     // the file the code goes to once opened (a path, or a fileref's file)
    int32_t bygroup;       // BY groups whose code this record has written (0: none, or no BY)
    std::vector<std::string>* sofar;  // the lines of the earlier BY groups (file and catalog)
    std::string* bydoc;    // PMML: the BY group whose document the destination holds (null: none)
};

// Fill a zeroed record from a parsed CODE statement: 0, or 2000 for FILE= with CATALOG=.
int zcodini(ZCOD* c, const ZSTMT* stmt);
// Open the destination and start the line writer: 0, 4 (a warning; the open is complete) or 1020.
int zcodopen(ZCOD* c, const char* desc);
// Put the collected lines on the destination and end the line writer: 0 or 1020 (the file could
// not be written; no file is left behind).
int zcodclose(ZCOD* c);
// Put text (a whole document, lines ended by newlines) on the destination instead of the
// collected lines and end the line writer: 0 or 1020, as zcodclose.
int zcodclosetext(ZCOD* c, std::string_view text);
// Discard what was collected and end the line writer without writing anything.
void zcoddiscard(ZCOD* c);
// Release what the record keeps across BY groups (at the step's end).
void zcodfree(ZCOD* c);

// ---- line writer --------------------------------------------------------------------------------

// One argument of a code template.
struct ZCodeArg {
    enum Kind { Int, Num, Text, Name } kind;
    int64_t i = 0;
    double d = 0;
    std::string_view s;
    ZCodeArg(int v) : kind(Int), i(v) {}
    ZCodeArg(int64_t v) : kind(Int), i(v) {}
    ZCodeArg(double v) : kind(Num), d(v) {}
    ZCodeArg(const char* v) : kind(Text), s(v) {}
    ZCodeArg(std::string_view v) : kind(Text), s(v) {}
    ZCodeArg(const std::string& v) : kind(Text), s(v) {}
    static ZCodeArg name(std::string_view v) {
        ZCodeArg a(v);
        a.kind = Name;
        return a;
    }
};

// Collects code lines with indentation and breaks long lines at their break marks.
class ZCodeLines {
public:
    explicit ZCodeLines(int linesize) : size_(linesize) {}
    // Append a template: %w a break mark, %i an integer, %g a number (written so that it reads
    // back as the same double; missing as "."), %s a text, %v a variable name (a name literal when
    // it is no plain name). Arguments are never read as templates.
    void put(const char* tmpl, std::initializer_list<ZCodeArg> args = {});
    // put, then end the line.
    void line(const char* tmpl, std::initializer_list<ZCodeArg> args = {});
    // End the current line (an empty line when nothing is on it).
    void eol();
    // Add step to the indentation level.
    void indent(int step);
    // Room left on the current line.
    int room() const;
    // Write the indentation from column 1 for the next line (labels longer than half the line).
    void flushLeft(bool on) { left_ = on; }
    const std::vector<std::string>& lines() const { return done_; }
    int linesize() const { return size_; }

private:
    void text(std::string_view s);
    void start();
    int size_;
    int level_ = 0;
    bool left_ = false;
    std::string cur_;
    bool open_ = false;
    int lastBreak_ = -1;    // position of the last break mark in cur_, -1 none
    int contIndent_ = 8;
    std::vector<std::string> done_;
};

// ---- small writers ------------------------------------------------------------------------------

// The shortest decimal text that reads back as x ("." for a missing value).
std::string zcodnum(double x);
// A variable name as code: the name itself when it is a plain name, else a name literal.
std::string zcodname(std::string_view name);
// Whether text is a plain name: a letter or underscore, then letters, digits or underscores, at
// most 32 characters.
bool zcodplain(std::string_view name);
// A quoted text (quotes doubled; a hexadecimal literal for a text with unprintable bytes). flags:
// 1 trim trailing blanks, 2 double quotes.
std::string zcodquote(std::string_view text, int flags);
// A comment text with no character that could end the comment.
std::string zcodcmt(std::string_view text);

// Add step to the indentation.
void zcodind(ZCOD* c, int step);
// Write a quoted string on the current line, followed by a blank (flags as zcodquote).
void zcodqs(ZCOD* c, std::string_view text, int flags);
// Write "label name = 'text';".
void zcodlab(ZCOD* c, std::string_view name, std::string_view label);
// Write "name = 'value';".
void zcodasgn(ZCOD* c, std::string_view name, std::string_view value);
// The format with which a class entry's values are shown, into out; 1 when the value must be
// formatted, 0 when a character value is used as it is.
int zcodfmt(std::string* out, const ZQMCLSENT* cls);
// A comment line: blank line, then the opening, the text and the closing.
void zcodcomment(ZCOD* c, std::string_view text);
// Trimmed text of a blank-padded field.
std::string_view zcodtrim(const char* text, int len);
// Whether two names are the same without regard to case and trailing blanks.
bool zcodsame(std::string_view a, std::string_view b);
