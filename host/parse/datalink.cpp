/*
 * Holds the data link in use, the last data set name and the counter for new names, all behind one
 * mutex; when no link is set, the host's own answers.
 */
#include "host/parse/datalink.h"

#include <mutex>

#include "host/core/format.h"

namespace zavh::parse {

DataLink& hostDataLink();   // the host's data services (datalink_data.cpp)

namespace {
std::mutex g_mu;
DataLink* g_link = nullptr;
std::string g_last;
int g_nextData = 1;
}  // namespace

DataLink& dataLink() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_link ? *g_link : hostDataLink();
}

void setDataLink(DataLink* link) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_link = link;
}

std::string lastDataSet() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_last;
}

void setLastDataSet(std::string name) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_last = std::move(name);
}

std::string newDataSetName() {
    // Fetched before the lock is taken, because dataLink locks the same non-recursive mutex.
    DataLink& link = dataLink();
    std::lock_guard<std::mutex> lock(g_mu);
    for (int guard = 0; guard < 100000; ++guard) {
        // The counter also moves past taken names: if WORK.DATA1 exists, the first call gives
        // WORK.DATA2.
        std::string n = format("WORK.DATA%i", g_nextData++);
        if (!link.exists(n)) return n;
    }
    return format("WORK.DATA%i", g_nextData++);
}

}  // namespace zavh::parse
