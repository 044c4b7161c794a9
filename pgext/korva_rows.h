/*
 * The per-row likelihood terms of zav_korva: -log L of one coded row of zav_enc, with its
 * gradient and packed Hessian, at the parameters of a KORWEIGHTS blob. The links are the
 * procedure's own (fitting/links.h), so that the server's sums are the procedure's sums.
 *
 * KORWEIGHTS (the blob zav_buildvars keeps):
 *   bytes 0-3    p, the parameters
 *   bytes 4-7    the tail entries, one per term and the target's last
 *   bytes 8-11   mode: 0 objective, 1 with the gradient, 3 with the gradient and the Hessian
 *   bytes 12-15  1: generalized logit (a parameter vector per response function); 0: cumulative
 *                logit (one intercept per response function, shared slopes)
 *   bytes 16-63  zero
 *   then p doubles (the parameters), then the tail entries (int32): a class term's level count
 *   (negated: out of the model), 2147483647 an interval term in the model, -2147483648 one out
 *   of it, 0 a term without a value in the row (the intercept); last the target's level count.
 *
 * A row holds one value per term whose entry is not 0, in term order, then the target's level
 * index. A class value is the level's index (its columns: effect coding, the last level the
 * reference); a row with a missing value or a level outside its variable's levels is not used.
 */
#ifndef KORVA_ROWS_H
#define KORVA_ROWS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZAVKOR_HEADER 64			/* bytes before the parameters */
#define ZAVKOR_INTERVAL_IN 2147483647
#define ZAVKOR_INTERVAL_OUT (-2147483647 - 1)

/* A blob read: the model of one evaluation. */
typedef struct ZavKorModel
{
	int32_t		p;				/* parameters */
	int32_t		ntail;			/* tail entries (terms + 1) */
	int32_t		mode;			/* 0, 1 or 3 */
	int32_t		glogit;			/* 1: generalized logit */
	int32_t		nvals;			/* values of a row (target included) */
	int32_t		ncol;			/* design columns of the model's terms (the intercept excluded) */
	int32_t		nlev;			/* target levels */
	int32_t		finite;			/* 1: every parameter is finite */
	const double *beta;			/* p parameters (unaligned copy made by zavkor_read) */
	const int32_t *tail;		/* ntail entries */
} ZavKorModel;

/*
 * Read a blob of len bytes into m (m->beta and m->tail point into the blob, which must be
 * aligned for doubles). 0, or a message (static text) saying what is wrong with it.
 */
const char *zavkor_read(const char *blob, size_t len, ZavKorModel *m);

/* Doubles of one unit's sums: -log L, the total weight, the correctly classified weight, the
 * gradient (p, modes 1 and 3), the packed Hessian (p(p+1)/2, mode 3) and the extremes of the
 * linear predictors (zavkor_extremes, mode 3). */
size_t		zavkor_sumsize(const ZavKorModel *m);

/*
 * The extremes that mode 3 keeps last in a unit's sums (the separation check of the fit at its
 * estimates), each kept as a least value so that units combine by the minimum: a binary model's
 * 4 {least s of level 0, -(greatest s of level 1), least s, -(greatest s)}, s the linear
 * predictor without the intercept; a generalized logit's 4 per level j {least d_j of the rows of
 * level j, -(greatest d_j of the others), least d_j, -(greatest d_j)}, d_j = eta_j - log(sum over
 * o != j of exp(eta_o)). 0 for other models and modes. They start at HUGE_VAL.
 */
size_t		zavkor_extremes(const ZavKorModel *m);

/*
 * Add the terms of one row (m->nvals values, weight w) into sums; work holds m->ncol + 3 *
 * (m->nlev + 1) doubles. 0 when the row was used, 1 when it was not (a missing value, a level
 * outside its variable, a weight that is not above 0).
 */
int			zavkor_row(const ZavKorModel *m, const double *vals, double w, double *sums, double *work);

/*
 * Rows whose Hessian products wait to be added into one unit's sums (mode 3): their design
 * columns and weights, a block of rows at a time. zavkor_flush adds the block by products over
 * its rows (tiles of 4 x 4 columns), which costs a fraction of adding each row's outer product
 * into the packed Hessian; the other sums of a row are added at once.
 */
typedef struct ZavKorBlock
{
	int32_t		cap;			/* rows a block holds (a multiple of 4) */
	int32_t		rows;			/* rows waiting */
	int32_t		ncol;			/* columns of a row */
	int32_t		ncolpad;		/* of them rounded up to a multiple of 4 (the rest stay 0) */
	int32_t		nq;				/* weights of a row */
	int32_t		pad;
	double	   *a;				/* ncolpad x cap, column by column */
	double	   *q;				/* nq x cap, weight by weight */
	double	   *qa;				/* ncolpad x cap, scratch of a flush */
	/*
	 * A model with a class term of three or more levels keeps its Hessian products by level
	 * instead (cap 0, no rows wait): a class term of L levels has L indicator columns, an
	 * interval term one (and a generalized logit's intercept one), and a row has one value per
	 * term in them (1 at its level's indicator, the interval's value), so that each row adds only
	 * the products of its terms' values (per pair of a generalized logit's response functions).
	 * A cumulative logit keeps its cut points by the slopes and the slopes' gradient so too. A
	 * flush maps the indicator sums to the effect-coded columns (a level's column less the last
	 * level's) and empties them.
	 */
	int32_t		ne;				/* indicator columns (0: the rows wait in the block instead) */
	int32_t		nz;				/* values of the current row */
	double	   *hz;				/* ne(ne + 1)/2 packed sums of the indicator columns' products, each
								 * as many side by side as a row has weights (pairs) */
	double	   *zv;				/* the current row's values (one per term in the model) */
	int32_t    *zi;				/* their indicator columns, increasing */
	int32_t    *plus;			/* per column (ncol of them), its indicator column */
	int32_t    *minus;			/* and the one it is less (the last level's), or -1 */
	double	   *hq;				/* (levels - 1) x ne: per cut point, its sums by the indicators */
	double	   *hg;				/* ne: the slopes' gradient by the indicators */
	double	   *qv;				/* a row's weights, one per pair of response functions */
	double		s;				/* the current row's linear predictor (without the cut points) */
	int32_t		haveS;			/* 1: s is formed (the parameters are finite) */
	int32_t		pad2;
} ZavKorBlock;

/* Doubles of the memory of one block of the model (zeroed by the caller), 0 when its rows add
 * no Hessian (modes 0 and 1). */
size_t		zavkor_blocksize(const ZavKorModel *m);

/* Lay a block of the model out in mem (zavkor_blocksize doubles, zeroed). */
void		zavkor_blockinit(ZavKorBlock *b, const ZavKorModel *m, double *mem);

/* zavkor_row with the row's Hessian products kept in block b (NULL: added at once); a full
 * block is flushed into sums. */
int			zavkor_rowb(const ZavKorModel *m, const double *vals, double w, double *sums, double *work,
						ZavKorBlock *b);

/* Add the waiting rows of b into sums and empty it. */
void		zavkor_flush(const ZavKorModel *m, ZavKorBlock *b, double *sums);

#ifdef __cplusplus
}
#endif

#endif
