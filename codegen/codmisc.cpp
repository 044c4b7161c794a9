// The interval-input writer of scoring code: replacement of a missing value, standardisation,
// the marks of a missing value and the missingness indicator, as DATA-step text.
#include <string>
#include <vector>

#include "codegen/codvar.h"
#include "codegen/ipstats.h"
#include "codegen/zcod.h"
#include "numeric/missing.h"
#include "zav/calls.h"

namespace {

// The comment line of the input (text mode only).
void comment(ZCOD* c, const char* what, std::string_view x) {
    // Only the first '@' of the text is replaced, and the inserted name is not scanned again. A
    // text without '@' is written as it stands.
    std::string s(what);
    const size_t at = s.find('@');
    if (at != std::string::npos) s.replace(at, 1, zcodname(x));
    zcodcomment(c, s);
}

// The writer's temporary pool, deleted when the writer returns.
struct Pool {
    ZALLOC* p = nullptr;
    ~Pool() {
        if (p) xpooldel(p);
    }
    // The pool is made on first use, so an input whose statistics are already present never
    // creates one. A null return means that creation failed.
    ZALLOC* get() {
        if (!p) p = xpoolnew(0, 1024, 0);
        return p;
    }
};

}  // namespace

// Settles the statistics first, then the column names, then writes either PMML or DATA-step text.
// A result up to 4 is carried along while writing goes on and is returned at the end; a higher one
// from the statistics stops before any text is written.
int zcodmisc(ZCOD* c, ZIPVAR* zv, const ZQMARENA* arena, uint32_t flags) {
    const bool pmml = c->pmml != 0;
    if (pmml && (flags & ZCOD_PMMLNOMAP)) return 0;
    if (!pmml && !c->lines) return 0;
    const std::string_view X = zipname(zv);
    // This exit also protects the code below, which takes names[0] as the output column and so
    // needs at least one dimension.
    if (zv->dim < 1) {
        if (!pmml) comment(c, "The variable @ is omitted from scoring", X);
        return 0;
    }
    const bool rep = zv->miss >= ZIPM_MEAN, std = zv->std != 0;
    const bool bad = zv->miss == ZIPM_OMITCASE && (flags & ZCOD_BAD), warn = flags & ZCOD_WARN,
               count = flags & ZCOD_COUNT;
    const bool marks = bad || warn || count;
    int rc = 0;
    Pool pool;
    if ((rep && !zv->missv) || (std && !zv->location)) {
        if (!pool.get()) return 1016;
        rc = std::max(rc, zipsmooth(zv, pool.get()));
        // missv is tested again because zipsmooth has just run on the same variable and may have
        // filled it.
        if (rc <= 4 && rep && !zv->missv) rc = std::max(rc, zipmiss(zv, pool.get()));
        if (rc <= 4 && std && !zv->location) rc = std::max(rc, zipstdize(zv, pool.get(), arena, nullptr));
        if (rc > 4) return rc;
    }
    if (!pmml) {
        if (rep && std) comment(c, "Replace missing values and standardize @", X);
        else if (rep) comment(c, "Replace missing values for @", X);
        else if (std) comment(c, "Standardize @", X);
        else if (zv->miss > 0 && marks) comment(c, "Check @ for missing values", X);
        else if (zv->namex && zcodsame(zipctext(zv->namex[0]), X)) {
            comment(c, "No transformation for @", X);
            return rc;
        } else {
            comment(c, "Identity transformation of @", X);
        }
    }
    // Names of the derived columns.
    std::vector<std::string> names;
    // Names already given win. Otherwise an input that is neither replaced nor standardised keeps
    // its own name for column 0, and the rest are built from the variable number: varnum 7 with
    // two columns gives _7_0 and _7_1.
    for (int32_t j = 0; j < zv->dim; ++j) {
        if (zv->namex) names.emplace_back(zipctext(zv->namex[j]));
        else if (!rep && !std && j == 0) names.emplace_back(X);
        else names.push_back("_" + std::to_string(zv->varnum) + "_" + std::to_string(j));
    }
    const std::string O = names[0];
    if (pmml) return std::max(rc, zcodmiscpmml(c, zv, O, flags));
    ZCodeLines& o = *c->lines;
    const std::string I = zv->miv && zv->mivx < (int)names.size() ? names[(size_t)zv->mivx] : std::string();
    if (c->dummies && zv->labelx) {
        for (int32_t j = 0; j < zv->dim; ++j)
            if (!zcodsame(names[(size_t)j], X)) zcodlab(c, names[(size_t)j], zipctext(zv->labelx[j]));
    } else if (!c->dummies) {
        // The statement is opened only at the first name that qualifies, so no empty drop is
        // written. The input itself and the missingness indicator stay in the output: with _7_0,
        // _7_1 and mivx 1, only _7_0 is dropped.
        bool any = false;
        for (int32_t j = 0; j < zv->dim; ++j) {
            if (zcodsame(names[(size_t)j], X) || (zv->miv && j == zv->mivx)) continue;
            if (!any) o.put("drop ");
            any = true;
            o.put("%w%v%w ", {ZCodeArg::name(names[(size_t)j])});
        }
        if (any) o.line(";");
    }
    // The scale is a multiplier, not a divisor: location 10 and stdize 0.5 turn an input of 14
    // into 2.
    auto stdline = [&] {
        o.line("%w%v%w = (%w%v%w - %g) * %g;", {ZCodeArg::name(O), ZCodeArg::name(X), zv->location[0], zv->stdize[0]});
    };
    if (rep) {
        // The replacement value goes into the output column as it is; the standardisation formula
        // is applied only in the else branch, to values that are present.
        const double v = zv->missv ? zv->missv[0] : ZMISSING;
        o.put("if missing( %w%v%w ) then ", {ZCodeArg::name(X)});
        // An IF or ELSE governs a single statement, so setting the indicator as well needs a do
        // group. Each indent of 3 is undone before its end.
        if (zv->miv) {
            o.line("do;");
            zcodind(c, 3);
        }
        o.line("%w%v%w = %g;", {ZCodeArg::name(O), v});
        if (zv->miv) {
            o.line("%w%v%w = 1;", {ZCodeArg::name(I)});
            zcodind(c, -3);
            o.line("end;");
        }
        o.put("else ");
        if (zv->miv) {
            o.line("do;");
            zcodind(c, 3);
        }
        if (std) stdline();
        else o.line("%w%v%w = %w%v%w ;", {ZCodeArg::name(O), ZCodeArg::name(X)});
        if (zv->miv) {
            o.line("%w%v%w = 0;", {ZCodeArg::name(I)});
            zcodind(c, -3);
            o.line("end;");
        }
        return rc;
    }
    // With nothing to mark or compute, a copy is needed only when the output column has another
    // name than the input.
    if (!std && !marks && !zv->miv) {
        if (!zcodsame(O, X)) o.line("%w%v%w = %w%v%w ;", {ZCodeArg::name(O), ZCodeArg::name(X)});
        return rc;
    }
    if (zv->miss > 0) {
        o.put("if missing( %w%v%w ) then ", {ZCodeArg::name(X)});
        // Standardisation alone puts one statement after THEN, so it needs no do group; marks or
        // an indicator can add more.
        const bool block = marks || zv->miv;
        if (block) {
            o.line("do;");
            zcodind(c, 3);
        }
        if (warn) o.line("substr(_warn_,1,1) = 'M';");
        if (bad) o.line("_QM_BAD = 1;");
        // A sum statement keeps its variable from row to row, so this counts missing values over
        // the whole step.
        if (count) o.line("_qm_miss + 1;");
        if (zv->miv) o.line("%w%v%w = 1;", {ZCodeArg::name(I)});
        if (std) o.line("%w%v%w = .;", {ZCodeArg::name(O)});
        if (block) {
            zcodind(c, -3);
            o.line("end;");
        }
    }
    if (std || zv->miv) {
        o.put("else ");
        if (std) {
            if (zv->miv) {
                o.line("do;");
                zcodind(c, 3);
            }
            stdline();
        }
        if (zv->miv) o.line("%w%v%w = 0;", {ZCodeArg::name(I)});
        if (zv->miss > 0 && std && zv->miv) {
            zcodind(c, -3);
            o.line("end;");
        }
    }
    return rc;
}
