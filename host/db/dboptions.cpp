// The TERADATA access engine's option arrays (see dboptions.h).
#include "host/db/dboptions.h"

#include <cstring>
#include <deque>

#include "host/core/strings.h"
#include "host/db/libname.h"

namespace zavh::db {

namespace {

// One option of an array: its number, name, integer type, and default (null: none).
struct Slot {
    // Index of the entry in its array, from 0. It must be below the count passed to fill, which
    // does not check it.
    int number;
    const char* name;
    // True: the value is passed as a number in len. False: it is passed as text with its length.
    bool integer;
    const char* byDefault;
};

// Full lengths of the four arrays. They exceed the number of slots listed below; entries without a
// slot stay zeroed.
constexpr int kLibEngine = 36, kLibPortable = 33, kDsEngine = 55, kDsPortable = 29;

const Slot kLibEngineSlots[] = {{0, "USER", false, nullptr},     {1, "PASSWORD", false, nullptr},
                                {2, "SERVER", false, nullptr},   {3, "ACCOUNT", false, nullptr},
                                {4, "DATABASE", false, nullptr}, {5, "PORT", true, nullptr},
                                {6, "DBNAME", false, nullptr},   {7, "CONNECT_TIMEOUT", true, nullptr},
                                {18, "MODE", false, nullptr},    {24, "SCHEMA", false, nullptr}};
// The same option can have another number in another array: DBTYPE is 22 here and 4 among the data
// set's options.
const Slot kLibPortableSlots[] = {
    {0, "PRESERVE_COL_NAMES", false, "YES"}, {2, "CONNECTION", false, "SHAREDREAD"},
    {5, "CONNECTION_GROUP", false, nullptr}, {8, "DBCONINIT", false, nullptr},
    {9, "DBCONTERM", false, nullptr},        {11, "PRESERVE_TAB_NAMES", false, "YES"},
    {17, "DBGEN_NAME", false, "DBMS"},       {19, "PRESERVE_NAMES", false, nullptr},
    {20, "DBCONDITION", false, nullptr},     {21, "DBFORCE", false, nullptr},
    {22, "DBTYPE", false, nullptr},          {23, "DBNULL", false, nullptr},
    {24, "NULLCHAR", false, nullptr},        {25, "NULLCHARVAL", false, nullptr},
    {26, "DBZAVLABEL", false, nullptr},      {30, "DBMSTEMP", false, "NO"},
    {31, "SQLGENERATION", false, nullptr}};
const Slot kDsEngineSlots[] = {{1, "SCHEMA", false, nullptr}};
// The data set slots have no defaults, so an entry here is set only when the option was given.
const Slot kDsPortableSlots[] = {{4, "DBTYPE", false, nullptr},       {5, "DBNULL", false, nullptr},
                                 {6, "NULLCHAR", false, nullptr},     {7, "NULLCHARVAL", false, nullptr},
                                 {8, "DBFORCE", false, nullptr},      {9, "DBCONDITION", false, nullptr},
                                 {14, "DBGEN_NAME", false, nullptr},  {17, "PRESERVE_COL_NAMES", false, nullptr},
                                 {18, "PRESERVE_TAB_NAMES", false, nullptr}, {25, "DBZAVLABEL", false, nullptr}};

using Given = std::vector<std::pair<std::string, std::string>>;

// The comparison is exact, so given names must be in upper case like those in the tables. The
// first match wins, and the result points into g.
const std::string* givenValue(const Given& g, const char* name) {
    for (const auto& [n, v] : g)
        if (n == name) return &v;
    return nullptr;
}

}  // namespace

// Owns everything the access block points to. The blocks, records and entries hold addresses of
// other members, so a copy would still point into the original.
struct OptionArrays {
    std::vector<ZDBOPTENT> libEngine, libPortable, dsEngine, dsPortable;
    std::deque<ZDBOPTVAL> values;   // stable addresses
    // Also a deque because entries point at the characters: a short string may keep them inside
    // the object, and moving it would leave those pointers dangling.
    std::deque<std::string> texts;
    ZDBOPTREC libRec{}, dsRec{};
    ZDBOPTBLK lib{}, ds{};
    ZDBIXOE ixoe{};

    // Fill the entries of an array from what was given and the defaults.
    void fill(std::vector<ZDBOPTENT>& array, int count, const Slot* slots, size_t nslots, const Given& given) {
        // Replaces the array's storage, so addresses of its entries may be taken only after this.
        array.assign((size_t)count, ZDBOPTENT{});
        for (size_t k = 0; k < nslots; ++k) {
            const Slot& s = slots[k];
            ZDBOPTENT& e = array[(size_t)s.number];
            e.naliases = 1;
            // The name is padded with blanks to eight bytes, without a terminator, and longer
            // names are cut: CONNECTION and CONNECTION_GROUP both become "CONNECTI", so only the
            // index tells them apart.
            std::memset(e.aliases[0], ' ', 8);
            std::memcpy(e.aliases[0], s.name, std::min<size_t>(8, std::strlen(s.name)));
            e.category = 1;
            e.type = s.integer ? 4 : 2;
            const std::string* v = givenValue(given, s.name);
            // An option with neither a value nor a default keeps its name and type but stays
            // unset, with no value.
            if (!v && !s.byDefault) continue;
            e.set = 1;
            // Tells a value that was given from one filled in by default.
            e.userset = v ? 1 : 0;
            // The text is copied, so the entries do not depend on the lifetime of the given
            // options.
            const std::string& text = texts.emplace_back(v ? *v : std::string(s.byDefault));
            ZDBOPTVAL& val = values.emplace_back();
            if (s.integer) {
                // The number itself goes into len. atoi reads leading digits, so "30s" gives 30
                // and text without digits gives 0.
                val.len = std::atoi(text.c_str());
            } else {
                // The length in bytes, without a terminator: the default "YES" gives 3.
                val.len = (int32_t)text.size();
                val.text = text.data();
            }
            e.value = &val;
        }
    }
};

const std::vector<std::string>& teradataDataSetOptionNames() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. SCHEMA comes first, then the portable names in table order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Slot& s : kDsEngineSlots) n.push_back(s.name);
        for (const Slot& s : kDsPortableSlots) n.push_back(s.name);
        return n;
    }();
    return names;
}

std::shared_ptr<OptionArrays> makeOptionArrays(const Connection& c, const Given& dataSetOptions) {
    // Created at its final address on the heap, since the pointers set below lead back into it.
    auto a = std::make_shared<OptionArrays>();
    // The library arrays are filled from the connection's options, the data set arrays from the
    // options passed in.
    a->fill(a->libEngine, kLibEngine, kLibEngineSlots, std::size(kLibEngineSlots), c.options);
    a->fill(a->libPortable, kLibPortable, kLibPortableSlots, std::size(kLibPortableSlots), c.options);
    a->fill(a->dsEngine, kDsEngine, kDsEngineSlots, std::size(kDsEngineSlots), dataSetOptions);
    a->fill(a->dsPortable, kDsPortable, kDsPortableSlots, std::size(kDsPortableSlots), dataSetOptions);
    // Done after the fill calls, which allocate the arrays. The chain runs from ixoe to lib and
    // ds, from each to its record, and from there to the two arrays.
    a->libRec = {a->libEngine.data(), a->libPortable.data()};
    a->dsRec = {a->dsEngine.data(), a->dsPortable.data()};
    a->lib.options = &a->libRec;
    a->ds.options = &a->dsRec;
    // These are plain pointers that keep nothing alive; the caller must hold the shared_ptr for as
    // long as the block is in use.
    a->ixoe = {a.get(), &a->lib, &a->ds};
    return a;
}

// The result points into a and is valid only as long as a is.
ZDBIXOE* accessBlock(OptionArrays& a) { return &a.ixoe; }

int sqlgenerationCode(const Connection& c) {
    // The option's name must match exactly, its value in any case: "dbms" gives 4096. An unknown
    // value does not end the search, and 0 is returned when no entry has a known one.
    for (const auto& [n, v] : c.options)
        if (n == "SQLGENERATION") {
            const std::string u = upperCase(v);
            if (u == "NONE") return 32768;
            if (u == "DBMS") return 4096;
            if (u == "DBMUST") return 8192;
            if (u == "ALL") return 16384;
        }
    return 0;
}

}  // namespace zavh::db
