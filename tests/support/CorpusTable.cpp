/*
 * Parses tab-separated tables into notes, column names and rows, and converts field bytes to and
 * from their escaped form. The parser leaves the fields escaped, so a caller locates one with
 * column() and passes its text to unescapeCorpusField for the bytes. Unescaping must undo escaping
 * for every byte string, so the two change together.
 */
#include "support/CorpusTable.h"

#include <fstream>
#include <sstream>

#include "support/TestPaths.h"

namespace dusk::test {

// The match is exact, and the first of two equal names wins.
int CorpusTable::column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return int(i);
    return -1;
}

namespace {

// A line with n tabs gives n + 1 fields: "a\t\tb" yields "a", "" and "b", and a trailing tab adds
// an empty last field.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool readCorpusTable(const std::string& path, CorpusTable& table, std::string* why) {
    // Drops what an earlier read left; after a failure the table may still hold the lines before
    // the bad one.
    table = CorpusTable();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (why) *why = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines and notes are skipped, so the error message gives the real
        // line in the file.
        ++number;
        // Binary mode keeps the '\r' of a CRLF ending, which would otherwise join the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            table.notes.push_back(line);
            continue;
        }
        std::vector<std::string> fields = splitTabs(line);
        if (table.columns.empty()) {
            table.columns = fields;
            continue;
        }
        if (fields.size() != table.columns.size()) {
            if (why)
                *why = path + ":" + std::to_string(number) + ": " + std::to_string(fields.size()) + " fields, " +
                       std::to_string(table.columns.size()) + " columns";
            return false;
        }
        table.rows.push_back(fields);
    }
    if (table.columns.empty()) {
        if (why) *why = path + ": no column line";
        return false;
    }
    return true;
}

std::string corpusTablePath(const std::string& name) { return sourceDir() + "/tests/corpus/" + name + ".tsv"; }

std::string escapeCorpusField(const std::string& bytes) {
    if (bytes.empty()) return "-";
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // Escaping the backslash itself, as \x5c, keeps a literal "\x41" in the data from being
        // read back as "A".
        if (c < 0x20 || c > 0x7e || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    // A name that is itself "-" would read back as empty.
    if (out == "-") return "\\x2d";
    return out;
}

std::string unescapeCorpusField(const std::string& field) {
    if (field == "-") return std::string();
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An incomplete or non-hex escape is copied unchanged; \x2d gives 2 * 16 + 13 = 45, a '-'.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x' && hexDigit(field[i + 2]) >= 0 &&
            hexDigit(field[i + 3]) >= 0) {
            out += char(hexDigit(field[i + 2]) * 16 + hexDigit(field[i + 3]));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace dusk::test
