/*
 * Coding the values of a row for the push-down functions without a detour through text.
 *
 *   zav_float(numeric | float8)                      the value as a double
 *   zav_level(value, format, width, levels)          a class value's level index, -1 for none
 *
 * zav_float gives for a numeric value the double that numeric's own cast gives (which prints the
 * value and reads the digits back): exactly, the correctly rounded double. A value of at most 15
 * or 16 significant digits and a decimal exponent within 22 is an integer below 2^53 multiplied
 * or divided by an exact power of ten, one correctly rounded operation; a value of up to 36
 * digits and a decimal exponent from -27 is rounded once from its exact 128-bit quotient
 * (numericWide); any other value (and NaN and the infinities) takes the cast itself.
 *
 * zav_level(value, format, width, levels) is the index of the first level that the value's key
 * equals, -1.0 when there is none or the value is NULL: the key is the value formatted with the
 * format (as zav_put), left-justified and upper-cased (as zav_qmnorm), without trailing blanks
 * and cut to width characters (as syslib.zav_substr), and it equals a level when both are the same
 * without their trailing blanks (as character values compare). levels is the level texts packed
 * by zav_tovc. It gives the same index as the expression
 *   case substr(zav_qmnorm(zav_put(value, format)), 1, width) when 'level 0' then 0.0 ... else -1.0 end
 * whose formatting of the format text, and whose chain of comparisons, it does once per query.
 */
#include "postgres.h"

#include <math.h>
#include <string.h>

#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
#include "utils/numeric.h"

#include "format_bridge.h"
#include "zav_bound.h"
#include "zav_coding.h"
#include "zav_tovc.h"
#include "zavpg_packed.h"

/* ---- numeric to double -------------------------------------------------------------------- */

/* The stored form of a numeric (its header words and base-10000 digits, as the server keeps it). */
#define NUM_SIGN_MASK 0xC000
#define NUM_NEG 0x4000
#define NUM_SHORT 0x8000
#define NUM_SPECIAL 0xC000
#define NUM_SHORT_SIGN 0x2000
#define NUM_SHORT_WEIGHT_SIGN 0x0040
#define NUM_SHORT_WEIGHT 0x003F

static const double pow10exact[23] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
	1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

static bool numericWide(const char *digits, size_t nd, int weight, bool neg, double *out);

/*
 * The double of a stored numeric when the fast route (or, for more digits, the wide one)
 * applies (true), else false.
 */
static bool
numericFast(const char *d, size_t len, double *out)
{
	uint16		head;
	int			weight;
	bool		neg;
	const char *digits;
	size_t		nd,
				i;
	uint64		m = 0;
	int			e;

	if (len < 2)
		return false;
	memcpy(&head, d, 2);
	if ((head & NUM_SIGN_MASK) == NUM_SPECIAL)
		return false;
	if (head & NUM_SHORT)
	{
		neg = (head & NUM_SHORT_SIGN) != 0;
		weight = (head & NUM_SHORT_WEIGHT_SIGN) ? (int) (~NUM_SHORT_WEIGHT | (head & NUM_SHORT_WEIGHT))
			: (int) (head & NUM_SHORT_WEIGHT);
		digits = d + 2;
		nd = (len - 2) / 2;
	}
	else
	{
		int16		w;

		if (len < 4)
			return false;
		neg = (head & NUM_SIGN_MASK) == NUM_NEG;
		memcpy(&w, d + 2, 2);
		weight = w;
		digits = d + 4;
		nd = (len - 4) / 2;
	}
	if (nd == 0)
	{
		*out = neg ? -0.0 : 0.0;	/* the cast prints "-0" for a negative zero */
		return true;
	}
	for (i = 0; i < nd; ++i)
	{
		uint16		g;

		memcpy(&g, digits + 2 * i, 2);
		if (g > 9999 || m > (PG_UINT64_MAX - 9999) / 10000)
			return numericWide(digits, nd, weight, neg, out);
		m = m * 10000 + g;
	}
	e = 4 * (weight - (int) nd + 1);
	/* Most values are in range as stored; trailing zeros are taken off only to bring one in. */
	if (m <= ((uint64) 1 << 53) && e >= -22 && e <= 22)
	{
		*out = e == 0 ? (double) m : e > 0 ? (double) m * pow10exact[e] : (double) m / pow10exact[-e];
		if (neg)
			*out = -*out;
		return true;
	}
	while (e < 0 && m % 10 == 0 && m != 0)
	{
		m /= 10;
		++e;
	}
	if (m > ((uint64) 1 << 53))
		return numericWide(digits, nd, weight, neg, out);
	if (e == 0)
		*out = (double) m;
	else if (e > 0 && e <= 22)
		*out = (double) m * pow10exact[e];
	else if (e < 0 && e >= -22)
		*out = (double) m / pow10exact[-e];
	else
		return numericWide(digits, nd, weight, neg, out);
	if (neg)
		*out = -*out;
	return true;
}

/*
 * n / d and n % d (into *rem) of a 128-bit n and a 64-bit d whose quotient fits in 64 bits
 * (n's high word below d): one hardware division where the machine has it.
 */
static inline uint64
div128by64(uint64 hi, uint64 lo, uint64 d, uint64 *rem)
{
#if defined(__x86_64__)
	uint64		q,
				r;

	__asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
	*rem = r;
	return q;
#else
	unsigned __int128 n = ((unsigned __int128) hi << 64) | lo;

	*rem = (uint64) (n % d);
	return (uint64) (n / d);
#endif
}

/* The number of significant bits of x (x > 0). */
static int
bitsOf(unsigned __int128 x)
{
	uint64		hi = (uint64) (x >> 64);

	return hi ? 128 - __builtin_clzll(hi) : 64 - __builtin_clzll((uint64) x);
}

/*
 * q * 2^e rounded to the nearest double, ties to even, where sticky says that the exact value
 * is a little above q * 2^e (some of its bits below q's last are not 0). q > 0; the result must
 * be a normal double (the callers' ranges are far inside).
 */
static double
roundScaled(unsigned __int128 q, int e, bool sticky)
{
	int			b = bitsOf(q);
	int			d = b - 53;
	uint64		top;

	if (d <= 0)
		return ldexp((double) (uint64) q, e);
	top = (uint64) (q >> d);
	{
		unsigned __int128 rest = q & ((((unsigned __int128) 1) << d) - 1);
		unsigned __int128 half = ((unsigned __int128) 1) << (d - 1);

		if (rest > half || (rest == half && (sticky || (top & 1))))
			++top;				/* 2^53 at most: still exact */
	}
	return ldexp((double) top, e + d);
}

/*
 * The double of a stored numeric of more digits than the fast route takes: its digits (up to 9
 * groups, 36 decimal digits) as an integer M of 128 bits, the value M * 10^e. For e >= 0 the
 * product is exact in 128 bits (else false); for e < 0 (down to -27, 5^27 < 2^63) the value is
 * M * 2^s / 5^k * 2^-(s+k) with M shifted to its top bit: the quotient has more than 64 bits
 * and the remainder tells whether anything below it is lost, so one rounding gives the correctly
 * rounded double, which is the cast's (it prints every digit and reads them back).
 */
static bool
numericWide(const char *digits, size_t nd, int weight, bool neg, double *out)
{
	unsigned __int128 m = 0;
	size_t		i;
	int			e;

	if (nd == 0 || nd > 9)
		return false;
	for (i = 0; i < nd; ++i)
	{
		uint16		g;

		memcpy(&g, digits + 2 * i, 2);
		if (g > 9999)
			return false;
		m = m * 10000 + g;
	}
	if (m == 0)
		return false;
	e = 4 * (weight - (int) nd + 1);
	if (e >= 0)
	{
		const unsigned __int128 most = ~(unsigned __int128) 0;

		for (; e > 0; --e)
		{
			if (m > most / 10)
				return false;
			m *= 10;
		}
		*out = roundScaled(m, 0, false);
	}
	else
	{
		int			k = -e,
					s;
		uint64		p5 = 1,
					hi,
					lo,
					r;
		unsigned __int128 n,
					q;

		if (k > 27)
			return false;
		for (i = 0; i < (size_t) k; ++i)
			p5 *= 5;
		s = 128 - bitsOf(m);
		n = m << s;
		/* long division by words: the high word's quotient, then the rest's */
		hi = (uint64) (n >> 64);
		lo = div128by64(hi % p5, (uint64) n, p5, &r);
		q = ((unsigned __int128) (hi / p5) << 64) | lo;
		*out = roundScaled(q, -(s + k), r != 0);
	}
	if (neg)
		*out = -*out;
	return true;
}

double
zav_numeric_double(Datum num)
{
	struct varlena *v = (struct varlena *) DatumGetPointer(num);
	double		r;

	/* a value stored inline (as good as every numeric) is read where it lies */
	if (VARATT_IS_COMPRESSED(v) || VARATT_IS_EXTERNAL(v))
		v = pg_detoast_datum_packed(v);

	if (numericFast(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v), &r))
		return r;
	return DatumGetFloat8(DirectFunctionCall1(numeric_float8, NumericGetDatum(DatumGetNumeric(num))));
}

PG_FUNCTION_INFO_V1(zav_float_numeric);
PG_FUNCTION_INFO_V1(zav_float_float8);

Datum
zav_float_numeric(PG_FUNCTION_ARGS)
{
	PG_RETURN_FLOAT8(zav_numeric_double(PG_GETARG_DATUM(0)));
}

Datum
zav_float_float8(PG_FUNCTION_ARGS)
{
	PG_RETURN_FLOAT8(PG_GETARG_FLOAT8(0));
}

/* ---- formats kept with the call site ---------------------------------------------------------- */

#define MEMO_SLOTS 256

/* What a call site keeps between rows: the parsed format of its format text, and its levels. */
typedef struct CallCache
{
	void	   *spec;			/* the parsed format (the bridge's), or NULL */
	char	   *fmt;			/* the format text it was parsed from */
	size_t		fmtlen;
	char	   *packed;			/* the packed levels the table below was made from */
	size_t		packedlen;
	int			nlevels;
	const char **level;			/* each level without its trailing blanks */
	int		   *levlen;
	int			slots;			/* hash table of level numbers (-1 empty), a power of two */
	int		   *slot;
	int64		levbytes;		/* bytes of the table (held: zav_state_hold) */
	/*
	 * The format (argument 2) and the levels (argument 4) are the same on every row of the
	 * query (constants or parameters of the query, as the push-down queries send them): once
	 * read they are not compared again.
	 */
	bool		fmtFixed;
	bool		levFixed;
	/*
	 * The last numbers seen, by their bits: their formatted texts (zav_put) or level indexes
	 * (zav_level), so that a number met again (a class variable has few) is not formatted again;
	 * zav_level's short texts so too, by their bytes and length. Cleared when the format or the
	 * levels change.
	 */
	bool		memoSet[MEMO_SLOTS];
	uint64		memoKey[MEMO_SLOTS];
	char	   *memoText[MEMO_SLOTS];
	int			memoLen[MEMO_SLOTS];
	double		memoLevel[MEMO_SLOTS];
} CallCache;

static void
clearMemo(CallCache *c)
{
	int			i;

	for (i = 0; i < MEMO_SLOTS; ++i)
	{
		if (c->memoText[i])
			pfree(c->memoText[i]);
		c->memoText[i] = NULL;
		c->memoSet[i] = false;
	}
}

static int
memoSlot(uint64 bits)
{
	bits ^= bits >> 29;
	bits *= UINT64CONST(0xbf58476d1ce4e5b9);
	bits ^= bits >> 32;
	return (int) (bits & (MEMO_SLOTS - 1));
}

/* The parsed format goes with the memory of the call site. */
static void
releaseSpec(void *arg)
{
	CallCache  *c = (CallCache *) arg;

	if (c->spec)
		zavpg_format_release(c->spec);
	c->spec = NULL;
}

static CallCache *
callCache(FunctionCallInfo fcinfo)
{
	CallCache  *c = (CallCache *) fcinfo->flinfo->fn_extra;

	if (!c)
	{
		MemoryContextCallback *cb;

		c = MemoryContextAllocZero(fcinfo->flinfo->fn_mcxt, sizeof(CallCache));
		cb = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof(MemoryContextCallback));
		cb->func = releaseSpec;
		cb->arg = c;
		MemoryContextRegisterResetCallback(fcinfo->flinfo->fn_mcxt, cb);
		fcinfo->flinfo->fn_extra = c;
	}
	return c;
}

const void *
zav_cached_format(FunctionCallInfo fcinfo, text *fmt)
{
	CallCache  *c = callCache(fcinfo);
	const char *f = VARDATA_ANY(fmt);
	size_t		n = VARSIZE_ANY_EXHDR(fmt);
	char		err[256];
	void	   *spec;

	if (c->spec && (c->fmtFixed || (c->fmtlen == n && memcmp(c->fmt, f, n) == 0)))
		return c->spec;
	spec = zavpg_format_parse(f, n, err, sizeof err);
	if (!spec)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", err)));
	releaseSpec(c);
	clearMemo(c);
	if (c->fmt)
		pfree(c->fmt);
	c->fmt = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, n + 1);
	memcpy(c->fmt, f, n);
	c->fmtlen = n;
	c->spec = spec;
	c->fmtFixed = get_fn_expr_arg_stable(fcinfo->flinfo, 1);
	return spec;
}

/*
 * A text cut to its format's width ends at a character boundary of the database's encoding: the
 * bytes of a character that the width cut through become blanks, so that the value keeps its
 * width in bytes and stays text of that encoding. out holds n bytes formatted from txt.
 */
static void
cutAtCharacter(char *out, size_t n, const char *txt, size_t txtlen)
{
	size_t		kept;

	if (pg_database_encoding_max_length() == 1 || txtlen <= n || n == 0 || memcmp(out, txt, n) != 0)
		return;
	kept = (size_t) pg_mbcliplen(txt, (int) Min(txtlen, (size_t) PG_INT32_MAX), (int) n);
	if (kept < n)
		memset(out + kept, ' ', n - kept);
}

char *
zav_format_value(const void *spec, bool isText, double number, const char *txt, size_t txtlen, size_t *len)
{
	char		err[256];
	size_t		cap = (isText ? txtlen : 0) + 64;

	for (;;)
	{
		char	   *out = palloc(cap);
		long		n = isText ? zavpg_format_text_spec(spec, txt, txtlen, out, cap, err, sizeof err)
			: zavpg_format_number_spec(spec, number, out, cap, err, sizeof err);

		if (n < 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", err)));
		if ((size_t) n <= cap)
		{
			if (isText)
				cutAtCharacter(out, (size_t) n, txt, txtlen);
			*len = (size_t) n;
			return out;
		}
		pfree(out);
		cap = (size_t) n;
	}
}

text *
zav_put_number(FunctionCallInfo fcinfo, double x, text *fmt)
{
	const void *spec = zav_cached_format(fcinfo, fmt);
	CallCache  *c = callCache(fcinfo);
	uint64		bits;
	int			at;
	size_t		n;
	char	   *s;

	memcpy(&bits, &x, 8);
	at = memoSlot(bits);
	if (c->memoText[at] && c->memoKey[at] == bits)
		return cstring_to_text_with_len(c->memoText[at], c->memoLen[at]);
	s = zav_format_value(spec, false, x, NULL, 0, &n);
	if (n <= 1024)
	{
		if (c->memoText[at])
			pfree(c->memoText[at]);
		c->memoText[at] = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, n + 1);
		memcpy(c->memoText[at], s, n);
		c->memoLen[at] = (int) n;
		c->memoKey[at] = bits;
	}
	return cstring_to_text_with_len(s, (int) n);
}

/* ---- level indexes ---------------------------------------------------------------------------- */

static uint32
hashBytes(const char *p, int n)
{
	uint32		h = 2166136261u;
	int			i;

	for (i = 0; i < n; ++i)
		h = (h ^ (unsigned char) p[i]) * 16777619u;
	return h;
}

/* Bytes without their trailing blanks (as character values compare). */
static int
trueLength(const char *p, int n)
{
	while (n > 0 && p[n - 1] == ' ')
		--n;
	return n;
}

/* The table of the packed levels, made again when they change. */
static void
readLevels(FunctionCallInfo fcinfo, CallCache *c, bytea *packed)
{
	const char *d = VARDATA_ANY(packed);
	size_t		n = VARSIZE_ANY_EXHDR(packed);
	MemoryContext mc = fcinfo->flinfo->fn_mcxt;
	ZavPackedHead h;
	ZavText    *t;
	int64		bytes;
	int			i;

	if (c->packed && (c->levFixed || (c->packedlen == n && memcmp(c->packed, d, n) == 0)))
		return;
	if (n < sizeof h)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_level: the levels are not packed by zav_tovc")));
	memcpy(&h, d, sizeof h);
	/* every level takes at least its 4 length bytes: a count beyond that cannot be true */
	if (h.form != ZAV_PACKED_TOVC || h.count < 0 || (uint64) h.count > (uint64) (n - sizeof h) / 4)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_level: the levels are not packed by zav_tovc")));
	/* the table kept for the query: the packed copy, per level its place and length, the hash slots */
	for (i = 4; i < 2 * h.count; i *= 2)
		;
	bytes = zav_size_add((int64) n + 1, zav_size_mul((int64) h.count + 1, sizeof(char *) + sizeof(int)) +
						 zav_size_mul(i, sizeof(int)));
	zav_state_check("zav_level", bytes);
	t = palloc(sizeof(ZavText) * ((size_t) h.count + 1));
	if (zav_tovc_read(d, n, t, h.count) != h.count)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("zav_level: the levels are not packed by zav_tovc")));
	clearMemo(c);
	/* the table of the levels met before goes: levels that change from row to row hold one table */
	if (c->packed)
	{
		pfree(c->packed);
		pfree(c->level);
		pfree(c->levlen);
		pfree(c->slot);
		c->packed = NULL;
		zav_state_unhold(mc, c->levbytes);
		c->levbytes = 0;
	}
	zav_state_hold(mc, "zav_level", bytes);
	c->levbytes = bytes;
	c->packed = MemoryContextAlloc(mc, n + 1);
	memcpy(c->packed, d, n);
	c->packedlen = n;
	c->nlevels = h.count;
	c->level = MemoryContextAlloc(mc, sizeof(char *) * ((size_t) h.count + 1));
	c->levlen = MemoryContextAlloc(mc, sizeof(int) * ((size_t) h.count + 1));
	for (c->slots = 4; c->slots < 2 * h.count; c->slots *= 2)
		;
	c->slot = MemoryContextAlloc(mc, sizeof(int) * (size_t) c->slots);
	for (i = 0; i < c->slots; ++i)
		c->slot[i] = -1;
	for (i = 0; i < h.count; ++i)
	{
		int			k;
		uint32		at;

		/* a NULL level (none is sent) equals no value, as a comparison with NULL never holds */
		c->level[i] = t[i].p ? c->packed + (t[i].p - d) : NULL;
		c->levlen[i] = t[i].p ? trueLength(t[i].p, t[i].len) : 0;
		if (!c->level[i])
			continue;
		/* the first of equal levels is the one a chain of comparisons finds */
		for (at = hashBytes(c->level[i], c->levlen[i]) & (uint32) (c->slots - 1);; at = (at + 1) & (uint32) (c->slots - 1))
		{
			k = c->slot[at];
			if (k < 0)
			{
				c->slot[at] = i;
				break;
			}
			if (c->levlen[k] == c->levlen[i] && memcmp(c->level[k], c->level[i], c->levlen[i]) == 0)
				break;
		}
	}
	pfree(t);
	c->levFixed = get_fn_expr_arg_stable(fcinfo->flinfo, 3);
}

/* The level index of a formatted value (see the head of the file). */
static double
levelIndex(CallCache *c, const char *s, size_t n, int32 width)
{
	size_t		a = 0,
				b,
				at;
	int			chars;
	char	   *k;
	uint32		h;

	/* the key: leading blanks dropped, ASCII letters in upper case, trailing blanks dropped */
	while (a < n && s[a] == ' ')
		++a;
	b = n;
	while (b > a && s[b - 1] == ' ')
		--b;
	/* its first width characters */
	if (width < 0)
		ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR), errmsg("negative substring length not allowed")));
	if (pg_database_encoding_max_length() == 1)
		at = Min(b, a + (size_t) width);
	else
	{
		for (at = a, chars = 0; at < b && chars < width; ++chars)
			at += pg_mblen(s + at);
		at = Min(at, b);
	}
	k = (char *) s + a;
	n = at - a;
	for (b = 0; b < n; ++b)
		if (k[b] >= 'a' && k[b] <= 'z')
			k[b] = (char) (k[b] - 'a' + 'A');
	n = (size_t) trueLength(k, (int) n);
	for (h = hashBytes(k, (int) n) & (uint32) (c->slots - 1);; h = (h + 1) & (uint32) (c->slots - 1))
	{
		int			j = c->slot[h];

		if (j < 0)
			return -1.0;
		if ((size_t) c->levlen[j] == n && memcmp(c->level[j], k, n) == 0)
			return (double) j;
	}
}

/* zav_level(value, format, width, levels) of a value of the given kind. */
static Datum
level(FunctionCallInfo fcinfo, int kind)
{
	CallCache  *c;
	const void *spec;
	text	   *fmt;
	char	   *s;
	size_t		n;
	double		r;

	if (PG_ARGISNULL(0) || PG_ARGISNULL(1) || PG_ARGISNULL(2) || PG_ARGISNULL(3))
		PG_RETURN_FLOAT8(-1.0);
	fmt = PG_GETARG_TEXT_PP(1);
	spec = zav_cached_format(fcinfo, fmt);
	c = callCache(fcinfo);
	readLevels(fcinfo, c, PG_GETARG_BYTEA_PP(3));
	if (kind == 't')
	{
		text	   *v = PG_GETARG_TEXT_PP(0);
		size_t		len = VARSIZE_ANY_EXHDR(v);
		uint64		key = 0;
		int			at = 0;

		/*
		 * A text of up to 7 bytes is its own key (its bytes and its length): a class variable's
		 * few values are formatted and looked up once each.
		 */
		if (len <= 7)
		{
			memcpy(&key, VARDATA_ANY(v), len);
			key |= (uint64) (len + 1) << 56;
			at = memoSlot(key);
			if (c->memoSet[at] && c->memoKey[at] == key && c->memoLen[at] == PG_GETARG_INT32(2))
				PG_RETURN_FLOAT8(c->memoLevel[at]);
		}
		s = zav_format_value(spec, true, 0, VARDATA_ANY(v), len, &n);
		r = levelIndex(c, s, n, PG_GETARG_INT32(2));
		if (len <= 7)
		{
			c->memoSet[at] = true;
			c->memoKey[at] = key;
			c->memoLen[at] = PG_GETARG_INT32(2);
			c->memoLevel[at] = r;
		}
	}
	else
	{
		double		x = kind == 'n' ? zav_numeric_double(PG_GETARG_DATUM(0)) : PG_GETARG_FLOAT8(0);
		uint64		bits;
		int			at;

		/* the width is part of the key only through the call site: it is a constant of the query */
		memcpy(&bits, &x, 8);
		at = memoSlot(bits);
		if (c->memoSet[at] && c->memoKey[at] == bits && c->memoLen[at] == PG_GETARG_INT32(2))
			PG_RETURN_FLOAT8(c->memoLevel[at]);
		s = zav_format_value(spec, false, x, NULL, 0, &n);
		r = levelIndex(c, s, n, PG_GETARG_INT32(2));
		c->memoSet[at] = true;
		c->memoKey[at] = bits;
		c->memoLen[at] = PG_GETARG_INT32(2);
		c->memoLevel[at] = r;
	}
	pfree(s);
	PG_RETURN_FLOAT8(r);
}

PG_FUNCTION_INFO_V1(zav_level_text);
PG_FUNCTION_INFO_V1(zav_level_float8);
PG_FUNCTION_INFO_V1(zav_level_numeric);

Datum
zav_level_text(PG_FUNCTION_ARGS)
{
	return level(fcinfo, 't');
}

Datum
zav_level_float8(PG_FUNCTION_ARGS)
{
	return level(fcinfo, 'f');
}

Datum
zav_level_numeric(PG_FUNCTION_ARGS)
{
	return level(fcinfo, 'n');
}
