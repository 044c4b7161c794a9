// libFuzzer target of the statement parser: any bytes as a step's statements, read with the
// KORVA or the MORVEN grammar against an in-memory data set, with the recording effect
// callback (which looks ahead through xpitem as the effect-list parser does).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/host_parse/parse_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return 0;
    // The first byte picks the grammar, a statement prefix and the trace mode.
    uint8_t sel = data[0];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    parsetest::Which which = (sel & 1) ? parsetest::Which::Morven : parsetest::Which::Korva;
    std::string text;
    if (sel & 2) text = which == parsetest::Which::Korva ? "KORVA data=train; " : "MORVEN data=bins ";
    text += body;
    int mode = (sel >> 2) & 3;
    parsetest::parse(text, which, nullptr, mode, (sel & 16) == 0);
    return 0;
}
