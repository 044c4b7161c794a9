// The schema check and the scorer's run of the PMML tests.
#include "tests/codegen_pmml/pmml_check.h"

#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Validates PMML documents against a schema file with libxml2, and runs the Python scorer on a
// document and a CSV file, parsing the tab-separated text it prints. A validation result is a
// plain string in which empty means accepted, so expectValid only has to compare it with an empty
// text. The scorer's first line becomes the field names and the later lines become the rows.
const std::string kPmmlSchema = std::string(ZAV_SOURCE_DIR) + "/tests/codegen_pmml/schema/pmml-4-4.xsd";

namespace {

// Empty fields are kept so that positions still match the header: "1\t\t3" gives "1", "" and "3".
// An empty line gives one empty field, not none.
std::vector<std::string> splitTabs(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = line.find('\t', from)) != std::string::npos; from = at + 1) out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

}  // namespace

std::string slurp(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string validate(const std::string& doc) {
    std::string why;
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(kPmmlSchema.c_str());
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    // An unreadable schema must yield a text, because an empty one would count as a valid
    // document.
    if (!schema) {
        xmlSchemaFreeParserCtxt(pc);
        return "the schema " + kPmmlSchema + " cannot be read";
    }
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(
        vc, [](void* ctx, xmlErrorPtr e) {
            auto* w = static_cast<std::string*>(ctx);
            // The first error stays: once the text is filled, later calls leave it alone.
            if (w->empty() && e && e->message) *w = "line " + std::to_string(e->line) + ": " + e->message;
        },
        &why);
    const int rc = xmlSchemaValidateFile(vc, doc.c_str(), 0);
    // A failure that raised no message still has to make the result non-empty.
    if (rc != 0 && why.empty()) why = "validation status " + std::to_string(rc);
    xmlSchemaFreeValidCtxt(vc);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pc);
    return why;
}

void expectValid(const std::string& doc, const std::string& id) {
    if (std::filesystem::exists(kPmmlSchema)) {
        EXPECT_EQ(validate(doc), "") << id;
        return;
    }
    if (std::getenv("ZAV_REQUIRE_PMML_SCHEMA")) {
        ADD_FAILURE() << "the PMML 4.4 schema is missing at " << kPmmlSchema << "; " << id << " cannot be validated";
        return;
    }
    GTEST_SKIP() << "the PMML 4.4 schema is not at " << kPmmlSchema << "; " << id << " was not validated";
}

Scored scorePmml(const std::string& doc, const std::string& csv) {
    const std::string cmd = "python3 " + std::string(ZAV_SOURCE_DIR) + "/tests/codegen_pmml/score_pmml.py '" + doc +
                            "' '" + csv + "'";
    Scored out;
    FILE* p = popen(cmd.c_str(), "r");
    // An empty result cannot pass compare, which needs the wanted field among the names.
    if (!p) return out;
    char line[4096];
    for (bool first = true; std::fgets(line, sizeof line, p); first = false) {
        if (first) out.names = splitTabs(line);
        else out.rows.push_back(splitTabs(line));
    }
    pclose(p);
    return out;
}
