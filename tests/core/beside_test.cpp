// Work run beside the caller: its result, its end, and how its thread is
// scheduled.
#include "Beside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "WinDLL.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

using namespace std::chrono_literals;

TEST(Beside, GivesTheWorksResultAndItsFailure) {
    auto value = Beside([] { return 42; });
    EXPECT_EQ(value.get(), 42);
    auto failure = Beside([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(failure.get(), std::runtime_error);
}

// The work may use what the caller holds: a result dropped unasked, or
// replaced, still waits for its work to end.
TEST(Beside, ItsEndWaitsForTheWork) {
    std::atomic<bool> done{false};
    {
        auto work = Beside([&] {
            std::this_thread::sleep_for(50ms);
            done = true;
        });
    }
    EXPECT_TRUE(done);

    done = false;
    Aside<void> replaced = Beside([&] {
        std::this_thread::sleep_for(50ms);
        done = true;
    });
    replaced = Beside([] {});
    EXPECT_TRUE(done);
    replaced.get();
}

#ifdef __linux__
// Its scheduling is set explicitly, as its starter's own: a starter at the
// batch policy starts its work at that policy, not the default one.
TEST(WorkThread, RunsAtItsStartersPolicy) {
    int before = ::sched_getscheduler(0);
    sched_param none{};
    ASSERT_EQ(::sched_setscheduler(0, SCHED_BATCH, &none), 0);
    std::atomic<int> policy{-1};
    {
        WinDLL::WorkThread thread([&] { policy = ::sched_getscheduler(0); });
        EXPECT_TRUE(thread);
    }
    ::sched_setscheduler(0, before, &none);
    EXPECT_EQ(policy, SCHED_BATCH);
}
#endif

}  // namespace
