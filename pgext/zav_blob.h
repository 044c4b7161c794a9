/*
 * The session's information blob (zav_unit.h keeps it, zav_buildvars sets it) as the table
 * functions read it: decoded once per value of the setting in each process and kept there, so
 * that pointers into it stay valid for a whole query, in the session's process and in its
 * parallel workers alike.
 */
#ifndef ZAV_BLOB_H
#define ZAV_BLOB_H

#include <stddef.h>

/*
 * The blob last built under key (1, the only key callers use), decoded, or NULL when none was
 * built; *len receives its size in bytes. Valid until the next zav_buildvars.
 */
const char *zavpg_blob(int key, size_t *len);

#endif
