// New observations of the low-birth-weight data for scoring tests: race 4 was never seen, then
// missing inputs of each kind and a missing target weight.
#pragma once

inline constexpr const char* kBirthwtNewData =
    "low,age,lwt,race,smoke,ptl,ht,ui,ftv,bwt,f\n"
    "0,19,182,4,0,0,0,1,0,2523,2\n"
    "0,,155,3,0,0,0,0,3,2551,3\n"
    "0,20,105,,1,0,0,0,1,2557,1\n"
    "0,21,,1,,0,0,1,2,2594,2\n"
    "0,,107,4,1,0,0,1,0,2600,3\n"
    "0,19,182,2,0,0,0,1,0,,2\n"
    "1,25,130,1,1,0,1,1,0,2000,1\n";
