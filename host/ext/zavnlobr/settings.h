// The settings of one run: the options record with every default resolved for the technique
// and the number of parameters. Objective quantities are in the minimization sense.
#pragma once

#include "zav/nlobr.h"

namespace nlob {

struct Settings {
    int n = 0;                  // parameters
    int technique = 0;          // technique in use (NLB_TECH_*)
    int update = 0;             // update in use (NLB_UPD_*), 0 for techniques without one
    int linesearch = 0;         // 1 values only, 2 strong Wolfe; 0 for techniques without one
    double lsprec = 0.9;        // curvature constant of the Wolfe search
    int sense = 1;              // 1 minimize, -1 maximize
    double absconv = 0;         // ABSCONV, minimization sense
    double absfconv = 0, absgconv = 0, absxconv = 0;
    double fconv = 0, fconv2 = 0, gconv = 0, gconv2 = 0, xconv = 0;
    int nabsf = 1, nabsg = 1, nabsx = 1, nf = 1, nf2 = 1, ng = 1, ng2 = 1, nx = 1;   // successive
    double fsize = 0, xsize = 0;
    double maxiter = 0;         // +inf: no limit
    double maxfunc = 0;
    double maxtime = 0;         // seconds, +inf: no limit
    int miniter = 0;
    double instep = 0;          // NaN: not given
    double maxstep = 0;         // +inf: no bound
    double damp = 0;            // NaN: DAMPSTEP not given
    int restart = 0;            // 0: none
    double singular = 1e-8;
    double msingular = 1e-12;
    int hescal = 0;
    bool diahes = false;
    bool starthess = false;     // the caller filled the Hessian storage at the start point
    bool inhessGiven = false;   // INHESSIAN=r given with r > 0
    double inhessval = 0;
    bool warm = false;
    int printflags = 0;
    bool tablesoff = false;     // NLOPTIONS NOPRINT
    bool statuslines = false;
};

// The settings of a run of technique tech (the technique in use) with n parameters.
Settings resolveSettings(const NLBOPTIONS& o, int n, int tech);

// True for the techniques that call the Hessian callback (OLDRAP differences the gradient).
bool secondOrder(int tech);
// True for the Nelder-Mead techniques (no derivatives).
bool simplexTechnique(int tech);

}  // namespace nlob
