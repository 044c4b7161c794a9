// PROC TIRN's levels (see tirn_stats.h).
#include "host/tirn/tirn_stats.h"

#include "host/data/levelkey.h"

namespace zavh::tirn {

// The normalised key and the display text of a formatted value.
void normalise(const std::string& formatted, int width, std::string* key, std::string* display) {
    std::string_view s = formatted;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    display->assign(s);
    display->resize((size_t)width, ' ');
    *key = data::levelKey(*display);
}

// Add an observation's level; a level keeps its smallest display text and raw value.
Level& addLevel(ClassVar& c, const std::string& key, const std::string& display, std::string_view raw, double x,
                bool numeric) {
    auto it = c.index.find(key);
    if (it == c.index.end()) {
        Level l;
        l.key = key;
        l.display = display;
        l.raw.assign(raw);
        l.firstnum = x;
        it = c.index.emplace(key, (int)c.levels.size()).first;
        c.levels.push_back(std::move(l));
        return c.levels.back();
    }
    Level& l = c.levels[(size_t)it->second];
    if (display < l.display) l.display = display;
    if (numeric ? x < l.firstnum : raw < std::string_view(l.raw)) {
        l.raw.assign(raw);
        l.firstnum = x;
    }
    return l;
}

}  // namespace zavh::tirn
