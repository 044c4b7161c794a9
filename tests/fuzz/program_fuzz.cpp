// libFuzzer target of the program reader: any bytes as a program file, its line ends and
// byte-order mark taken as the runner takes them, then split into global statements and steps
// (nothing runs), and every DATA step among them read by the DATA step's parser (nothing is
// compiled or run; a step that includes a file is not read, so that no input names a file). The
// text read has one kind of line end, and every item lies on a line of it; the parser refuses
// what it cannot read with its error; anything else (a crash, a sanitizer report, an item
// outside the text, a parse that does not end) is a finding.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/program.h"
#include "host/datastep/parser.h"

namespace {

// The text names a file to include (%INC or %INCLUDE, in any case).
bool includes(const std::string& text) {
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        std::string w;
        for (size_t k = at + 1; k < text.size() && k <= at + 3; ++k) w += (char)std::toupper((unsigned char)text[k]);
        if (w == "INC") return true;
    }
    return false;
}

}  // namespace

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
        if (!it.isStep || !it.dataStep || includes(it.text)) continue;
        zavh::datastep::SourceStore store;
        try {
            zavh::datastep::parseStep(it.text, it.line, it.column, &store);
        } catch (const zavh::datastep::StepError& e) {
            if (e.at.line < it.line || e.at.column < 1) std::abort();
        }
    }
    return 0;
}
