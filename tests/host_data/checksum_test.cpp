// Checksums: CRC-32C on both paths, every changed byte of a data set or a catalog entry found,
// a damaged block ending the step that reads it, and files written before checksums.
#include <cstring>
#include <filesystem>
#include <random>

#include "host/data/catalog_store.h"
#include "host/data/crc32c.h"
#include "storage_fixture.h"
#include "zav/calls.h"

using namespace zavh::data;

namespace {

// The images of a file with each byte changed (xor with each mask), cut short at every length,
// and with bytes appended; id says which.
struct Variant {
    std::string id;
    std::string bytes;
};
// For a good text of n bytes this gives 4n + 3 variants: three masks on each byte, n cuts (from
// the empty file up to one byte short) and three tails. Each mask has at least one bit set and n
// stops below the full length, so the undamaged text is never among them. A text of 152 bytes
// gives 611.
std::vector<Variant> damagedCopies(const std::string& good) {
    std::vector<Variant> v;
    for (size_t i = 0; i < good.size(); ++i)
        for (unsigned mask : {0xFFu, 0x01u, 0x80u}) {
            std::string b = good;
            b[i] = (char)((unsigned char)b[i] ^ mask);
            v.push_back({"byte " + std::to_string(i) + " xor " + std::to_string(mask), b});
        }
    for (size_t n = 0; n < good.size(); ++n) v.push_back({"cut to " + std::to_string(n), good.substr(0, n)});
    for (const std::string& tail : {std::string(1, '\0'), std::string(8, 'x'), std::string(100, '\xff')})
        v.push_back({"appended " + std::to_string(tail.size()), good + tail});
    return v;
}

// A copy with bit 2 of byte i changed.
std::string flipped(std::string s, size_t i) {
    // An index at or past the end returns the copy unchanged, so a caller that wants damage must
    // pass an index inside the text.
    if (i < s.size()) s[i] = (char)(s[i] ^ 4);
    return s;
}

}  // namespace

TEST(Crc32c, KnownValuesAndBothPathsAgree) {
    // Values from RFC 3720 (iSCSI), appendix B.4.
    std::string digits = "123456789";
    std::string zeros(32, '\0'), ones(32, '\xff'), up(32, '\0');
    for (int i = 0; i < 32; ++i) up[(size_t)i] = (char)i;
    struct {
        const char* id;
        // A reference, not a copy: the four strings above must outlive this array.
        const std::string& in;
        uint32_t want;
    } cases[] = {
        {"digits", digits, 0xE3069283u}, {"zeros", zeros, 0x8A9136AAu},
        {"ones", ones, 0x62A8AB43u},     {"ascending", up, 0x46DD794Eu},
    };
    for (auto& c : cases) {
        EXPECT_EQ(crc32c(0, c.in.data(), c.in.size()), c.want) << c.id;
        EXPECT_EQ(crc32cTable(0, c.in.data(), c.in.size()), c.want) << c.id;
        uint32_t f = 0;
        // The result is compared only where the call returns true. Where it returns false, the
        // case rests on the two checks above.
        if (crc32cFolded(0, c.in.data(), c.in.size(), &f)) {
            EXPECT_EQ(f, c.want) << c.id;
        }
    }
    // Lengths and alignments around the three-lane stride and the folding's 256 bytes; pieces
    // continue one another.
    std::mt19937 rng(7);
    std::vector<uint8_t> buf(65536 + 300);
    for (auto& b : buf) b = (uint8_t)rng();
    // 255 to 257, 511 to 513 and 24575 to 24577 step from one below a boundary to one above it.
    // 49152 + 99 is twice 24576 with 99 bytes left over for the tail handling.
    for (size_t n : {0, 1, 7, 8, 31, 33, 255, 256, 257, 511, 512, 513, 767, 4096 + 17, 24575, 24576, 24577,
                     49152 + 99, 65536, 65536 + 255}) {
        for (size_t off : {0, 1, 3}) {
            // Keeps the read inside the buffer if a length or offset is added. The largest pair
            // now is 65791 + 3 = 65794 of 65836 bytes, so nothing is skipped.
            if (off + n > buf.size()) continue;
            uint32_t t = crc32cTable(0, buf.data() + off, n), h = 0;
            if (crc32cHardware(0, buf.data() + off, n, &h)) {
                EXPECT_EQ(h, t) << n << " at " << off;
            }
            if (crc32cFolded(0, buf.data() + off, n, &h)) {
                EXPECT_EQ(h, t) << n << " at " << off << " folded";
                // A start value other than 0 stands for the checksum of bytes already seen. The
                // table routine is the reference here; a false return puts 0 in place of h, which
                // fails unless the table's value is 0 as well.
                EXPECT_EQ(crc32cFolded(0x9E3779B9u, buf.data() + off, n, &h) ? h : 0,
                          crc32cTable(0x9E3779B9u, buf.data() + off, n)) << n << " at " << off << " folded, continued";
            }
            EXPECT_EQ(crc32c(0, buf.data() + off, n), t) << n << " at " << off;
            // Lengths 0 and 1 give a first piece of 0 bytes, which must leave the running value as
            // it was. Length 8 is split into 2 and 6.
            size_t cut = n / 3;
            EXPECT_EQ(crc32c(crc32c(0, buf.data() + off, cut), buf.data() + off + cut, n - cut), t) << n;
        }
    }
}

// With so few rows, damage to the records must already be found at opening, so no variant may
// yield a handle, and no row is read until the good file is back.
TEST_F(DataTest, EveryChangedByteOfADataSetIsFound) {
    ASSERT_EQ(step([&] { writeRows("t.s", 5); }), 0) << allLog();
    std::string good = read("s.zds");
    int tried = 0;
    for (const Variant& v : damagedCopies(good)) {
        std::filesystem::remove(path("s.zds"));   // a new file each time: rewriting one in place syncs it
        write("s.zds", v.bytes);
        std::string e;
        ZDATASET* ds = openDataSet("t.s", OpenMode::Input, {}, &e);
        EXPECT_EQ(ds, nullptr) << v.id << " was read as valid";
        if (ds) closeDataSet(ds, false);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the text.
        EXPECT_EQ(e.rfind("The data set T.S is damaged: ", 0), 0u) << v.id << ": " << e;
        ++tried;
    }
    // Guards against a loop that passes because it had little to try: with 4n + 3 variants, the
    // file must have at least 225 bytes.
    EXPECT_GT(tried, 3 * 300);
    // The last variant is still on disk. Putting the good bytes back shows that the refusals came
    // from the damage and not from the way the test writes the file.
    write("s.zds", good);
    std::string e;
    ZDATASET* ds = openDataSet("t.s", OpenMode::Input, {}, &e);
    ASSERT_NE(ds, nullptr) << e;
    EXPECT_EQ(readIds(ds), (std::vector<double>{1, 2, 3, 4, 5}));
    closeDataSet(ds, false);
}

// 10,000 records of 24 bytes: blocks of 2,730 records, the third one damaged by one byte.
TEST_F(DataTest, ADamagedBlockEndsTheStepThatReadsIt) {
    ASSERT_EQ(step([&] { writeRows("t.big", 10000); }), 0) << allLog();
    std::string good = read("big.zds");
    std::string bad = good;
    // Records start at byte 64, so this is byte 64 + 144000 + 3 = 144067, the fourth byte of the
    // record with index 6000. Blocks 1 and 2 hold records 1 to 5460, which puts it in block 3.
    bad[64 + 6000 * 24 + 3] ^= 0x10;   // inside record 6001
    write("big.zds", bad);
    const std::string msg =
        "ERROR: The data set T.BIG is damaged: block 3 of 4 (observations 5461 to 8190) does not match its checksum.";
    struct Case {
        const char* id;
        // Runs inside a step and is expected not to return: the read that meets the damaged block
        // has to end the step itself.
        std::function<void(ZDATASET*)> read;
    } cases[] = {
        {"cursor", [](ZDATASET* ds) { readIds(ds); }},
        {"observation-read",
         [](ZDATASET* ds) {
             ZIOREC io{};
             io.ds = ds;
             // The loop would also stop on a nonzero return, but then the lambda would return,
             // reached would become true and the case would fail.
             while (xonext(&io) == 0) {
             }
         }},
        {"where", [](ZDATASET*) {
             // The condition is given at opening, so this case leaves the handle it was passed and
             // opens its own. A record must be read before the condition can be judged, so damage
             // counts even among records that would be dropped.
             DataSetOptions o;
             o.where = "x > 1e9";
             std::string e;
             ZDATASET* w = openDataSet("t.big", OpenMode::Input, o, &e);
             readIds(w);
         }},
        {"by-groups", [](ZDATASET* ds) {
             std::string e;
             // A failed ASSERT leaves only this lambda; reached is then set, so the case fails
             // below too.
             ASSERT_TRUE(setByVariables(ds, {{"id", false}}, false, &e)) << e;
             while (xobygrp(ds)) {
             }
         }},
        {"block-read", [](ZDATASET* ds) {
             ZBLKREQ req{};
             req.wanted = 4;
             ASSERT_EQ(xoblkopen(ds, &req), 0);
             // The callback ignores its span and returns 0, so the damage has to be noticed by the
             // block reading and not by the code that uses the rows.
             auto none = [](void*, ZBLKSPAN*) { return 0; };
             std::vector<void*> items(4, nullptr);
             ZBLKCTX ctx{none, items.data()};
             xoblkrun(&req, &ctx);
         }},
    };
    for (const Case& c : cases) {
        // Without this, the message logged by an earlier case would satisfy the search below.
        log.clear();
        bool reached = false;
        int rc = step([&] {
            std::string e;
            ZDATASET* ds = openDataSet("t.big", OpenMode::Input, {}, &e);
            // Opening must succeed here: in a data set of this size the damage is reported only
            // when its block is read.
            ASSERT_NE(ds, nullptr) << e;
            c.read(ds);
            reached = true;
        });
        EXPECT_EQ(rc, ZRC_READFAIL) << c.id << "\n" << allLog();
        EXPECT_FALSE(reached) << c.id << ": the step went on after the damaged block";
        EXPECT_NE(allLog().find(msg + "\n"), std::string::npos) << c.id << "\n" << allLog();
    }
    // Reading only the blocks before the damage is fine.
    int rc = step([&] {
        DataSetOptions o;
        // 5460 is 2 x 2730, the last record of block 2, so block 3 is never needed.
        o.obs = 5460;
        std::string e;
        ZDATASET* ds = openDataSet("t.big", OpenMode::Input, o, &e);
        EXPECT_EQ(readIds(ds).size(), 5460u);
    });
    EXPECT_EQ(rc, 0) << allLog();
}

// The writer hands the page cache whole units of 2 MiB where it can, so it buffers records and
// writes a block in three parts (to a unit's end, whole units, the rest): in any mix of single
// records and blocks of any size, every record lands in its place and under its checksum.
TEST_F(DataTest, RecordsWrittenInAnyMixOfPiecesReadBackChecked) {
    struct Op {
        bool many;        // one appendMany of n records, else n appends of one
        int64_t n;
    };
    struct Case {
        const char* id;
        int cols;         // numbers per record
        std::vector<Op> ops;
    } cases[] = {
        {"one-by-one-over-units", 3, {{false, 200000}}},
        {"blocks-across-units", 51, {{true, 3000}, {false, 10}, {true, 20000}, {true, 1}, {false, 7000}, {true, 5141}}},
        {"block-ending-on-a-unit", 1, {{true, (2 << 20) / 8 - 8}, {true, 2 << 18}, {false, 3}}},
        {"large-block-on-threads", 51, {{false, 5}, {true, 170000}, {false, 2}}},
        {"empty-block", 4, {{true, 0}, {false, 1}, {true, 0}}},
    };
    // In "block-ending-on-a-unit" a record has 8 bytes: the first block is 262136 records, or 2
    // MiB less 64 bytes, which together with the 64 bytes before the records ends exactly on a
    // unit. The next block is 4 MiB, two whole units, and the three single records then start a
    // new one.
    for (const Case& c : cases) {
        StoredLayout l;
        for (int k = 0; k < c.cols; ++k) {
            StoredVar v;
            v.name = "v" + std::to_string(k + 1);
            l.vars.push_back(v);
        }
        // Needs the complete list of variables, and must come before l.reclen is used to step
        // through the source below.
        assignOffsets(&l);
        int64_t total = 0;
        for (const Op& o : c.ops) total += o.n;
        // Record r holds r * cols + k in its number k.
        std::vector<double> all((size_t)(total * c.cols));
        // Each number is different, so a record that is lost, repeated or out of place shows up in
        // the comparison.
        for (size_t i = 0; i < all.size(); ++i) all[i] = (double)i;
        RecordWriter w;
        std::string e;
        ASSERT_TRUE(w.open(dir, "mix", &e)) << e;
        ASSERT_TRUE(w.relayout(l, l, &e)) << e;
        const auto* at = reinterpret_cast<const uint8_t*>(all.data());
        for (const Op& o : c.ops) {
            if (o.many) {
                ASSERT_TRUE(w.appendMany(at, o.n, &e)) << c.id << ": " << e;
            } else {
                for (int64_t i = 0; i < o.n; ++i) ASSERT_TRUE(w.append(at + i * l.reclen, &e)) << c.id << ": " << e;
            }
            at += o.n * l.reclen;
        }
        ASSERT_TRUE(w.finish(l, &e)) << c.id << ": " << e;
        // The test moves the finished file to its final name itself, and calls forget() only after
        // path() has been used.
        std::filesystem::rename(w.path(), path("mix.zds"));
        w.forget();
        auto d = StoredData::openFile(path("mix.zds"), "T.MIX", &e);
        ASSERT_NE(d, nullptr) << c.id << ": " << e;
        ASSERT_EQ(d->nobs(), total) << c.id;
        int64_t bad = -1;
        // The checksums are asked for explicitly, apart from the comparison of bytes below: right
        // bytes under a wrong checksum must fail as well.
        EXPECT_TRUE(d->checkRecords(0, total, &bad)) << c.id << ": block " << bad;
        // memcmp must not be given a null pointer even for length 0, and an empty vector may have
        // one.
        EXPECT_EQ(total == 0 ? 0 : std::memcmp(d->records(), all.data(), all.size() * 8), 0) << c.id;
        std::filesystem::remove(path("mix.zds"));
    }
}

TEST_F(DataTest, DataSetsWrittenBeforeChecksumsAreReadWithAWarning) {
    // A copy, because the test damages the file further down.
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/host_data/fixtures/v1_old.zds", path("old.zds"));
    std::vector<double> ids;
    int rc = step([&] {
        std::string e;
        ZDATASET* ds = openDataSet("t.old", OpenMode::Input, {}, &e);
        ASSERT_NE(ds, nullptr) << e;
        ids = readIds(ds);
    });
    // The rows are delivered in full; the warning shows only in the log and in the step's return
    // code.
    EXPECT_EQ(rc, ZRC_WARN);
    EXPECT_EQ(ids, (std::vector<double>{1, 2, 3}));
    EXPECT_NE(allLog().find("WARNING: The data set T.OLD was written by an earlier version of this host, without "
                            "checksums of its records: they are read unchecked. Write it again (for example with zav "
                            "export and zav import) to protect it.\n"),
              std::string::npos)
        << allLog();
    // Its descriptors are still checked.
    std::string b = read("old.zds");
    // The descriptors stand at the end of the file, so the third byte from the end falls among
    // them.
    b[b.size() - 3] ^= 1;
    write("old.zds", b);
    std::string e;
    EXPECT_EQ(openDataSet("t.old", OpenMode::Input, {}, &e), nullptr);
    EXPECT_EQ(e, "The data set T.OLD is damaged: its variable descriptors do not match their checksum.");
}

TEST_F(DataTest, EveryChangedByteOfACatalogEntryIsFound) {
    std::vector<uint8_t> contents(120);
    // 37 is odd, so the values modulo 256 do not repeat within 120 bytes (5, 42, 79, ...), and a
    // shifted or swapped byte cannot go unnoticed.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = (uint8_t)(i * 37 + 5);
    std::string e;
    ASSERT_EQ(step([&] { ASSERT_TRUE(writeCatalogEntry("T", "mycat", "ENT", "DATA", contents, &e)) << e; }), 0);
    std::string good = read("mycat.zcat/ent.data");
    // A header of 32 bytes comes before the contents, 152 bytes in all; the offsets in the cases
    // below rely on this.
    ASSERT_EQ(good.size(), 32u + contents.size());
    for (const Variant& v : damagedCopies(good)) {
        std::filesystem::remove(path("mycat.zcat/ent.data"));
        write("mycat.zcat/ent.data", v.bytes);
        std::vector<uint8_t> got;
        EXPECT_FALSE(readCatalogEntry("T", "mycat", "ENT", "DATA", &got, &e)) << v.id << " was read as valid";
        // Only the entry's name is required at the start, not "is damaged", because some variants
        // may be reported as having no checksum.
        EXPECT_EQ(e.rfind("The catalog entry T.MYCAT.ENT.DATA ", 0), 0u) << v.id << ": " << e;
    }
    struct {
        const char* id;
        std::function<std::string(std::string)> damage;
        const char* error;
    } cases[] = {
        {"contents", [](std::string s) { return flipped(s, 40); },
         "The catalog entry T.MYCAT.ENT.DATA is damaged: its contents do not match their checksum."},
        {"header", [](std::string s) { return flipped(s, 17); },
         "The catalog entry T.MYCAT.ENT.DATA is damaged: its header does not match its checksum."},
        {"appended", [](std::string s) { return s + "garbage"; },
         "The catalog entry T.MYCAT.ENT.DATA is damaged: it has 127 bytes of contents, its header says 120 (it "
         "was cut short or extended)."},
        {"no-header", [](std::string s) { return s.substr(32); },
         "The catalog entry T.MYCAT.ENT.DATA has no checksum: an earlier version of this host wrote it, or it is "
         "damaged. Make the catalog again (run PROC TIRN again for a summary catalog)."},
    };
    // Byte 40 lies in the contents and byte 17 in the header, so each checksum is tested by
    // itself. "garbage" adds 7 bytes to the 120, hence the 127 in the message.
    for (auto& c : cases) {
        write("mycat.zcat/ent.data", c.damage(good));
        std::vector<uint8_t> got;
        EXPECT_FALSE(readCatalogEntry("T", "mycat", "ENT", "DATA", &got, &e)) << c.id;
        EXPECT_EQ(e, c.error) << c.id;
        // Through the routines: the ERROR, and the entry is not opened.
        log.clear();
        step([&] {
            ZCATNAME n = mycatForReading();
            void* cat = nullptr;
            // The catalog itself still opens; the damage is reported only when the entry is asked
            // for.
            ASSERT_EQ(xcatopen(&n, &cat), 0);
            ZCATENT d = entDataOf(cat);
            void* ent = nullptr;
            EXPECT_EQ(xcatent(&d, &ent), ZST_CATREAD) << c.id;
            EXPECT_EQ(ent, nullptr);
        });
        EXPECT_NE(allLog().find(std::string("ERROR: ") + c.error + "\n"), std::string::npos) << c.id << allLog();
    }
    write("mycat.zcat/ent.data", good);
    std::vector<uint8_t> got;
    ASSERT_TRUE(readCatalogEntry("T", "mycat", "ENT", "DATA", &got, &e)) << e;
    EXPECT_EQ(got, contents);
}

TEST_F(DataTest, CatalogEntriesWrittenBeforeChecksumsAreRefused) {
    // A catalog is a directory NAME.zcat with one file per entry, entry.type in lower case, so an
    // old one can be put together by copying a file in.
    std::filesystem::create_directory(path("old.zcat"));
    std::filesystem::copy_file(std::string(ZAV_SOURCE_DIR) + "/tests/host_data/fixtures/v1_qm_info.info",
                               path("old.zcat/qm_info.info"));
    std::vector<uint8_t> got;
    std::string e;
    // Unlike an old data set, which is read with a warning, an old entry is not read at all, and
    // the message says how to make it again.
    EXPECT_FALSE(readCatalogEntry("T", "old", "QM_INFO", "INFO", &got, &e));
    EXPECT_EQ(e, "The catalog entry T.OLD.QM_INFO.INFO has no checksum: an earlier version of this host wrote it, or "
                 "it is damaged. Make the catalog again (run PROC TIRN again for a summary catalog).");
}
