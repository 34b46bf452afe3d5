/*
 * Finds the tests' folders, reads and writes whole files, runs shell commands and captures what is
 * written to descriptor 2. The source, build and corpus paths are build-time macros, and the
 * environment can replace the corpus one. The scratch folder is made under the build tree on first
 * use and remembered in a static; standardErrorOf puts its capture files there and reads them back
 * through readFile.
 */
#include "support/TestPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dusk::test {

std::string sourceDir() { return DUSK_SOURCE_DIR; }
std::string binaryDir() { return DUSK_BINARY_DIR; }

std::string corpusDir() {
    const char* fromEnv = std::getenv("DUSK_CORPUS_DIR");
    // A variable that is set wins even if its folder is missing: the result is then empty, with no
    // return to the built-in path.
    std::string dir = fromEnv ? fromEnv : DUSK_CORPUS_DIR;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return dir;
}

std::string scratchDir() {
    static std::string dir;
    if (dir.empty()) {
        std::string base = binaryDir() + "/scratch";
#ifdef _WIN32
        _mkdir(base.c_str());
        // No mkdtemp: the process id and a counter, until a name is free.
        for (int n = 0; n < 1000 && dir.empty(); ++n) {
            std::string candidate = base + "/t-" + std::to_string(_getpid()) + "-" + std::to_string(n);
            if (_mkdir(candidate.c_str()) == 0) dir = candidate;
        }
        if (dir.empty()) dir = base;
#else
        mkdir(base.c_str(), 0755);
        // mkdtemp replaces the six X in place, so the pattern must be a writable string.
        std::string pattern = base + "/t-XXXXXX";
        char* made = mkdtemp(pattern.data());
        dir = made ? std::string(made) : base;
#endif
    }
    return dir;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // An empty file inserts nothing and sets failbit on s, not on in; out still becomes empty and
    // the result is true.
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    if (!o) return false;
    o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(o);
}

#ifdef _WIN32
// Through cmd.exe; the exit status is the program's own.
int runCommand(const std::string& command, std::string* out) {
    std::fflush(nullptr);
    FILE* p = _popen(command.c_str(), "rb");
    if (!p) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
    const int status = _pclose(p);
    if (out) *out = text;
    return status;
}
#else
int runCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    // The pipe is drained even without out, since a child facing a full pipe would block and
    // pclose would wait for it.
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
    int status = pclose(p);
    if (out) *out = text;
    if (status == -1) return -1;
    // Exit status 3 gives 3; death by signal 9 gives 128 + 9 = 137, as shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

std::string standardErrorOf(const std::function<void()>& fn) {
    static int serial = 0;
    const std::string capture = scratchDir() + "/stderr-" + std::to_string(serial++) + ".txt";
    // Text buffered before fn must leave for the old target first, or it would land in the
    // capture.
    std::fflush(stderr);
    const int saved = dup(2);
#ifdef _WIN32
    const int fd = _open(capture.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
    if (saved >= 0 && fd >= 0) dup2(fd, 2);
    if (fd >= 0) close(fd);
    fn();
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    std::string text;
    readFile(capture, text);
    return text;
}

}  // namespace dusk::test
