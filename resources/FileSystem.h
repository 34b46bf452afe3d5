#pragma once
// FileSystem: a source of named files (a disk folder, a ZIP or a RAR archive).
// Folder: a directory on disk used as a source.

#include <string>

namespace dusk {

class DataBuffer;

class FileSystem {
public:
    virtual ~FileSystem() {}
    // Whether the source opened correctly: addSource keeps only a valid one.
    // Every source says it, so none is dropped for having forgotten to.
    virtual bool isValid() const = 0;
    // Reads the named file of this source into a new DataBuffer owned by the
    // caller, or returns null when the source does not have it.
    virtual DataBuffer* openFile(const std::string& name) = 0;
};

class Folder : public FileSystem {
public:
    // Stores the path (absolute, or relative to the working directory) as
    // given; nothing on disk is touched.
    explicit Folder(const std::string& path) : path(path) {}
    bool isValid() const override { return true; }
    // A buffer for joinPath(path, name), whether or not that file exists: a
    // missing file gives a buffer that is not valid, never null.
    DataBuffer* openFile(const std::string& name) override;

    const std::string& getPath() const { return path; }

private:
    std::string path;
};

}  // namespace dusk
