// The data link of a host built without data services: every data set is refused.
#include "host/parse/datalink.h"

namespace zavh::parse {

namespace {

class NoDataLink : public DataLink {
public:
    void* open(std::string_view name, bool, const data::DataSetOptions&, std::string* error, int*) override {
        *error = "data set " + std::string(name) + " cannot be opened: this host has no data services";
        return nullptr;
    }
    std::string name(void*) override { return ""; }
    int find(void*, std::string_view) override { return 0; }
    bool expand(void*, int, std::string_view, std::string_view, std::vector<int>*, std::string* error) override {
        *error = "this host has no data services";
        return false;
    }
};

}  // namespace

DataLink& hostDataLink() {
    static NoDataLink link;
    return link;
}

}  // namespace zavh::parse
