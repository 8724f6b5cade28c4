// Windows: answers the message boxes of a program that runs without a user.
// A thread finds the visible top-level windows titled "Err" of one process,
// records their texts and closes each with OK.
#pragma once

#ifdef _WIN32

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(unsigned long processId);
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    ~MessageBoxWatcher();

    // The texts of the boxes seen so far, in the order they came (UTF-8).
    std::vector<std::string> Texts() const;

private:
    void Watch();

    unsigned long processId_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

}  // namespace testsupport

#endif
