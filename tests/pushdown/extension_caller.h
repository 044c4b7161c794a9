// What the server tests of the push-down extensions share as the extensions' caller: the host as
// the procedure's module sees it, the tables of the test server, the connection record of a
// table, and an extension loaded by name with the object it made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/support/modglobals.h"
#include "host/core/commands.h"
#include "host/core/format.h"
#include "host/core/journaltext.h"
#include "host/core/modules.h"
#include "host/core/vector.h"
#include "indb/zsqlconn.h"
#include "pg_server.h"
#include "zav/calls.h"

namespace pushtest {

// Start the host and keep its vector and toolkit where the module keeps them, so that the model
// description's routines run as they do in the procedure's module.
inline void startHostAsModule() {
    zavh::hostInit();
    zav_host = zavh::hostVector();
    zav_toolkit = zav_host->toolkit;
}

// The table name of the test server, with the SQL column list columns, made afresh from the rows
// of the CSV file csv.
inline void makeTableFromCsv(const std::string& name, const std::string& columns, const std::string& csv) {
    serverSql("DROP TABLE IF EXISTS " + name + "; CREATE TABLE " + name + " (" + columns + "); INSERT INTO " + name +
              " VALUES " + valuesSql(plainCsvRows(csv)));
}

// The fixture of a server test: the host started as the module's before each test, and the
// tables of makeTables() made once per test binary.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        startHostAsModule();
        static bool made = false;
        if (made) return;
        makeTables();
        made = true;
    }
    virtual void makeTables() = 0;
};

// The connection record a caller hands an extension: a Teradata library on the connection
// text (of the test server) and the table of that name, in UTF-8 (encoding 20). The record points
// into the texts: it is neither copied nor moved.
struct TableConnection {
    std::u16string conn, table, schema;   // the texts c points at
    ZSQLCONN c{};
    // The table in the tests' schema, which the client names as it names a library's.
    TableConnection(const std::string& connection, std::u16string name) : table(std::move(name)) {
        conn = zavh::toUtf16(connection);
        schema = zavh::toUtf16(pgServer().database);
        c.conn = conn.c_str();
        c.connlen = (int64_t)conn.size();
        c.kind = 1;
        c.table = table.c_str();
        c.tablelen = (int16_t)table.size();
        c.schema = schema.c_str();
        c.schemalen = (int16_t)schema.size();
        c.encid = 20;
    }
    TableConnection(const TableConnection&) = delete;
    TableConnection& operator=(const TableConnection&) = delete;
};

// An extension loaded by name and the object Obj (with its instance and free slot) it made, freed
// in order: the object, then the extension (its destroy slot, then the host's record of it).
template <class Obj>
struct LoadedExtension {
    void** ext = nullptr;
    Obj* o = nullptr;   // made by the caller through ext's new slot
    explicit LoadedExtension(std::u16string_view name) { ext = zavh::loadExtension(zavh::toolkit(), name, nullptr); }
    LoadedExtension(const LoadedExtension&) = delete;
    LoadedExtension& operator=(const LoadedExtension&) = delete;
    ~LoadedExtension() {
        if (o) o->free(o);
        zavh::unloadExtension(ext);
    }
    // The reasons in the object's journal.
    std::string why() { return zavh::journalText(o->inst->stmt->jnl[0]); }
};

}  // namespace pushtest
