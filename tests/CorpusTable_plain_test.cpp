/*
 * Checks the helpers the corpus tests rest on: the SHA-256 digest, the reader for tab-separated
 * expectation tables, and the escaping of their fields. Tables are written to a scratch file and
 * read back, and rows stay escaped until a caller unescapes them.
 */
#include "support/CorpusTable.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Sha256.h"
#include "support/TestPaths.h"

using namespace dusk::test;

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first tail block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(CorpusTable, ReadsNotesColumnsAndEscapedRows) {
    const std::string path = scratchDir() + "/t.tsv";
    // A note, the header, two rows and a blank line that must not count as a row. The first name
    // keeps its \x09 as text until it is unescaped to a tab; a lone "-" stands for an empty field.
    ASSERT_TRUE(writeFile(path, "# made by hand\nfile\tsize\treason\na\\x09b.zip\t3\t-\n\nc\t-\tsaid so\n"));
    CorpusTable table;
    std::string why;
    ASSERT_TRUE(readCorpusTable(path, table, &why)) << why;
    EXPECT_EQ(table.notes.size(), 1u);
    EXPECT_EQ(table.column("reason"), 2);
    EXPECT_EQ(table.column("nope"), -1);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(unescapeCorpusField(table.rows[0][0]), "a\tb.zip");
    EXPECT_EQ(unescapeCorpusField(table.rows[1][1]), "");

    // One field under two columns is refused, and the message must carry the line number, 2.
    ASSERT_TRUE(writeFile(path, "file\tsize\nonly-one-field\n"));
    EXPECT_FALSE(readCorpusTable(path, table, &why));
    EXPECT_NE(why.find(":2:"), std::string::npos) << why;
}

TEST(CorpusTable, EscapingRoundTrips) {
    // A literal "-" must not come back empty, nor a literal \x41 as "A".
    for (std::string bytes : {std::string("plain/name.png"), std::string("tab\there"), std::string("\\x41"),
                              std::string("\xC3\xA9t\xC3\xA9"), std::string("-"), std::string("\0\n", 2)}) {
        const std::string field = escapeCorpusField(bytes);
        EXPECT_EQ(field.find_first_of("\t\n"), std::string::npos);
        EXPECT_EQ(unescapeCorpusField(field), bytes) << field;
    }
}
