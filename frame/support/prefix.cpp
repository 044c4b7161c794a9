// Names and labels of added output variables by kind.
#include "frame/support/prefix.h"

#include <algorithm>
#include <cstring>

#include "frame/support/textutil.h"
#include "zav/calls.h"

// The position in the table is the kind, so an entry inserted in the middle renumbers all that
// follow. The fixed array size does not catch a missing entry: the tail would just become null.
const char* const zpfxname[ZPFX_KINDS] = {
    nullptr, nullptr, "T_",   "M_",   "IM_",  "S_",   "SP_",  "R_",   "E_",     "P_",
    "I_",    "F_",    nullptr, "RS_", "RT_",  "RD_",  "RDS_", "RDT_", "RP_",    "RPS_",
    "RPT_",  "RA_",   "RAS_", "RAT_", "A_",   "B_",   "C_",   "D_",   "U_",     "EL_",
    "BL_",   "CL_",   "EP_",  "BP_",  "CP_",  "IC_",  "ROI_", "PLC_", "PUC_",   "_WARN_",
    "V_",    "GRP_",  "WOE_", "AOV16_", "G_", "GI_",  "Q_"};

// Same order as zpfxname. Entries 37 and 38 are formats that take the level in percent, then the
// length and address of the base label; zprefix copies the other prefixes as plain text.
const char* const zpfxlabel[ZPFX_KINDS] = {
    nullptr,
    "Dummy: ",
    "Transform: ",
    "Missing: ",
    "Imputed: ",
    "Standard: ",
    "Stand. Predicted: ",
    "Residual: ",
    "Error Function: ",
    "Predicted: ",
    "Into: ",
    "From: ",
    "Hidden: ",
    "Stand. Residual: ",
    "Stud. Residual: ",
    "Dev. Residual: ",
    "Stand. Dev. Res.: ",
    "Stud. Dev. Res.: ",
    "Pearson Residual: ",
    "Stand. Pearson Res.: ",
    "Stud. Pearson Res.: ",
    "Anscombe Residual: ",
    "Stand. Anscombe Res.: ",
    "Stud. Anscombe Res.: ",
    "Assessed Conseq.: ",
    "Best Conseq.: ",
    "Computed Conseq.: ",
    "Decision: ",
    "Unnormalized Into: ",
    "Expected Loss: ",
    "Best Loss: ",
    "Computed Loss: ",
    "Expected Profit: ",
    "Best Profit: ",
    "Computed Profit: ",
    "Investment Cost: ",
    "Return on Investment: ",
    "Predicted (Lower %g%% CL): %*s",
    "Predicted (Upper %g%% CL): %*s",
    "Warnings",
    "Validated: ",
    "Grouped: ",
    "Weight of Evidence: ",
    "AOV16: ",
    "Grouped: ",
    "Group Interaction: ",
    "Unadjusted P: "};

namespace {

// Write a fixed text into an output field, blank-padded to its width; its length (cut to the
// width).
void putFixed(ZTEXTFLD* out, const char* text) {
    // With a width of 4, "_WARN_" is stored as "_WAR" and the length becomes 4.
    const auto n = (int32_t)std::strlen(text);
    zumovpad2(text, n, out->text, out->width);
    out->len = (uint16_t)std::min<int32_t>(n, out->width);
}

}  // namespace

// Put the kind's name and label prefixes on a base name and label.
int zprefix(int kind, const ZTEXTFLD* namesrc, const ZTEXTFLD* labsrc, ZTEXTFLD* nameout,
            ZTEXTFLD* labout, double level) {
    // The kind indexes both tables below, so it is checked before anything is written.
    if (kind < 0 || kind >= ZPFX_KINDS) return 1;
    if (kind == ZPFX_WARN) {
        // The two outputs are tested one after the other: a null labout returns 1 with the name
        // already written.
        if (!nameout) return 1;
        putFixed(nameout, "_WARN_");
        if (!labout) return 1;
        putFixed(labout, "Warnings");
        return 0;
    }
    if (labsrc && labout) {
        const char* pfx = zpfxlabel[kind];
        if (kind == ZPFX_LOWERCL || kind == ZPFX_UPPERCL) {
            // The negated form also catches a NaN level, which would pass a test for below 0 or
            // above 1.
            if (!(level >= 0.0 && level <= 1.0)) xbug("zprefix: confidence level < 0 or > 1");
            // The host's formatter writes at most size - 1 bytes and a terminator: format into
            // room of one more byte, then pad the field.
            char buf[1024];
            // A label width of 40 gives a size of 41: 40 bytes of text and the terminator, which
            // stays in buf and never reaches the field. A level of 0.95 is printed as 95.
            const int size = std::min<int>((int)sizeof buf, labout->width + 1);
            int n = xsfmt(buf, size, pfx, level * 100.0, (int)labsrc->len, labsrc->text);
            // Keeps a negative result or one beyond the width out of the 16-bit length.
            n = std::clamp(n, 0, (int)labout->width);
            zumovpad2(buf, n, labout->text, labout->width);
            labout->len = (uint16_t)n;
        } else {
            int32_t n;
            // The count before the texts must agree with the text and length pairs that follow:
            // two with a prefix, one without.
            if (pfx)
                n = zucatx(labout->text, labout->width, -1, 2, pfx, (int)std::strlen(pfx),
                           labsrc->text, (int)labsrc->len);
            else
                n = zucatx(labout->text, labout->width, -1, 1, labsrc->text, (int)labsrc->len);
            labout->len = (uint16_t)n;
        }
    }
    if (namesrc && nameout) {
        // The base is laid down first because the prefix goes over it: INCOME with kind 9 becomes
        // P_COME, still six bytes long.
        zumovpad2(namesrc->text, namesrc->len, nameout->text, nameout->width);
        nameout->len = std::min(namesrc->len, nameout->width);
        if (const char* pfx = zpfxname[kind]) {
            // The prefix replaces the first characters of the base name.
            const auto p = std::min<size_t>(std::strlen(pfx), nameout->width);
            std::memcpy(nameout->text, pfx, p);
            // A base shorter than its prefix grows to the prefix: X with kind 9 becomes P_, and
            // the length goes from 1 to 2.
            if (nameout->len < p) nameout->len = (uint16_t)p;
        }
    }
    return 0;
}
