// A library directory of the benchmark run's own, made on first use and removed when the
// benchmark exits.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::string benchDir() {
    struct Dir {
        std::string path;
        Dir() {
            char t[] = "/tmp/zavbenchXXXXXX";
            path = mkdtemp(t);
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Dir d;
    return d.path;
}
