#pragma once
// RarFileSystem: a source that serves the files stored in a RAR archive,
// through the RAR reader (resources/RarReader.h). What it refuses, and an
// archive that is not a valid source, leave a reason in lastFailureReason()
// ("RAR: a.txt in x.rar is a folder"); a name the archive lacks sets none.
//
// Each source keeps one reader child process (resources/internal/RarKeptReader.h),
// started for the listing and serving every openFile of the source after it,
// one at a time: threads reading the same source take their turns. The
// source's destruction ends and reaps it.

#include <memory>
#include <string>
#include <vector>

#include "resources/FileSystem.h"

namespace dusk {

class RarKeptReader;

class RarFileSystem : public FileSystem {
public:
    // Lists the archive; not valid when nothing can be listed (missing, not a
    // RAR archive, unreadable, empty). Prints nothing.
    explicit RarFileSystem(const std::string& path);
    ~RarFileSystem() override;

    bool isValid() const override { return !failed; }
    // Extracts the entry through the reader with an empty password; null when
    // the archive lacks it or it cannot be extracted whole.
    DataBuffer* openFile(const std::string& name) override;

    const std::string& getArchivePath() const { return archivePath; }
    // The names listed at construction, in the archive's order.
    const std::vector<std::string>& getNames() const { return names; }
    // The process id of the reader child serving the source now, 0 when none
    // (or in a ThreadSanitizer build, where it is a thread); for tests.
    int readerChildId() const;

private:
    std::string archivePath;
    std::vector<std::string> names;
    std::unique_ptr<RarKeptReader> reader;
    bool failed = false;
};

// addSource(new RarFileSystem(path)).
bool addRarSource(const char* path);

}  // namespace dusk
