/*
 * Packed values joined: the one routine behind zav_joinvb, zav_joinvbs and zav_joinvc (a header
 * of zavpg_packed.h's layout, then the bodies of the joined values one after another).
 */
#ifndef ZAVPG_JOIN_H
#define ZAVPG_JOIN_H

#include "postgres.h"

#include "utils/array.h"

/*
 * Join the packed values of a VARIADIC bytea array into one value of the given form. Each element
 * must be a packed value of that form (fname names the SQL function in the messages, maker the
 * function that makes such values); with valuesize > 0 its length must be a header and count
 * values of that size (numbers), with 0 the values carry their own lengths (texts).
 */
bytea	   *zav_packed_join(ArrayType *a, int32 form, size_t valuesize, const char *fname, const char *maker);

#endif
