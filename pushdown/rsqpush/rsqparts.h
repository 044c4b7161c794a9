// The pieces rsqpush's two paths (the zav_peltor2 query and the plain-SQL sums) share.
#pragma once

#include <cstdint>
#include <string>

#include "pushdown/rsqpush/rsqpush.h"

struct QWINST;
struct ZVARNODE;

namespace rsq {
// A whole number as text.
std::u16string integer(int64_t x);
// A variable's name as a quoted name.
std::u16string quoted(const ZVARNODE* v);
}  // namespace rsq

// The presence flags of the variable table's list (RsqFlag order).
void rsqpushflags(RSQPUSHOBJ* o);
// A slot's start: the model description handed to the instance (the connection's table when
// the instance has none), qwOpen with the open request, the presence flags.
int rsqpushopen(RSQPUSHOBJ* o);
// A fetched row's start in either path: the bound buffer and the statement's byte order
// stored in the caller's row record, which it answers.
RSQRESROW* rsqpushrowstart(RSQPUSHOBJ* o);
// The class CASE expression of a variable: its level number, the reference level for others;
// the target's levels above the reference count one less and it has no else branch.
int rsqpushcase(QWINST* q, const ZVARNODE* v, bool target);
// The plain-SQL slot: the sums of every term in one row of packed values (rsqsums.cpp).
int rsqpushsums(RSQPUSHOBJ* o);
