// The units' byte order on the test server (zav.byteorder): with "big", zav_ols and zav_korva
// read the int32 words of a layout the client sent byte-reversed, and write every result row
// as a big-endian unit would: the same rows as with "native", each header word and each double
// reversed. The client's side of it (a whole least-squares fit with reversed rows) is in
// lsqpush_fit_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/db/session.h"
#include "pg_server.h"

namespace {

constexpr int32_t kInterval = 2147483647;   // a KORWEIGHTS tail entry: an interval input

std::string hex(const std::vector<unsigned char>& b) {
    static const char d[] = "0123456789abcdef";
    std::string t;
    for (unsigned char c : b) {
        t += d[c >> 4];
        t += d[c & 15];
    }
    return t;
}

std::vector<unsigned char> unhex(const std::string& t) {
    std::vector<unsigned char> b;
    for (size_t i = 2; i + 1 < t.size(); i += 2) b.push_back((unsigned char)std::stoi(t.substr(i, 2), nullptr, 16));
    return b;   // t is "\x..."
}

// Reverse the bytes of n words of size bytes from at.
void reverse(std::vector<unsigned char>* b, size_t at, size_t n, size_t size) {
    for (size_t i = 0; i < n; ++i) std::reverse(b->begin() + (long)(at + i * size), b->begin() + (long)(at + (i + 1) * size));
}

// One result row: the four integer columns as text, and res.
struct Row {
    std::string head;
    std::vector<unsigned char> res;
};

class ByteOrder : public ServerTest {
protected:
    ByteOrder() : ServerTest("pushdown_byteorder") {}
    void SetUp() override {
        ServerTest::SetUp();
        std::string e;
        ASSERT_TRUE(s.connect(pgServer().connectionString(), &e, true, zavh::db::SearchPath::User)) << e;
        exec("drop table if exists bo_t; create table bo_t as select ((i * 37) % 101) / 10.0 - 5 as x, "
             "(i % 3 = 0)::int::float8 as y, (1 + i % 4)::float8 as f from generate_series(1, 200) as g(i)");
    }
    void exec(const std::string& sql) {
        std::string e;
        ASSERT_TRUE(s.exec(sql, &e, true)) << sql << "\n" << e;
    }
    // The rows of a per-unit function in a byte order, its layout blob uploaded first.
    std::vector<Row> rows(const char* order, const std::vector<unsigned char>& blob, const std::string& call) {
        exec(std::string("set zav.byteorder = ") + order);
        exec("select syslib.zav_buildvars('\\x" + hex(blob) + "'::bytea, 1)");
        std::string e;
        EXPECT_TRUE(s.exec("select (r).ampnum, (r).vtype, (r).offset, (r).fragnum, (r).res from (select unnest(" + call +
                               ") r from bo_t) q order by 1, 2, 3, 4",
                           &e, true))
            << e;
        std::vector<Row> out;
        zavh::db::Row r;
        while (s.fetch(&r, &e) == 1) out.push_back({*r[0] + "|" + *r[1] + "|" + *r[2] + "|" + *r[3], unhex(*r[4])});
        return out;
    }
    // The same rows in both orders, each big-endian row the native one with its 16 header words
    // and its doubles reversed.
    void expectReversed(const std::vector<Row>& native, const std::vector<Row>& big, const char* id) {
        ASSERT_EQ(native.size(), big.size()) << id;
        ASSERT_FALSE(native.empty()) << id;
        for (size_t i = 0; i < native.size(); ++i) {
            EXPECT_EQ(native[i].head, big[i].head) << id << " row " << i;
            std::vector<unsigned char> r = native[i].res;
            ASSERT_GE(r.size(), 64u) << id;
            reverse(&r, 0, 16, 4);
            reverse(&r, 64, (r.size() - 64) / 8, 8);
            EXPECT_EQ(r, big[i].res) << id << " row " << i;
            EXPECT_NE(native[i].res, big[i].res) << id << " row " << i;
        }
    }
    zavh::db::Session s;
};

}  // namespace

TEST_F(ByteOrder, OlsRowsOfBigEndianUnits) {
    // LSQLEVELS: 16 header words (the entry count 2), then the entries: x, the target y.
    std::vector<int32_t> words(18, 0);
    words[0] = 2;
    words[16] = -1;
    words[17] = -1;
    std::vector<unsigned char> blob(4 * words.size());
    std::memcpy(blob.data(), words.data(), blob.size());
    const std::string call = "syslib.zav_ols(1, 2, f, 1., syslib.zav_tovbs(VARIADIC ARRAY[x, y]::float8[]))";
    const auto native = rows("native", blob, call);
    reverse(&blob, 0, words.size(), 4);
    const auto big = rows("big", blob, call);
    expectReversed(native, big, "zav_ols");
}

TEST_F(ByteOrder, KorvaRowsOfBigEndianUnits) {
    // KORWEIGHTS of a binary logit on x: the counts (p 2, tail 2, mode 3: objective, gradient
    // and Hessian, not the generalized logit), the parameters, the tail (x, two target levels).
    const int32_t head[4] = {2, 2, 3, 0};
    const double beta[2] = {-0.5, 0.25};
    const int32_t tail[2] = {kInterval, 2};
    std::vector<unsigned char> blob(64 + sizeof beta + sizeof tail, 0);
    std::memcpy(blob.data(), head, sizeof head);
    std::memcpy(blob.data() + 64, beta, sizeof beta);
    std::memcpy(blob.data() + 64 + sizeof beta, tail, sizeof tail);
    const std::string call = "syslib.zav_korva(1, 2, f, 1., syslib.zav_tovb(VARIADIC ARRAY[x, y]::float8[]))";
    const auto native = rows("native", blob, call);
    // The client reverses the counts and the tail; the parameters travel as they are.
    reverse(&blob, 0, 4, 4);
    reverse(&blob, 64 + sizeof beta, 2, 4);
    const auto big = rows("big", blob, call);
    expectReversed(native, big, "zav_korva");
}
