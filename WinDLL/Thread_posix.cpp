// POSIX: threads of one piece of work, started with their scheduling set
// explicitly.
#include <pthread.h>
#include <sched.h>

#include <utility>

#include "WinDLL.h"

namespace WinDLL {

struct WorkThread::Running {
    pthread_t thread{};
    std::function<void()> work;
};

namespace {

void* RunWork(void* running) {
    static_cast<WorkThread::Running*>(running)->work();
    return nullptr;
}

// The starter's own policy and priority, given explicitly: glibc then
// starts the thread held until they are set and wakes it as any waiting
// thread, onto an idle processor. Inherited, a new thread is placed on its
// starter's processor and often runs first there, holding the starter up
// for its first milliseconds (2-3 ms a start, measured).
bool SetExplicitScheduling(pthread_attr_t& attributes) {
    int policy = 0;
    sched_param parameters{};
    return ::pthread_getschedparam(::pthread_self(), &policy, &parameters) == 0 &&
           ::pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
           ::pthread_attr_setschedpolicy(&attributes, policy) == 0 &&
           ::pthread_attr_setschedparam(&attributes, &parameters) == 0;
}

}  // namespace

WorkThread::WorkThread() = default;

WorkThread::WorkThread(std::function<void()> work) {
    auto running = std::make_unique<Running>();
    running->work = std::move(work);
    pthread_attr_t attributes;
    const bool haveAttributes = ::pthread_attr_init(&attributes) == 0;
    const bool explicitly = haveAttributes && SetExplicitScheduling(attributes);
    int error = ::pthread_create(&running->thread, explicitly ? &attributes : nullptr, RunWork,
                                 running.get());
    if (haveAttributes) ::pthread_attr_destroy(&attributes);
    // Where explicit scheduling is refused, a thread as any other.
    if (error != 0 && explicitly)
        error = ::pthread_create(&running->thread, nullptr, RunWork, running.get());
    if (error == 0) running_ = std::move(running);
}

WorkThread::WorkThread(WorkThread&& other) noexcept : running_(std::move(other.running_)) {}

void WorkThread::Join() {
    if (!running_) return;
    ::pthread_join(running_->thread, nullptr);
    running_.reset();
}

WorkThread& WorkThread::operator=(WorkThread&& other) noexcept {
    if (this != &other) {
        Join();
        running_ = std::move(other.running_);
    }
    return *this;
}

WorkThread::~WorkThread() { Join(); }

}  // namespace WinDLL
