// The extensions' test switch: parsing a fault list and counting calls at fault points.
#include "host/ext/support/faults.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace zavx {

// Makes chosen calls fail on demand: a comma-separated list names points as library.point=count,
// and a caller at such a point asks whether this call is to fail. A new list is parsed without the
// lock and swapped in under the mutex, which also guards the call counters. An atomic flag lets
// callers return before the mutex while no entry is set.
FaultSwitch::FaultSwitch(std::string library, std::vector<std::string> points)
    : library_(std::move(library)), points_(std::move(points)) {}

namespace {

// Blanks off both ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Replace the list by the entries of this library.
bool FaultSwitch::set(std::string_view spec, std::string* why) {
    std::vector<Entry> parsed;
    while (!spec.empty()) {
        size_t comma = spec.find(',');
        std::string_view item = trim(spec.substr(0, comma));
        spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
        if (item.empty()) continue;
        std::string_view name = item.substr(0, item.find('='));
        std::string_view count = name.size() < item.size() ? item.substr(name.size() + 1) : std::string_view();
        name = trim(name);
        size_t dot = name.find('.');
        // Skipped before the point and count are checked, so a mistake in another library's entry
        // is not reported here.
        if (dot == std::string_view::npos || name.substr(0, dot) != library_) continue;   // another library's
        Entry e;
        e.point = std::string(name.substr(dot + 1));
        if (std::find(points_.begin(), points_.end(), e.point) == points_.end()) {
            if (why) *why = "unknown fault point " + std::string(name);
            return false;
        }
        count = trim(count);
        if (!count.empty()) {
            // "3+" fails the third call and those after it, "3" the third alone.
            e.onward = count.back() == '+';
            if (e.onward) count.remove_suffix(1);
            auto r = std::from_chars(count.data(), count.data() + count.size(), e.first);
            // The end pointer check refuses trailing text such as "3x"; a lone "+" leaves no
            // digits and is refused too.
            if (r.ec != std::errc() || r.ptr != count.data() + count.size() || e.first < 1) {
                if (why) *why = "malformed count in " + std::string(item);
                return false;
            }
        }
        parsed.push_back(e);
    }
    // Reached once the whole list has parsed, so a bad entry leaves the old list and its counts in
    // place.
    std::lock_guard<std::mutex> g(mu_);
    entries_ = std::move(parsed);
    any_.store(!entries_.empty());
    return true;
}

// Set from ZAV_TEST_FAULTS once.
void FaultSwitch::setFromEnvironmentOnce() {
    std::call_once(envOnce_, [this] {
        if (const char* v = std::getenv("ZAV_TEST_FAULTS")) set(v);
    });
}

// Count a call; true when it is to fail.
bool FaultSwitch::hit(std::string_view point) {
    if (!any_.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> g(mu_);
    bool fail = false;
    for (Entry& e : entries_) {
        if (e.point != point) continue;
        // No break after a match: entries for the same point count separately, so "=1" and "=3"
        // together fail calls 1 and 3.
        long n = ++e.calls;
        if (n == e.first || (e.onward && n > e.first)) fail = true;
    }
    return fail;
}

}  // namespace zavx
