// Every input the fuzzers once broke the library with (fuzz/regressions/TARGET/)
// goes through its parser again: each must come back cleanly, with a result or
// with null, and the sanitizer build sees any fault it still causes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loaders/BmpLoader.h"
#include "loaders/DdsLoader.h"
#include "loaders/JpegLoader.h"
#include "loaders/PngLoader.h"
#include "loaders/TgaLoader.h"
#include "resources/DataBuffer.h"
#include "resources/RarReader.h"
#include "resources/ZipFileSystem.h"
#include "support/TestPaths.h"
#include "texture/LoadImage.h"
#include "texture/Texture.h"

// Under AddressSanitizer, allocations past the budget fail rather than
// succeed, as in the fuzz runs: libarchive reserves a damaged RAR header's
// declared size (gigabytes) before it finds the file too short, and must cope
// when it cannot have it. Without the sanitizer this is never called.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1100"; }

namespace dusk::test {
namespace {

std::unique_ptr<DataBuffer> bufferOf(const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return std::make_unique<DataBuffer>(block, int(bytes.size()));
}

// A texture that claims bytes must hold them: read its first and last.
void checkTexture(Texture* t) {
    if (!t) return;
    EXPECT_GT(t->getWidth(), 0);
    EXPECT_GT(t->getHeight(), 0);
    EXPECT_NE(t->getData(), nullptr);
    if (t->getData() && !t->isCompressed()) {
        const size_t bytes = size_t(t->getWidth()) * size_t(t->getHeight()) * size_t(t->getNumComponents());
        volatile uint8_t first = t->getData()[0], last = t->getData()[bytes - 1];
        (void)first;
        (void)last;
    }
    delete t;
}

template <class Loader>
void loadWith(const std::string& bytes) {
    Loader loader;
    checkTexture(loader.load(*bufferOf(bytes)));
}

void ddsBoth(const std::string& bytes) {
    DdsLoader loader;
    auto buffer = bufferOf(bytes);
    checkTexture(loader.load(*buffer));
    buffer->seekTo(0);
    Texture* faces[6] = {};
    loader.readCubeFaces(*buffer, faces);
    for (Texture* face : faces) checkTexture(face);
}

// The first byte picks the extension, as the fuzz target does.
void byExtension(const std::string& bytes) {
    static const char* const kExtensions[] = {"bmp", "tga", "dds", "jpg", "jpeg", "png", "BMP", "xyz"};
    if (bytes.empty()) return;
    const char* ext = kExtensions[uint8_t(bytes[0]) % (sizeof kExtensions / sizeof kExtensions[0])];
    const std::string path = scratchDir() + "/regression." + ext;
    ASSERT_TRUE(writeFile(path, bytes.substr(1)));
    testing::internal::CaptureStderr();
    Texture* t = loadImage(path.c_str());
    testing::internal::GetCapturedStderr();
    checkTexture(t);
}

// The archive made a source, and every entry it lists opened.
void zipSource(const std::string& bytes) {
    const std::string path = scratchDir() + "/regression.zip";
    ASSERT_TRUE(writeFile(path, bytes));
    testing::internal::CaptureStdout();
    ZipFileSystem zip(path);
    testing::internal::GetCapturedStdout();
    for (const ZipFileSystem::ZipEntry& entry : zip.getEntries()) delete zip.openFile(entry.name);
}

// The archive listed, and every entry it lists extracted.
void rarReader(const std::string& bytes) {
    const std::string path = scratchDir() + "/regression.rar";
    ASSERT_TRUE(writeFile(path, bytes));
    RarEntry* head = nullptr;
    rarListEntries(path.c_str(), &head);
    for (RarEntry* e = head; e; e = e->next) {
        void* data = nullptr;
        uint32_t size = 0;
        if (rarExtractEntry(&data, &size, e->name, path.c_str(), "")) std::free(data);
    }
    rarFreeEntries(head);
}

const std::map<std::string, std::function<void(const std::string&)>>& parsers() {
    static const std::map<std::string, std::function<void(const std::string&)>> table = {
        {"bmp", loadWith<BmpLoader>}, {"tga", loadWith<TgaLoader>}, {"dds", ddsBoth},   {"jpeg", loadWith<JpegLoader>},
        {"png", loadWith<PngLoader>}, {"loadimage", byExtension},   {"zip", zipSource}, {"rar", rarReader},
    };
    return table;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FuzzRegressions, EveryKeptInputComesBackCleanly) {
    const std::string root = sourceDir() + "/fuzz/regressions";
    int ran = 0;
    for (const std::string& target : filesIn(root)) {
        auto parser = parsers().find(target);
        ASSERT_NE(parser, parsers().end()) << "no parser for the regression folder " << target;
        for (const std::string& name : filesIn(root + "/" + target)) {
            SCOPED_TRACE(target + "/" + name);
            std::string bytes;
            ASSERT_TRUE(readFile(root + "/" + target + "/" + name, bytes));
            parser->second(bytes);
            ++ran;
        }
    }
    EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace dusk::test
