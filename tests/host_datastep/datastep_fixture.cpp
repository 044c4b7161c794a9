// Helpers of the DATA-step tests.
#include "tests/host_datastep/datastep_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/core/commands.h"
#include "host/core/log.h"
#include "host/core/options.h"
#include "host/core/program.h"
#include "host/data/dataset.h"
#include "host/data/dataset_api.h"
#include "host/data/dsutil.h"
#include "tests/support/error_status.h"

// Runs programs against a throwaway library and hands their results to the tests as plain values.
// SetUp() creates the folder, assigns it as library T and starts copying log lines into log; run()
// clears that copy first, so logHas(), allLog() and errors() speak only of the latest program.
// table() reads a stored data set into a Table, whose lookups by name go through col(), which
// takes the first match. TearDown() detaches the log observer before it deletes the folder.
int Table::col(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (zavh::data::sameName(names[i], name)) return (int)i;
    return -1;
}

const Cell& Table::at(size_t row, const std::string& name) const {
    // Returned by reference when the lookup fails, so it must outlive the call; the test is marked
    // failed but can go on.
    static const Cell none;
    int c = col(name);
    EXPECT_GE(c, 0) << "no variable " << name;
    EXPECT_LT(row, rows.size());
    if (c < 0 || row >= rows.size()) return none;
    return rows[row][(size_t)c];
}

std::string fixtureDir() { return std::string(ZAV_SOURCE_DIR) + "/tests/oracles/datastep"; }

void DataStepTest::SetUp() {
    zavh::hostInit();
    // mkdtemp() writes the unique name over the X's, so this must be a writable array.
    char t[] = "/tmp/zavdstestXXXXXX";
    dir = mkdtemp(t);
    std::string e;
    ASSERT_TRUE(zavh::data::assignLibrary("T", dir, zavh::data::Engine::Base, &e)) << e;
    zavh::theLog().setObserver([this](const std::string& l) { log.push_back(l); }, false);
}

void DataStepTest::TearDown() {
    // The observer holds this fixture's address, so it must go before the object does.
    zavh::theLog().setObserver(nullptr, true);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

int DataStepTest::run(const std::string& program) {
    log.clear();
    const int highest = zavh::runProgram(program, "test.zav").highest;
    zavcheck::errorMeansFailure(zavh::exitStatus(highest), allLog(), "the program\n" + program + "\n");
    return highest;
}

bool DataStepTest::exists(const std::string& member) const {
    std::string m = member;
    for (char& c : m) c = (char)std::tolower((unsigned char)c);
    return std::filesystem::exists(dir + "/" + m + ".zds");
}

void DataStepTest::write(const std::string& file, const std::string& text) const {
    std::ofstream o(path(file), std::ios::binary);
    o << text;
}

Table DataStepTest::table(const std::string& member) {
    Table t;
    std::string e;
    ZDATASET* ds = zavh::data::openDataSet("T." + member, zavh::data::OpenMode::Input, {}, &e);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and an
    // empty table returned.
    EXPECT_NE(ds, nullptr) << e;
    if (!ds) return t;
    zavh::data::Dataset* d = zavh::data::datasetOf(ds);
    for (const zavh::data::Column& c : d->cols) {
        t.names.push_back(c.name);
        t.types.push_back(c.type);
        t.lengths.push_back(c.length);
        t.labels.push_back(c.label);
        t.formats.push_back(c.format.kind == zavh::data::FormatKind::None ? "" : zavh::data::formatText(c.format));
    }
    int64_t i;
    d->rewind();
    while (d->nextRecord(&i)) {
        const uint8_t* rec = d->data->record(i);
        std::vector<Cell> row;
        for (const zavh::data::Column& c : d->cols) {
            Cell cell;
            // Texts keep their trailing blanks, so a test must compare at full length: "ab" in a
            // variable of 5 bytes comes back with three blanks. Numbers are copied bytewise, which
            // works at any offset.
            cell.isChar = c.type == 2;
            if (cell.isChar) cell.str.assign((const char*)rec + c.offset, (size_t)c.length);
            else std::memcpy(&cell.num, rec + c.offset, 8);
            row.push_back(cell);
        }
        t.rows.push_back(std::move(row));
    }
    zavh::data::closeDataSet(ds, false);
    return t;
}

bool DataStepTest::logHas(const std::string& text) const {
    for (const std::string& l : log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::string DataStepTest::allLog() const {
    std::string r;
    for (const std::string& l : log) r += l + "\n";
    return r;
}

std::vector<std::string> DataStepTest::errors() const {
    std::vector<std::string> v;
    for (const std::string& l : log)
        if (l.rfind("ERROR:", 0) == 0) v.push_back(l);
    return v;
}
