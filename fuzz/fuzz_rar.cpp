// Fuzzes the RAR reader: the input is written to a file, its entries listed,
// and every listed entry extracted by name.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "resources/RarReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each extraction reads the archive from its start again: enough entries
    // to reach every code path, without a run of rereads over thousands.
    constexpr int kMaxExtracted = 64;
    const std::string path = dusk::fuzz::writeTemp(data, size, "rar");
    dusk::RarEntry* head = nullptr;
    const int count = dusk::rarListEntries(path.c_str(), &head);
    int extracted = 0;
    for (dusk::RarEntry* e = head; e && extracted < kMaxExtracted; e = e->next, ++extracted) {
        void* block = nullptr;
        uint32_t length = 0;
        if (dusk::rarExtractEntry(&block, &length, e->name, path.c_str(), "")) {
            dusk::fuzz::consumeBytes(block, length + 1);  // the trailing zero too
            std::free(block);
        }
    }
    // The first name in other letter case: found only by the loose match.
    if (head) {
        std::string other = head->name;
        for (char& c : other)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        void* block = nullptr;
        uint32_t length = 0;
        if (dusk::rarExtractEntry(&block, &length, other.c_str(), path.c_str(), "")) {
            dusk::fuzz::consumeBytes(block, length + 1);
            std::free(block);
        }
    }
    if (count == 0 && head) __builtin_trap();  // an empty list leaves head as it was
    dusk::rarFreeEntries(head);
    return 0;
}
