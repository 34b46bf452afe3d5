#include "resources/DataBuffer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/internal/Blocks.h"
#include "core/FailureReason.h"
#include "resources/internal/RegularFile.h"

namespace dusk {

DataBuffer::DataBuffer(const char* name) {
    // On this platform names keep their forward slashes; fileName is the name
    // as opened.
    fileName = name ? name : "";
    if (!name) return;

    // Only a regular file has a length to read; a directory or a device does
    // not, and a named pipe is refused without waiting for a writer.
    int64_t fileSize = 0;
    std::string problem;
    FailureKind kind = FailureKind::ReadError;
    const FileHandle fd = openRegularFile(name, &fileSize, &problem, &kind);
    if (fd == kNoFile) {
        setFailure(kind, "%s %s", name, problem.c_str());
        return;
    }
    // A file of 2 GiB or more does not fit the signed 32-bit length: not valid,
    // never a truncated buffer.
    if (fileSize < 0 || fileSize > INT_MAX) {
        setFailure(FailureKind::OverLimit, "%s is 2 GiB or more", name);
        closeRegularFile(fd);
        return;
    }
    size_t size = static_cast<size_t>(fileSize);
    // An empty file still gives a valid buffer, so the block is never zero-sized.
    // Large blocks are touched once, front to back: allocateBlock gives them
    // huge pages, which makes that first touch cheap.
    auto* block = static_cast<uint8_t*>(allocateBlock(size));
    if (!block) {
        setFailure(FailureKind::OutOfMemory, "no memory for the %zu bytes of %s", size, name);
        closeRegularFile(fd);
        return;
    }
    // Fewer bytes come when the file shrank while being read.
    std::string readError;
    const int64_t got = readFileAt(fd, block, size, 0, &readError);
    closeRegularFile(fd);
    // A read that fails (an I/O error) leaves no buffer: what came before
    // the error is not the file.
    if (got < 0) {
        setFailure(FailureKind::ReadError, "%s cannot be read (%s)", name, readError.c_str());
        std::free(block);
        return;
    }
    data = block;
    length = static_cast<int>(got);
}

DataBuffer::DataBuffer(void* block, int len) {
    data = static_cast<uint8_t*>(block);
    length = (data && len > 0) ? len : 0;
}

DataBuffer::~DataBuffer() { std::free(data); }

int DataBuffer::getByte() {
    if (position >= length) return -1;
    return data[position++];
}

int DataBuffer::getBytes(void* dest, int count) {
    if (position >= length) return -1;
    if (count <= 0) return 0;
    int n = length - position;
    if (count < n) n = count;
    std::memcpy(dest, data + position, static_cast<size_t>(n));
    position += n;
    return n;
}

int DataBuffer::clamp(int64_t offset) const {
    if (offset > length) offset = length;
    if (offset < 0) offset = 0;
    return static_cast<int>(offset);
}

int DataBuffer::seekTo(int offset) { return position = clamp(offset); }

// The sum is taken in 64 bits, so a large amount cannot wrap past the clamp.
int DataBuffer::seekBy(int amount) { return position = clamp(int64_t(position) + amount); }

bool DataBuffer::getString(std::string& out, char terminator) {
    if (position >= length) return false;
    const uint8_t term = static_cast<uint8_t>(terminator);
    out.clear();
    int start = position;
    while (position < length && data[position] != term) ++position;
    out.assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(position - start));
    if (position < length) ++position;
    if (term == 13 && position < length && data[position] == 10) ++position;
    return true;
}

}  // namespace dusk
