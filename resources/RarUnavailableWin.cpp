// RAR archives in a Windows build: the reader program that reads them runs
// in a process apart, started through POSIX interfaces, so each request is
// answered with a reason and nothing is read.
#include <cstdlib>

#include "core/FailureReason.h"
#include "resources/RarReader.h"

namespace dusk {

namespace {

void refuse() { setFailure(FailureKind::Unsupported, "RAR: reading RAR archives is not available in this build"); }

}  // namespace

int rarListEntries(const char* archivePath, RarEntry** head) {
    if (!archivePath || !head) return 0;
    refuse();
    return 0;
}

void rarFreeEntries(RarEntry* head) {
    while (head) {
        RarEntry* next = head->next;
        std::free(head->name);
        std::free(head);
        head = next;
    }
}

int rarExtractEntry(void** data, uint32_t* size, const char* entryName, const char* archivePath, const char* password) {
    (void)password;
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (!entryName || !archivePath) return 0;
    refuse();
    return 0;
}

}  // namespace dusk
