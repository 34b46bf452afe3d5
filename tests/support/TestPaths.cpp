/*
 * Locates the test folders and wraps file access, shell commands and the capture of standard
 * error. The source and build paths are fixed at compile time, while the corpus path can be
 * overridden by an environment variable. Captures go into the scratch folder, which is made once
 * and kept in a static for the rest of the process.
 */
#include "support/TestPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dusk::test {

std::string sourceDir() { return DUSK_SOURCE_DIR; }
std::string binaryDir() { return DUSK_BINARY_DIR; }

std::string corpusDir() {
    const char* fromEnv = std::getenv("DUSK_CORPUS_DIR");
    std::string dir = fromEnv ? fromEnv : DUSK_CORPUS_DIR;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return dir;
}

std::string scratchDir() {
    static std::string dir;
    if (dir.empty()) {
        std::string base = binaryDir() + "/scratch";
        // The result is ignored because the folder normally exists from an earlier run.
        mkdir(base.c_str(), 0755);
        std::string pattern = base + "/t-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so it needs a writable string.
        char* made = mkdtemp(pattern.data());
        dir = made ? std::string(made) : base;
    }
    return dir;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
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

int runCommand(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) text.append(chunk, n);
    int status = pclose(p);
    if (out) *out = text;
    if (status == -1) return -1;
    // A command killed by a signal reports 128 plus its number, as shells do: SIGKILL (9) gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string standardErrorOf(const std::function<void()>& fn) {
    static int serial = 0;
    const std::string capture = scratchDir() + "/stderr-" + std::to_string(serial++) + ".txt";
    // Text buffered before the call must reach the old standard error, not the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    // The copy dup2 makes on descriptor 2 lacks the close-on-exec flag, so programs started by fn
    // are captured too.
    const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved >= 0 && fd >= 0) dup2(fd, 2);
    if (fd >= 0) close(fd);
    fn();
    // Flushes fn's last output into the capture before descriptor 2 is switched back.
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
