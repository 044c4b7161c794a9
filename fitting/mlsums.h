// The sums one objective pass of a likelihood fit (or one thread's share of it) collects: -log L
// and the blocks of its gradient and Hessian. The models give the blocks their meanings
// (fitting/mlcum.h, fitting/mlglogit.h); the threaded passes add the shares' sums block by block.
#pragma once

#include <cstddef>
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

private:
    static void addto(std::vector<double>& a, const std::vector<double>& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += b[i];
    }
};
