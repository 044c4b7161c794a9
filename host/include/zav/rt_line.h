// Line writer sub-table (ZRT_LINE): formatted lines to the log, the listing or a file.
//
// There is one current destination per task; xlinesel switches it and keeps the previous one:
// mode -1 the log, -2 the listing, -3 PMML-note lines (log), 0 back to the previous destination.
// xputf appends to the current line, xputeol ends it, xputl appends and ends. Line-control
// records describe a destination (line size, presentation flags); modules read them only
// through the fields their own records name.
#pragma once

#include <cstdint>

#include "zav/host.h"

constexpr int ZST_FILEWRITE = (int)0x80008030;   // xfoutput: the file could not be written

struct ZLINECTL {            // line-control record of a destination
    int32_t linesize;        // characters per line
    int32_t pagesize;        // lines per page
    uint32_t flags;          // presentation flags
    int32_t kind;            // 1 log, 2 listing, 3 file, 4 auxiliary
    void* host_;             // host-private
};

struct ZRTLINE {
    int (*xlinesel)(void* task, int mode);
    int (*xlineset)(void* task, int property, int64_t value);  // a line property
    int (*xputf)(const char* fmt, ...);                        // append to the current line
    int (*xputl)(const char* fmt, ...);                        // append and end the line
    int (*xputeol)(void* task);                                // end the current line
    int (*xputfld)(const char* text, int len, int width, int flags);  // a counted text field
    int (*xfputl)(void* dest, const char* line);               // a whole line, level code honoured
    int (*xfputlp)(void* dest, const char* line);              // same, through the print path
    int (*xfclose)(void* dest);                                // close a file destination
    int (*xfopen)(void* task, const char* fileref, int a, int mode, const char* desc);
    int (*xlcprint)(void* task, ZLINECTL** out);               // the listing's record
    ZLINECTL* (*xlcaux)(int zero);                             // the auxiliary record
    ZLINECTL* (*xlclog)(int zero);                             // the log's record
    ZLINECTL* (*xlcpos)(int zero);                             // the log position record
    int (*xlognl)(void* task);                                 // start a new log line
    int (*xlogsync)();                                         // flush pending log text
    // The path of the temporary file named after fileref name (namelen bytes) with extension
    // ext, in the WORK library's folder: 0 with the path in path (*len: its capacity in, the
    // path's length out, NUL-terminated), or a negative status (ZST_BADNAME, ZST_BADARG).
    int (*xftemp)(char* path, int* len, const char* name, int namelen, const char* ext, int zero1, int zero2);
    // Write a whole file (path: pathlen bytes; its contents: len bytes) as an output of the
    // running step: it takes its place together with the step's data sets and catalog entries
    // when the step ends cleanly, and not at all when the step fails (outside a step at once).
    // flags 1: a temporary file of the run (mode 0600), else an ordinary file (0666 less the
    // umask). 0, or ZST_FILEWRITE with the reason (NUL-terminated, cut to whylen bytes) in why.
    int (*xfoutput)(const char* path, int pathlen, const char* data, int64_t len, int flags, char* why, int whylen);
};
