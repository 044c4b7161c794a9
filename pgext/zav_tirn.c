/*
 * zav_tirn: the summary statistics of a table, per unit (hash segment of the rows).
 *
 *   zav_tirn(mode, frq, wgt, one, vfmt, vc, vf [, multibyte]) -> zav_tirn_row[]
 *
 * An aggregate over the rows of its input: frq and wgt are the row's frequency and weight (1.
 * without them), vfmt the packed formatted values (zav_tovc), vc the packed character values
 * (zav_tovc) and vf the packed numeric values (zav_tovbs) of the variables that the information
 * blob (TIRNINFO, kept under key 1 by zav_buildvars: zav_blob.h) describes. mode, one and multibyte are
 * taken as the extension sends them and not used (the host's formats work on bytes).
 *
 * The values of a row follow the blob's list of variables, taking its inputs and targets (role
 * letters 'I' and 'T'): vf holds the numeric ones (interval variables, and class variables of
 * value kind 'N'), vc the character class variables, vfmt the formatted value of every class
 * variable whose flag word has bit 0 set; an argument without values is NULL. A class level is
 * the variable's formatted value (without one: its text, or its number formatted BEST12.)
 * left-justified and cut or padded to its formatted width; levels compare by their keys (the
 * level with ASCII letters in upper case), and a level shows the smallest (by bytes) of its
 * texts, so that no row order shows through. A missing value is a NULL or NaN number, or a NULL
 * or all-blank text.
 *
 * A row whose frequency or weight is NULL, NaN or not positive (a weight of 0 is used) is
 * skipped. Each row goes to unit hash(values) mod zav.units; each unit is an accumulator with
 * initialise, add, combine and serialise, so that PostgreSQL's parallel workers fill it. The
 * result holds, per unit (oAmp 0 to N-1), with fw the row's frequency times weight:
 *
 *   oType 'T'  one row: ofreq the sum of fw over the used rows, omiss the number of rows
 *              skipped, oSumx the number of rows read; oName and the rest NULL
 *   oType 'I'  one row per interval variable: ofreq and omiss the sums of fw over the rows
 *              with and without a value, oMinx and oMaxx its extremes (NULL without values),
 *              oSumx..oSumxxxx the sums of fw x, fw x^2, fw x^3, fw x^4
 *   oType 'C'  per class variable, one row with oLevel NULL for its missing values (ofreq the
 *              sum of fw, omiss the number of rows), and one row per level: oLevel the level,
 *              orLevel its smallest raw text padded to the storage length (character
 *              variables; NULL for numeric ones), ofreq the sum of fw, omiss the number of
 *              rows; numeric variables also oMinx and oMaxx (the level's smallest and largest
 *              value) and the four sums; character variables NULL there
 *
 * Sums inside a unit are compensated (Neumaier), so that they do not depend on the order in
 * which a unit's rows arrive beyond the last bit.
 */
#include "postgres.h"

#include <math.h>
#include <string.h>

#include "access/htup_details.h"
#include "catalog/pg_type.h"
#include "common/hashfn.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "mb/pg_wchar.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/typcache.h"

#include "format_bridge.h"
#include "zav_blob.h"
#include "zav_bound.h"
#include "zav_tovc.h"
#include "zavpg_packed.h"

#define TIRN_HEAD 64			/* TIRNINFO header bytes */
#define TIRN_ENTRY 104			/* bytes per variable entry */
#define TIRN_NCOLS 13			/* columns of zav_tirn_row */
#define TIRN_MAX_WIDTH 32767	/* longest formatted value and storage length */

/* A compensated sum. */
typedef struct KSum
{
	double		s;				/* the sum */
	double		c;				/* its compensation */
} KSum;

static inline void
ksum_add(KSum *k, double x)
{
	double		t = k->s + x;

	if (!isfinite(t))
		k->c = 0;
	else if (fabs(k->s) >= fabs(x))
		k->c += (k->s - t) + x;
	else
		k->c += (x - t) + k->s;
	k->s = t;
}

static inline double
ksum_value(const KSum *k)
{
	return isfinite(k->s) ? k->s + k->c : k->s;
}

/* One variable of the blob that has values. */
typedef struct TVar
{
	char		name[33];		/* its name (NUL-terminated) */
	char		kind;			/* 'I' interval, 'N' numeric class, 'C' character class */
	int			fpos;			/* position in vf, or -1 */
	int			cpos;			/* position in vc, or -1 */
	int			fmtpos;			/* position in vfmt, or -1 */
	int			width;			/* formatted width */
	int			storage;		/* storage length */
	int			slot;			/* index among the interval or among the class variables */
} TVar;

/* An interval variable in one unit. */
typedef struct IntStat
{
	double		n;				/* sum of fw with a value */
	double		nmiss;			/* sum of fw without */
	double		min,
				max;			/* extremes (valid when any) */
	int32		any;			/* 1 once a value was seen */
	int32		pad_;
	KSum		s[4];			/* sums of fw x^k, k = 1..4 */
} IntStat;

/* One level of a class variable in one unit. */
typedef struct Level
{
	char	   *key;			/* the level's key (width bytes) */
	char	   *disp;			/* the level (width bytes) */
	char	   *raw;			/* smallest raw text (character variables), or NULL */
	int32		klen;			/* bytes of key and disp */
	int32		rawlen;			/* bytes of raw */
	uint32		hash;			/* hash of key */
	int32		pad_;
	double		freq;			/* sum of fw */
	double		rows;			/* number of rows */
	double		min,
				max;			/* numeric variables: extremes of the raw values */
	KSum		s[4];			/* numeric variables: sums of fw x^k */
} Level;

/* A class variable in one unit. */
typedef struct ClsStat
{
	Level	   *lev;			/* its levels */
	int			nlev,
				cap;			/* levels used and allocated */
	int		   *slots;			/* open-addressing table of level index + 1 */
	int			nslots;			/* its size (a power of 2) */
	double		missfreq;		/* sum of fw of missing values */
	double		missrows;		/* rows with missing values */
} ClsStat;

/* One unit. */
typedef struct Unit
{
	double		rows;			/* rows read */
	double		skipped;		/* rows skipped (frequency or weight not usable) */
	double		freq;			/* sum of fw over the used rows */
	IntStat    *iv;				/* interval variables */
	ClsStat    *cv;				/* class variables */
} Unit;

typedef struct TirnState
{
	MemoryContext cxt;			/* where the state lives */
	int			nunits;			/* N */
	int			nvars;			/* variables with values */
	TVar	   *vars;
	int			nint,
				ncls;			/* interval and class variables */
	int			nf,
				nc,
				nfmt;			/* values expected in vf, vc, vfmt */
	Unit	   *units;
	/* scratch of the transition */
	ZavText    *ctext,
			   *ftext;
	StringInfoData buf;			/* a level being built */
	StringInfoData key;			/* its key */
	int64		bytes;			/* memory the state has asked for so far (bounded) */
} TirnState;

/*
 * An ERROR when len bytes at p are not text of the database's encoding: every text this function
 * returns (a name from the blob, a level or raw text from the packed values) is checked when it
 * is kept, so that no row of its result holds bytes that a later read of them refuses.
 */
static void
verify_text(const char *p, int len, const char *what, const char *name)
{
	if (!pg_verifymbstr(p, len, true))
		ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
						errmsg("zav_tirn: %s of variable \"%s\" is not valid %s text", what, name,
							   GetDatabaseEncodingName())));
}

/* Count n more bytes of the state, before they are allocated: an ERROR past either bound. */
static void
state_take(TirnState *st, int64 n)
{
	st->bytes = zav_size_add(st->bytes, n);
	zav_state_check("zav_tirn", st->bytes);
	zav_state_hold(st->cxt, "zav_tirn", n);
}

static int32
rd32(const char *p)
{
	int32		v;

	memcpy(&v, p, 4);
	return v;
}

/* The number of units (zav.units). */
static int
unit_count(void)
{
	const char *v = GetConfigOption("zav.units", true, false);
	int			n = v ? atoi(v) : 0;

	return n >= 2 ? n : 2;
}

/* A new state: the blob's variables read, N empty units. */
static TirnState *
state_new(MemoryContext cxt, int nunits)
{
	MemoryContext old = MemoryContextSwitchTo(cxt);
	TirnState  *st = palloc0(sizeof(TirnState));
	size_t		len;
	const char *blob = zavpg_blob(1, &len);
	int32		n;
	int			k,
				u;

	st->cxt = cxt;
	st->nunits = nunits;
	if (!blob)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("zav_tirn: no variable information was read (zav_buildvars) in this session")));
	if (len < TIRN_HEAD)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
						errmsg("zav_tirn: the variable information is not a TIRNINFO blob")));
	n = rd32(blob);
	if (n < 0 || (size_t) n > (len - TIRN_HEAD) / TIRN_ENTRY)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
						errmsg("zav_tirn: the variable information is not a TIRNINFO blob")));
	state_take(st, sizeof(TirnState) + sizeof(TVar) * (int64) (n > 0 ? n : 1));
	st->vars = palloc0(sizeof(TVar) * (n > 0 ? n : 1));
	for (k = 0; k < n; ++k)
	{
		const char *e = blob + TIRN_HEAD + (size_t) k * TIRN_ENTRY;
		char		role = e[28],
					levelkind = e[29],
					valuekind = e[30];
		int32		namelen = rd32(e + 12);
		TVar	   *v = &st->vars[st->nvars];

		if ((role != 'I' && role != 'T') || (levelkind != 'I' && levelkind != 'C'))
			continue;
		if (namelen < 0 || namelen > 32)
			namelen = 32;
		memcpy(v->name, e + 36, (size_t) namelen);
		v->name[namelen] = '\0';
		if (!pg_verifymbstr(v->name, (int) strlen(v->name), true))
			ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
							errmsg("zav_tirn: the name of variable %d of the variable information is not valid %s text",
								   k + 1, GetDatabaseEncodingName())));
		v->width = rd32(e + 4);
		v->storage = rd32(e + 8);
		/* a level is padded to these: a width past the host's longest value is refused */
		if (v->width < 0 || v->width > TIRN_MAX_WIDTH || v->storage < 0 || v->storage > TIRN_MAX_WIDTH)
			ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
							errmsg("zav_tirn: variable %d of the variable information has a formatted width of %d "
								   "and a storage length of %d (0 to %d)", k + 1, v->width, v->storage,
								   TIRN_MAX_WIDTH)));
		v->fpos = v->cpos = v->fmtpos = -1;
		if (levelkind == 'I')
		{
			v->kind = 'I';
			v->fpos = st->nf++;
			v->slot = st->nint++;
		}
		else
		{
			v->kind = valuekind == 'N' ? 'N' : 'C';
			if (v->kind == 'N')
				v->fpos = st->nf++;
			else
				v->cpos = st->nc++;
			if (rd32(e + 20) & 1)
				v->fmtpos = st->nfmt++;
			v->slot = st->ncls++;
		}
		st->nvars++;
	}
	state_take(st, zav_size_mul(nunits, sizeof(Unit) + sizeof(IntStat) * ((int64) st->nint + 1) +
								sizeof(ClsStat) * ((int64) st->ncls + 1)) +
			   sizeof(ZavText) * ((int64) st->nc + st->nfmt + 2));
	st->units = palloc0(sizeof(Unit) * nunits);
	for (u = 0; u < nunits; ++u)
	{
		st->units[u].iv = palloc0(sizeof(IntStat) * (st->nint + 1));
		st->units[u].cv = palloc0(sizeof(ClsStat) * (st->ncls + 1));
	}
	st->ctext = palloc(sizeof(ZavText) * (st->nc + 1));
	st->ftext = palloc(sizeof(ZavText) * (st->nfmt + 1));
	initStringInfo(&st->buf);
	initStringInfo(&st->key);
	MemoryContextSwitchTo(old);
	return st;
}

/* The level of key (klen bytes) in a class variable, made when new. */
static Level *
level_of(TirnState *st, ClsStat *c, const char *key, const char *disp, int klen)
{
	uint32		h = hash_bytes((const unsigned char *) key, klen);
	int			i;
	Level	   *l;

	if (c->nslots == 0 || 2 * (c->nlev + 1) > c->nslots)
	{
		int			ns = c->nslots ? 2 * c->nslots : 16;
		int		   *slots;

		state_take(st, sizeof(int) * (int64) (ns - c->nslots));
		slots = MemoryContextAllocZero(st->cxt, sizeof(int) * ns);

		for (i = 0; i < c->nlev; ++i)
		{
			int			j = c->lev[i].hash & (ns - 1);

			while (slots[j])
				j = (j + 1) & (ns - 1);
			slots[j] = i + 1;
		}
		if (c->slots)
			pfree(c->slots);
		c->slots = slots;
		c->nslots = ns;
	}
	for (i = h & (c->nslots - 1); c->slots[i]; i = (i + 1) & (c->nslots - 1))
	{
		l = &c->lev[c->slots[i] - 1];
		if (l->hash == h && l->klen == klen && memcmp(l->key, key, klen) == 0)
		{
			if (memcmp(disp, l->disp, klen) < 0)
				memcpy(l->disp, disp, klen);
			return l;
		}
	}
	/* a new level: its record (the array grows by doubling), its key and its text */
	state_take(st, 2 * ((int64) klen + 1) + sizeof(Level) * (int64) (c->nlev == c->cap ? (c->cap ? c->cap : 8) : 0));
	if (c->nlev == c->cap)
	{
		c->cap = c->cap ? 2 * c->cap : 8;
		c->lev = c->lev ? repalloc(c->lev, sizeof(Level) * c->cap)
			: MemoryContextAlloc(st->cxt, sizeof(Level) * c->cap);
	}
	l = &c->lev[c->nlev];
	memset(l, 0, sizeof *l);
	l->key = MemoryContextAlloc(st->cxt, klen + 1);
	l->disp = MemoryContextAlloc(st->cxt, klen + 1);
	memcpy(l->key, key, klen);
	memcpy(l->disp, disp, klen);
	l->klen = klen;
	l->hash = h;
	l->min = INFINITY;
	l->max = -INFINITY;
	c->slots[i] = ++c->nlev;
	return l;
}

/*
 * Keep the smaller raw text of a level (bytes compared; a prefix before its longer texts); name,
 * when given, is the variable's, whose raw text is checked as it is kept (a partial result's
 * texts are checked as they are read).
 */
static void
level_raw(TirnState *st, Level *l, const char *raw, int len, const char *name)
{
	if (l->raw)
	{
		int			d = memcmp(raw, l->raw, Min(len, l->rawlen));

		if (d > 0 || (d == 0 && len >= l->rawlen))
			return;
		pfree(l->raw);
		st->bytes -= (int64) l->rawlen + 1;
		zav_state_unhold(st->cxt, (int64) l->rawlen + 1);
	}
	if (name)
		verify_text(raw, len, "a value", name);
	state_take(st, (int64) len + 1);
	l->raw = MemoryContextAlloc(st->cxt, len + 1);
	memcpy(l->raw, raw, len);
	l->rawlen = len;
}

/* Add fw x^k, k = 1..4, to four sums. */
static void
add_powers(KSum *s, double fw, double x)
{
	double		p = fw * x;

	ksum_add(&s[0], p);
	p *= x;
	ksum_add(&s[1], p);
	p *= x;
	ksum_add(&s[2], p);
	p *= x;
	ksum_add(&s[3], p);
}

/*
 * The level text of a class value: text left-justified, cut or padded to the width (in bytes; a
 * cut never splits a character of the database's encoding, the blanks make up the width).
 */
static void
level_text(StringInfo b, const char *p, int len, int width)
{
	int			w = width > 0 ? width : len;
	int			n;

	while (len > 0 && *p == ' ')
		++p, --len;
	n = Min(len, w);
	if (n < len && pg_database_encoding_max_length() > 1)
	{
		int			l;

		for (n = 0; n < len && n + (l = pg_mblen(p + n)) <= w; n += l)
			;
		n = Min(n, len);
	}
	resetStringInfo(b);
	appendBinaryStringInfo(b, p, n);
	if (b->len < w)
		appendStringInfoSpaces(b, w - b->len);
}

/* Add one row's class value to its unit: x its number (value kind 'N'), raw its text ('C'). */
static void
add_class(TirnState *st, Unit *u, TVar *v, double fw, double x, const ZavText *raw, const ZavText *fmt)
{
	ClsStat    *c = &u->cv[v->slot];
	bool		missing;
	char	   *key;
	Level	   *l;
	int			i;
	char		num[64];

	if (v->kind == 'N')
		missing = isnan(x);
	else
	{
		missing = raw->p == NULL;
		for (i = 0; !missing && i < raw->len && raw->p[i] == ' '; ++i)
			;
		missing = missing || i == raw->len;
	}
	if (missing)
	{
		c->missfreq += fw;
		c->missrows += 1;
		return;
	}
	if (fmt && fmt->p)
		level_text(&st->buf, fmt->p, fmt->len, v->width);
	else if (v->kind == 'C')
		level_text(&st->buf, raw->p, raw->len, v->width);
	else
	{
		char		err[128];
		long		n = zavpg_format_number(x, "BEST12.", 7, num, sizeof num, err, sizeof err);

		level_text(&st->buf, num, n > 0 && n <= (long) sizeof num ? (int) n : 0, v->width);
	}
	/* the key in the state's own buffer: nothing allocated per row */
	resetStringInfo(&st->key);
	enlargeStringInfo(&st->key, st->buf.len);
	key = st->key.data;
	for (i = 0; i < st->buf.len; ++i)
	{
		char		ch = st->buf.data[i];

		key[i] = ch >= 'a' && ch <= 'z' ? (char) (ch - 'a' + 'A') : ch;
	}
	l = level_of(st, c, key, st->buf.data, st->buf.len);
	if (l->rows == 0)
		verify_text(l->disp, l->klen, "a level", v->name);
	l->freq += fw;
	l->rows += 1;
	if (v->kind == 'N')
	{
		if (x < l->min)
			l->min = x;
		if (x > l->max)
			l->max = x;
		add_powers(l->s, fw, x);
	}
	else
	{
		/* the raw text padded to the storage length */
		int			w = Max(raw->len, v->storage);

		resetStringInfo(&st->buf);
		appendBinaryStringInfo(&st->buf, raw->p, raw->len);
		if (st->buf.len < w)
			appendStringInfoSpaces(&st->buf, w - st->buf.len);
		level_raw(st, l, st->buf.data, st->buf.len, v->name);
	}
}

/* The doubles of a packed numeric value (want of them), or an ERROR. */
static const char *
numeric_values(bytea *vf, int want)
{
	ZavPackedHead h;
	size_t		len = VARSIZE_ANY_EXHDR(vf);

	if (len < sizeof h)
		want = -1;
	else
		memcpy(&h, VARDATA_ANY(vf), sizeof h);
	if (want < 0 || h.count != want || (h.form != ZAV_PACKED_TOVBS && h.form != ZAV_PACKED_TOVB) ||
		len != sizeof h + 8 * (size_t) h.count)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_tirn: the numeric values do not match the variable information (%d expected)",
							   Max(want, 0))));
	return VARDATA_ANY(vf) + sizeof h;
}

/* The texts of a packed text argument (want of them), or an ERROR. */
static void
text_values(bytea *b, ZavText *out, int want, const char *what)
{
	if (zav_tovc_read(VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b), out, want) != want)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("zav_tirn: the %s values do not match the variable information (%d expected)",
							   what, want)));
}

PG_FUNCTION_INFO_V1(zav_tirn_step);
PG_FUNCTION_INFO_V1(zav_tirn_combine);
PG_FUNCTION_INFO_V1(zav_tirn_serial);
PG_FUNCTION_INFO_V1(zav_tirn_deserial);
PG_FUNCTION_INFO_V1(zav_tirn_final);

/* The transition: one row added to its unit. */
Datum
zav_tirn_step(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	TirnState  *st;
	double		f,
				w,
				fw;
	const char *fv = NULL;
	bytea	   *vfmt = PG_ARGISNULL(5) ? NULL : PG_GETARG_BYTEA_PP(5);
	bytea	   *vc = PG_ARGISNULL(6) ? NULL : PG_GETARG_BYTEA_PP(6);
	bytea	   *vf = PG_ARGISNULL(7) ? NULL : PG_GETARG_BYTEA_PP(7);
	uint32		h = 0;
	Unit	   *u;
	int			k;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_tirn is an aggregate")));
	st = PG_ARGISNULL(0) ? state_new(aggcxt, unit_count()) : (TirnState *) PG_GETARG_POINTER(0);
	if (st->nf > 0 && !vf)
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						errmsg("zav_tirn: the numeric values (%d expected) are NULL", st->nf)));
	if (st->nc > 0 && !vc)
		ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
						errmsg("zav_tirn: the character values (%d expected) are NULL", st->nc)));
	if (vf)
	{
		fv = numeric_values(vf, st->nf);
		h = hash_bytes((const unsigned char *) VARDATA_ANY(vf), VARSIZE_ANY_EXHDR(vf));
	}
	if (vc)
	{
		h = hash_combine(h, hash_bytes((const unsigned char *) VARDATA_ANY(vc), VARSIZE_ANY_EXHDR(vc)));
	}
	if (vfmt)
		text_values(vfmt, st->ftext, st->nfmt, "formatted");
	if (vc)
		text_values(vc, st->ctext, st->nc, "character");
	u = &st->units[h % (uint32) st->nunits];
	u->rows += 1;
	f = PG_ARGISNULL(2) ? NAN : PG_GETARG_FLOAT8(2);
	w = PG_ARGISNULL(3) ? NAN : PG_GETARG_FLOAT8(3);
	if (isnan(f) || isnan(w) || f <= 0 || w < 0)
	{
		u->skipped += 1;
		PG_RETURN_POINTER(st);
	}
	fw = f * w;
	u->freq += fw;
	for (k = 0; k < st->nvars; ++k)
	{
		TVar	   *v = &st->vars[k];
		double		x = NAN;

		if (v->fpos >= 0)
			memcpy(&x, fv + 8 * (size_t) v->fpos, 8);
		if (v->kind == 'I')
		{
			IntStat    *s = &u->iv[v->slot];

			if (isnan(x))
			{
				s->nmiss += fw;
				continue;
			}
			if (!s->any || x < s->min)
				s->min = x;
			if (!s->any || x > s->max)
				s->max = x;
			s->any = 1;
			s->n += fw;
			add_powers(s->s, fw, x);
		}
		else
			add_class(st, u, v, fw, x, v->cpos >= 0 ? &st->ctext[v->cpos] : NULL,
					  v->fmtpos >= 0 && vfmt ? &st->ftext[v->fmtpos] : NULL);
	}
	PG_RETURN_POINTER(st);
}

/* Add the units of b into a (the same variables and number of units). */
static void
state_merge(TirnState *a, const TirnState *b)
{
	int			u,
				i,
				j,
				k;

	if (a->nunits != b->nunits || a->nint != b->nint || a->ncls != b->ncls)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_tirn: partial results of different layouts")));
	for (u = 0; u < a->nunits; ++u)
	{
		Unit	   *x = &a->units[u];
		const Unit *y = &b->units[u];

		x->rows += y->rows;
		x->skipped += y->skipped;
		x->freq += y->freq;
		for (i = 0; i < a->nint; ++i)
		{
			IntStat    *p = &x->iv[i];
			const IntStat *q = &y->iv[i];

			p->n += q->n;
			p->nmiss += q->nmiss;
			if (q->any)
			{
				if (!p->any || q->min < p->min)
					p->min = q->min;
				if (!p->any || q->max > p->max)
					p->max = q->max;
				p->any = 1;
			}
			for (k = 0; k < 4; ++k)
			{
				ksum_add(&p->s[k], q->s[k].s);
				p->s[k].c += q->s[k].c;
			}
		}
		for (i = 0; i < a->ncls; ++i)
		{
			ClsStat    *p = &x->cv[i];
			const ClsStat *q = &y->cv[i];

			p->missfreq += q->missfreq;
			p->missrows += q->missrows;
			for (j = 0; j < q->nlev; ++j)
			{
				const Level *ql = &q->lev[j];
				Level	   *pl = level_of(a, p, ql->key, ql->disp, ql->klen);

				pl->freq += ql->freq;
				pl->rows += ql->rows;
				if (ql->min < pl->min)
					pl->min = ql->min;
				if (ql->max > pl->max)
					pl->max = ql->max;
				for (k = 0; k < 4; ++k)
				{
					ksum_add(&pl->s[k], ql->s[k].s);
					pl->s[k].c += ql->s[k].c;
				}
				if (ql->raw)
					level_raw(a, pl, ql->raw, ql->rawlen, NULL);
			}
		}
	}
}

/* The combine function: two partial states into one (in the aggregate's context). */
Datum
zav_tirn_combine(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	TirnState  *a,
			   *b;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_tirn is an aggregate")));
	if (PG_ARGISNULL(1))
		PG_RETURN_POINTER(PG_ARGISNULL(0) ? NULL : PG_GETARG_POINTER(0));
	b = (TirnState *) PG_GETARG_POINTER(1);
	a = PG_ARGISNULL(0) ? state_new(aggcxt, b->nunits) : (TirnState *) PG_GETARG_POINTER(0);
	state_merge(a, b);
	PG_RETURN_POINTER(a);
}

static void
put(StringInfo s, const void *p, int n)
{
	appendBinaryStringInfo(s, (const char *) p, n);
}

/* The serialise function: the units as bytes (the variables come again from the blob). */
Datum
zav_tirn_serial(PG_FUNCTION_ARGS)
{
	TirnState  *st = (TirnState *) PG_GETARG_POINTER(0);
	StringInfoData s;
	int			u,
				i,
				j;
	bytea	   *out;

	initStringInfo(&s);
	put(&s, &st->nunits, 4);
	put(&s, &st->nint, 4);
	put(&s, &st->ncls, 4);
	for (u = 0; u < st->nunits; ++u)
	{
		const Unit *x = &st->units[u];

		put(&s, &x->rows, 8);
		put(&s, &x->skipped, 8);
		put(&s, &x->freq, 8);
		put(&s, x->iv, (int) sizeof(IntStat) * st->nint);
		for (i = 0; i < st->ncls; ++i)
		{
			const ClsStat *c = &x->cv[i];

			put(&s, &c->missfreq, 8);
			put(&s, &c->missrows, 8);
			put(&s, &c->nlev, 4);
			for (j = 0; j < c->nlev; ++j)
			{
				const Level *l = &c->lev[j];
				int32		rawlen = l->raw ? l->rawlen : -1;

				put(&s, &l->klen, 4);
				put(&s, &rawlen, 4);
				put(&s, l->key, l->klen);
				put(&s, l->disp, l->klen);
				if (l->raw)
					put(&s, l->raw, l->rawlen);
				put(&s, &l->freq, 8);
				put(&s, &l->rows, 8);
				put(&s, &l->min, 8);
				put(&s, &l->max, 8);
				put(&s, l->s, (int) sizeof l->s);
			}
		}
	}
	out = (bytea *) palloc(VARHDRSZ + s.len);
	SET_VARSIZE(out, VARHDRSZ + s.len);
	memcpy(VARDATA(out), s.data, s.len);
	pfree(s.data);
	PG_RETURN_BYTEA_P(out);
}

typedef struct Reader
{
	const char *p;				/* next byte */
	const char *end;			/* end of the bytes */
} Reader;

static const char *
take(Reader *r, size_t n)
{
	const char *p = r->p;

	if ((size_t) (r->end - r->p) < n)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_tirn: a partial result is damaged")));
	r->p += n;
	return p;
}

/* The deserialise function. */
Datum
zav_tirn_deserial(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	bytea	   *b = PG_GETARG_BYTEA_PP(0);
	Reader		r = {VARDATA_ANY(b), VARDATA_ANY(b) + VARSIZE_ANY_EXHDR(b)};
	TirnState  *st;
	int32		nunits,
				nint,
				ncls;
	int			u,
				i,
				j;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_tirn is an aggregate")));
	memcpy(&nunits, take(&r, 4), 4);
	memcpy(&nint, take(&r, 4), 4);
	memcpy(&ncls, take(&r, 4), 4);
	if (nunits < 2 || nunits > 1024)
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_tirn: a partial result is damaged")));
	/* in the call's own memory: the combine function adds it into the aggregate's state */
	st = state_new(CurrentMemoryContext, nunits);
	if (nint != st->nint || ncls != st->ncls)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("zav_tirn: partial results of different layouts")));
	for (u = 0; u < nunits; ++u)
	{
		Unit	   *x = &st->units[u];

		memcpy(&x->rows, take(&r, 8), 8);
		memcpy(&x->skipped, take(&r, 8), 8);
		memcpy(&x->freq, take(&r, 8), 8);
		memcpy(x->iv, take(&r, sizeof(IntStat) * nint), sizeof(IntStat) * nint);
		for (i = 0; i < ncls; ++i)
		{
			ClsStat    *c = &x->cv[i];
			int32		nlev;

			memcpy(&c->missfreq, take(&r, 8), 8);
			memcpy(&c->missrows, take(&r, 8), 8);
			memcpy(&nlev, take(&r, 4), 4);
			for (j = 0; j < nlev; ++j)
			{
				int32		klen,
							rawlen;
				const char *key,
						   *disp,
						   *raw;
				Level	   *l;

				memcpy(&klen, take(&r, 4), 4);
				memcpy(&rawlen, take(&r, 4), 4);
				if (klen < 0 || rawlen < -1)
					ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_tirn: a partial result is damaged")));
				key = take(&r, klen);
				disp = take(&r, klen);
				raw = rawlen >= 0 ? take(&r, rawlen) : NULL;
				/* the texts as a worker kept them: of the database's encoding */
				if (!pg_verifymbstr(disp, klen, true) || (raw && !pg_verifymbstr(raw, rawlen, true)))
					ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED), errmsg("zav_tirn: a partial result is damaged")));
				l = level_of(st, c, key, disp, klen);
				if (raw)
					level_raw(st, l, raw, rawlen, NULL);
				memcpy(&l->freq, take(&r, 8), 8);
				memcpy(&l->rows, take(&r, 8), 8);
				memcpy(&l->min, take(&r, 8), 8);
				memcpy(&l->max, take(&r, 8), 8);
				memcpy(l->s, take(&r, sizeof l->s), sizeof l->s);
			}
		}
	}
	PG_RETURN_POINTER(st);
}

/* One result row. */
typedef struct OutRow
{
	Datum		v[TIRN_NCOLS];
	bool		n[TIRN_NCOLS];
} OutRow;

static void
row_clear(OutRow *o, const char *type, int unit, const char *name)
{
	int			i;

	for (i = 0; i < TIRN_NCOLS; ++i)
		o->n[i] = true;
	o->v[0] = PointerGetDatum(cstring_to_text(type));
	o->n[0] = false;
	o->v[1] = Int32GetDatum(unit);
	o->n[1] = false;
	if (name)
	{
		o->v[2] = PointerGetDatum(cstring_to_text(name));
		o->n[2] = false;
	}
}

/* Set a float column (5 ofreq, 6 omiss, 7 oMaxx, 8 oMinx, 9..12 the sums). */
static void
row_float(OutRow *o, int col, double x)
{
	o->v[col] = Float8GetDatum(x);
	o->n[col] = false;
}

static void
row_sums(OutRow *o, const KSum *s)
{
	int			k;

	for (k = 0; k < 4; ++k)
		row_float(o, 9 + k, ksum_value(&s[k]));
}

/* The final function: the per-unit rows as an array of zav_tirn_row. */
Datum
zav_tirn_final(PG_FUNCTION_ARGS)
{
	MemoryContext aggcxt;
	TirnState  *st;
	Oid			arrtype = get_fn_expr_rettype(fcinfo->flinfo),
				elemtype = get_element_type(arrtype);
	TupleDesc	td;
	Datum	   *items = NULL;
	int			nitems = 0,
				cap = 0;
	int			u,
				k,
				j;
	OutRow		o;
	int16		typlen;
	bool		typbyval;
	char		typalign;

	if (!AggCheckCallContext(fcinfo, &aggcxt))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("zav_tirn is an aggregate")));
	if (!OidIsValid(elemtype))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("zav_tirn returns an array of rows")));
	st = PG_ARGISNULL(0) ? state_new(aggcxt, unit_count()) : (TirnState *) PG_GETARG_POINTER(0);
	td = lookup_rowtype_tupdesc_copy(elemtype, -1);
	if (td->natts != TIRN_NCOLS)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("zav_tirn's row type has %d columns", td->natts)));
	BlessTupleDesc(td);

#define EMIT() \
	do { \
		if (nitems == cap) \
		{ \
			cap = cap ? 2 * cap : 64; \
			items = items ? repalloc(items, sizeof(Datum) * cap) : palloc(sizeof(Datum) * cap); \
		} \
		items[nitems++] = HeapTupleGetDatum(heap_form_tuple(td, o.v, o.n)); \
	} while (0)

	for (u = 0; u < st->nunits; ++u)
	{
		const Unit *x = &st->units[u];

		row_clear(&o, "T", u, NULL);
		row_float(&o, 5, x->freq);
		row_float(&o, 6, x->skipped);
		row_float(&o, 9, x->rows);
		EMIT();
		for (k = 0; k < st->nvars; ++k)
		{
			const TVar *v = &st->vars[k];

			if (v->kind == 'I')
			{
				const IntStat *s = &x->iv[v->slot];

				row_clear(&o, "I", u, v->name);
				row_float(&o, 5, s->n);
				row_float(&o, 6, s->nmiss);
				if (s->any)
				{
					row_float(&o, 7, s->max);
					row_float(&o, 8, s->min);
				}
				row_sums(&o, s->s);
				EMIT();
				continue;
			}
			{
				const ClsStat *c = &x->cv[v->slot];

				row_clear(&o, "C", u, v->name);
				row_float(&o, 5, c->missfreq);
				row_float(&o, 6, c->missrows);
				EMIT();
				for (j = 0; j < c->nlev; ++j)
				{
					const Level *l = &c->lev[j];

					row_clear(&o, "C", u, v->name);
					o.v[3] = PointerGetDatum(cstring_to_text_with_len(l->disp, l->klen));
					o.n[3] = false;
					if (l->raw)
					{
						o.v[4] = PointerGetDatum(cstring_to_text_with_len(l->raw, l->rawlen));
						o.n[4] = false;
					}
					row_float(&o, 5, l->freq);
					row_float(&o, 6, l->rows);
					if (v->kind == 'N')
					{
						row_float(&o, 7, l->max);
						row_float(&o, 8, l->min);
						row_sums(&o, l->s);
					}
					EMIT();
				}
			}
		}
	}
#undef EMIT
	get_typlenbyvalalign(elemtype, &typlen, &typbyval, &typalign);
	PG_RETURN_ARRAYTYPE_P(construct_array(items, nitems, elemtype, typlen, typbyval, typalign));
}
