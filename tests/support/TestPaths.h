#pragma once
// Where tests find the source tree, the build tree, the shared corpus of real
// files and a scratch folder of their own.

#include <functional>
#include <string>

namespace dusk::test {

std::string sourceDir();
std::string binaryDir();
// The corpus of real files that no one here wrote; empty when it is absent.
std::string corpusDir();
// A fresh, empty scratch folder for the calling test binary (made on first use).
std::string scratchDir();
// Reads a whole file into a string; false when it cannot be read.
bool readFile(const std::string& path, std::string& out);
bool writeFile(const std::string& path, const std::string& bytes);
// Runs a shell command, returns its exit status (-1 when it could not run)
// and, when out is given, what it printed on standard output.
int runCommand(const std::string& command, std::string* out = nullptr);

// What fn wrote to the process's standard error (file descriptor 2) while it
// ran, caught through a file in the scratch folder.
std::string standardErrorOf(const std::function<void()>& fn);

}  // namespace dusk::test

// Skips the current test when the corpus of real files is not present.
#define DUSK_REQUIRE_CORPUS()                                                       \
    do {                                                                            \
        if (::dusk::test::corpusDir().empty()) GTEST_SKIP() << "no corpus present"; \
    } while (0)
