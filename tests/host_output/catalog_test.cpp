// The message catalogs of the procedure's sets: every number the procedure's routines issue is
// there, the files are sorted, and each text's directives match the arguments its comment names.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/catalog.h"
#include "out_host.h"

namespace {

struct Line {
    int number;
    std::string text;
    std::string args;   // the comment line above it, without "# n: "
};

// Reads a set from the source tree. A message line is a number, a tab and the text; a comment line
// of the form "# 12: int n, text name" describes the arguments of message 12. A file that cannot
// be opened gives an empty vector, which the caller has to reject.
std::vector<Line> readSet(int set) {
    std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/host/msg/set" + std::to_string(set) + ".txt");
    std::vector<Line> v;
    std::string line, pending;
    // -1 means that no argument comment is waiting for its message.
    int pendingNumber = -1;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            size_t colon = line.find(": ");
            // Only a comment with a digit right after "# " and a colon further on describes
            // arguments. For "# 12: int n" the number is read from position 2 and the arguments
            // start two characters after the colon. Other comments are skipped and leave a waiting
            // one in place.
            if (line.size() > 2 && std::isdigit((unsigned char)line[2]) && colon != std::string::npos) {
                pendingNumber = std::stoi(line.substr(2));
                pending = line.substr(colon + 2);
            }
            continue;
        }
        size_t tab = line.find('\t');
        // A line without a tab gets an empty text, which the sorted-files test then reports. A
        // line that does not begin with a number makes std::stoi throw.
        Line l{std::stoi(line.substr(0, tab)), tab == std::string::npos ? "" : line.substr(tab + 1), ""};
        // The comment counts only if it names this very number, and it is dropped after one
        // message line in any case. A misnumbered comment thus leaves args empty, and the
        // comparison fails as soon as the text has a directive that takes an argument.
        if (pendingNumber == l.number) l.args = pending;
        pendingNumber = -1;
        v.push_back(l);
    }
    return v;
}

// The argument kinds a host format consumes, in order: counted, name, text, int, double.
std::vector<std::string> directives(const std::string& f) {
    // Walks the format once and adds one entry for each argument taken, so a directive can add
    // none, one or several. "%*s has %.*f" gives counted, int, double.
    std::vector<std::string> out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        ++i;
        if (i >= f.size()) break;
        // "%%" is a literal percent sign and takes no argument; i already stands on the second
        // sign, so it cannot start a directive of its own.
        if (f[i] == '%') continue;
        bool star = false;
        while (i < f.size() && std::string("-+ #0").find(f[i]) != std::string::npos) ++i;
        // A star as width is only remembered here, because its meaning depends on the conversion:
        // with s or v it belongs to a single counted argument, with a number it is an int of its
        // own.
        if (i < f.size() && f[i] == '*') star = true, ++i;
        while (i < f.size() && std::isdigit((unsigned char)f[i])) ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            // A star as precision is entered at once, since its int comes before the value in the
            // argument list.
            if (i < f.size() && f[i] == '*') out.push_back("int"), ++i;
            while (i < f.size() && std::isdigit((unsigned char)f[i])) ++i;
        }
        while (i < f.size() && (f[i] == 'l' || f[i] == 'h')) ++i;
        // The format ended inside a directive, so there is no conversion to classify.
        if (i >= f.size()) break;
        char c = f[i];
        // "%*s" is one entry, counted, and not an int followed by a text; "%*v" is likewise one
        // name.
        if (c == 's') out.push_back(star ? "counted" : "text");
        else if (c == 'v') out.push_back(star ? "name" : "text");
        else if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'c') {
            // The width comes first: "%*d" gives int, int, and "%*g" gives int, double.
            if (star) out.push_back("int");
            out.push_back("int");
        } else if (c == 'g' || c == 'f' || c == 'e' || c == 'G' || c == 'E') {
            if (star) out.push_back("int");
            out.push_back("double");
        } else if (c == 'z' && star) {
            // Only the starred form takes an argument. In "%2z" the digit was skipped as a width,
            // so the level code adds nothing here. Conversions that match no branch add nothing
            // either.
            out.push_back("int");
        }
    }
    return out;
}

// Takes the first word of each item between commas as the kind: "int n, text name" gives int,
// text. The names are for the reader only and are not compared.
std::vector<std::string> declared(const std::string& args) {
    std::vector<std::string> out;
    std::stringstream ss(args);
    std::string item;
    while (std::getline(ss, item, ',')) {
        size_t a = item.find_first_not_of(' ');
        // Blank items are skipped, so a message without an argument comment yields an empty list,
        // which equals that of a text without directives.
        if (a == std::string::npos) continue;
        // When the kind has no name behind it, find answers npos and substr cuts the excess length
        // to the end of the item.
        std::string kind = item.substr(a, item.find(' ', a) - a);
        out.push_back(kind);
    }
    return out;
}

// Every number the procedure's routines issue or show, by message set.
const std::map<int, std::vector<int>> kRequired = {
        {0, {11, 55, 74, 81, 82, 83, 84, 85, 90, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 322, 323, 325, 326, 327, 390, 391, 392, 393, 525}},
        {129, {54}},
        {172, {14, 394, 405, 600}},
        {174, {1, 4, 6, 7, 8, 10, 16, 21, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 66, 93, 94}},
        {210, {1300}},
        {675, {2, 4, 9, 12, 13, 14, 15, 16, 17, 19, 20, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33, 34, 37, 38, 41, 43, 44, 45, 46, 47, 48, 49, 50, 52, 53, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 73, 74, 77, 78, 80, 81, 87, 88, 89, 95, 97, 101, 102, 103, 104, 105, 106, 107, 109, 110, 111, 112, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 130, 141, 142, 143, 151, 155, 159, 161, 162, 163, 164, 165, 166, 167, 169, 170, 171, 172, 173, 174, 183, 184, 185, 187, 188, 189, 190, 196, 201, 202, 203, 205, 209, 211, 212, 213, 216, 219, 220, 222, 223, 224, 225, 226, 227, 228, 232, 241, 242, 243, 246, 247, 248, 252, 280, 289, 317, 318, 319, 320, 335, 336, 337, 342, 343, 345, 353, 354, 381, 382, 394, 398, 399, 400, 406, 410, 413, 414, 416, 420, 423, 424, 428, 436, 438, 439, 441, 442, 468, 469, 470, 502, 503, 509, 510, 511, 512, 513, 514, 515, 516, 517, 518, 520, 521, 523, 524, 526, 564, 565, 566, 567, 581, 582, 583, 584, 585, 586, 591, 593, 594, 596, 746, 801, 802, 803, 804, 805, 806, 807, 808, 809, 811, 812, 813, 814, 815, 816, 817, 818, 819, 821, 823, 825, 826, 832, 834, 835, 836, 837, 838, 839, 843, 844, 845, 848, 849, 851, 854, 855, 856, 857, 858, 859, 861, 862, 863, 864, 871, 872, 873, 874, 875, 901, 902, 903, 950, 951, 952, 953, 954, 960, 961, 962, 963, 964, 965, 966, 967, 968, 969, 970, 971, 972, 973, 974, 975, 976, 977, 979, 980, 981, 982, 983, 984, 985}},
        {676, {12, 14, 16, 18, 20, 22, 24, 30, 31, 32, 34, 36, 37, 38, 39, 41, 42, 44, 46, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69}},
        {678, {1, 2, 21, 31, 32, 33, 34, 35, 36, 37, 38, 39, 51, 52, 232, 240, 241, 242, 4002, 4004, 4005, 4006, 4007, 4008, 4011, 4012, 4013, 4014, 4016, 4017, 4018, 4019, 4020, 4022, 4023}}
};

}  // namespace

TEST(Catalogs, FilesAreSortedAndDirectivesMatchTheirArguments) {
    for (const auto& [set, required] : kRequired) {
        std::vector<Line> lines = readSet(set);
        // Without this stop a missing or empty file would pass, as the loops below would have
        // nothing to check.
        ASSERT_FALSE(lines.empty()) << "set " << set;
        // The comparison is strict, so a number that occurs twice fails just like one out of
        // order.
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_LT(lines[i - 1].number, lines[i].number) << "set " << set << " near " << lines[i].number;
        for (const Line& l : lines) {
            EXPECT_FALSE(l.text.empty()) << set << "," << l.number;
            // Kinds are compared by count and order. Adding, removing or reordering a directive in
            // a text requires the same change in the comment above it.
            EXPECT_EQ(directives(l.text), declared(l.args)) << "message (" << set << ", " << l.number << "): " << l.text;
            // A level code stands only at the start.
            EXPECT_EQ(l.text.find("%1z", 1), std::string::npos) << set << "," << l.number;
            EXPECT_EQ(l.text.find("%2z", 1), std::string::npos) << set << "," << l.number;
            EXPECT_EQ(l.text.find("%3z", 1), std::string::npos) << set << "," << l.number;
        }
    }
}

TEST(Catalogs, EveryNumberTheProcedureUsesHasAText) {
    // This test asks the host's own lookup and not the files, so it covers the path by which a
    // number becomes a text at run time.
    useOutputHost();
    for (const auto& [set, required] : kRequired)
        for (int n : required) EXPECT_NE(zavh::messageFormat(set, n), nullptr) << "message (" << set << ", " << n << ")";
}
