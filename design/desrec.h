// The design record: class and continuous variables, model effects, coding defaults and the
// design's column total. One definition serves every part of the module.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZVARDESC;
struct ZDATASET;
struct ZEFFECT;
struct ZDESREC;
struct ZLEVVAL;

// One variable of the design (160 bytes): a class or continuous input, or the response, weight
// or frequency variable of the design context.
struct ZDESVAR {
    ZVARDESC* vdesc;        // 0: host descriptor of the variable in the bound data source
    int32_t nlev;           // 8: class: levels used by the design; continuous: 0 none seen,
                            //    1 range of width 0, 2 otherwise
    int32_t nraw;           // 12: class: levels stored in the summary catalog (raw levels)
    union {
        char** levtext;     // 16: class: level texts (keyw bytes each) in level order
        double midpt;       // 16: continuous: (max + min) / 2 of the training values (centre)
    };
    union {
        char** levsort;     // 24: class: level texts sorted by bytes over keyw
        double halfw;       // 24: continuous: (max - min) / 2 (half-range)
    };
    int32_t* levsortix;     // 32: class: level index of each sorted text
    int32_t keyw;           // 40: formatted width of the level texts (key width)
    int32_t namew;          // 44: name width of the levels in design-column names
    int32_t raww;           // 48: longest raw level value of a character class variable
    int32_t keyoff;         // 52: offset of the variable's field in the packed level key
    int32_t order;          // 56: ORDER letter; 'U' until levelization
    int32_t paramcode;      // 60: parametrization code (0 effect, 1 orth. effect, 2 reference,
                            //     3 orth. reference, 4 polynomial, 5 orth. polynomial)
    char* reftext;          // 64: quoted reference level text (reference code -3), blank-padded
    int32_t ref;            // 72: reference: -1 FIRST, -2 LAST, -3 quoted; then a level index
    int32_t refsave;        // 76: reference code the options set, kept across BY groups
    int32_t cprefix;        // 80: CPREFIX= length, -1 when not given
    int32_t lprefix;        // 84: LPREFIX= length, -1 when not given
    double* codemat;        // 88: coding matrix: nlev rows of ncodecol doubles
    ZLEVVAL* levval;        // 96: level value table (raw value, length) per level
    int32_t ncodecol;       // 104: columns of the coding matrix (nlev - 1 when it exists)
    int32_t pad108_;
    int32_t kwmsgset;       // 112: message of the key-width warning: set (0: (172, 14))
    int32_t kwmsgnum;       // 116: message of the key-width warning: number
    uint8_t kwwarned;       // 120: the key-width warning was given
    uint8_t descend;        // 121: levels in ascending frequency order (0 or 1; 0 in this system)
    uint8_t pad122_[6];
    uint8_t reserved[32];   // 128: zero
};
static_assert(offsetof(ZDESVAR, nlev) == 8 && offsetof(ZDESVAR, levtext) == 16);
static_assert(offsetof(ZDESVAR, midpt) == 16 && offsetof(ZDESVAR, halfw) == 24);
static_assert(offsetof(ZDESVAR, levsortix) == 32 && offsetof(ZDESVAR, keyw) == 40);
static_assert(offsetof(ZDESVAR, order) == 56 && offsetof(ZDESVAR, reftext) == 64);
static_assert(offsetof(ZDESVAR, ref) == 72 && offsetof(ZDESVAR, codemat) == 88);
static_assert(offsetof(ZDESVAR, levval) == 96 && offsetof(ZDESVAR, kwwarned) == 120);
static_assert(sizeof(ZDESVAR) == 160);

// One entry of a class variable's level value table (levval): the level's raw value.
struct ZLEVVAL {
    union {
        double num;         // numeric variable: the value
        const char* text;   // character variable: the stored text (not NUL-terminated)
    };
    int32_t len;            // length of the raw value in bytes (8 for a number)
    int32_t pad_;
};
static_assert(sizeof(ZLEVVAL) == 16);

// Parametrization codes.
constexpr int32_t ZPC_EFFECT = 0;
constexpr int32_t ZPC_ORTHEFFECT = 1;
constexpr int32_t ZPC_REF = 2;
constexpr int32_t ZPC_ORTHREF = 3;
constexpr int32_t ZPC_POLY = 4;
constexpr int32_t ZPC_ORTHPOLY = 5;

// Reference codes before levels are known.
constexpr int32_t ZREF_FIRST = -1;
constexpr int32_t ZREF_LAST = -2;
constexpr int32_t ZREF_QUOTED = -3;

// One model effect (216 bytes); entry 0 of the table is the intercept.
struct ZMEFF {
    char* mename;           // 0: effect name, NUL-terminated
    char* melabel;          // 8: text used as the effect's label: its full name (the name itself
                            //    unless NAMELEN= cut it)
    int32_t mecol;          // 16: first design column (0-based)
    int32_t mencol;         // 20: number of design columns
    int32_t mebase;         // 24: columns of the coded part
    int32_t mencont;        // 28: continuous variables (repeats count)
    int32_t* mecontl;       // 32: indexes into contv, ascending, repeats kept
    int32_t mencross;       // 40: crossed class variables
    int32_t pad44_;
    int32_t* mecrossl;      // 48: indexes into classv (points into meclassl)
    int32_t menest;         // 56: nested class variables
    int32_t pad60_;
    int32_t* menestl;       // 64: indexes into classv (behind the crossed ones in meclassl)
    int32_t menclass;       // 72: mencross + menest
    int32_t pad76_;
    int32_t* meclassl;      // 80: crossed indexes, then nested ones, one block
    int32_t mencells;       // 88: level cells of the effect (1 without class variables)
    int32_t mecellw;        // 92: entries per row of the cell table in use
    int32_t* mecells;       // 96: less-than-full-rank coding: class level indexes per cell
    int32_t* meredcells;    // 104: full-rank coding: class level indexes per design column
    int32_t* mecelltab;     // 112: the rows in use (mecells or meredcells)
    int32_t menall;         // 120: all class variables of the effect (= menclass)
    int32_t pad124_;
    int32_t* meall;         // 128: the same list as meclassl
    ZDESREC* medes;         // 136: back link to the design record
    ZEFFECT* mepeff;        // 144: the parsed effect
    uint8_t reserved[64];   // 152: zero
};
static_assert(offsetof(ZMEFF, mecol) == 16 && offsetof(ZMEFF, mecontl) == 32);
static_assert(offsetof(ZMEFF, mecrossl) == 48 && offsetof(ZMEFF, menestl) == 64);
static_assert(offsetof(ZMEFF, meclassl) == 80 && offsetof(ZMEFF, mecells) == 96);
static_assert(offsetof(ZMEFF, mecelltab) == 112 && offsetof(ZMEFF, meall) == 128);
static_assert(offsetof(ZMEFF, mepeff) == 144 && sizeof(ZMEFF) == 216);

// The current observation's entry of one model effect.
struct ZEFFVAL {
    double value;           // product of the effect's continuous values (1 without any)
    int32_t cell;           // level-cell column under the less-than-full-rank coding
    int32_t pad_;
};
static_assert(sizeof(ZEFFVAL) == 16);

// The design record (one per step, zero-filled at allocation).
struct ZDESREC {
    int32_t ncols;          // total number of design columns
    uint8_t desflags;       // flag bits ZDF_*
    uint8_t namesep;        // separator between class-variable parts of a composed text: blank
    uint8_t pad6_[2];
    int32_t nclass;         // number of class variables
    ZDESVAR* classv;        // class variables, in the order of the class-variable list
    int32_t ncontv;         // number of continuous variables
    ZDESVAR* contv;         // continuous variables, in the order of the continuous list
    ZDESVAR* freqv;         // frequency variable, or null
    double desfreqval;      // frequency value of the record being levelized
    int32_t neffs;          // effects of the MODEL statement's effect slot
    int32_t nmeff;          // model effects: neffs + 1 (the intercept)
    ZMEFF* meff;            // model-effect table; entry 0 is the intercept
    ZEFFVAL* effval;        // nmeff current-observation entries
    int32_t deforder;       // default ORDER letter ('F')
    int32_t defcoding;      // default parametrization code (PARAM=)
    int32_t defref;         // default reference code: -1 FIRST, -2 LAST, -3 quoted
    int32_t cprefix;        // default CPREFIX= length, -1 when not given
    int32_t lprefix;        // default LPREFIX= length, -1 when not given
    char** colname;         // per design column its short name (NUL-terminated)
    char** collabel;        // per design column its label (NUL-terminated)
    int32_t colnamew;       // length of the longest column name
    int32_t collabw;        // length of the longest column label
    int32_t maxkeyw;        // largest formatted width of a class variable
    int32_t keylen;         // length of the packed level key
    int32_t namelen;        // maximum effect-name length (NAMELEN=, 20 by default)
    int32_t desrc;          // highest completion code raised while the design was levelized
    int32_t nconeff;        // constructed effects (none in this system)
    int32_t clsfieldw;      // width of the class-value field: the widest class level text
};

// Flag bits of desflags.
constexpr uint8_t ZDF_UNIQUE = 1;     // design-column names were made unique
constexpr uint8_t ZDF_FULLCOPY = 4;   // the saved copy of the full design (intercept kept)
constexpr uint8_t ZDF_TARGET = 8;     // the target set-up has run
constexpr uint8_t ZDF_REDUCED = 16;   // reduced (full-rank) coding
constexpr uint8_t ZDF_ASREAD = 32;    // continuous values are used as read (no scaling)
constexpr uint8_t ZDF_NOINT = 64;     // no intercept effect (never set in this system)

struct ZSTMT;

// Fill the design record from the variable lists (continuous and class slots of the first
// statement node) and the effect slot of the statement node. 0.
int zdesbuild(ZDESREC* d, ZDATASET* ds, int contslot, int classslot, ZSTMT* node, int effslot,
              int noint, int reduced);
// Number of design columns of model effect e (also stored in its mebase); -1 when the count
// does not fit 32 bits (the caller refuses the design).
int32_t zeffncol(ZDESREC* d, int32_t e);
