/*
 * Serves the files of a RAR archive by calling the RAR reader: construction copies the entry names
 * once, and each openFile passes the archive path and the wanted name to the reader afresh,
 * without consulting those names. An extracted block passes to the DataBuffer, which frees it.
 */
#include "resources/RarFileSystem.h"

#include <climits>
#include <cstdlib>

#include "resources/DataBuffer.h"
#include "core/FailureReason.h"
#include "resources/RarReader.h"
#include "resources/Resources.h"

namespace dusk {

RarFileSystem::RarFileSystem(const std::string& path) : archivePath(path) {
    RarEntry* head = nullptr;
    const int count = rarListEntries(path.c_str(), &head);
    if (!head) {
        failed = true;
        return;
    }
    const RarEntry* node = head;
    // The names are copied because the list is freed just below.
    for (int i = 0; i < count && node; ++i, node = node->next) names.emplace_back(node->name);
    rarFreeEntries(head);
}

DataBuffer* RarFileSystem::openFile(const std::string& name) {
    void* data = nullptr;
    uint32_t size = 0;
    if (!rarExtractEntry(&data, &size, name.c_str(), archivePath.c_str(), "")) return nullptr;
    // DataBuffer keeps its length in an int, hence the bound.
    if (!data || size > static_cast<uint32_t>(INT_MAX)) {
        setFailure(FailureKind::OverLimit, "RAR: %s in %s did not come out whole", name.c_str(), archivePath.c_str());
        std::free(data);
        return nullptr;
    }
    return new DataBuffer(data, static_cast<int>(size));
}

bool addRarSource(const char* path) { return addSource(new RarFileSystem(path ? path : "")); }

}  // namespace dusk
