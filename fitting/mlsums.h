// The sums one objective pass of a likelihood fit (or one thread's share of it) collects: -log L
// and the blocks of its gradient and Hessian. The models give the blocks their meanings
// (fitting/mlcum.h, fitting/mlglogit.h); the threaded passes add the shares' sums block by block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ZMLPASSSUMS {
    double f = 0.0;                // -log L
    std::vector<double> gi;        // gradient by the intercepts
    std::vector<double> gs;        // gradient by the slopes
    std::vector<double> hii;       // Hessian of the intercepts
    std::vector<double> his;       // slopes by intercepts
    std::vector<double> hss;       // slopes by slopes
    // Add other (a later thread's sums) into these, element by element.
    void add(const ZMLPASSSUMS& other) {
        f += other.f;
        addto(gi, other.gi);
        addto(gs, other.gs);
        addto(hii, other.hii);
        addto(his, other.his);
        addto(hss, other.hss);
    }

    // Add elements [n part / parts, n (part + 1) / parts) of each of other's vectors (n its
    // length) into these: the threads of a pass share an addition by parts.
    void addRange(const ZMLPASSSUMS& other, int32_t part, int32_t parts) {
        addpart(gi, other.gi, part, parts);
        addpart(gs, other.gs, part, parts);
        addpart(hii, other.hii, part, parts);
        addpart(his, other.his, part, parts);
        addpart(hss, other.hss, part, parts);
    }

private:
    static void addpart(std::vector<double>& a, const std::vector<double>& b, int32_t part, int32_t parts) {
        const size_t n = std::min(a.size(), b.size());
        const size_t from = n * (size_t)part / (size_t)parts, to = n * (size_t)(part + 1) / (size_t)parts;
        for (size_t i = from; i < to; ++i) a[i] += b[i];
    }
    static void addto(std::vector<double>& a, const std::vector<double>& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
    }
};
