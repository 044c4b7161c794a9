// The data link over the host's data services.
#include <filesystem>

#include "host/data/data_init.h"
#include "host/data/dataset_api.h"
#include "host/parse/datalink.h"

namespace zavh::parse {

namespace {

// Holds no state. The void handles are cast back to ZDATASET pointers, so a handle opened by
// another kind of DataLink must not be passed in.
class HostDataLink : public DataLink {
public:
    void* open(std::string_view name, bool output, const data::DataSetOptions& opts, std::string* error,
               int* failure) override {
        return data::openDataSet(name, output ? data::OpenMode::Output : data::OpenMode::Input, opts, error, failure);
    }
    std::string name(void* ds) override { return data::dataSetName(static_cast<ZDATASET*>(ds)); }
    int find(void* ds, std::string_view var) override { return data::findVariable(static_cast<ZDATASET*>(ds), var); }
    bool expand(void* ds, int kind, std::string_view first, std::string_view second, std::vector<int>* out,
                std::string* error) override {
        return data::expandVariableList(static_cast<ZDATASET*>(ds), kind, first, second, out, error);
    }
    bool setBy(void* ds, const std::vector<std::pair<int, bool>>& vars, bool notsorted,
               std::string* error) override {
        // setByVariables takes names while the caller has numbers, so the numbers are resolved
        // first, keeping their order and DESCENDING marks.
        std::vector<data::ByVariable> by;
        for (auto [num, desc] : vars) {
            ZVARDESC* vd = nullptr;
            if (data::dataTable()->xvname(static_cast<ZDATASET*>(ds), num, &vd) != 0 || !vd) continue;
            by.push_back({std::string(vd->name, vd->namelen), desc});
        }
        return data::setByVariables(static_cast<ZDATASET*>(ds), by, notsorted, error);
    }
    std::vector<std::string> variableNames(void* ds) override {
        auto* d = static_cast<ZDATASET*>(ds);
        std::vector<std::string> names;
        // Variable numbers start at 1; 0 is what find answers for an absent name.
        for (int i = 1, n = data::variableCount(d); i <= n; ++i)
            if (const ZVARDESC* v = data::variable(d, i)) names.emplace_back(v->name, v->namelen);
        return names;
    }
    bool exists(std::string_view text) override {
        data::DataSetName n;
        std::string err;
        // A name that cannot be parsed, or a library without a directory, counts as not existing;
        // the error text is dropped.
        if (!data::parseDataSetName(text, &n, &err)) return false;
        std::string dir = data::libraryDir(n.libref);
        if (dir.empty()) return false;
        std::string m = n.member;
        // The member's file is looked for in lower case: member DATA1 means data1.zds or data1.csv
        // in the library's directory.
        for (char& c : m) c = (char)std::tolower((unsigned char)c);
        std::error_code ec;
        // Passing ec makes a file system error count as absent instead of throwing.
        return std::filesystem::exists(dir + "/" + m + ".zds", ec) || std::filesystem::exists(dir + "/" + m + ".csv", ec);
    }
};

}  // namespace

// datalink_none.cpp defines the same function, so a host links just one of the two files.
DataLink& hostDataLink() {
    static HostDataLink link;
    return link;
}

}  // namespace zavh::parse
