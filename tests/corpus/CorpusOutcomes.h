#pragma once
// The library's outcome for every file of one folder of the shared corpus, as
// rows of the corpus tables (support/CorpusTable.h). The corpus test compares
// them with the tables in the repo; dusk_corpus_report prints them for the
// regeneration script.

#include <string>
#include <vector>

namespace dusk::test {

// Fields in the table's column order, escaped, without the reason (the
// table's own words on a difference from the reference tools).
using CorpusRow = std::vector<std::string>;

struct CorpusKind {
    std::string name;                  // the corpus folder and the table's name: "png", "zip", ...
    std::vector<std::string> columns;  // without "reason"
    int keyColumns = 1;                // the first keyColumns fields name the row
};

// Every kind of table, in a fixed order.
const std::vector<CorpusKind>& corpusKinds();

// The rows for every file under corpusDir/NAME, in a fixed order; false with
// the reason when the folder cannot be listed or NAME is unknown.
bool describeCorpus(const std::string& name, const std::string& corpusDir, std::vector<CorpusRow>& rows,
                    std::string* why);

// Each half of the corpus, in its own file.
bool describeImageCorpus(const std::string& name, const std::string& corpusDir, std::vector<CorpusRow>& rows,
                         std::string* why);
bool describeArchiveCorpus(const std::string& name, const std::string& corpusDir, std::vector<CorpusRow>& rows,
                           std::string* why);

// Every regular file under dir, as paths relative to it, sorted bytewise;
// README.md files left out.
std::vector<std::string> corpusFilesUnder(const std::string& dir);

}  // namespace dusk::test
