#pragma once
// A batch of jobs on a few worker threads whose results come back to the
// calling thread one by one, either in the order of the jobs or as each is
// made.
//
// runBatch(count, threads, plan, make, deliver) calls make(i) for every i
// below count on up to `threads` worker threads and deliver(i, result) on the
// calling thread, once for every i. The workers end before it returns.
//
// Every job has a size (plan.sizes[i], the bytes its result is expected to
// hold) and the workers start the largest first, so that the long jobs are
// not left to the end where they would keep one thread busy while the others
// have nothing to do. plan.bytesAhead bounds what exists at once:
//
// - In order (plan.inOrder): deliver is called for i = 0, 1, 2 ... as each
//   result and all before it are made. Jobs are started from a window of the
//   jobs from the next one to deliver on, as long as the sizes of all the jobs
//   in it come to at most bytesAhead (the next one to deliver is always in
//   it): what is made or being made and not yet delivered lies in the window,
//   so it never holds more than bytesAhead, or one job's size where a single
//   job is larger.
// - As made: deliver is called as each result is made. A job is started
//   while the sizes of the jobs being made, or made and not yet delivered,
//   and its own come to at most bytesAhead (the largest such job that fits),
//   or when there are none (so a job larger than the bound still runs, alone).
//
// When no thread can be started the jobs run on the calling thread, one
// after the other in the order of the jobs, each delivered as soon as it is
// made.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dusk {

struct BatchPlan {
    // The expected size of each job's result, one per job (missing ones count
    // as 0).
    std::vector<size_t> sizes;
    // The bound on what exists at once (at least one job runs whatever it is).
    size_t bytesAhead = 0;
    // Whether results are delivered in the order of the jobs.
    bool inOrder = true;
};

template <class Result, class Make, class Deliver>
void runBatch(size_t count, int threads, const BatchPlan& plan, Make make, Deliver deliver) {
    if (count == 0) return;
    if (threads < 1) threads = 1;
    const size_t workerCount = std::min<size_t>(size_t(threads), count);
    auto sizeOf = [&plan](size_t job) { return job < plan.sizes.size() ? plan.sizes[job] : size_t(0); };

    // The jobs that may be started now, by size and, among equal sizes, by
    // place (the earlier first): the last element is the next to start.
    struct ByStart {
        bool operator()(const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) const {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        }
    };
    std::set<std::pair<size_t, size_t>, ByStart> startable;

    std::vector<Result> results(count);
    std::vector<char> ready(count, 0);
    std::deque<size_t> madeInTurn;  // as made: the results not yet taken
    std::mutex guard;
    std::condition_variable madeOne;   // a result is ready, for the caller
    std::condition_variable roomMade;  // a result was delivered, for the workers
    size_t started = 0;
    size_t nextDelivery = 0;  // in order: the next job to deliver
    size_t windowEnd = 0;     // in order: the jobs below it are or were in the window
    size_t windowBytes = 0;   // in order: the sizes of the jobs from nextDelivery to windowEnd
    size_t heldBytes = 0;     // as made: the sizes of the jobs running or not yet taken
    bool callerWaits = false;
    bool abandoned = false;  // deliver threw: no job is started any more

    // In order: the window grown as far as the bound allows (guard held).
    auto growWindow = [&] {
        while (windowEnd < count && (windowEnd == nextDelivery || windowBytes + sizeOf(windowEnd) <= plan.bytesAhead)) {
            windowBytes += sizeOf(windowEnd);
            startable.emplace(sizeOf(windowEnd), windowEnd);
            ++windowEnd;
        }
    };
    if (plan.inOrder)
        growWindow();
    else
        for (size_t job = 0; job < count; ++job) startable.emplace(sizeOf(job), job);

    // The job to start now, taken from the startable ones; false when none
    // may start (guard held).
    auto takeJob = [&](size_t& job) {
        if (startable.empty()) return false;
        auto chosen = std::prev(startable.end());
        if (!plan.inOrder && heldBytes > 0) {
            if (heldBytes >= plan.bytesAhead) return false;
            // The largest that fits in what the bound leaves.
            chosen = startable.upper_bound({plan.bytesAhead - heldBytes, 0});
            if (chosen == startable.begin()) return false;
            --chosen;
        }
        job = chosen->second;
        startable.erase(chosen);
        if (!plan.inOrder) heldBytes += sizeOf(job);
        ++started;
        return true;
    };

    auto work = [&] {
        std::unique_lock<std::mutex> lock(guard);
        for (;;) {
            size_t job = 0;
            bool got = false;
            roomMade.wait(lock, [&] {
                if (abandoned || started >= count) return true;
                got = takeJob(job);
                return got;
            });
            if (!got) return;
            lock.unlock();
            Result made = make(job);
            lock.lock();
            results[job] = std::move(made);
            ready[job] = 1;
            if (!plan.inOrder) madeInTurn.push_back(job);
            if (callerWaits && (!plan.inOrder || job == nextDelivery)) madeOne.notify_one();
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
        for (size_t n = 0; n < count; ++n) {
            Result taken;
            size_t job = n;
            {
                std::unique_lock<std::mutex> lock(guard);
                callerWaits = true;
                if (plan.inOrder) {
                    madeOne.wait(lock, [&] { return ready[job] != 0; });
                } else {
                    madeOne.wait(lock, [&] { return !madeInTurn.empty(); });
                    job = madeInTurn.front();
                    madeInTurn.pop_front();
                }
                callerWaits = false;
                taken = std::move(results[job]);
                results[job] = Result{};
                if (plan.inOrder) {
                    windowBytes -= sizeOf(job);
                    nextDelivery = job + 1;
                    growWindow();
                } else {
                    heldBytes -= sizeOf(job);
                }
            }
            roomMade.notify_all();
            deliver(job, std::move(taken));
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
