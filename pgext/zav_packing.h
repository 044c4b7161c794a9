/*
 * Packed values made and joined: the routines behind zav_tovb, zav_tovbs, zav_tovc and their
 * joins (a header of zavpg_packed.h's layout, then the values' bodies one after another).
 */
#ifndef ZAVPG_PACKING_H
#define ZAVPG_PACKING_H

#include "postgres.h"

#include "fmgr.h"
#include "utils/array.h"

/*
 * A packed value of count values of the given form with body bytes after its header: *out is
 * the new bytea (header written), the answer the address of its body.
 */
char	   *zav_packed_new(bytea **out, int32 count, int32 form, size_t body);

/*
 * Join the packed values of a VARIADIC bytea array into one value of the given form. Each element
 * must be a packed value of that form (fname names the SQL function in the messages, maker the
 * function that makes such values); with valuesize > 0 its length must be a header and count
 * values of that size (numbers), with 0 the values carry their own lengths (texts).
 */
bytea	   *zav_packed_join(ArrayType *a, int32 form, size_t valuesize, const char *fname, const char *maker);

/*
 * The arguments of a VARIADIC "any" call (zav_tovb_args and the like) checked at the first call
 * of a call site and kept with it: true when it was called with VARIADIC and an array (of type
 * array), false when with arguments of their own (each of type type); an error naming the
 * function fn when they are not.
 */
bool		zav_args_checked(FunctionCallInfo fcinfo, Oid type, Oid array, const char *fn);

#endif
