// A brute-force binning: every merge of adjacent fine bins is tried under the same constraints,
// trend rule and costs as the graph search, written apart from the module's code.
#pragma once

#include <vector>

#include "fixture.h"

// With the trend kept, the binning graph also holds the joins of the binning that the trend's
// feasibility pass found, which may fall short of the trend (by at most its tolerance in all).
// When several binnings have the least shortfall, the one the search keeps can decide the least
// loss: costs then holds every least loss that one of them gives.
struct BruteResult {
    bool feasible = false;       // some binning satisfies the constraints (and the trend kept)
    bool trendDropped = false;   // the trend was asked for, some binning exists, none can follow it
    double cost = 0;             // least loss of information (the smallest of costs)
    std::vector<double> costs;   // the least losses the search may find (one unless said above)
    int optima = 0;              // binnings whose loss is within 1e-12 of the least (0: costs has several)
    std::vector<std::pair<int, int>> bins;   // one least binning: (start, end) of each bin (none: costs has several)
};

BruteResult bruteForce(const TestVar& var, double adjust);

// The weight of evidence of the bin of fine bins s .. e - 1.
double bruteWoe(const TestVar& var, double adjust, int s, int e);

// The loss of information of the bin of fine bins s .. e - 1, as the brute force counts it.
double bruteLoss(const TestVar& var, double adjust, int s, int e);
