// Windows: threads of one piece of work, as the C++ runtime starts them.
#include <system_error>
#include <thread>
#include <utility>

#include "WinDLL.h"

namespace WinDLL {

// Runs the work on a std::thread owned through `running_`, which is null when no thread started,
// after Join and after a move.
struct WorkThread::Running {
    std::thread thread;
};

WorkThread::WorkThread(std::function<void()> work) {
    auto running = std::make_unique<Running>();
    try {
        running->thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        // `running_` stays null, so the caller sees an empty WorkThread instead of an exception.
        return;
    }
    running_ = std::move(running);
}

void WorkThread::Join() {
    if (!running_) return;
    running_->thread.join();
    running_.reset();
}

WorkThread::WorkThread() = default;

WorkThread::WorkThread(WorkThread&& other) noexcept : running_(std::move(other.running_)) {}

WorkThread& WorkThread::operator=(WorkThread&& other) noexcept {
    if (this != &other) {
        // Destroying a std::thread that is still joinable ends the program, so the old work is
        // waited for first.
        Join();
        running_ = std::move(other.running_);
    }
    return *this;
}

WorkThread::~WorkThread() { Join(); }

}  // namespace WinDLL
