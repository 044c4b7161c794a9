// Declaring the columns of output data sets: a column descriptor named and labelled from counted
// texts or catalogued labels and bound to a cell.
#pragma once

#include <cstdint>
#include <string_view>

struct ZPUTREQ;
struct ZVARDESC;

// One column of a put request: numeric (width 0) or character of width bytes, bound to cell.
// The label is a catalogued message of the procedure's set (labelmsg > 0) or the given text.
// The number the host gives a renamed column through renamed (0 when the name was kept).
// 0, or the host's status.
int32_t zoutcol(ZPUTREQ* put, std::string_view name, std::string_view label, int32_t labelmsg, int32_t width,
                void* cell, int32_t* renamed = nullptr);

struct ZCTEXT;
struct ZDATASET;
// A parameter's column, named and labelled by the parameter's counted texts, numeric (width 0)
// or character, bound to cell. When the host stores it under a name of its own, that name
// becomes the parameter's (the longest name kept through maxname when given).
void zoutparcol(ZPUTREQ* put, ZDATASET* ds, ZCTEXT& name, const ZCTEXT& label, int32_t width, void* cell,
                uint32_t* maxname = nullptr);

// A catalogued label of the procedure's set into buf (256 bytes); its length.
int32_t zoutlabel(int32_t number, char* buf);

// Re-post the pending host error after a refused request.
void zoutrepost();

// Write the row of a put request into its data set: the bound values, then the add step.
void zoutput(ZPUTREQ* put);
