// A module's grammar description, compiled for the statement parser.
//
// The description is a text that the module's ZGRAMMAR points at (table word 0, with the tag
// "ZAVGRM01" at table word 1). Lower-case words belong to the description language, upper-case
// words are keywords of the module's language; "#" starts a comment. A keyword written with a
// trailing "$" is matched without it. Logical lines:
//
//   grammar NAME
//   terminals T20 T21 ... $$$         terminals from number 20 on (1-19 are the host's token
//                                     classes); may run over several lines, ends at $$$
//   statement NAME [| ALIAS]... proc|own|join [slots N] [subkind N]
//             [form options|model|class|var|by] [slot N] [target N] [effects N] [vars N]
//       proc: the procedure statement (first of the step, own node); own: a statement with
//       its own node; join: options go into the procedure statement's node.
//   effects item E8 E7 term E0 cross E1 nest E2 endterm E5 connector E10 at E12 enditem E6
//   connectors bar C dash C dashdash C numrange C charrange C colon C numeric C character C
//       the event and connector codes handed to the effect-statement callback (form model)
//   [item] NAMES [begin N] [slot N] [flag N]... [bare flag N] [mark descending|notsorted]
//          [= ALT | ALT ... | [= ALT | ALT ...]]
//       an option of the last statement: NAMES are aliases separated by "|"; "= ..." a value
//       is required, "[= ...]" optional; "item" marks a per-variable option (CLASS); "begin"
//       the slot marked present when a per-variable option begins; "flag" flags set whenever
//       the option is given, "bare flag" only when it is given without a value. A line that
//       starts with "|" or "=" continues the line before.
//   ALT is a value: KEYWORD [KEYWORD]... [code N] [flag N]... [slot N]   (value keywords)
//       or a kind with modifiers:
//         data input|output [default last|new] [lookup]   a data set with data-set options;
//              lookup: the statement's variable names resolve against it
//         int | num  [min X] [max X] [range X Y] [missing]   numbers (missing: also .)
//         name | qs | text | name2 | fmt  [len N]   texts: a name; a quoted string; either;
//              a name, two-level name or format name; a format name
//         var       one variable of the look-up data set (list kind 9)
//         names [count N]   variable names kept as texts (list kind 1)
//         catalog   a catalog entry with optional (READ= PROTECT=) (list kind 6)
//         cost [varslot N] [numslot N]   COST items: variables and numbers (list kind 1)
//       common modifiers: slot N (else the option's slot), code N (store the code),
//       textslot N (also mark that slot), then ALT (an optional second value).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zav/rt_parse.h"

namespace zavh::parse {

enum class ValueKind { Keyword, Data, Int, Num, Name, Qs, Text, Name2, Fmt, Var, Names, Catalog, Cost };
enum class Form { Options, Model, Class, Var, By };
enum class NodeKind { Proc, Own, Join };
enum class DataDefault { None, Last, New };

struct Alt {
    ValueKind kind = ValueKind::Keyword;
    std::vector<std::string> words;       // value keywords (Keyword)
    int slot = -1;                        // where the value goes (-1: the option's slot)
    int code = -1;                        // a value code to store (-1: none)
    std::vector<int> flags;               // flags this value sets
    bool hasMin = false, hasMax = false;  // range check
    double min = 0, max = 0;
    bool missingOk = false;               // a missing-value literal is accepted
    int maxlen = 0;                       // texts: the longest allowed (0: no limit)
    int output = 0;                       // data: 1 an output data set
    DataDefault dflt = DataDefault::None; // data: what an absent option opens
    bool lookup = false;                  // data: variable names resolve against it
    int textslot = -1;                    // also mark this slot present with the text
    int count = 0;                        // names: at most this many (0: any)
    int varslot = -1, numslot = -1;       // cost: the slots that also receive items
    std::shared_ptr<Alt> then;            // an optional second value
};

struct Option {
    std::vector<std::string> names;       // canonical name first, without "$"
    bool item = false;                    // a per-variable option (CLASS)
    int begin = -1;                       // the slot marked present when it begins
    int slot = -1;                        // default slot of its values
    std::vector<int> flags;               // set whenever given
    std::vector<int> bareFlags;           // set when given without a value
    int valueMode = 0;                    // 0 no value, 1 required, 2 optional
    std::vector<Alt> alts;                // the values
    int mark = 0;                         // BY: 1 descending, 2 notsorted
    int line = 0;                         // line in the description
};

struct EffectCodes {
    int item8 = 8, item7 = 7, term = 0, cross = 1, nest = 2, endterm = 5, connector = 10, at = 12, enditem = 6;
    int bar = 0, dash = 1, dashdash = 2, numrange = 3, charrange = 4, colon = 5, numeric = 6, character = 7;
};

struct Statement {
    std::vector<std::string> names;       // canonical name first, without "$"
    std::string nodeName;                 // 8 characters, upper case, blank-padded
    NodeKind node = NodeKind::Own;
    int slots = 0;                        // own and proc nodes: slots 1..slots
    int subkind = 0;
    Form form = Form::Options;
    int slot = -1;                        // var, by: the list slot
    int target = -1, effects = -1;        // model: target and effect-list slots
    int vars = -1;                        // class: the variable-list slot
    EffectCodes codes;
    std::vector<Option> options;
};

struct Grammar {
    std::string name;
    std::vector<std::string> terminals;   // terminal 20 + i, "$" marks removed
    std::vector<Statement> statements;    // the procedure statement first
    int maxSlot = 0;                      // largest slot any option of a join statement fills
    std::unordered_map<std::string, int> terminalIndex;   // terminal number by upper-case text (the first wins)

    int terminalNumber(std::string_view text) const;   // 0 when none (case-blind)
    const Statement* findStatement(std::string_view word) const;
};

// Compile a description; null with a message naming the description's line on error.
std::shared_ptr<const Grammar> compileGrammar(std::string_view text, std::string* error);

// The compiled grammar of a descriptor (cached per description text); null with a message.
std::shared_ptr<const Grammar> grammarOf(const ZGRAMMAR* g, std::string* error);

// The tag at table word 1 of a descriptor whose word 0 is a description text.
extern const char kGrammarTag[9];

// Case-blind comparison of a keyword (already without "$") with a token text.
bool keywordIs(std::string_view keyword, std::string_view text);

}  // namespace zavh::parse
