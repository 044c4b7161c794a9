// A test switch of the host's extensions: named fault points that make a call fail as the real
// failure would, so that the fall-back paths of their callers can be tested.
//
// A fault list is a comma-separated list of entries "library.point" (every call fails),
// "library.point=N" (only the N-th call counted from when the list was set) or
// "library.point=N+" (the N-th call and every later one). Each extension takes the entries of
// its own library name and passes over the others, so one list serves a whole run: the
// environment variable ZAV_TEST_FAULTS is read when an extension is first loaded, and each
// extension has a slot that replaces its list (an empty list clears it).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zavx {

class FaultSwitch {
public:
    // library: the extension's name ("vqepdl"); points: the fault points it knows.
    FaultSwitch(std::string library, std::vector<std::string> points);

    // Replace the list by the entries of this library in spec; false (list unchanged) with a
    // reason when an entry of this library names an unknown point or has a malformed count.
    bool set(std::string_view spec, std::string* why = nullptr);
    // Set from ZAV_TEST_FAULTS, once per process.
    void setFromEnvironmentOnce();
    // Count a call at the point; true when this call is to fail.
    bool hit(std::string_view point);

private:
    struct Entry {
        std::string point;          // fault point within the library
        long first = 1;             // first failing call (1-based)
        bool onward = true;         // every call from first on, or only that one
        long calls = 0;             // calls counted since the list was set
    };
    std::string library_;
    std::vector<std::string> points_;
    std::mutex mu_;
    std::vector<Entry> entries_;   // guarded by mu_
    std::atomic<bool> any_{false};   // a quick test for the usual case of no faults
    std::once_flag envOnce_;
};

}  // namespace zavx
