// The pool of reader programs, the same on every platform; starting and
// talking to one reader is the platform's (ReaderProgramPosix.cpp,
// ReaderProgramWin.cpp).
#include <algorithm>
#include <cstring>

#include "resources/internal/ReaderProgram.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace dusk {

namespace {

std::mutex poolsLock;
std::vector<ReaderPool*>& pools() {
    static auto* all = new std::vector<ReaderPool*>;
    return *all;
}

#ifndef _WIN32
void poolsBeforeFork() {
    readerImagesBeforeFork();
    poolsLock.lock();
    for (ReaderPool* p : pools()) p->beforeFork();
}
void poolsInParent() {
    for (ReaderPool* p : pools()) p->afterForkInParent();
    poolsLock.unlock();
    readerImagesAfterFork();
}
void poolsInChild() {
    for (ReaderPool* p : pools()) p->afterForkInChild();
    poolsLock.unlock();
    readerImagesAfterFork();
}
#endif

}  // namespace

bool ReaderProgram::takeHello(ReaderClock::time_point deadline, std::string* problem) {
    uint8_t hello[kFrameHead + 5] = {};
    const Got got = receive(hello, sizeof hello, deadline);
    uint32_t length;
    std::memcpy(&length, hello + 1, sizeof length);
    int32_t id = 0;
    std::memcpy(&id, hello + kFrameHead, sizeof id);
    if (got != Got::kOk || hello[0] != kHelloMessage || length != 5 || id != pid) {
        *problem = got == Got::kLate     ? "it did not say hello in time"
                   : got == Got::kClosed ? "it ended before it said hello"
                                         : "its hello was damaged";
        end(true);
        return false;
    }
    sandbox = hello[kFrameHead + 4] == 1;
    return true;
}

ReaderPool::ReaderPool(ProgramImage image_, int most_, int64_t idleMs_)
    : image(image_), most(most_ > 0 ? most_ : 1), idleMs(idleMs_) {
#ifndef _WIN32
    // Windows has no fork(): nothing to hand over.
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(poolsBeforeFork, poolsInParent, poolsInChild); });
#endif
    std::lock_guard<std::mutex> hold(poolsLock);
    pools().push_back(this);
}

ReaderPool::~ReaderPool() {
    {
        std::lock_guard<std::mutex> hold(poolsLock);
        auto& all = pools();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    endIdle();
}

std::unique_ptr<ReaderProgram> ReaderPool::take(ReaderClock::time_point startDeadline, bool* fresh,
                                                std::string* problem) {
    std::unique_lock<std::mutex> hold(lock);
    // This side lets an idle reader go a little before the reader would end
    // by itself, so that a request seldom meets one that is just ending.
    const auto idleLimit = std::chrono::milliseconds(idleMs * 3 / 4);
    for (;;) {
        const auto now = ReaderClock::now();
        for (size_t i = 0; i < idle.size();) {
            if (now - idle[i]->idleSince > idleLimit || !idle[i]->ready()) {
                live.erase(std::find(live.begin(), live.end(), idle[i].get()));
                idle[i]->end(true);
                idle.erase(idle.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        if (!idle.empty()) {
            std::unique_ptr<ReaderProgram> reader = std::move(idle.back());
            idle.pop_back();
            *fresh = false;
            return reader;
        }
        if (static_cast<int>(live.size()) + starting < most) break;
        freed.wait(hold);
    }
    ++starting;
    hold.unlock();
    auto reader = std::make_unique<ReaderProgram>();
    const bool started = reader->start(image, {"--idle-ms=" + std::to_string(idleMs)}, startDeadline, problem);
    hold.lock();
    --starting;
    if (!started) {
        freed.notify_one();
        return nullptr;
    }
    live.push_back(reader.get());
    *fresh = true;
    return reader;
}

void ReaderPool::give(std::unique_ptr<ReaderProgram> reader, bool keep, bool stop) {
    if (!reader) return;
    std::lock_guard<std::mutex> hold(lock);
    auto known = std::find(live.begin(), live.end(), reader.get());
    if (known == live.end()) {
        // Started before a fork() of this process: not this process's.
        reader->forget();
        return;
    }
    if (keep && reader->ready()) {
        reader->idleSince = ReaderClock::now();
        idle.push_back(std::move(reader));
    } else {
        live.erase(known);
        reader->end(stop || !keep);
    }
    freed.notify_one();
}

std::vector<pid_t> ReaderPool::ids() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<pid_t> found;
    for (ReaderProgram* r : live) found.push_back(r->id());
    return found;
}

void ReaderPool::endIdle() {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& r : idle) {
        live.erase(std::find(live.begin(), live.end(), r.get()));
        r->end(true);
    }
    idle.clear();
    freed.notify_all();
}

void ReaderPool::beforeFork() { lock.lock(); }

void ReaderPool::afterForkInParent() { lock.unlock(); }

void ReaderPool::afterForkInChild() {
    // The parent's readers, idle or busy on threads this process does not
    // have: their sockets are the parent's. Close this process's copies, so
    // that each reader still sees its socket close when the parent is done.
    for (ReaderProgram* r : live) r->forget();
    idle.clear();
    live.clear();
    starting = 0;
    lock.unlock();
}

}  // namespace dusk
