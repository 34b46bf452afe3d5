/*
 * Packs and unpacks a reply about a RAR archive as messages, each a head with a type and payload
 * length, then the payload. ReplyWriter passes messages to a sink; receiveReply pulls them from a
 * ReplySource and hands each payload to the helper for its type. The helpers fill one shared
 * Reply, and the step that stops the loop has recorded why in its ending. A listing arrives as
 * name messages, an entry as one size message and then data pieces.
 */
#include "resources/internal/RarMessages.h"

#include <cstdlib>
#include <cstring>

#include "core/FailureReason.h"
#include "core/Limits.h"
#include "resources/internal/ReaderProgram.h"

namespace dusk {
namespace rar {

// A negative systemCall means no sandbox stop, so (9, -1) gives "killed by signal 9".
std::string abnormalWords(int32_t signal, int32_t systemCall) {
    if (systemCall >= 0) return "stopped by its sandbox at system call " + std::to_string(systemCall);
    return "killed by signal " + std::to_string(signal);
}

bool ReplyWriter::send(uint8_t type, const void* bytes, size_t length) {
    uint8_t head[kFrameHead];
    fillFrameHead(head, type, length);
    return sink(context, head, kFrameHead) && (length == 0 || sink(context, bytes, length));
}

// The caller leaves kFrameHead bytes free at the start of message and puts the payload after them;
// length counts the payload alone. Head and payload then go out in a single sink call.
bool ReplyWriter::sendWithRoom(uint8_t type, uint8_t* message, size_t length) {
    fillFrameHead(message, type, length);
    return sink(context, message, kFrameHead + length);
}

// The payload is a verdict byte, a failure kind byte and the reason text. Both kind and reason are
// taken from the last failure at the time of the call, so call this before anything else can
// change it.
void ReplyWriter::end(bool ok) {
    const std::string& reason = lastFailureReason();
    const size_t length = reason.size() < kMaxText ? reason.size() : kMaxText - 2;
    std::string message(kFrameHead + 2, '\0');
    fillFrameHead(reinterpret_cast<uint8_t*>(&message[0]), kEnd, length + 2);
    message[kFrameHead] = ok ? 1 : 0;
    message[kFrameHead + 1] = static_cast<char>(lastFailure().kind);
    message.append(reason, 0, length);
    sink(context, message.data(), message.size());
}

namespace {

// The block starts at most this large and grows as data arrives, so that a
// listed size the data does not bear out costs no more than the data.
constexpr size_t kFirstBlock = 1u << 20;

using Ending = Reply::Ending;

// Reads one message's bytes; false, with the ending set, when they do not come.
bool readAll(ReplySource& in, void* dest, size_t length, Reply& reply) {
    const ReplySource::Got got = in.read(dest, length);
    if (got == ReplySource::Got::kOk) return true;
    reply.ending = got == ReplySource::Got::kLate ? Ending::kLate : Ending::kClosed;
    return false;
}

// The closing message's payload of length bytes.
void receiveEnd(ReplySource& in, uint32_t length, Reply& reply) {
    uint8_t flags[2] = {2, 0};  // the verdict and the kind
    if (length < 2 || length > kMaxText) {
        reply.ending = Ending::kDamaged;
        return;
    }
    if (!readAll(in, flags, 2, reply)) return;
    reply.reason.resize(length - 2);
    if (length > 2 && !readAll(in, &reply.reason[0], length - 2, reply)) return;
    reply.ok = flags[0] == 1;
    reply.kind = static_cast<FailureKind>(flags[1]);
    const bool knownKind = flags[1] <= static_cast<uint8_t>(FailureKind::Other);
    // ok and kind are filled in before this check, so they mean something only when the ending is
    // kDone.
    reply.ending = flags[0] <= 1 && knownKind ? Ending::kDone : Ending::kDamaged;
}

void receiveAbnormal(ReplySource& in, uint32_t length, Reply& reply) {
    int32_t how[2];
    if (length != sizeof how) {
        reply.ending = Ending::kDamaged;
        return;
    }
    if (!readAll(in, how, sizeof how, reply)) return;
    reply.reason = abnormalWords(how[0], how[1]);
    reply.ending = Ending::kAbnormal;
}

// A listing's name; false when the reply ends here.
bool receiveName(ReplySource& in, uint32_t length, uint64_t& nameBytes, Reply& reply) {
    // Checked before the string is made, so a bad length costs no memory. The sum is taken in 64
    // bits and cannot wrap.
    if (length > kMaxText || nameBytes + length > uint64_t(kMaxEntryBytes) || reply.names.size() >= (1u << 30)) {
        reply.ending = Ending::kDamaged;
        return false;
    }
    std::string name(length, '\0');
    if (length > 0 && !readAll(in, &name[0], length, reply)) return false;
    nameBytes += length;
    reply.names.push_back(std::move(name));
    return true;
}

// The block is made for at most kFirstBlock bytes at first; capacity is
// what it holds (the closing zero's byte aside).
bool receiveSize(ReplySource& in, uint32_t length, size_t& capacity, Reply& reply) {
    uint64_t listed = 0;
    // A second size message is refused, since it would replace a block already in use.
    if (reply.sized || length != sizeof listed) {
        reply.ending = Ending::kDamaged;
        return false;
    }
    if (!readAll(in, &listed, sizeof listed, reply)) return false;
    if (listed > uint64_t(kMaxEntryBytes)) {
        reply.ending = Ending::kDamaged;
        return false;
    }
    reply.want = static_cast<size_t>(listed);
    capacity = reply.want < kFirstBlock ? reply.want : kFirstBlock;
    // The extra byte also keeps the request above zero when the listed size is 0.
    reply.block = static_cast<uint8_t*>(std::malloc(capacity + 1));
    if (!reply.block) {
        reply.ending = Ending::kNoMemory;
        return false;
    }
    reply.sized = true;
    in.listed(listed);
    return true;
}

bool receiveData(ReplySource& in, uint32_t length, size_t& capacity, Reply& reply) {
    if (!reply.sized || length > kPiece) {
        reply.ending = Ending::kDamaged;
        return false;
    }
    // got never exceeds want, so the subtraction cannot wrap. With want 10 and got 8, a piece of 3
    // bytes is too much.
    if (length > reply.want - reply.got) {
        reply.ending = Ending::kTooMuch;
        return false;
    }
    if (reply.got + length > capacity) {
        // Doubling keeps the number of reallocations low, and the listed size caps it: for 3 MiB
        // the capacity goes from 1 to 2 MiB, then to 3 rather than 4, as long as no single piece
        // needs more.
        size_t grown = capacity * 2;
        if (grown < reply.got + length) grown = reply.got + length;
        if (grown > reply.want) grown = reply.want;
        auto* bigger = static_cast<uint8_t*>(std::realloc(reply.block, grown + 1));
        // A failed realloc leaves the old block intact, and reply still holds it.
        if (!bigger) {
            reply.ending = Ending::kNoMemory;
            return false;
        }
        reply.block = bigger;
        capacity = grown;
    }
    if (!readAll(in, reply.block + reply.got, length, reply)) return false;
    // Counted only after the whole piece has arrived, so got never covers a piece that broke off.
    reply.got += length;
    return true;
}

}  // namespace

// entry selects which messages are accepted: size and data for an entry, names for a listing.
// kDone says only that a well-formed closing message came; got is not compared with want here.
Reply receiveReply(ReplySource& in, bool entry) {
    Reply reply;
    uint64_t nameBytes = 0;  // all the names together stay within the entry budget
    size_t capacity = 0;
    for (;;) {
        uint8_t head[kFrameHead];
        if (!readAll(in, head, kFrameHead, reply)) break;
        reply.heard = true;
        uint32_t length;
        // The length sits at an odd offset in the head, so it is copied out rather than read
        // through a pointer.
        std::memcpy(&length, head + 1, sizeof length);
        const uint8_t type = head[0];
        if (type == kEnd) {
            receiveEnd(in, length, reply);
            break;
        }
        if (type == kAbnormal) {
            receiveAbnormal(in, length, reply);
            break;
        }
        bool more;
        if (!entry && type == kName)
            more = receiveName(in, length, nameBytes, reply);
        else if (entry && type == kSize)
            more = receiveSize(in, length, capacity, reply);
        else if (entry && type == kData)
            more = receiveData(in, length, capacity, reply);
        else
            more = (reply.ending = Ending::kDamaged, false);
        // A helper that returns false has already set the ending.
        if (!more) break;
    }
    return reply;
}

}  // namespace rar
}  // namespace dusk
