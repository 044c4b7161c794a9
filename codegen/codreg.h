// The regression scoring code: the driver of one CODE statement, the program skeleton and the
// writers of its pieces (target, posteriors, dummy variables, effect terms).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ZSTATE;
struct ZCOD;
struct ZDESREC;
struct ZQMCLSENT;

// The dummy variables of one class variable: their names and the codes of each stored level.
struct ZCODDUMS {
    int32_t k = 0;                    // dummies
    std::vector<std::string> names;   // their names ("_i_j", "_ni_j" when nested)
    std::vector<double> value;        // stored levels by k: the codes of each level
    std::vector<uint8_t> empty;       // per stored level: not a level of the design
};

// A class input of at least this many levels, used by the model in its main effect alone, is
// scored by looking its level up (codlevlook.cpp) rather than through its dummies.
constexpr int32_t ZCOD_LOOKUPLEVELS = 64;

// The terms of a looked-up class input: its usable stored levels in the order of their
// normalised texts and, per level, its nonzero codes in the order the dummy form adds them.
struct ZCODLEVTERMS {
    const ZQMCLSENT* cls = nullptr;   // the variable's class entry
    std::vector<int32_t> order;       // usable stored levels by normalised text
    std::vector<int64_t> start;       // per level in that order, its first term; then the end
    std::vector<int64_t> col;         // per term: its parameter column
    std::vector<double> code;         // per term: the code (nonzero)
};

// What the model's effects use.
struct ZCODUSE {
    int32_t K = 0;                    // 1 continuous inputs, + 2 class inputs
    std::vector<uint8_t> crossed;     // per class variable: occurs crossed
    std::vector<uint8_t> nested;      // per class variable: occurs nested
    std::vector<uint8_t> cont;        // per continuous variable: used
};

// Write the scoring code of the final model for one CODE record: the first nonzero result of
// opening, else the greater of the writing and closing results.
int zcodeout(ZSTATE* st, ZCOD* c);
// Write the program: 0, or 1 when an effect cannot be written.
int zcodreg(ZSTATE* st, ZCOD* c);
// What the effects of the model whose effect status string is stat use (null: every effect).
ZCODUSE zcoduse(const ZDESREC* d, const char* stat);
// Whether effect e is in the model of status string stat.
bool zcodinmodel(const char* stat, int32_t e);
// The dummies of class variable i (crossed or nested use); its class entry, or null when the
// catalog has none.
const ZQMCLSENT* zcoddumcodes(ZSTATE* st, int32_t i, bool nested, ZCODDUMS* out);
// Call fn(stored level, its codes) for every stored level of class variable i in order, the codes
// (k of them, *k set first) null for a level that is not a level of the design or is empty;
// the class entry, or null (no call) when the catalog has none.
const ZQMCLSENT* zcoddumeach(ZSTATE* st, int32_t i, bool nested, int32_t* k,
                             const std::function<void(int32_t, const double*)>& fn);
// The code of class variable i's dummies (crossed or nested use), or their derived fields in the
// record's PMML document: the coding writer's status.
int zcoddum(ZSTATE* st, ZCOD* c, int32_t i, bool nested);
// Whether class variable i is scored by looking its level up: many levels, neither DUMMIES nor
// LOOKUP=, and used in exactly one effect of the model, its main effect alone.
bool zcodlevlookup(const ZSTATE* st, const ZCOD* c, const ZDESREC* d, int32_t i);
// The terms of class variable i; false when the catalog has no entry for it.
bool zcodlevterms(ZSTATE* st, int32_t i, ZCODLEVTERMS* out);
// The code that finds the level of class variable i (0 when missing or unrecognised, which
// mark the row as _QM_BAD does for the dummy form).
void zcodlevlook(ZSTATE* st, ZCOD* c, int32_t i);
// The terms of effect e, the main effect of a looked-up class variable, added to _LP0.._LP<r-1>.
void zcodefflook(ZSTATE* st, ZCOD* c, const ZDESREC* d, int32_t e, const double* slopes, int32_t r);
// One class variable of an effect: its index, nested use, number of dummies.
struct ZCODFACTOR {
    int32_t var;           // the class variable
    bool nested;           // used nested
    int32_t count;         // its dummies
};
// The name of dummy j of class variable i ("_i_j", "_ni_j" when nested).
std::string zcoddumname(int32_t i, int32_t j, bool nested);
// Call fn for every parameter column of effect e's class combinations, in column order, with the
// effect's factors (nested ones first) and the dummy index of each.
void zcodeffcols(const ZDESREC* d, int32_t e,
                 const std::function<void(int64_t, const std::vector<ZCODFACTOR>&, const std::vector<int32_t>&)>& fn);
// The terms of model effect e, added to the linear predictors _LP0.._LP<r-1>; slopes point past
// the intercepts. 0, or 1012 for an effect of more than five class variables.
int zcodeff(ZSTATE* st, ZCOD* c, const ZDESREC* d, int32_t e, const double* slopes, int32_t r);
// The target code: the warnings variable, the level arrays and the observed level _Y.
void zcodtgt(ZSTATE* st, ZCOD* c);
// Whether the target code made the array of the target's unformatted values (<prefix>KVU).
bool zcodtgtraw(const ZSTATE* st, const ZCOD* c);
// The posterior code of a categorical model after the linear predictors; K nonzero when the
// model has inputs; intercepts the first r estimates.
void zcodpost(ZSTATE* st, ZCOD* c, int32_t K, const double* intercepts);
// The name of continuous variable i of the design as bound to the training data.
std::string_view zcodcontname(const ZDESREC* d, int32_t i);
// The name of class variable i of the design as bound to the training data.
std::string_view zcodclassname(const ZDESREC* d, int32_t i);
