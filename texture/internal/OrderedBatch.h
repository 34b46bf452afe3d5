#pragma once
// A batch of jobs on a few worker threads whose results come back to the
// calling thread one by one, in the order of the jobs.
//
// runOrderedBatch(count, threads, window, make, deliver) calls make(i) for
// every i below count on up to `threads` worker threads and deliver(i,
// result) on the calling thread for i = 0, 1, 2 ... as each result and all
// before it are made. A job is started only while fewer than `window` results
// are made or being made and not yet delivered, so at most `window` results
// exist at once whatever the count. The workers end before it returns.
//
// When no thread can be started the jobs run on the calling thread, one
// after the other, each delivered as soon as it is made.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dusk {

template <class Result, class Make, class Deliver>
void runOrderedBatch(size_t count, int threads, size_t window, Make make, Deliver deliver) {
    if (count == 0) return;
    if (threads < 1) threads = 1;
    if (window < 1) window = 1;
    const size_t workerCount = std::min<size_t>(size_t(threads), std::min(count, window));

    struct Slot {
        Result result{};
        bool ready = false;
    };
    // Result i lives in slot i % window until it is delivered: a job is only
    // started while its slot's last occupant has been delivered.
    std::vector<Slot> slots(std::min(count, window));
    std::mutex guard;
    std::condition_variable madeOne;   // a result is ready, for the caller
    std::condition_variable roomMade;  // a result was delivered, for the workers
    size_t nextJob = 0;
    size_t nextDelivery = 0;
    bool callerWaits = false;
    bool abandoned = false;  // deliver threw: no job is started any more

    auto work = [&] {
        std::unique_lock<std::mutex> lock(guard);
        for (;;) {
            roomMade.wait(lock, [&] { return abandoned || nextJob >= count || nextJob < nextDelivery + window; });
            if (abandoned || nextJob >= count) return;
            const size_t job = nextJob++;
            lock.unlock();
            Result made = make(job);
            lock.lock();
            Slot& slot = slots[job % slots.size()];
            slot.result = std::move(made);
            slot.ready = true;
            if (job == nextDelivery && callerWaits) madeOne.notify_one();
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (size_t w = 0; w < workerCount; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers; they do every job all the same
        }
    }
    if (workers.empty()) {
        for (size_t i = 0; i < count; ++i) deliver(i, make(i));
        return;
    }

    // A deliver that throws (the library's never do) lets the workers finish
    // the jobs they hold and end before the exception goes on.
    auto joinAll = [&] {
        for (std::thread& worker : workers) worker.join();
    };
    try {
        for (size_t i = 0; i < count; ++i) {
            Result taken;
            {
                std::unique_lock<std::mutex> lock(guard);
                Slot& slot = slots[i % slots.size()];
                callerWaits = true;
                madeOne.wait(lock, [&] { return slot.ready; });
                callerWaits = false;
                taken = std::move(slot.result);
                slot.result = Result{};
                slot.ready = false;
                nextDelivery = i + 1;
            }
            roomMade.notify_all();
            deliver(i, std::move(taken));
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(guard);
            abandoned = true;
        }
        roomMade.notify_all();
        joinAll();
        throw;
    }
    joinAll();
}

}  // namespace dusk
