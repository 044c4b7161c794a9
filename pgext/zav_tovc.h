/*
 * Packed texts: the varbyte that zav_tovc makes of its arguments and zav_joinvc joins, the
 * character and formatted values handed to zav_tirn.
 *
 *   bytes 0-3   int32  count n of the texts that follow
 *   bytes 4-7   int32  form ZAV_PACKED_TOVC ('C')
 *   then n texts, each an int32 length in bytes (-1 for NULL) and that many bytes
 */
#ifndef ZAVPG_TOVC_H
#define ZAVPG_TOVC_H

#include <stddef.h>
#include <stdint.h>

#define ZAV_PACKED_TOVC ((int32_t) 'C')

/* One text of a packed value: its bytes (null for NULL) and length. */
typedef struct ZavText
{
	const char *p;				/* its bytes, or NULL */
	int32_t		len;			/* its length in bytes (0 for NULL) */
} ZavText;

/*
 * Read the texts of a packed value of len bytes into out (room for want texts). Returns the
 * count the value holds, or -1 when it is not a packed text value (the count differs from want,
 * or its lengths run past its end).
 */
int			zav_tovc_read(const char *data, size_t len, ZavText *out, int want);

#endif
