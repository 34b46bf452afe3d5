#pragma once
// RarFileSystem: a source that serves the files stored in a RAR archive,
// through the RAR reader (resources/RarReader.h). What it refuses, and an
// archive that is not a valid source, leave a reason in lastFailureReason()
// ("RAR: a.txt in x.rar is a folder"); a name the archive lacks sets none.
//
// The reads go to the RAR reader programs that every source of the process
// shares (docs/reference.md, "How a RAR archive is read"): a source holds
// only its path and names, no process and no descriptor, and may be read
// from several threads at once.

#include <string>
#include <vector>

#include "resources/FileSystem.h"

namespace dusk {

class RarFileSystem : public FileSystem {
public:
    // Lists the archive; not valid when nothing can be listed (missing, not a
    // RAR archive, unreadable, empty). Prints nothing.
    explicit RarFileSystem(const std::string& path);

    bool isValid() const override { return !failed; }
    // Extracts the entry through the reader with an empty password; null when
    // the archive lacks it or it cannot be extracted whole.
    DataBuffer* openFile(const std::string& name) override;

    const std::string& getArchivePath() const { return archivePath; }
    // The names listed at construction, in the archive's order.
    const std::vector<std::string>& getNames() const { return names; }

private:
    std::string archivePath;
    std::vector<std::string> names;
    bool failed = false;
};

// addSource(new RarFileSystem(path)).
bool addRarSource(const char* path);

}  // namespace dusk
