#pragma once
// DataBuffer: the contents of one file held in memory, with its length and a
// read position. Every file the library reads arrives as one of these, whether
// it came from disk or from an archive; parsers then read it in place.

#include <cstdint>
#include <string>

namespace dusk {

class DataBuffer {
public:
    // Reads the whole file from disk. When it cannot be read (missing, not a
    // regular file, 2 GiB or more, no memory) the buffer is not valid. On
    // Windows every forward slash of the name is opened as a backslash, and
    // getFileName gives that form; elsewhere the name is opened as given.
    explicit DataBuffer(const char* fileName);
    // Takes over a heap block (from malloc or calloc) of at least length bytes,
    // or null. A negative length, or a null block, gives an empty buffer.
    DataBuffer(void* block, int length);
    ~DataBuffer();

    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    bool isValid() const { return data != nullptr; }
    bool atEnd() const { return position >= length; }
    int getLength() const { return length; }
    // The position within the block (not moved by any query).
    int getPosition() const { return position; }
    const std::string& getFileName() const { return fileName; }

    // data + position, unchecked: at the end it points just past the last byte.
    const uint8_t* currentPtr() const { return data + position; }
    // data + offset when 0 <= offset < length, null otherwise.
    const uint8_t* ptrAt(int offset) const { return (offset >= 0 && offset < length) ? data + offset : nullptr; }

    // The next byte as 0..255, or -1 at the end (the position then stays).
    int getByte();
    // Copies up to count bytes; returns how many, -1 at the end. A count of 0
    // or less copies nothing and returns 0.
    int getBytes(void* dest, int count);
    // Set or move the position, clamped to 0..length; return the new position.
    int seekTo(int offset);
    int seekBy(int amount);
    // Reads bytes up to terminator (not stored) into out. With terminator 13 a
    // following line feed is skipped too. False, touching nothing, at the end.
    bool getString(std::string& out, char terminator);

private:
    uint8_t* data = nullptr;
    int length = 0;
    int position = 0;
    std::string fileName;

    int clamp(int64_t offset) const;
};

}  // namespace dusk
