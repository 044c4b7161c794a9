/*
 * Packed values: the varbyte that zav_tovb and zav_tovbs make of their arguments and that
 * zav_joinvb and zav_joinvbs join, as the in-database functions read it (a row of zav_enc's
 * "vrs" column, the values handed to the table functions).
 *
 *   bytes 0-3   int32  count n of the values that follow
 *   bytes 4-7   int32  form: ZAV_PACKED_TOVB ('B') from zav_tovb/zav_joinvb,
 *                      ZAV_PACKED_TOVBS ('S') from zav_tovbs/zav_joinvbs
 *   then n doubles, 8 bytes each, in the machine's (little-endian) order
 *
 * A NULL argument (and a NaN) is packed as the transported missing value: the two most
 * significant bytes 0xFF, the third 0xFE (the ordinary missing value "."), the rest 0. A packed
 * value is 8 + 8n bytes; a zav_enc row (varbyte(16056)) therefore holds at most 2006 values.
 */
#ifndef ZAVPG_PACKED_H
#define ZAVPG_PACKED_H

#include <stdint.h>

typedef struct ZavPackedHead
{
	int32_t		count;			/* values that follow */
	int32_t		form;			/* ZAV_PACKED_TOVB or ZAV_PACKED_TOVBS */
} ZavPackedHead;

_Static_assert(sizeof(ZavPackedHead) == 8, "the packed header is 8 bytes");

#define ZAV_PACKED_TOVB		((int32_t) 'B')
#define ZAV_PACKED_TOVBS	((int32_t) 'S')
#define ZAV_PACKED_MISSING	UINT64_C(0xFFFFFE0000000000)

#endif
