// The schema check, the scorer's run and the comparison with OUT= of the PMML tests.
#include "tests/codegen_pmml/pmml_fixture.h"

#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

const std::string kPmmlSchema = "/work/shared/schemas/pmml-4-4.xsd";

namespace {

std::vector<std::string> splitTabs(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = line.find('\t', from)) != std::string::npos; from = at + 1) out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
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
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(
        vc, [](void* ctx, xmlErrorPtr e) {
            auto* w = static_cast<std::string*>(ctx);
            if (w->empty() && e && e->message) *w = "line " + std::to_string(e->line) + ": " + e->message;
        },
        &why);
    const int rc = xmlSchemaValidateFile(vc, doc.c_str(), 0);
    if (rc != 0 && why.empty()) why = "validation status " + std::to_string(rc);
    xmlSchemaFreeValidCtxt(vc);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pc);
    return why;
}

Scored scorePmml(const std::string& doc, const std::string& csv) {
    const std::string cmd = "python3 " + std::string(ZAV_SOURCE_DIR) + "/tests/codegen_pmml/score_pmml.py '" + doc +
                            "' '" + csv + "'";
    Scored out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[4096];
    for (bool first = true; std::fgets(line, sizeof line, p); first = false) {
        if (first) out.names = splitTabs(line);
        else out.rows.push_back(splitTabs(line));
    }
    pclose(p);
    return out;
}

void PmmlTest::compare(const std::string& id, const std::string& doc, const std::string& csv, const std::string& out,
                       const char* want) {
    const Scored got = scorePmml(doc, path(csv));
    const Table t = table(out);
    ASSERT_EQ(got.rows.size(), t.rows.size()) << id << " " << csv;
    EXPECT_NE(std::find(got.names.begin(), got.names.end(), want), got.names.end()) << id;
    for (size_t f = 0; f < got.names.size(); ++f) {
        const std::string& name = got.names[f];
        ASSERT_GE(t.col(name), 0) << id << ": OUT= has no " << name;
        for (size_t r = 0; r < got.rows.size(); ++r) {
            ASSERT_EQ(got.rows[r].size(), got.names.size()) << id << " row " << r + 1;
            const std::string& g = got.rows[r][f];
            const Cell& c = t.at(r, name);
            const std::string at = id + " " + csv + " row " + std::to_string(r + 1) + " " + name;
            if (c.isChar) {
                EXPECT_EQ(g, trimRight(c.str)) << at;
            } else if (std::isnan(c.num)) {
                EXPECT_EQ(g, ".") << at;
            } else {
                ASSERT_NE(g, ".") << at;
                EXPECT_NEAR(std::strtod(g.c_str(), nullptr), c.num, 1e-10 * std::max(1.0, std::fabs(c.num))) << at;
            }
        }
    }
}

void PmmlTest::matchesGolden(const std::string& id, const std::string& doc, const char* golden) {
    const std::string want = std::string(ZAV_SOURCE_DIR) + "/tests/codegen_pmml/expected/" + golden;
    if (std::getenv("ZAV_UPDATE_GOLDEN")) {
        std::filesystem::copy_file(doc, want, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    EXPECT_EQ(slurp(doc), slurp(want)) << id;
}
