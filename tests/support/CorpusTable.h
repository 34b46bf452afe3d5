#pragma once
// The corpus tables: the expected outcome of every file of the shared corpus,
// kept in the repo as tab-separated text (tests/corpus/NAME.tsv).
//
// Lines that start with '#' are notes (which reference tools made the table,
// and their versions). The first other line names the columns; every line
// after it is one row with exactly that many fields. A field that holds bytes
// a line cannot (tab, newline, backslash, anything outside printable ASCII) is
// written with \xHH escapes; "-" stands for an empty field.

#include <map>
#include <string>
#include <vector>

namespace dusk::test {

struct CorpusTable {
    std::vector<std::string> notes;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // fields as written (escaped)

    // The index of a column, or -1.
    int column(const std::string& name) const;
};

// Reads a table; false with the reason in *why when it is missing or malformed.
bool readCorpusTable(const std::string& path, CorpusTable& table, std::string* why);
// sourceDir()/tests/corpus/NAME.tsv
std::string corpusTablePath(const std::string& name);

std::string escapeCorpusField(const std::string& bytes);
std::string unescapeCorpusField(const std::string& field);

}  // namespace dusk::test
