// Fuzzes the RAR reader: the input is written to a file, its entries listed,
// and every listed entry extracted by name. libarchive runs in the reader's
// child processes, out of the fuzzer's sight: a child that crashes, or a
// reply that does not hold together, is a finding here.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "resources/FailureReason.h"
#include "resources/RarReader.h"

namespace {

// Call after each listing or extraction, the reason having been cleared
// before it.
void requireSoundReader() {
    const std::string& reason = dusk::lastFailureReason();
    if (reason.find("the reader ended abnormally") != std::string::npos ||
        reason.find("the reader sent") != std::string::npos)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each extraction reads the archive from its start again: enough entries
    // to reach every code path, without a run of rereads over thousands.
    constexpr int kMaxExtracted = 64;
    const std::string path = dusk::fuzz::writeTemp(data, size, "rar");
    dusk::RarEntry* head = nullptr;
    dusk::clearFailureReason();
    const int count = dusk::rarListEntries(path.c_str(), &head);
    requireSoundReader();
    int extracted = 0;
    for (dusk::RarEntry* e = head; e && extracted < kMaxExtracted; e = e->next, ++extracted) {
        void* block = nullptr;
        uint32_t length = 0;
        dusk::clearFailureReason();
        if (dusk::rarExtractEntry(&block, &length, e->name, path.c_str(), "")) {
            dusk::fuzz::consumeBytes(block, length + 1);  // the trailing zero too
            std::free(block);
        }
        requireSoundReader();
    }
    // The first name in other letter case: found only by the loose match.
    if (head) {
        std::string other = head->name;
        for (char& c : other)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        void* block = nullptr;
        uint32_t length = 0;
        dusk::clearFailureReason();
        if (dusk::rarExtractEntry(&block, &length, other.c_str(), path.c_str(), "")) {
            dusk::fuzz::consumeBytes(block, length + 1);
            std::free(block);
        }
        requireSoundReader();
    }
    if (count == 0 && head) __builtin_trap();  // an empty list leaves head as it was
    dusk::rarFreeEntries(head);
    return 0;
}
