/*
 * Lists an archive once at construction, copying the names, then extracts entries on request
 * through the same kept reader. When the listing yields nothing the source is marked failed, and
 * openFile falls back to a one-off reader for each call.
 */
#include "resources/RarFileSystem.h"

#include <climits>
#include <cstdlib>

#include "resources/DataBuffer.h"
#include "resources/FailureReason.h"
#include "resources/RarReader.h"
#include "resources/Resources.h"
#include "resources/internal/RarKeptReader.h"

namespace dusk {

RarFileSystem::RarFileSystem(const std::string& path) : archivePath(path), reader(new RarKeptReader(path)) {
    RarEntry* head = nullptr;
    int count = reader->list(&head);
    // The list stays null when no entry was received; a listing that broke off part-way still has
    // a head, so the source is valid with the names before the break.
    if (!head) {
        // Nothing to serve: the child is not kept.
        reader.reset();
        failed = true;
        return;
    }
    const RarEntry* node = head;
    for (int i = 0; i < count && node; ++i, node = node->next) names.emplace_back(node->name);
    rarFreeEntries(head);
}

RarFileSystem::~RarFileSystem() = default;

int RarFileSystem::readerChildId() const { return reader ? reader->childId() : 0; }

DataBuffer* RarFileSystem::openFile(const std::string& name) {
    void* data = nullptr;
    uint32_t size = 0;
    // A source that listed nothing keeps no child: a child for the call.
    const int extracted = reader ? reader->extract(&data, &size, name.c_str(), "")
                                 : rarExtractEntry(&data, &size, name.c_str(), archivePath.c_str(), "");
    // The reader has already left its reason, or none when the name is absent.
    if (!extracted) return nullptr;
    // DataBuffer holds its length as a signed int.
    if (!data || size > static_cast<uint32_t>(INT_MAX)) {
        setFailureReason("RAR: %s in %s did not come out whole", name.c_str(), archivePath.c_str());
        std::free(data);
        return nullptr;
    }
    // The buffer takes over the block and frees it.
    return new DataBuffer(data, static_cast<int>(size));
}

bool addRarSource(const char* path) { return addSource(new RarFileSystem(path ? path : "")); }

}  // namespace dusk
