// Every file of the shared corpus against its expected outcome, kept in the
// repo as a table (tests/corpus/NAME.tsv): loads or is refused, and for a load
// its size, components, format, levels and the hash of its decoded bytes; for
// an archive its entries, each served with its size and hash, or refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corpus/CorpusOutcomes.h"
#include "support/CorpusTable.h"
#include "support/TestPaths.h"

using namespace dusk::test;

// Some hostile RAR archives make libarchive ask malloc for absurd sizes (it
// copes with the null that comes back); under AddressSanitizer such a request
// must return null as it does elsewhere, not end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

std::string keyOf(const std::vector<std::string>& row, int keyColumns) {
    std::string key;
    for (int i = 0; i < keyColumns; ++i) key += (i ? " " : "") + row[i];
    return key;
}

std::string joined(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? " | " : "") + fields[i];
    return out;
}

}  // namespace

class CorpusTableTest : public testing::TestWithParam<CorpusKind> {};

TEST_P(CorpusTableTest, EveryFileHasItsExpectedOutcome) {
    DUSK_REQUIRE_CORPUS();
    const CorpusKind& kind = GetParam();
    CorpusTable table;
    std::string why;
    ASSERT_TRUE(readCorpusTable(corpusTablePath(kind.name), table, &why)) << why;
    std::vector<std::string> columns = kind.columns;
    columns.push_back("reason");
    ASSERT_EQ(table.columns, columns) << "the table's columns";

    std::vector<CorpusRow> rows;
    // What the sources print as they are made ("Added zip source: ...") is
    // their own tests' business.
    testing::internal::CaptureStdout();
    const bool described = describeCorpus(kind.name, corpusDir(), rows, &why);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(described) << why;
    ASSERT_FALSE(rows.empty());

    std::map<std::string, std::vector<std::string>> expected;
    for (std::vector<std::string> row : table.rows) {
        row.pop_back();  // the reason
        std::string key = keyOf(row, kind.keyColumns);
        EXPECT_TRUE(expected.emplace(key, row).second) << "two rows for " << key;
    }
    std::map<std::string, bool> seen;
    for (const CorpusRow& row : rows) {
        ASSERT_EQ(row.size(), kind.columns.size());
        const std::string key = keyOf(row, kind.keyColumns);
        seen[key] = true;
        auto it = expected.find(key);
        if (it == expected.end()) {
            ADD_FAILURE() << key << ": not in the table (got " << joined(row) << ")";
            continue;
        }
        EXPECT_EQ(joined(row), joined(it->second)) << key;
    }
    for (const auto& [key, row] : expected)
        EXPECT_TRUE(seen.count(key)) << key << ": in the table, but the library gave no such row";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTableTest, testing::ValuesIn(corpusKinds()),
                         [](const testing::TestParamInfo<CorpusKind>& info) {
                             // Test names take letters, digits and '_': "ext-dds" runs as ext_dds.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
