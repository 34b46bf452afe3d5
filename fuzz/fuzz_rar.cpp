// Fuzzes the RAR reader's jobs in this process, as the reader program runs
// them: the input is written to a file, its entries listed, and every listed
// entry extracted by name, each reply written to memory and received by the
// library's own receiving path. A reply that does not hold together is a
// finding here, as is anything the sanitizers see in libarchive.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/FailureReason.h"
#include "resources/internal/RarMessages.h"
#include "resources/reader/RarJobs.h"

namespace {

using namespace dusk::rar;

bool toString(void* context, const void* bytes, size_t length) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), length);
    return true;
}

class FromMemory : public ReplySource {
public:
    explicit FromMemory(const std::string& bytes_) : bytes(bytes_) {}
    Got read(void* dest, size_t length) override {
        if (length > bytes.size() - at) return Got::kClosed;
        std::memcpy(dest, bytes.data() + at, length);
        at += length;
        return Got::kOk;
    }

private:
    const std::string& bytes;
    size_t at = 0;
};

// A reply must come whole and sound; an entry's, with every listed byte when
// it says it succeeded.
Reply receiveSound(const std::string& written, bool entry) {
    FromMemory in(written);
    Reply reply = receiveReply(in, entry);
    if (reply.ending != Reply::Ending::kDone) __builtin_trap();
    if (entry && reply.ok && (!reply.sized || reply.got != reply.want)) __builtin_trap();
    return reply;
}

void extract(int fd, const std::string& path, const std::string& name) {
    std::string written;
    ReplyWriter out(toString, &written);
    dusk::clearFailureReason();
    extractJob(out, fd, path.c_str(), name.c_str(), "", EntryFound());
    Reply reply = receiveSound(written, true);
    if (reply.ok) dusk::fuzz::consumeBytes(reply.block, reply.got);
    std::free(reply.block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each extraction reads the archive from its start again: enough entries
    // to reach every code path, without a run of rereads over thousands.
    constexpr size_t kMaxExtracted = 64;
    const std::string path = dusk::fuzz::writeTemp(data, size, "rar");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string written;
    ReplyWriter out(toString, &written);
    dusk::clearFailureReason();
    listJob(out, fd, path.c_str());
    const Reply listing = receiveSound(written, false);
    if (listing.ok != !listing.names.empty()) __builtin_trap();
    for (size_t i = 0; i < listing.names.size() && i < kMaxExtracted; ++i) extract(fd, path, listing.names[i]);
    // The first name in other letter case: found only by the loose match.
    if (!listing.names.empty()) {
        std::string other = listing.names[0];
        for (char& c : other)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        extract(fd, path, other);
    }
    ::close(fd);
    return 0;
}
