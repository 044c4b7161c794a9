// The live objects of an extension, each with the step that made it, so that the objects a
// step leaves behind are released when it ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zavx {

template <class T>
class StepRegistry {
public:
    // Keep obj for step; false (obj released) when no memory is left to keep it.
    bool add(uint64_t step, std::unique_ptr<T> obj) {
        const void* key = obj.get();
        try {
            std::lock_guard<std::mutex> g(mu_);
            live_.emplace(key, std::make_pair(step, std::move(obj)));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Take an object out (null when key is not a live object of this registry).
    std::unique_ptr<T> take(const void* key) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = live_.find(key);
        if (it == live_.end()) return nullptr;
        std::unique_ptr<T> obj = std::move(it->second.second);
        live_.erase(it);
        return obj;
    }
    // Take out every object of a step.
    std::vector<std::unique_ptr<T>> takeStep(uint64_t step) {
        std::vector<std::unique_ptr<T>> mine;
        std::lock_guard<std::mutex> g(mu_);
        for (auto it = live_.begin(); it != live_.end();) {
            if (it->second.first == step) {
                mine.push_back(std::move(it->second.second));
                it = live_.erase(it);
            } else {
                ++it;
            }
        }
        return mine;
    }

private:
    std::mutex mu_;
    std::map<const void*, std::pair<uint64_t, std::unique_ptr<T>>> live_;   // by address
};

}  // namespace zavx
