// Work that waits mostly on the disk, run beside the caller's own.
#pragma once

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "WinDLL.h"

// The result of work run beside the caller: on a thread of its own when the
// system gives one, else on the caller's when the result is asked for, so
// that a launch never fails for want of a thread. Its end waits for the
// work, which may use what the caller holds.
template <typename Result>
class Aside {
public:
    Aside() = default;
    template <typename Work>
    explicit Aside(Work work)
        : task_(std::make_shared<std::packaged_task<Result()>>(std::move(work))),
          result_(task_->get_future()),
          thread_([task = task_] { (*task)(); }) {
        if (thread_) task_.reset();
    }
    Aside(Aside&&) noexcept = default;
    Aside& operator=(Aside&&) noexcept = default;

    Result get() {
        if (task_) std::exchange(task_, nullptr)->operator()();
        thread_.Join();
        return result_.get();
    }

private:
    std::shared_ptr<std::packaged_task<Result()>> task_;  // when no thread runs it
    std::future<Result> result_;
    WinDLL::WorkThread thread_;  // declared last: ends first, waiting for the work
};

template <typename Work>
Aside<std::invoke_result_t<Work>> Beside(Work work) {
    return Aside<std::invoke_result_t<Work>>(std::move(work));
}
