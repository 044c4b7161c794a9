// What the scoring-code writers read from the fit's work record: the design levels training left
// empty and the names of the output variables (a file of its own: the work record and the
// input-variable record both name a ZCTEXT of their own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZSTATE;

// The empty design levels of class variable i of the current BY group (ascending).
std::vector<int32_t> zcodemptylev(const ZSTATE* st, int32_t i);

// Name and label of the output variable of kind k (9 P_, 7 R_, 8 E_, 10 I_, 11 F_, 28 U_) from
// the target's base name (level -1) or from level's base name, as the OUT= data sets name it.
void zcodoutname(ZSTATE* st, int k, int32_t level, std::string* name, std::string* label);

// The target's base label (without a kind's prefix), as the labels of its output variables
// (I_, F_, U_, E_) take it.
std::string zcodrootlabel(ZSTATE* st);
