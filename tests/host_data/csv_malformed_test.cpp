// Malformed CSV files: each ends with an ERROR naming the file (and the line and column where
// there is one) and nothing of it is used; a probe of mutated files never crashes the reader.
#include <bit>
#include <random>

#include "data_fixture.h"
#include "host/data/csv.h"

using namespace zavh::data;

namespace {

// Looks the command up by name in the host's command table. If no import command is there it
// returns -1, which matches neither status the corpus expects (0 or 2), so every case fails
// instead of passing unrun.
int runImport(const std::vector<std::string>& args) {
    for (auto& c : zavh::commands())
        if (c.name == "import") return c.run(args);
    return -1;
}

}  // namespace

TEST_F(DataTest, MalformedCsvCorpus) {
    using namespace std::string_literals;
    struct {
        const char* id;
        // A std::string, because some cases hold NUL bytes: "a\0,\0b\0\n\0"s keeps its 8 bytes,
        // while without the s suffix the text would end after the a. Byte-order marks stand in a
        // literal of their own, since a hex escape would swallow a following a as one more digit.
        std::string bytes;
        // Carries its own leading punctuation, as it is joined straight to the path. Columns count
        // from 1 and point at the start of the trouble: in 1,"abc the opening quote is column 3,
        // and in 1,x followed by the cut sequence E2 82 the byte E2 is column 4.
        const char* error;   // after "ERROR: File <path>"; empty: the file is read
    } cases[] = {
        {"empty", "", " is empty: a CSV file needs a header line."},
        {"bom-only", "\xEF\xBB\xBF", " is empty: a CSV file needs a header line."},
        {"bom-header", "\xEF\xBB\xBF" "a,b\n1,2\n", ""},
        {"quote-not-closed", "a,b\n1,\"abc\n2,3\n", ", line 2, column 3: a quoted field is not closed."},
        {"quote-at-end", "a,b\n1,\"", ", line 2, column 3: a quoted field is not closed."},
        {"quote-in-header", "\"a,b\n1,2\n", ", line 1, column 1: a quoted field is not closed."},
        {"cr-quote-not-closed", "a,b\r1,\"x\r2,3\r", ", line 2, column 3: a quoted field is not closed."},
        {"junk-after-quote", "a,b\n\"x\"y,2\n", ", line 2, column 4: a closing quote is followed by a character other than a comma."},
        {"ragged-short", "a,b,c\n1,2,3\n1,2\n", ", line 3, column 1: the row has 2 fields, the header 3."},
        {"ragged-long", "a,b\n1,2,3\n", ", line 2, column 1: the row has 3 fields, the header 2."},
        {"utf16le-bom", "\xFF\xFE" "a\0,\0b\0\n\0"s,
         " is UTF-16 text (it starts with a UTF-16 byte-order mark); convert it to UTF-8, as with iconv -f UTF-16 -t UTF-8."},
        {"utf16be-bom", "\xFE\xFF\0a\0,\0b\0\n"s,
         " is UTF-16 text (it starts with a UTF-16 byte-order mark); convert it to UTF-8, as with iconv -f UTF-16 -t UTF-8."},
        {"utf16-no-bom", "a\0,\0b\0\n\0"s,
         ", line 1, column 2: the file holds a NUL byte, which a CSV file (text) does not; a UTF-16 file must be converted to UTF-8."},
        {"nul-in-number", "a,b\n1,2\0\n"s,
         ", line 2, column 4: the file holds a NUL byte, which a CSV file (text) does not; a UTF-16 file must be converted to UTF-8."},
        {"nul-in-quoted-text", "a,b\n1,\"x\0\"\n"s,
         ", line 2, column 5: the file holds a NUL byte, which a CSV file (text) does not; a UTF-16 file must be converted to UTF-8."},
        {"huge-field", "a,b\n1," + std::string(40000, 'x') + "\n", ": column b has a field longer than 32767 bytes."},
        {"latin1-text", "a,b\n1,caf\xE9\n", ", line 2, column 6: the bytes are not UTF-8 text (convert the file to UTF-8)."},
        {"latin1-header", "caf\xE9,b\n1,2\n", ", line 1, column 4: the bytes are not UTF-8 text (convert the file to UTF-8)."},
        {"overlong-utf8", "a\n\xC0\xAF\n", ", line 2, column 1: the bytes are not UTF-8 text (convert the file to UTF-8)."},
        {"surrogate-utf8", "a\nx\xED\xA0\x80\n", ", line 2, column 2: the bytes are not UTF-8 text (convert the file to UTF-8)."},
        {"truncated-utf8", "a,b\n1,x\xE2\x82\n", ", line 2, column 4: the bytes are not UTF-8 text (convert the file to UTF-8)."},
        {"valid-utf8", "a,b\n1,ünïcødé €\n", ""},
        {"quoted-line-end", "a,b\n1,\"x\ny\"\n", ""},
    };
    for (auto& c : cases) {
        log.clear();
        write("bad.csv", c.bytes);
        int rc = runImport({path("bad.csv"), "t.bad"});
        if (!*c.error) {
            EXPECT_EQ(rc, 0) << c.id << "\n" << allLog();
            // The cases share one member name, so a member left by a readable file would fail the
            // absence check of the next malformed one.
            std::filesystem::remove(path("bad.zds"));
            continue;
        }
        EXPECT_EQ(rc, 2) << c.id;
        // Stops the test here, because back() on an empty log is undefined.
        ASSERT_FALSE(log.empty()) << c.id;
        EXPECT_EQ(log.back(), "ERROR: File " + path("bad.csv") + c.error) << c.id;
        EXPECT_FALSE(exists("bad.zds")) << c.id;
    }
    for (auto& f : listDir(dir)) EXPECT_NE(f[0], '.') << f;   // no temporary file is left
}

// Mutated copies of a valid file (bytes flipped to separators, quotes, line ends, NUL and bytes
// that are not UTF-8; bytes deleted, ranges repeated, the file cut): each is read, or refused
// with an ERROR naming the file; never a crash. Large copies take the threaded paths.
TEST_F(DataTest, MutatedCsvFilesAreReadOrRefused) {
    // Holds a byte-order mark, CRLF ends, a quoted comma, a quoted line end, a doubled quote, a
    // number out of range, missing values and non-ASCII text, so that a few random edits can break
    // any of them.
    std::string small =
        "\xEF\xBB\xBF" "id,name,score,when\r\n"
        "1,\"Ann, Jr\",3.5,2024-01-02\r\n"
        "2,Bo,NA,\"multi\r\nline\"\r\n"
        "3,\"q\"\"uote\",1e999,.\r\n"
        "4,ünï,-0,\r\n";
    std::string large = "a,b,c\n";
    for (int i = 0; i < 30000; ++i) large += std::to_string(i) + "," + std::to_string(i * 0.5) + ",t" + std::to_string(i % 7) + "\n";
    // A list of characters, not a string literal: sizeof counts exactly the 14 entries, the NUL
    // among them.
    const char special[] = {'"', ',', '\n', '\r', '\0', ';', ' ', '.', 'e', '-', '\xFF', '\xC3', '\xE2', '\t'};
    // The fixed seed makes k enough to find a failing copy again; one more or one fewer draw
    // changes all the copies after it.
    std::mt19937_64 rng(12345);
    int read = 0, refused = 0;
    for (int k = 0; k < 3000; ++k) {
        // 50 of the 3000 rounds (59, 119, ... 2999) take the large text.
        std::string s = (k % 60 == 59) ? large : small;
        int edits = 1 + (int)(rng() % 4);
        // A cut at 0 empties the text, and rng() % 0 would be undefined; the empty text still goes
        // to the reader.
        for (int j = 0; j < edits && !s.empty(); ++j) {
            size_t at = rng() % s.size();
            switch (rng() % 5) {
                case 0: s[at] = special[rng() % sizeof special]; break;
                case 1: s.erase(at, 1); break;
                case 2: s.insert(at, 1, special[rng() % sizeof special]); break;
                case 3: s.insert(at, s.substr(at, std::min<size_t>(s.size() - at, 1 + rng() % 40))); break;
                case 4: s.resize(at); break;
            }
        }
        CsvReadOptions opt;
        if (k % 7 == 0) opt.delimiter = ';';
        if (k % 11 == 0) opt.types["SCORE"] = 1;
        StoredLayout l;
        RecordBytes recs;
        // Starts out of range, so a successful read that never sets the count fails the check
        // below.
        int64_t nobs = -1;
        std::vector<std::string> notes;
        std::string e;
        CsvFault fault = CsvFault::None;
        if (readCsvBytes(s, "m.csv", opt, &l, &recs, &nobs, &notes, &e, &fault)) {
            ++read;
            EXPECT_GE(nobs, 0) << k;
            EXPECT_GE(recs.size(), (size_t)nobs * (size_t)l.reclen) << k;
            for (auto& v : l.vars) EXPECT_TRUE(validMember(v.name)) << k << " " << v.name;
        } else {
            ++refused;
            // rfind from position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(e.rfind("File m.csv", 0), 0u) << k << ": " << e;
            // The fault starts as None, so a refusal that gives no reason fails here too.
            EXPECT_TRUE(fault == CsvFault::Input || fault == CsvFault::Usage) << k;
        }
    }
    // Both outcomes must be frequent, or the checks of one branch would hardly run.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}
