#pragma once
// The messages between the library and its RAR reader program, both ways:
// what a request holds, how the reader writes its reply, and the one path
// that receives a reply (a listing or an entry) and bounds every length in
// it. Framed as every reader program's messages are
// (resources/internal/ReaderProgram.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FailureReason.h"

namespace dusk {
namespace rar {

// Requests: kList, kExtract, or kProbe (for the sandbox's test), with the
// archive's descriptor passed along. Their bytes: the deadline's base in
// milliseconds (uint32), the archive's name for the reasons, a zero byte,
// then for kExtract the entry's name, a zero byte and the password; for
// kProbe a system call's number (int32).
// Replies: the listing sends a kName per entry; an extraction sends the
// entry's listed size (kSize, 8 bytes) and then its bytes in kData pieces
// of at most kPiece. Both end with kEnd: one byte, 1 for success, one byte
// for the failure's kind (FailureKind), then the reader's failure reason
// (empty for none). A reader that a fatal signal
// stops sends kAbnormal instead: the signal (int32), and the system call
// its sandbox stopped (int32, -1 for none).
enum : uint8_t {
    kList = 'L',
    kExtract = 'X',
    kProbe = 'P',
    kName = 'N',
    kSize = 'S',
    kData = 'D',
    kEnd = 'E',
    kAbnormal = 'A',
};
constexpr size_t kPiece = 64 * 1024;
// The longest name or reason one message may carry, and a whole request.
constexpr uint32_t kMaxText = 1u << 20;
constexpr uint32_t kMaxRequest = 3 * kMaxText;

// How long the library waits for a whole reply: the base (10 s unless a
// test asks for less), plus 1 s per 4 MiB of the archive, plus 1 s per 4 MiB
// of the entry's listed size once it is known. The reader holds its own
// processor time to the same figure, plus 2 s.
constexpr int64_t kDefaultDeadlineBaseMs = 10000;
inline int64_t deadlineMs(int64_t baseMs, uint64_t archiveBytes, uint64_t listedBytes) {
    return baseMs + static_cast<int64_t>((archiveBytes + listedBytes) / (uint64_t(4) << 20) * 1000);
}

// What a decoder may need beyond the entry's own size: its window and
// tables. RAR 2.9's PPMd model takes up to 256 MiB (its size is coded in the
// compressed stream), RAR5's window is at most 64 MiB in this libarchive
// (larger ones are refused), the LZSS window of RAR 2.9 at most 4 MiB. The
// archives of the test corpus need at most 26 MiB of address space (76 MiB
// for a damaged one under AddressSanitizer), so this leaves a wide margin.
constexpr uint64_t kDecoderAllowance = uint64_t(320) << 20;
// The reader's processor time: the request's deadline plus this.
constexpr int64_t kProcessorTimeMarginMs = 2000;

// The words for a reader stopped by a signal: "killed by signal 11", or
// "stopped by its sandbox at system call 41".
std::string abnormalWords(int32_t signal, int32_t systemCall);

// The reader's side: every message through sink(context, bytes, length),
// which sends it whole or fails.
class ReplyWriter {
public:
    using Sink = bool (*)(void* context, const void* bytes, size_t length);
    ReplyWriter(Sink sink_, void* context_) : sink(sink_), context(context_) {}

    bool send(uint8_t type, const void* bytes, size_t length);
    // message holds kFrameHead free bytes, then length bytes to send.
    bool sendWithRoom(uint8_t type, uint8_t* message, size_t length);
    // The closing message: success or not, and the reason left on this
    // thread (lastFailureReason).
    void end(bool ok);

private:
    Sink sink;
    void* context;
};

// The library's side: where a reply's bytes come from.
class ReplySource {
public:
    enum class Got { kOk, kClosed, kLate };
    virtual ~ReplySource() = default;
    virtual Got read(void* dest, size_t length) = 0;
    // Told the entry's listed size once it is known (the deadline grows).
    virtual void listed(uint64_t bytes) { (void)bytes; }
};

struct Reply {
    // How the reply ended: whole (kDone), the socket closed or the deadline
    // passed first, a message that does not hold together, a fatal signal
    // in the reader, no memory here for what it sent, more bytes than listed.
    enum class Ending { kDone, kClosed, kLate, kDamaged, kAbnormal, kNoMemory, kTooMuch };
    Ending ending = Ending::kClosed;
    bool heard = false;                    // whether any message came
    bool ok = false;                       // the reader's verdict
    FailureKind kind = FailureKind::None;  // the reader's reason's
    std::string reason;                    // the reader's reason, or (kAbnormal) how it was stopped
    std::vector<std::string> names;        // a listing's
    // An entry's: a heap block (free) of `got` bytes and one more, of the
    // `want` listed (`sized` once the size came).
    uint8_t* block = nullptr;
    size_t got = 0, want = 0;
    bool sized = false;
};

// Receives a whole reply, a listing's or (entry) an extraction's. Every
// length is bounded: names and reasons by kMaxText, all names together and
// an entry's listed size by the entry budget; an entry's block starts at
// most 1 MiB large and grows as bytes arrive.
Reply receiveReply(ReplySource& in, bool entry);

}  // namespace rar
}  // namespace dusk
