// Design-column names and labels: name records of the class variables, their level pieces,
// and the composition of each design column's name (at most 32 characters) and label (at most
// 256) under the VALIDVARNAME system option.
#pragma once

#include <cstdint>

struct ZALLOC;
struct ZDESCTX;
struct ZNAMEREC;

// One level of a class variable in the names.
struct ZNAMEPIECE {
    ZNAMEPIECE* next;       // the following node
    char levname[32];       // the level's value text
    char levlabel[256];     // the same text, later the composed level label
    char codname[32];       // text used in column names for crossed members
    char codlabel[256];     // text used in labels for crossed members
    ZNAMEREC* owner;        // the name record it belongs to
    char validpc[32];       // the owner's name part followed by the valid level name
};

// The name record of one class variable.
struct ZNAMEREC {
    char name[32];          // the variable's name, blank-padded
    char scratch[256];      // work area for label composition
    char label[256];        // the variable's label (its name when it has none), blank-padded
    int32_t reservew;       // room kept for the level part of a column name
    int32_t namepart;       // characters of the name to use in column names; -1 derive it
    int32_t labelpart;      // most characters of the label in level labels; -1 no limit
    int32_t maxname;        // a tighter name limit when between 1 and the VALIDVARNAME one
    int32_t seplen;         // separator length between variable label and level label
    const char* sep;        // the separator; null means a single blank
    ZNAMEPIECE* pieces;     // one node per level
    uint8_t strip;          // remove the common leading blanks of the level labels
};

// A continuous variable in the names.
struct ZNAMECONT {
    char name[32];          // the variable's name, blank-padded
    char label[256];        // its label, blank-padded (blank when it has none)
};

// One design column.
struct ZNAMECOL {
    char name[32];          // the composed name
    char label[256];        // the composed label
    ZNAMEPIECE** pieces;    // its level nodes: crossed class variables, then nested ones
    ZNAMECONT** conts;      // its continuous entries
    int32_t npieces;        // number of level nodes
    int32_t nconts;         // number of continuous entries
    int32_t ncrossed;       // nodes before this count are crossed members
    int32_t seplen;         // label separator length (0: the default " * ")
    const char* sep;        // label separator
    uint8_t contfirst;      // continuous part first (clear in the design's records)
};

// The longest valid name under the VALIDVARNAME system option: 8 under V6, else 32.
int32_t znamelimit();
// count blank name records from pool (signed fields -1), or null.
ZNAMEREC* znamesnew(int32_t count, ZALLOC* pool);
// Level labels, coded-name repair and valid pieces of the records' nodes.
void zvalidnm(ZNAMEREC* recs, int32_t count);
// Compose every column record's name and label.
void zeffnames(ZNAMECOL* cols, int32_t count);
// Names and labels of every design column into the design record. 0.
int32_t zdesnames(ZDESCTX* x);
