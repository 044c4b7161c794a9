// Names and labels of the variables the procedures add to output data sets and scoring code:
// one table of name prefixes and one of label prefixes, indexed by the variable's kind.
#pragma once

#include <cstdint>

// A counted text with room of its own. A source is read for its length and text; an output
// has its width read and its text and length written.
struct ZTEXTFLD {
    uint16_t width;        // room of the text in bytes
    uint16_t len;          // bytes in use
    uint32_t pad_;
    char* text;            // the text (not NUL-terminated)
};
static_assert(sizeof(ZTEXTFLD) == 16);

constexpr int ZPFX_KINDS = 47;     // kinds 0 to 46
constexpr int ZPFX_WARN = 39;      // the warnings variable _WARN_
constexpr int ZPFX_LOWERCL = 37;   // lower confidence limit of the prediction
constexpr int ZPFX_UPPERCL = 38;   // upper confidence limit of the prediction

// The name prefix and the label prefix of each kind (null where the kind has none).
extern const char* const zpfxname[ZPFX_KINDS];
extern const char* const zpfxlabel[ZPFX_KINDS];

// Put kind's prefixes on a base name and a base label. The name is the base name, left-justified
// and blank-padded to the output's width, with the kind's name prefix written over its first
// characters; the label is the label prefix followed by the base label, cut to the output's
// width (kinds 37 and 38 format the confidence level in percent into it). Any of the four fields
// may be null, which skips its half. Kind 39 writes _WARN_ and Warnings whatever the sources.
// 0, or 1 for a kind outside 0..46 (nothing written) and for kind 39 without an output.
int zprefix(int kind, const ZTEXTFLD* namesrc, const ZTEXTFLD* labsrc, ZTEXTFLD* nameout,
            ZTEXTFLD* labout, double level = 0.0);
