// tirnpush's names of session locales and encodings and their ids, looked up through hash
// tables (tirnnames.h).
#include "pushdown/tirnpush/tirnnames.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// One row of either name table. The rows are constant and live as long as the program, which is
// why the buckets can hold plain pointers to them.
struct Name {
    // Must be in upper case, since the lookups compare bytes exactly and tirnpushinfo raises its
    // names to upper case first. The terminator matters too: strlen measures the encoding names.
    const char* text;         // upper-case name
    // Several names may share an id: HE_IL and IW_IL are both 69, and UTF-8 and UTF8 are both 20.
    // An id must not be 0, because the lookups return 0 for an unknown name.
    int32_t id;               // its id
};

// Locales: five-character names and their ids (1 to 132).
const Name kLocales[] = {
    {"AF_ZA", 1}, {"SQ_AL", 2}, {"AR_DZ", 3}, {"AR_BH", 4}, {"AR_EG", 5}, {"AR_IN", 6}, {"AR_IQ", 7},
    {"AR_JO", 8}, {"AR_KW", 9}, {"AR_LB", 10}, {"AR_LY", 11}, {"AR_MA", 12}, {"AR_OM", 13}, {"AR_QA", 14},
    {"AR_SA", 15}, {"AR_SD", 16}, {"AR_SY", 17}, {"AR_TN", 18}, {"AR_AE", 19}, {"AR_YE", 20}, {"BN_IN", 21},
    {"BS_BA", 22}, {"BG_BG", 23}, {"BE_BY", 24}, {"CA_ES", 25}, {"ZH_CN", 26}, {"ZH_HK", 27}, {"ZH_MO", 28},
    {"ZH_SG", 29}, {"ZH_TW", 30}, {"KW_GB", 31}, {"HR_BA", 32}, {"HR_HR", 33}, {"CS_CZ", 34}, {"DA_DK", 35},
    {"NL_BE", 36}, {"NL_NL", 37}, {"EN_AU", 38}, {"EN_BE", 39}, {"EN_BW", 40}, {"EN_CA", 41}, {"EN_CB", 42},
    {"EN_HK", 43}, {"EN_IN", 44}, {"EN_IE", 45}, {"EN_JM", 46}, {"EN_NZ", 47}, {"EN_PH", 48}, {"EN_SG", 49},
    {"EN_ZA", 50}, {"EN_GB", 51}, {"EN_US", 52}, {"EN_ZW", 53}, {"ET_EE", 54}, {"FO_FO", 55}, {"FI_FI", 56},
    {"FR_BE", 57}, {"FR_CA", 58}, {"FR_FR", 59}, {"FR_LU", 60}, {"FR_CH", 61}, {"DE_AT", 62}, {"DE_DE", 63},
    {"DE_LI", 64}, {"DE_LU", 65}, {"DE_CH", 66}, {"EL_GR", 67}, {"KL_GL", 68}, {"HE_IL", 69}, {"IW_IL", 69},
    {"HI_IN", 70}, {"HU_HU", 71}, {"IS_IS", 72}, {"ID_ID", 73}, {"IT_IT", 74}, {"IT_CH", 75}, {"JA_JP", 76},
    {"KO_KR", 77}, {"LV_LV", 78}, {"LT_LT", 79}, {"MK_MK", 80}, {"MS_MY", 81}, {"MT_MT", 82}, {"GV_GB", 83},
    {"MR_IN", 84}, {"NB_NO", 85}, {"NN_NO", 86}, {"NO_NO", 87}, {"FA_IN", 88}, {"FA_IR", 89}, {"PL_PL", 90},
    {"PT_BR", 91}, {"PT_PT", 92}, {"RO_RO", 93}, {"RU_RU", 94}, {"RU_UA", 95}, {"SR_BA", 96}, {"SR_ME", 97},
    {"SR_CS", 98}, {"SR_RS", 98}, {"SR_YU", 99}, {"SH_BA", 100}, {"SH_ME", 101}, {"SH_CS", 102}, {"SH_RS", 102},
    {"SH_YU", 102}, {"SK_SK", 103}, {"SL_SI", 104}, {"ES_AR", 105}, {"ES_BO", 106}, {"ES_CL", 107},
    {"ES_CO", 108}, {"ES_CR", 109}, {"ES_DO", 110}, {"ES_EC", 111}, {"ES_SV", 112}, {"ES_GT", 113},
    {"ES_HN", 114}, {"ES_MX", 115}, {"ES_NI", 116}, {"ES_PA", 117}, {"ES_PY", 118}, {"ES_PE", 119},
    {"ES_PR", 120}, {"ES_ES", 121}, {"ES_US", 122}, {"ES_UY", 123}, {"ES_VE", 124}, {"SV_SE", 125},
    {"TA_IN", 126}, {"TE_IN", 127}, {"TH_TH", 128}, {"TR_TR", 129}, {"UK_UA", 130}, {"VI_VN", 131},
    {"PL_XX", 132},
};

// Encodings: names of 4 to 12 characters and the host's encoding ids (20 to 229).
const Name kEncodings[] = {
    {"UTF-8", 20}, {"UTF8", 20}, {"U16B", 24}, {"UTF-16BE", 24}, {"U16L", 25}, {"UTF-16LE", 25}, {"U32B", 26},
    {"UTF-32BE", 26}, {"U32L", 27}, {"UTF-32LE", 27}, {"ANSI", 28}, {"US-ASCII", 28}, {"LAT1", 29},
    {"LATIN1", 29}, {"LAT2", 30}, {"LATIN2", 30}, {"LAT3", 31}, {"LATIN3", 31}, {"LAT4", 32}, {"LATIN4", 32},
    {"CYRILLIC", 33}, {"CYRL", 33}, {"ARAB", 34}, {"ARABIC", 34}, {"GREEK", 35}, {"GREK", 35}, {"HEBR", 36},
    {"HEBREW", 36}, {"LAT5", 37}, {"LATIN5", 37}, {"LAT6", 38}, {"LATIN6", 38}, {"THAI", 39}, {"THAI", 39},
    {"LAT9", 40}, {"LATIN9", 40}, {"P437", 41}, {"PCOEM437", 41}, {"P850", 42}, {"PCOEM850", 42}, {"P852", 43},
    {"PCOEM852", 43}, {"P857", 44}, {"PCOEM857", 44}, {"P858", 45}, {"PCOEM858", 45}, {"P862", 46},
    {"PCOEM862", 46}, {"P864", 47}, {"PCOEM864", 47}, {"P865", 48}, {"PCOEM865", 48}, {"P866", 49},
    {"PCOEM866", 49}, {"P869", 50}, {"PCOEM869", 50}, {"P874", 51}, {"PCOEM874", 51}, {"P921", 52},
    {"PCOEM921", 52}, {"P922", 53}, {"PCOEM922", 53}, {"PCOEM1129", 54}, {"PVIE", 54}, {"MSDOS720", 55},
    {"P720", 55}, {"MSDOS737", 56}, {"P737", 56}, {"MSDOS775", 57}, {"P775", 57}, {"P860", 58},
    {"PCOEM860", 58}, {"P863", 59}, {"PCOEM863", 59}, {"WLATIN2", 60}, {"WLT2", 60}, {"WCYR", 61},
    {"WCYRILLIC", 61}, {"WLATIN1", 62}, {"WLT1", 62}, {"WGREEK", 63}, {"WGRK", 63}, {"WTUR", 64},
    {"WTURKISH", 64}, {"WHEB", 65}, {"WHEBREW", 65}, {"WARA", 66}, {"WARABIC", 66}, {"WBAL", 67},
    {"WBALTIC", 67}, {"WVIE", 68}, {"WVIETNAMESE", 68}, {"AROM", 69}, {"AROMAN", 69}, {"AARA", 70},
    {"AARABIC", 70}, {"AHEB", 71}, {"AHEBREW", 71}, {"AGREEK", 72}, {"AGRK", 72}, {"ATHA", 73}, {"ATHAI", 73},
    {"AEASTEURO", 74}, {"ALT2", 74}, {"ATUR", 75}, {"ATURKISH", 75}, {"AUKR", 76}, {"AUKRAINIAN", 76},
    {"ETPC", 77}, {"E037", 78}, {"EBCDIC037", 78}, {"E273", 79}, {"EBCDIC273", 79}, {"E277", 80},
    {"EBCDIC277", 80}, {"E278", 81}, {"EBCDIC278", 81}, {"E280", 82}, {"EBCDIC280", 82}, {"E284", 83},
    {"EBCDIC284", 83}, {"E285", 84}, {"EBCDIC285", 84}, {"E297", 85}, {"EBCDIC297", 85}, {"E420", 86},
    {"EBCDIC420", 86}, {"E424", 87}, {"EBCDIC424", 87}, {"E500", 88}, {"EBCDIC500", 88}, {"E838", 89},
    {"EBCDIC838", 89}, {"E870", 90}, {"EBCDIC870", 90}, {"E875", 91}, {"EBCDIC875", 91}, {"E880", 92},
    {"EBCDIC880", 92}, {"E924", 93}, {"EBCDIC924", 93}, {"EBCDIC1025", 95}, {"ECYR", 95}, {"EBCDIC1026", 96},
    {"ETUR", 96}, {"EBCDIC1047", 97}, {"ELAT", 97}, {"EBAL", 98}, {"EBCDIC1112", 98}, {"EBCDIC1122", 99},
    {"EEST", 99}, {"EBCDIC1130", 100}, {"EVIE", 100}, {"EOAR", 101}, {"OPEN_ED-420", 101}, {"EOIW", 102},
    {"OPEN_ED-424", 102}, {"EOTH", 103}, {"OPEN_ED-838", 103}, {"EOL2", 104}, {"OPEN_ED-870", 104},
    {"EOEL", 105}, {"OPEN_ED-875", 105}, {"EOLT", 106}, {"OPEN_ED-924", 106}, {"EOCY", 108},
    {"OPEN_ED-1025", 108}, {"EOTR", 109}, {"OPEN_ED-1026", 109}, {"EOL1", 110}, {"OPEN_ED-1047", 110},
    {"EOBL", 111}, {"OPEN_ED-1112", 111}, {"EOET", 112}, {"OPEN_ED-1122", 112}, {"EOVI", 113},
    {"OPEN_ED-1130", 113}, {"ROM8", 114}, {"ROMAN8", 114}, {"IBM-937", 117}, {"YIBM", 117}, {"MS-950", 118},
    {"YWIN", 118}, {"EUC-TW", 119}, {"YEUC", 119}, {"HP15-TW", 120}, {"YHPX", 120}, {"MACOS-2", 121},
    {"YMAC", 121}, {"IBM-950", 122}, {"YPCE", 122}, {"BIG5", 123}, {"BIG5", 123}, {"IBM-935", 124},
    {"ZIBM", 124}, {"EUC-CN", 125}, {"ZEUC", 125}, {"MS-936", 126}, {"ZWIN", 126}, {"MACOS-25", 127},
    {"ZMAC", 127}, {"IBM-1381", 128}, {"ZPCE", 128}, {"IBM-939", 129}, {"JIBM", 129}, {"IBM-930", 130},
    {"J930", 130}, {"FUJITSU-JP", 131}, {"JFUJ", 131}, {"HITACHI-JP", 132}, {"JHIT", 132}, {"DEC-JP", 133},
    {"JVMS", 133}, {"EUC-JP", 134}, {"JEUC", 134}, {"JMAC", 135}, {"MACOS-1", 135}, {"J932", 136},
    {"MS-932", 136}, {"IBM-942", 137}, {"J942", 137}, {"SHIFT-JIS", 138}, {"SJIS", 138}, {"IBM-933", 139},
    {"KIBM", 139}, {"EUC-KR", 140}, {"KEUC", 140}, {"KWIN", 141}, {"MS-949", 141}, {"IBM-949", 142},
    {"KPCE", 142}, {"KMAC", 143}, {"MACOS-3", 143}, {"FUJITSU-TW", 144}, {"YFUJ", 144}, {"FUJITSU-CN", 145},
    {"ZFUJ", 145}, {"FUJITSU-KO", 146}, {"KFUJ", 146}, {"HITACHI-TW", 147}, {"YHIT", 147}, {"HITACHI-CN", 148},
    {"ZHIT", 148}, {"HITACHI-KO", 149}, {"KHIT", 149}, {"HITZAV-TW", 150}, {"YHTS", 150}, {"HITZAV-CN", 151},
    {"ZHTS", 151}, {"HITZAV-JP", 152}, {"JHTS", 152}, {"HITZAV-KO", 153}, {"KHTS", 153}, {"HITZAV-KANA", 154},
    {"JHTK", 154}, {"JNEC", 155}, {"NEC-JP", 155}, {"JNEK", 156}, {"NEC-KANA", 156}, {"JSPC", 157},
    {"PCJIS", 157}, {"JIS-7", 158}, {"JIS7", 158}, {"DEC-TW", 159}, {"YVMS", 159}, {"DEC-CN", 160},
    {"ZVMS", 160}, {"AICE", 163}, {"AICELAND", 163}, {"E275", 164}, {"EBCDIC275", 164}, {"FUJITSU-KANA", 165},
    {"JFUK", 165}, {"HITACHI-KANA", 166}, {"JHIK", 166}, {"ISO2022JP", 167}, {"JISO", 167}, {"ISO2022KR", 168},
    {"KISO", 168}, {"ISO2022CNGB", 169}, {"ZISO", 169}, {"SELT", 170}, {"ZAV1047", 170}, {"USER", 171},
    {"ISO2022CNCNS", 172}, {"ZIST", 172}, {"EOUS", 173}, {"OPEN_ED-037", 173}, {"EODE", 174},
    {"OPEN_ED-273", 174}, {"EOBR", 175}, {"OPEN_ED-275", 175}, {"EODA", 176}, {"OPEN_ED-277", 176},
    {"EOFI", 177}, {"OPEN_ED-278", 177}, {"EOIT", 178}, {"OPEN_ED-280", 178}, {"EOES", 179},
    {"OPEN_ED-284", 179}, {"EOUK", 180}, {"OPEN_ED-285", 180}, {"EOFR", 181}, {"OPEN_ED-297", 181},
    {"EOSW", 182}, {"OPEN_ED-500", 182}, {"E140", 183}, {"EBCDIC1140", 183}, {"E141", 184}, {"EBCDIC1141", 184},
    {"E142", 185}, {"EBCDIC1142", 185}, {"E143", 186}, {"EBCDIC1143", 186}, {"E144", 187}, {"EBCDIC1144", 187},
    {"E145", 188}, {"EBCDIC1145", 188}, {"E146", 189}, {"EBCDIC1146", 189}, {"E147", 190}, {"EBCDIC1147", 190},
    {"E148", 191}, {"EBCDIC1148", 191}, {"EO40", 192}, {"OPEN_ED-1140", 192}, {"EO41", 193},
    {"OPEN_ED-1141", 193}, {"EO42", 194}, {"OPEN_ED-1142", 194}, {"EO43", 195}, {"OPEN_ED-1143", 195},
    {"EO44", 196}, {"OPEN_ED-1144", 196}, {"EO45", 197}, {"OPEN_ED-1145", 197}, {"EO46", 198},
    {"OPEN_ED-1146", 198}, {"EO47", 199}, {"OPEN_ED-1147", 199}, {"EO48", 200}, {"OPEN_ED-1148", 200},
    {"E425", 201}, {"EBCDIC425", 201}, {"EOA2", 202}, {"OPEN_ED-425", 202}, {"GB18030", 205}, {"GBKE", 205},
    {"939E", 206}, {"IBM-939E", 206}, {"E097", 207}, {"EBCDIC1097", 207}, {"EOFA", 208}, {"OPEN_ED-1097", 208},
    {"E137", 209}, {"EBCDIC1137", 209}, {"EOIN", 210}, {"OPEN_ED-1137", 210}, {"E149", 211},
    {"EBCDIC1149", 211}, {"EOIS", 212}, {"OPEN_ED-1149", 212}, {"E153", 213}, {"EBCDIC1153", 213},
    {"EO53", 214}, {"OPEN_ED-1153", 214}, {"E154", 215}, {"EBCDIC1154", 215}, {"EO54", 216},
    {"OPEN_ED-1154", 216}, {"E155", 217}, {"EBCDIC1155", 217}, {"EO55", 218}, {"OPEN_ED-1155", 218},
    {"E156", 219}, {"EBCDIC1156", 219}, {"EO56", 220}, {"OPEN_ED-1156", 220}, {"E157", 221},
    {"EBCDIC1157", 221}, {"EO57", 222}, {"OPEN_ED-1157", 222}, {"E158", 223}, {"EBCDIC1158", 223},
    {"EO58", 224}, {"OPEN_ED-1158", 224}, {"E905", 225}, {"EBCDIC905", 225}, {"EOL3", 226},
    {"OPEN_ED-905", 226}, {"LAT8", 227}, {"LATIN8", 227}, {"P806", 228}, {"PCISCII806", 228}, {"P098", 229},
    {"PC1098", 229},
};

// Adding or removing a locale means changing this count. The 136 names cover 132 ids, as four
// names repeat the id of another: IW_IL, SR_RS, SH_RS and SH_YU.
static_assert(sizeof kLocales / sizeof kLocales[0] == 136);
// The count is of rows, not of distinct names: THAI and BIG5 are each listed twice, with the same
// id both times.
static_assert(sizeof kEncodings / sizeof kEncodings[0] == 396);

// Each count serves as both the array size and the modulus of its hash, so a bucket number always
// lies inside the array. With 136 locales in 79 buckets and 396 encodings in 121, buckets must be
// shared, and a lookup has to compare names after hashing.
constexpr size_t kLocaleBuckets = 79, kEncodingBuckets = 121;

// The bucket of a locale: h = 381 carried through h = 33h + b over b0, b1, b3 and b4.
size_t localeBucket(const unsigned char* b) {
    uint64_t h = 381;
    // The third character is left out because it is an underscore in every listed name. Leaving it
    // out cannot cause a false match: EN-US falls into the bucket of EN_US but fails the
    // comparison of all five bytes.
    for (int i : {0, 1, 3, 4}) h = 33 * h + b[i];
    // For EN_US the bytes 69, 78, 85 and 83 take h from 381 to 12642, 417264, 13769797 and
    // 454403384, which leaves 45 modulo 79.
    return (size_t)(h % kLocaleBuckets);
}

// The bucket of an encoding name of n bytes: b0 + 3 b1 + 5 b(n-3) + 7 b(n-2) + 9 b(n-1).
size_t encodingBucket(const unsigned char* b, size_t n) {
    // Needs n of at least 3, or the index n - 3 wraps around; tirnencoding lets nothing below 4
    // through. The largest possible sum is 25 * 255 = 6375, so nothing overflows. In a name of
    // four bytes the second one is also b[n - 3] and counts eight times.
    uint64_t h = b[0] + 3u * b[1] + 5u * b[n - 3] + 7u * b[n - 2] + 9u * b[n - 1];
    // For UTF8 the sum is 85 + 252 + 420 + 490 + 504 = 1751, which leaves 57 modulo 121. The
    // middle of a longer name does not count, so HITACHI-TW and HITZAV-TW, alike in their first
    // two and last three bytes, share a bucket.
    return (size_t)(h % kEncodingBuckets);
}

// A table's buckets, each listing its entries in table order (the first equal entry wins).
template <size_t N>
struct Buckets {
    // The pointers refer to rows of the name tables and own nothing. A bucket that no name falls
    // into is an empty vector, and a search in it ends at once.
    std::array<std::vector<const Name*>, N> b;
};

const Buckets<kLocaleBuckets>& localeTable() {
    // Built on the first call and kept for the rest of the run. The language makes other threads
    // wait while one builds it, and afterwards it is only read, so lookups take no lock.
    static const Buckets<kLocaleBuckets> t = [] {
        Buckets<kLocaleBuckets> r;
        // The loop variable has to be a reference: its address is stored, and the address of a
        // copy would dangle after each pass. Hashing with the same function as the lookup is what
        // makes a name turn up in the bucket searched for it.
        for (const Name& n : kLocales) r.b[localeBucket((const unsigned char*)n.text)].push_back(&n);
        return r;
    }();
    return t;
}

const Buckets<kEncodingBuckets>& encodingTable() {
    // Separate from the locale table, so whichever lookup is called first builds only its own
    // buckets.
    static const Buckets<kEncodingBuckets> t = [] {
        Buckets<kEncodingBuckets> r;
        // As with the locales, n must stay a reference into the array. The length passed to the
        // hash excludes the terminator, matching the length a caller gives to tirnencoding.
        for (const Name& n : kEncodings)
            r.b[encodingBucket((const unsigned char*)n.text, std::strlen(n.text))].push_back(&n);
        return r;
    }();
    return t;
}

}  // namespace

// Expects an upper-case name and returns its id, or 0 when it is not listed. The name needs no
// terminator, as only its five bytes are read.
int32_t tirnlocale(const char* name, size_t len) {
    // Comes before the hash, which reads up to the fifth byte whatever the length.
    if (len != 5) return 0;
    // Only one bucket is searched. A fixed comparison of five bytes is enough because every listed
    // locale has exactly five characters.
    for (const Name* n : localeTable().b[localeBucket((const unsigned char*)name)])
        if (std::memcmp(n->text, name, 5) == 0) return n->id;
    return 0;
}

// Works like tirnlocale for names of varying length, so the length takes part in both the hash and
// the comparison. The caller's name again needs no terminator.
int32_t tirnencoding(const char* name, size_t len) {
    // Keeps the hash from indexing before the start of the name. There is no upper limit: a name
    // longer than the listed ones still hashes from five positions and then matches nothing.
    if (len < 4) return 0;
    for (const Name* n : encodingTable().b[encodingBucket((const unsigned char*)name, len)])
        if (std::strlen(n->text) == len && std::memcmp(n->text, name, len) == 0) return n->id;
    // Zero cannot be mistaken for an encoding, since the listed ids start at 20; tirnpushinfo
    // turns it into a failure that names the encoding.
    return 0;
}
