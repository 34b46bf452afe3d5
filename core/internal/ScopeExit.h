#pragma once
// Runs a clean-up when the scope it guards ends, on every return path:
//
//     ScopeExit closeFile([&] { std::fclose(file); });
//
// dismiss() cancels it (the work it would undo has been handed on).

#include <utility>

namespace dusk {

template <typename CleanUp>
class ScopeExit {
public:
    explicit ScopeExit(CleanUp cleanUp) : cleanUp(std::move(cleanUp)) {}
    ~ScopeExit() {
        if (armed) cleanUp();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    void dismiss() { armed = false; }

private:
    CleanUp cleanUp;
    bool armed = true;
};

}  // namespace dusk
