// Connection strings, option lists and password masking.
#include "host/db/connstr.h"

#include <cctype>

#include "host/core/strings.h"

namespace zavh::db {

namespace {

// Line ends count as blanks, so pairs and options may be spread over several lines.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast matters where char is signed: isalnum has no defined result for a negative value other
// than EOF.
bool nameChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// Read a quoted value whose opening quote is at i ("{" closes with "}").
bool readValue(std::string_view t, size_t& i, std::string* out) { return readQuoted(t, i, out, t[i] == '{' ? '}' : 0); }

// The brace counts as a quote for connection strings and for masking; parseOptionList tests for
// the two quote marks itself, so there a value starting with "{" is a plain word.
bool isQuote(char c) { return c == '{' || c == '"' || c == '\''; }

}  // namespace

// Parse a connection string.
bool parseConnectionString(std::string_view t, std::vector<KeyValue>* out, std::string* error) {
    // On failure, out keeps the pairs read before the bad one.
    out->clear();
    size_t i = 0;
    int pair = 0;
    while (true) {
        while (i < t.size() && (blank(t[i]) || t[i] == ';')) ++i;
        if (i >= t.size()) return true;
        // Counted from 1 for the messages. Empty segments are skipped above and not counted, so in
        // "A=1;;B" the pair without "=" is pair 2.
        ++pair;
        size_t kb = i;
        while (i < t.size() && t[i] != '=' && t[i] != ';') ++i;
        // Only the ends are trimmed: a key may hold blanks inside, since it runs up to "=" or ";".
        std::string key(trim(t.substr(kb, i - kb)));
        // The scan also stops at ";", so a segment without "=" cannot borrow the "=" of the next
        // pair.
        if (i >= t.size() || t[i] != '=') {
            *error = "The connection string's pair " + std::to_string(pair) + " has no \"=\".";
            return false;
        }
        if (key.empty()) {
            *error = "The connection string's pair " + std::to_string(pair) + " has no key before \"=\".";
            return false;
        }
        ++i;
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
        KeyValue kv;
        kv.key = key;
        // Taken after the blanks that follow "=", so the range starts at the value itself or at
        // its opening quote.
        kv.valueBegin = i;
        if (i < t.size() && isQuote(t[i])) {
            if (!readValue(t, i, &kv.value)) {
                *error = "The quoted value of " + key + " in the connection string is not closed.";
                return false;
            }
            // Set before the trailing blanks are skipped, so the range ends just past the closing
            // quote.
            kv.valueEnd = i;
            while (i < t.size() && blank(t[i])) ++i;
            // Only blanks may stand between a closing quote and the next ";".
            if (i < t.size() && t[i] != ';') {
                *error = "Text follows the quoted value of " + key + " in the connection string.";
                return false;
            }
        } else {
            size_t vb = i;
            while (i < t.size() && t[i] != ';') ++i;
            // In "UID=ann ;" the scan from 4 stops at the ";" at 8; trimming leaves "ann", so
            // valueBegin is 4 and valueEnd 7. "UID=;" is accepted and gives an empty value with
            // both ends equal.
            std::string_view v = trimRight(t.substr(vb, i - vb));
            kv.value = std::string(v);
            kv.valueEnd = vb + v.size();
        }
        out->push_back(std::move(kv));
    }
}

// Parse an option list.
bool parseOptionList(std::string_view t, std::vector<KeyValue>* out, std::string* error) {
    out->clear();
    size_t i = 0;
    while (true) {
        while (i < t.size() && blank(t[i])) ++i;
        if (i >= t.size()) return true;
        size_t nb = i;
        while (i < t.size() && nameChar(t[i])) ++i;
        std::string name(t.substr(nb, i - nb));
        // The name is empty when the next character is no letter, digit or underscore; that one
        // character is quoted in the message.
        if (name.empty()) {
            *error = "An option name is expected at \"" + std::string(t.substr(nb, 1)) + "\".";
            return false;
        }
        while (i < t.size() && blank(t[i])) ++i;
        if (i >= t.size() || t[i] != '=') {
            *error = "The option " + upperCase(name) + " needs a value (" + upperCase(name) + "=value).";
            return false;
        }
        ++i;
        while (i < t.size() && blank(t[i])) ++i;
        // Unlike a connection string, an option list may not end right after "="; an empty value
        // has to be written as a pair of quotes.
        if (i >= t.size()) {
            *error = "The option " + upperCase(name) + " needs a value after \"=\".";
            return false;
        }
        KeyValue kv;
        kv.key = name;
        kv.valueBegin = i;
        if (t[i] == '\'' || t[i] == '"') {
            if (!readValue(t, i, &kv.value)) {
                *error = "The quoted value of option " + upperCase(name) + " is not closed.";
                return false;
            }
        } else {
            // A bare word ends only at a blank, so ";" and "=" are part of it: "a=b=c" gives the
            // value "b=c".
            size_t vb = i;
            while (i < t.size() && !blank(t[i])) ++i;
            kv.value = std::string(t.substr(vb, i - vb));
        }
        kv.valueEnd = i;
        out->push_back(std::move(kv));
    }
}

// The first pair with one of the keys.
const KeyValue* findKey(const std::vector<KeyValue>& pairs, std::initializer_list<std::string_view> keys) {
    // Pairs form the outer loop, so the earliest pair in the text wins, whatever the order of
    // keys. The result points into pairs and holds only while that vector is unchanged.
    for (const KeyValue& kv : pairs)
        for (std::string_view k : keys)
            if (sameNoCase(kv.key, k)) return &kv;
    return nullptr;
}

// A connection string of pairs.
std::string makeConnectionString(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string s;
    for (const auto& [k, v] : pairs) {
        // The test for empty comes first because front() and back() need a character. Outer blanks
        // would be trimmed on reading and a leading quote would be taken as an opening one, so
        // both call for braces.
        bool brace = v.empty() || blank(v.front()) || blank(v.back()) || isQuote(v.front());
        // A ";" would end a bare value early.
        for (char c : v) brace = brace || c == ';' || c == '{' || c == '}';
        s += k + "=";
        if (brace) {
            s += '{';
            for (char c : v) {
                // A "}" is doubled so that it does not close the value: "a}b" is written {a}}b}.
                if (c == '}') s += '}';
                s += c;
            }
            s += '}';
        } else {
            s += v;
        }
        s += ';';
    }
    return s;
}

// An option list of pairs.
std::string makeOptionList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string s;
    for (const auto& [k, v] : pairs) {
        // The blank goes between options only, none before the first.
        if (!s.empty()) s += ' ';
        s += k + "=\"";
        for (char c : v) {
            // Doubling keeps an inner quote from ending the value: a"b is written "a""b".
            if (c == '"') s += '"';
            s += c;
        }
        s += '"';
    }
    return s;
}

// Keys that carry a password.
bool isPasswordKey(std::string_view key) {
    // The whole name must match, so a longer name that merely contains PWD is not a password key.
    key = trim(key);
    return sameNoCase(key, "PWD") || sameNoCase(key, "PASSWORD") || sameNoCase(key, "PW") || sameNoCase(key, "PASS");
}

// Mask every password value of a text.
std::string maskPasswords(std::string_view t) {
    std::string out;
    // copied marks how far the input has already been written to out or replaced by a mask.
    size_t i = 0, copied = 0;
    while (i < t.size()) {
        // Names are tried only where a run of name characters starts, so the PWD inside "MYPWD"
        // does not count.
        if (!nameChar(t[i]) || (i > 0 && nameChar(t[i - 1]))) {
            ++i;
            continue;
        }
        size_t nb = i;
        while (i < t.size() && nameChar(t[i])) ++i;
        // i already stands past the name, so the scan goes on from there.
        if (!isPasswordKey(t.substr(nb, i - nb))) continue;
        size_t j = i;
        while (j < t.size() && blank(t[j])) ++j;
        if (j >= t.size() || t[j] != '=') continue;
        ++j;
        while (j < t.size() && blank(t[j])) ++j;
        // The masked range is vb to ve, quotes included. An empty value gets the same mask.
        size_t vb = j, ve;
        if (j < t.size() && isQuote(t[j])) {
            std::string ignored;
            readValue(t, j, &ignored);   // unclosed: masked to the end
            ve = j;
        } else {
            // A bare value runs to ";", a line end or ")", or to a blank in front of the next
            // name=value.
            ve = j;
            while (ve < t.size() && t[ve] != ';' && t[ve] != '\n' && t[ve] != ')') {
                // Looks ahead past the blank for a name and "=". In "PWD=my pass UID=ann" the
                // first blank is followed by "pass UID", with no "=", so the value goes on; the
                // second is followed by "UID=", so "my pass" is masked as a whole.
                if (blank(t[ve])) {
                    size_t k = ve;
                    while (k < t.size() && blank(t[k])) ++k;
                    size_t n = k;
                    while (n < t.size() && nameChar(t[n])) ++n;
                    while (n < t.size() && blank(t[n])) ++n;
                    if (n > k && n < t.size() && t[n] == '=') break;
                }
                ++ve;
            }
            while (ve > vb && blank(t[ve - 1])) --ve;
        }
        // Copies what lies between the last mask and this value, key and "=" included.
        out.append(t.substr(copied, vb - copied));
        out += "********";
        copied = ve;
        i = ve;
    }
    out.append(t.substr(copied));
    return out;
}

// Mask every occurrence of the secrets.
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::string s(text);
    for (const std::string& sec : secrets) {
        // Besides sparing ordinary text from very short matches, this keeps out an empty secret,
        // which find would match at every position without end.
        if (sec.size() < 4) continue;
        size_t p = 0;
        while ((p = s.find(sec, p)) != std::string::npos) {
            s.replace(p, sec.size(), "********");
            // Steps over the eight asterisks just written; a secret made of asterisks would
            // otherwise match its own mask forever.
            p += 8;
        }
    }
    return s;
}

}  // namespace zavh::db
