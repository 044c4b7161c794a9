// Reading and checking the decision data set once the target is known: the consequence matrix
// by target level or by knot, the decision labels, priors, knots and tolerances.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "codegen/zdec.h"
#include "zav/calls.h"
#include "zav/missing.h"

namespace {

// Loads the decision data set into the ZDEC record. zdecrea settles the set's type and row count,
// allocates work arrays from the record's pool, binds each variable to a fixed read buffer, then
// loops over the rows and files each one under a target level or, for an interval target, under a
// knot. Data problems raise rc to the worst code met and are acted on at a few checkpoints, so one
// run can report several; the sorting, tolerance and prior steps run only when rc is still zero.
// Statement fields such as decvars and priorvar must be set beforehand.
constexpr int kSet = 676;

// Blocks of the record's pool, zero-filled; null on failure.
void* zdecalloc(ZALLOC* pool, size_t size) {
    // A zero size is raised to one byte, so a null result can only mean failure, which is how make
    // reads it.
    void* p = xmalloc(pool, std::max<size_t>(size, 1), 8194);
    if (p) std::memset(p, 0, std::max<size_t>(size, 1));
    return p;
}

// Allocates n zero-filled elements without running constructors, so T must be valid as all-zero
// bytes. The pool owns the block; it is released with the pool and not on its own.
template <class T>
bool make(ZDEC* d, T** out, size_t n) {
    *out = static_cast<T*>(zdecalloc(d->pool, n * sizeof(T)));
    return *out != nullptr;
}

// Gives the length without trailing blanks and NULs: "AB  " with n = 4 gives 2, and an all-blank
// text gives 0.
int32_t trimmed(const char* s, int32_t n) {
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0)) --n;
    return n;
}

// A formatted value as a level text: left-justified, cut to at most 32 bytes on a character
// boundary, upper case, blank-padded to w. False when the text does not fit in w.
bool leveltext(const char* in, int32_t n, char* out, int32_t w) {
    int32_t b = 0;
    while (b < n && in[b] == ' ') ++b;
    // Text beyond 32 bytes is dropped before the width test, so a 40-byte value still fits when w
    // is 32.
    int32_t len = std::min(trimmed(in + b, n - b), 32);
    // Decided before the cut to w: a 10-byte text with w = 8 returns false although out receives
    // its beginning.
    const bool fits = len <= w;
    // The loop below backs up while the byte at the cut is a UTF-8 continuation byte. With w = 8
    // and a character in bytes 7 to 9, byte 8 is a continuation, so len drops to 7 and the whole
    // character goes.
    len = std::min(len, w);
    // Do not cut a multi-byte character in two.
    while (len > 0 && len < n - b && (static_cast<unsigned char>(in[b + len]) & 0xC0) == 0x80) --len;
    std::memset(out, ' ', (size_t)w);
    // The cast matters: toupper on a negative char is undefined.
    for (int32_t i = 0; i < len; ++i) out[i] = (char)std::toupper(static_cast<unsigned char>(in[b + i]));
    return fits;
}

bool blankType(const char* t) {
    return std::all_of(t, t + 8, [](char c) { return c == ' ' || c == 0; });
}

// want must be eight upper-case characters, blank-padded. A NUL in t counts as a blank, so "loss"
// followed by NULs matches "LOSS    ".
bool typeIs(const char* t, const char* want) {
    for (int i = 0; i < 8; ++i)
        if (std::toupper(static_cast<unsigned char>(t[i] ? t[i] : ' ')) != want[i]) return false;
    return true;
}

// Equal labels of decision variables: 1008 per pair, eleven messages at most.
int equalLabels(ZDEC* d) {
    int rc = 0, pairs = 0;
    const int32_t w = d->labelw;
    // Each pair is visited once, with j the earlier variable. Five identical labels make 10 pairs
    // and 10 messages; six would make 15, so the loops stop after the eleventh.
    for (int32_t i = 1; i < d->ndec && pairs < 11; ++i)
        for (int32_t j = 0; j < i && pairs < 11; ++j) {
            // Entries are blank-padded to w, so comparing all w bytes compares whole labels, and
            // case counts.
            if (std::memcmp(d->labels + (size_t)i * w, d->labels + (size_t)j * w, (size_t)w) != 0) continue;
            ++pairs;
            rc = 1008;
            const ZVARDESC* a = d->decdesc[j];
            const ZVARDESC* b = d->decdesc[i];
            // The labels array holds the name of a variable that has no label, so a match can be
            // name to name, name to label or label to label; each has its own wording.
            const bool la = a->label && a->labellen > 0, lb = b->label && b->labellen > 0;
            if (!la && !lb) {
                xlogf("%1zThere are two decision variables with the same name %*v.", (int)b->namelen, b->name);
            } else if (la != lb) {
                const ZVARDESC* nolab = la ? b : a;
                const ZVARDESC* lab = la ? a : b;
                xlogf("%1zThe name of the decision variable %*v, which has no label, is the same as the label of the "
                      "decision variable %*v.",
                      (int)nolab->namelen, nolab->name, (int)lab->namelen, lab->name);
            } else {
                xlogf("%1zTwo decision variables, %*v and %*v, have the same label \"%*s\".", (int)a->namelen, a->name,
                      (int)b->namelen, b->name, (int)a->labellen, a->label);
            }
        }
    return rc;
}

}  // namespace

// Returns 0, or 108 for unsuitable data, 1008 for an unsuitable type or label, 1016 when memory or
// the read request fails, and 9999 when the data set or a variable cannot be found or the row
// count proves wrong. Taking the maximum keeps the more serious code.
int zdecrea(ZDEC* d) {
    ZDATASET* ds = d->decdata;
    if (!ds) return 9999;
    int rc = 0;
    char type[8];
    std::memset(type, ' ', 8);
    xoinfo(ds, ZOI_TYPE, type);
    std::memcpy(d->type, type, 8);
    // A count that stays negative means the number of rows is unknown, and the rows are then
    // counted by reading the set through once.
    int64_t nobs = -1;
    xoinfo(ds, ZOI_NOBS, &nobs);
    if (nobs < 0) {
        ZIOREC io{};
        io.ds = ds;
        xomode(ds, ZOM_READ);
        nobs = 0;
        while (xoreadstep(&io)) ++nobs;
    }
    // Predicted variables without posteriors mean an interval target, whose rows are knots;
    // otherwise the rows are target levels.
    const bool interval = d->npredvar != 0 && d->npostvar == 0;
    if (interval) {
        // Two knots are the minimum because the end checks further down read knots[1] and
        // knots[nknots - 2]. The code set here stops the function before they are reached.
        if (nobs < 2) {
            xmsgn(kSet, 30);
            rc = std::max(rc, 108);
        }
    } else if (nobs < 1) {
        xmsgn(kSet, 31);
        rc = std::max(rc, 108);
    } else if (nobs < d->nlev) {
        xmsgn(kSet, 32);
        rc = std::max(rc, 108);
    }

    d->nocost = 1;
    if (typeIs(type, "REVENUE ")) {
        d->maximize = 1;
        d->revenue = 1;
        // Costs take part only with type REVENUE; every other accepted type leaves nocost at 1,
        // whatever was given.
        if (d->costcount != 0) d->nocost = 0;
    } else {
        if (d->costcount != 0) xmsgn(kSet, 34);
        if (typeIs(type, "PROFIT  ")) {
            d->maximize = 1;
        } else if (typeIs(type, "LOSS    ")) {
            d->maximize = 0;
        } else if (blankType(type)) {
            d->maximize = 1;
            xmsgn(kSet, 36);
        } else {
            xmsgn(kSet, 37, (int)trimmed(type, 8), type);
            return 1008;
        }
    }
    const double miss = zavmiss::value('.');
    d->roi = d->invcost = miss;
    d->costsused = !d->nocost;
    // Everything made from here on lives in this pool. An early return leaves it in the record,
    // where zdecfree deletes it.
    d->pool = xpoolnew(0, 1024, 6);
    if (!d->pool) return 1016;

    // The target variable of the decision data set.
    ZVARDESC* tv = nullptr;
    if (!d->tvarnum || *d->tvarnum <= 0 || xvname(ds, *d->tvarnum, &tv) != 0 || !tv) return 9999;
    d->tnamelen = std::min<int32_t>(tv->namelen, 32);
    std::memcpy(d->tname, tv->name, (size_t)d->tnamelen);
    // The width is held to 1..32 because tfmtbuf has 32 bytes. With fwidth 0 and dwidth 12 it is
    // 12; a width of 40 becomes 32.
    d->tfmtw = std::clamp<int32_t>(tv->fwidth > 0 ? tv->fwidth : tv->dwidth, 1, 32);
    if (d->levw < 1) d->levw = d->tfmtw;

    const int32_t ndec = d->ndec;
    // The matrix has one row per knot or per level, and one column per decision.
    const int32_t rows = interval ? (int32_t)nobs : d->nlev;
    if (interval) {
        d->nknots = (int32_t)nobs;
        if (!make(d, &d->obsval, 1) || !make(d, &d->pred, 1) || !make(d, &d->knots, (size_t)d->nknots)) return 1016;
        if (ndec && !make(d, &d->obsconseqs, (size_t)ndec)) return 1016;
    } else {
        // The old priors (the training proportions the posteriors reflect) come with the priors.
        if (d->priorvar && (!make(d, &d->priors, (size_t)d->nlev) || !make(d, &d->oldpriors, (size_t)d->nlev)))
            return 1016;
        // Without level texts from the caller, the levels are taken from the data set itself, and
        // both text arrays are made here.
        if (!d->levtext) {
            if (!make(d, &d->levtext, (size_t)d->nlev * d->levw) || !make(d, &d->levfmt, (size_t)d->nlev * d->tfmtw))
                return 1016;
        }
        if (!make(d, &d->obstext, (size_t)d->levw) || !make(d, &d->post, (size_t)d->nlev) ||
            !make(d, &d->intoout, 32))
            return 1016;
        d->intow = std::min(d->levw, 32);
    }
    // Slots 0 to ndec - 1 of readbuf take the decisions, slot ndec the prior and slot ndec + 1 an
    // interval target. The read request keeps these addresses, so the buffers must stay put until
    // it is ended.
    if (!make(d, &d->tfmtbuf, 32) || !make(d, &d->readbuf, (size_t)ndec + 3)) return 1016;
    if (ndec) {
        if (!make(d, &d->matrix, (size_t)rows * ndec) || !make(d, &d->expecteds, (size_t)ndec) ||
            !make(d, &d->decnames, (size_t)ndec) || !make(d, &d->rowbuf, (size_t)ndec) ||
            !make(d, &d->decdesc, (size_t)ndec))
            return 1016;
    }
    d->decoutw = 256;
    if (!make(d, &d->decout, 256)) return 1016;
    if (d->costcount && !make(d, &d->costs, (size_t)d->costcount)) return 1016;

    // The decision variables: numeric, with their labels.
    for (int32_t k = 0; k < ndec; ++k) {
        ZVARDESC* v = nullptr;
        if (xvname(ds, d->decvars[k], &v) != 0 || !v) return 9999;
        d->decdesc[k] = v;
        d->decnames[k] = ZDECNAME{v->namelen, v->name};
        // The loop goes on after a character variable so that each one gets its message; the
        // return comes after the loop.
        if (v->type != ZVT_NUM) {
            xmsgn(kSet, 11, (int)v->namelen, v->name);
            rc = std::max(rc, 1008);
        }
        if (v->label && v->labellen > 0) {
            d->haslabels = 1;
            d->labelw = std::max<int32_t>(d->labelw, v->labellen);
        }
        // Names count towards the width even for labelled variables, so any name can stand in for
        // a label.
        d->labelw = std::max<int32_t>(d->labelw, v->namelen);
    }
    if (rc) return rc;
    if (ndec) {
        // Labels are compared and stored up to 256 bytes; two that differ only beyond that count
        // as equal.
        d->labelw = std::min<int32_t>(d->labelw, 256);
        if (!make(d, &d->labels, (size_t)ndec * d->labelw)) return 1016;
        std::memset(d->labels, ' ', (size_t)ndec * d->labelw);
        for (int32_t k = 0; k < ndec; ++k) {
            const ZVARDESC* v = d->decdesc[k];
            const bool lab = v->label && v->labellen > 0;
            const char* t = lab ? v->label : v->name;
            const int32_t n = std::min<int32_t>(lab ? v->labellen : v->namelen, d->labelw);
            std::memcpy(d->labels + (size_t)k * d->labelw, t, (size_t)n);
        }
    }
    // Duplicates do not stop the function here: the rows are still read and checked, and the 1008
    // is returned after the loop.
    if (d->haslabels) rc = std::max(rc, equalLabels(d));

    // The read: decisions, then the prior, then the target.
    ZVARDESC* pv = nullptr;
    if (d->priorvar) {
        if (xvname(ds, *d->priorvar, &pv) != 0 || !pv) return 9999;
        if (pv->type != ZVT_NUM) {
            xmsgn(kSet, 11, (int)pv->namelen, pv->name);
            return 1008;
        }
    }
    if (interval && tv->type != ZVT_NUM) {
        xmsgn(kSet, 11, (int)tv->namelen, tv->name);
        return 1008;
    }
    ZGETREQ* get = nullptr;
    // Room for the decisions, the prior and the target; the prior's place stays unused when there
    // is no PRIORVAR=.
    if (xvgeti(ds, ndec + 2, &get) != 0 || !get) return 1016;
    for (int32_t k = 0; k < ndec; ++k) xvgetd(get, d->decvars[k], 0, &d->readbuf[k], 8, ZGK_NUM, 0, 0);
    const int32_t ipri = ndec, itgt = ndec + 1;
    if (d->priorvar) xvgetd(get, *d->priorvar, 0, &d->readbuf[ipri], 8, ZGK_NUM, 0, 0);
    if (interval)
        xvgetd(get, *d->tvarnum, 0, &d->readbuf[itgt], 8, ZGK_NUM, 0, 0);
    else
        xvgetd(get, *d->tvarnum, 0, d->tfmtbuf, d->tfmtw, ZGK_FMT, 0, 0);
    xvgete(get);

    std::vector<uint8_t> seen((size_t)std::max(d->nlev, 1), 0);
    std::vector<char> text((size_t)std::max(d->levw, 1));
    // levfmt is made above only when the caller brought no level texts, so it tells the two ways
    // of finding a level apart.
    const bool ownLevels = !interval && d->levfmt;
    bool unsorted = false;
    int32_t row = 0, found = 0;
    ZIOREC io{};
    io.ds = ds;
    xomode(ds, ZOM_READ);
    bool missingWarned = false;
    while (xoreadstep(&io)) {
        // The knots and their matrix rows were sized from nobs, so a further row must not be
        // stored.
        if (row >= nobs) {
            xvgett(get);
            xlogf("%1zxoinfo lied to zdecrea about the number of observations in the DECDATA= dataset.");
            return 9999;
        }
        XVGET(get, nullptr);
        ++row;
        const int32_t nnum = ndec + (d->priorvar ? 1 : 0);
        bool anymiss = false;
        for (int32_t k = 0; k < ndec; ++k) anymiss |= std::isnan(d->readbuf[k]);
        if (d->priorvar) anymiss |= std::isnan(d->readbuf[ipri]);
        if (interval) anymiss |= std::isnan(d->readbuf[itgt]);
        (void)nnum;
        if (anymiss) {
            // One message covers all rows with missing values. Reading continues, but the code set
            // here prevents the data from being used.
            if (!missingWarned) xmsgn(kSet, 38);
            missingWarned = true;
            rc = std::max(rc, 108);
        }
        int32_t lev = -1;
        if (interval) {
            lev = row - 1;
            d->knots[lev] = d->readbuf[itgt];
            // Only a strict drop counts as unsorted; equal neighbours are left to the tolerance
            // checks.
            if (lev > 0 && d->knots[lev] < d->knots[lev - 1]) unsorted = true;
        } else if (!ownLevels) {
            // A value longer than the level texts is no level (its first characters may be one).
            const bool fits = leveltext(d->tfmtbuf, d->tfmtw, text.data(), d->levw);
            // The match covers the full width, so the supplied level texts must be upper case,
            // left-justified and blank-padded like text.
            for (int32_t l = 0; fits && l < d->nlev; ++l)
                if (std::memcmp(text.data(), d->levtext + (size_t)l * d->levw, (size_t)d->levw) == 0) {
                    lev = l;
                    break;
                }
            if (lev < 0) {
                int32_t b = 0;
                while (b < d->tfmtw && d->tfmtbuf[b] == ' ') ++b;
                // A row for an unknown level is skipped without an error code. A level left
                // without a row is caught by the count after the loop.
                xmsgn(kSet, 41, (int)trimmed(d->tfmtbuf + b, d->tfmtw - b), d->tfmtbuf + b);
                continue;
            }
            if (seen[(size_t)lev]) {
                // A repeated level ends the reading. With three levels and rows A, A, found is 1,
                // so the message about absent levels follows as well.
                xmsgn(kSet, 39);
                rc = std::max(rc, 108);
                break;
            }
            seen[(size_t)lev] = 1;
            ++found;
        } else {
            if (found >= d->nlev) continue;   // the arrays hold nlev rows
            lev = found++;
            // levfmt keeps the value as formatted, while levtext gets the upper-case,
            // left-justified form used for comparing.
            std::memcpy(d->levfmt + (size_t)lev * d->tfmtw, d->tfmtbuf, (size_t)d->tfmtw);
            leveltext(d->tfmtbuf, d->tfmtw, d->levtext + (size_t)lev * d->levw, d->levw);
        }
        // Stored row by row: with three decisions, level 2 and decision 1 go to cell 2 * 3 + 1 =
        // 7.
        for (int32_t k = 0; k < ndec; ++k) d->matrix[(size_t)lev * ndec + k] = d->readbuf[k];
        if (!interval && d->priors) d->priors[lev] = d->readbuf[ipri];
    }
    xvgett(get);
    // found is not counted for an interval target, hence the exemption.
    if (!interval && found < d->nlev) {
        xmsgn(kSet, 42);
        rc = std::max(rc, 108);
    }
    // Rows with missing values must not get past this point: a NaN knot would break the ordering
    // that the sort requires.
    if (rc) return rc;

    if (interval && unsorted) {
        // Sorts indices instead of knots so that the matrix rows can follow: knots 3, 1, 2 give
        // the order 1, 2, 0.
        std::vector<int32_t> order((size_t)d->nknots);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return d->knots[a] < d->knots[b]; });
        // After sorting, exact duplicates are neighbours. They are refused before anything is
        // moved, so the arrays keep their input order.
        for (size_t i = 1; i < order.size(); ++i)
            if (d->knots[order[i]] == d->knots[order[i - 1]]) {
                xmsgn(kSet, 44);
                return 108;
            }
        // The reordered values are built in copies because writing in place would overwrite rows
        // still to be read.
        std::vector<double> k2((size_t)d->nknots), m2((size_t)d->nknots * ndec);
        for (size_t i = 0; i < order.size(); ++i) {
            k2[i] = d->knots[order[i]];
            for (int32_t j = 0; j < ndec; ++j) m2[i * ndec + j] = d->matrix[(size_t)order[i] * ndec + j];
        }
        std::copy(k2.begin(), k2.end(), d->knots);
        std::copy(m2.begin(), m2.end(), d->matrix);
        xmsgn(kSet, 50);
    }

    // posttol stays as it is, while dectol is scaled by the largest absolute consequence. If every
    // consequence is 0, dectol becomes 0 and the strict comparisons below match nothing; without
    // decisions it stays unscaled.
    d->dectol = d->posttol = std::bit_cast<double>(0x3D60000000000002ull);
    const size_t cells = (size_t)ndec * rows;
    if (cells) {
        double big = 0.0;
        for (size_t i = 0; i < cells; ++i) big = std::max(big, std::fabs(d->matrix[i]));
        d->dectol *= big;
    }

    if (interval) {
        // Runs of knots within the tolerance of each other.
        int32_t m = 0, run = 0;
        // last is the first knot of the current run, and later knots are compared with it, not
        // with their neighbour. run counts the knots after the first: 1, 5, 5, 5, 9 gives m = 2.
        double last = d->knots[0];
        for (int32_t i = 1; i < d->nknots; ++i) {
            if (d->knots[i] > last - d->dectol && d->knots[i] < last + d->dectol) {
                ++run;
            } else {
                run = 0;
                last = d->knots[i];
            }
            if (i >= 2 && d->nknots >= 4) m = std::max(m, run);
        }
        // Exact duplicates in unsorted data have already been refused, so these knots are close
        // but not equal.
        if (m >= 1 && unsorted) {
            xmsgn(kSet, 52);
            rc = std::max(rc, 108);
        }
        auto eq = [&](double a, double b) { return b > a - d->dectol && b < a + d->dectol; };
        // The first two and the last two knots must be distinct, even in a set that came sorted.
        if (eq(d->knots[0], d->knots[1]) || eq(d->knots[d->nknots - 2], d->knots[d->nknots - 1])) {
            xmsgn(kSet, 53);
            rc = std::max(rc, 108);
        }
        // Three or more knots in one run are refused; a single pair inside a sorted set is
        // accepted.
        if (m >= 2) {
            xmsgn(kSet, 54);
            rc = std::max(rc, 108);
        }
        return rc;
    }

    // Priors of the levels.
    if (d->priors) {
        bool msg = false, anypos = false;
        for (int32_t l = 0; l < d->nlev; ++l) {
            const char* lt = d->levtext + (size_t)l * d->levw;
            // Negative values within posttol of zero are tolerated. Each one below that gets its
            // own message before the return.
            if (d->priors[l] < -d->posttol) {
                xmsgn(kSet, 55, (int)trimmed(lt, d->levw), lt, d->priors[l]);
                msg = true;
            }
            anypos |= d->priors[l] > d->posttol;
        }
        if (!anypos) {
            xmsgn(kSet, 59);
            return 108;
        }
        if (msg) return 108;
        // Scales the priors to sum to 1: 2, 1, 1 become 0.5, 0.25, 0.25.
        const double s = std::accumulate(d->priors, d->priors + d->nlev, 0.0);
        for (int32_t l = 0; l < d->nlev; ++l) d->priors[l] /= s;
    }
    return rc;
}
