// Work that waits mostly on the disk, run beside the caller's own.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

// `work` on a thread of its own when the system gives one, else on the
// caller's when its result is asked for: a launch never fails for want of
// a thread.
template <typename Work>
std::future<std::invoke_result_t<Work>> Beside(const Work& work) {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, work);
    }
}
