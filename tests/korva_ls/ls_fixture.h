// Scaffolding of the least-squares tests: a procedure state and a design record made by hand
// for a model of the birthwt oracle (tests/oracles/korva_ls), the crossproducts of its design
// rows, and the full-model sweep as the BY-group set-up leaves it, so that zolsfit and its tables
// run without the procedure frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "design/desrec.h"
#include "fitting/fitwork.h"
#include "frame/state/zstate.h"
#include "json_table.h"

#include <gtest/gtest.h>

struct Delivered;

namespace lstest {

// A CSV fixture with text cells ("NA", "." and empty cells read as NaN in num).
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> cells;
    int col(const std::string& name) const;
    double num(size_t row, const std::string& name) const;
    std::string text(size_t row, const std::string& name) const { return cells.at(row).at((size_t)col(name)); }
    size_t size() const { return cells.size(); }
};
Table readTable(const std::string& rel);        // tests/oracles/<rel>
Table readTableFile(const std::string& path);   // any CSV file
double fitValue(const Table& fit, const std::string& key);   // a key of fit_<model>.csv

// One model effect: its name, class members and continuous members (indexes).
struct EffDef {
    std::string name;
    std::vector<int> cls;
    std::vector<int> cont;
};

// A model of the oracle.
struct ModelDef {
    std::string id;                       // fixture suffix
    std::vector<EffDef> effects;
    std::vector<std::string> clsnames;    // class variables
    std::vector<std::vector<std::string>> levels;   // their level texts
    std::vector<std::string> contnames;   // continuous variables
    bool glm = false;                     // CODING=GLM (else effect)
    bool noint = false;
    bool freq = false;                    // rows weighted by birthwt.csv's f
};

// Relative agreement with R to 1e-8 (absolute below 1e-300).
::testing::AssertionResult close(double got, double want, const std::string& what);
// The table of a template among the JSON files a step delivered.
JsonTable tableOf(const Delivered& d, const std::string& templ);

ModelDef mainModel(bool glm);           // race smoke ht ui age lwt
ModelDef interModel(bool glm);          // race smoke race*smoke age age*race lwt
ModelDef freqModel();                   // mainModel(false) with the frequency f
ModelDef nointModel();                  // age lwt smokenum, no intercept

// The state of one fit, alive inside a step.
struct LsRun {
    ModelDef model;
    std::unique_ptr<ZSTATE> st;
    ZDESREC des{};
    ZDESREC full{};                       // the copy with the intercept (CODING=GLM)
    std::vector<ZDESVAR> classv, contv;
    std::vector<ZMEFF> meff, fullmeff;
    std::vector<std::vector<int32_t>> classlists, contlists, cells;
    std::vector<std::vector<std::string>> leveltext;
    std::vector<std::vector<char*>> levelptr;
    std::vector<ZVARDESC> vdescs;
    ZVARDESC target{};
    std::vector<ZEFFTEST> tests;
    std::vector<std::vector<double>> rows;   // design rows: 1, columns, response
    std::vector<double> freq;
    std::vector<double> unswept;          // the crossproducts before the sweep
    int32_t c = 0;                        // design columns without the intercept

    // Build the design and the state, fill the crossproducts and sweep the full model as the
    // BY-group set-up does. Inside a step with the procedure's output manager mgr. The design
    // rows are the oracle's, or the given ones (design columns, then the response).
    void build(const ModelDef& s, ZOUTOBJ* mgr, const std::vector<std::vector<double>>* given = nullptr);
    // The state's tables as set-up makes them (Type3Analysis, ParameterEstimates).
    void tables();
};

}  // namespace lstest
