// Fuzzes the ZIP source: the input is written to a file, the source made from
// it, and every entry its directory lists opened.
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "resources/DataBuffer.h"
#include "resources/ZipFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each lookup walks the list: enough entries to reach every code path,
    // without a run of lookups over thousands of them.
    constexpr size_t kMaxOpened = 256;
    const std::string path = dusk::fuzz::writeTemp(data, size, "zip");
    dusk::ZipFileSystem source(path);
    if (!source.isValid()) return 0;
    size_t opened = 0;
    for (const dusk::ZipFileSystem::ZipEntry& entry : source.getEntries()) {
        if (opened++ == kMaxOpened) break;
        dusk::fuzz::consume(source.openFile(entry.name));
    }
    dusk::fuzz::consume(source.openFile("no such entry"));
    return 0;
}
