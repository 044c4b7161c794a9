// libFuzzer target of the program reader: any bytes as a program file, its line ends and
// byte-order mark taken as the runner takes them, then split into global statements and steps
// (nothing runs). The text read has one kind of line end, and every item lies on a line of it;
// anything else (a crash, a sanitizer report, an item outside the text) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 16)) return 0;
    const std::string text = zavh::programLines(std::string(reinterpret_cast<const char*>(data), size));
    if (text.find('\r') != std::string::npos) std::abort();
    const int lines = 1 + (int)std::count(text.begin(), text.end(), '\n');
    std::vector<zavh::ProgramItem> items;
    std::string error;
    if (!zavh::readProgram(text, &items, &error)) return 0;
    for (const zavh::ProgramItem& it : items) {
        if (it.line < 1 || it.line > lines || it.column < 1) std::abort();
        for (const zavh::ProgramItem& m : it.inner)
            if (m.line < it.line || m.line > lines) std::abort();
    }
    return 0;
}
