// The module's layer over the host's journal, log, allocators, system options and tasks:
// formatted messages, memory, option readers, debug switches and host status checks.
#pragma once

#include <cstdint>

#include "zav/toolkit.h"

struct ZALLOC;

// Messages to the log. The format is a zero-terminated 16-bit text in the host format language
// (a leading "%1z", "%2z" or "%3z" gives the level). Result: 0 written, 4 written with
// substitute characters, 1012/1016/9999 when the text went to the journal instead.
int zmsgtxt(const char16_t* fmt, ...);
int zmsgnum(int code, ...);      // the code's catalog message; code 0 writes nothing
int zmsgnumx(int code, ...);     // as zmsgnum, code 0 allowed; a nonzero code is an error line
void zmsgmem(int code, ...);     // as zmsgnumx, then a note on the memory available

// 16-bit text to the session encoding, in a block of the allocator that the caller frees with
// size -1 and flags 4. len < 0: zero-terminated. 0, 4, 1012, 1016 or 9999.
int zsestxt(const char16_t* text, int len, ZALLOC* a, char** out, int* outlen);

void* zpalloc(ZALLOC* a, int32_t size, int32_t flags);
int zpfree(ZALLOC* a, void* block, int64_t size, int32_t flags);
int zfreeobj(ZALLOC* a, void* block, int64_t size);
int64_t zstrlen(const char* text);

// Report a host status; any status but the accepted informational one sets code 120.
void zrcchk(int status);

// System options by number: a text into a field (negative width: zero-terminated with capacity
// -width - 1), or a number; a refused read gives the default.
int zsysoptc(int number, char* field, int32_t width, const char* deflt);
double zsysoptn(int number, double deflt);

// An internal debug switch: 0 off, else 1 or the integer given after "=".
int64_t zdbgopt(const char* name);

// Journals and the toolkit's formatter.
int zuobjmsg(VQJOURNAL* j, int severity, const char16_t* fmt, int len, ...);
int zuobjmsg2(VQJOURNAL* j, int code, char16_t* buf, int cap, int* needed, ...);
void zuobjrc(VQJOURNAL* j, int severity, int code, ...);
void zutkmsg(void* obj, const char16_t* fmt, int len, char16_t* out, int cap, int* outlen, ...);

uint32_t zuqstat();
int zumemavail(uint64_t* out, int32_t selector, uint64_t lo, uint64_t hi);
int zuthrcall(VQTASK* task, int count, VQEVENT** events, int* index, uint8_t alertable, int32_t timeout);
