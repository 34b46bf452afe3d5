// dusk_corpus_report CORPUS_DIR NAME: prints the library's rows for one corpus
// table, tab-separated, one per line (tests/corpus/regenerate.py reads them).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus/CorpusOutcomes.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dusk_corpus_report CORPUS_DIR NAME\n");
        return 2;
    }
    std::vector<dusk::test::CorpusRow> rows;
    std::string why;
    // What the library prints while it reads ("Added zip source: ...") stays
    // out of the rows.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const bool described = dusk::test::describeCorpus(argv[2], argv[1], rows, &why);
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
    if (!described) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + row[i];
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
