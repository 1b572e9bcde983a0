// The heartbeat pool on its own: jobs run without the caller waiting for them, each on a
// worker, and on the caller's thread while no worker thread can be made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "HeartbeatWorkers.h"
#include "LogCapture.h"
#include "ThreadStartFailure.h"

namespace {

using testsupport::Eventually;

// Where each job ran, in the order they ended.
class Ran {
public:
    std::function<void()> Job() {
        return [this] {
            std::lock_guard<std::mutex> lock(m_lock);
            m_threads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::vector<std::thread::id> m_threads;
};

TEST(HeartbeatWorkers, RunHandsTheJobsOnAndAJobThatWaitsHoldsUpNoOther) {
    HeartbeatWorkers workers;
    Ran ran;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::function<void()> after = ran.Job();
    workers.Run({[released, after] {
                     released.wait();
                     after();
                 },
                 ran.Job()});
    ASSERT_TRUE(Eventually([&] { return ran.Threads().size() == 1; }));
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return ran.Threads().size() == 2; }));
    const auto threads = ran.Threads();
    EXPECT_NE(threads[0], threads[1]);
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(HeartbeatWorkers, JobsRunOnTheCallerWhileNoWorkerCanStart) {
    testsupport::LogCapture log;
    HeartbeatWorkers workers;
    Ran ran;
    {
        const testsupport::ThreadStartFailure failing;
        workers.Run({ran.Job(), ran.Job()});
    }
    EXPECT_EQ(ran.Threads(), (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    EXPECT_TRUE(log.Contains("Heartbeat xnOSCreateThread is failed."));
    EXPECT_TRUE(log.Contains("no heartbeat worker runs: 2 heartbeats are sent one after another"));
    // The failed workers are made again once threads can be.
    workers.Run({ran.Job()});
    ASSERT_TRUE(Eventually([&] { return ran.Threads().size() == 3; }));
    EXPECT_NE(ran.Threads()[2], std::this_thread::get_id());
}

TEST(HeartbeatWorkers, StopDropsTheJobsNotBegunAndRunRunsNothingAfterIt) {
    HeartbeatWorkers workers;
    Ran ran;
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::function<void()>> jobs;
    jobs.push_back([&inside, released] {
        inside.set_value();
        released.wait();
    });
    // More jobs than workers: the rest wait in the queue.
    for (size_t i = 0; i < 2 * HeartbeatWorkers::kMaxWorkers; ++i) jobs.push_back([released] { released.wait(); });
    jobs.push_back(ran.Job());
    workers.Run(std::move(jobs));
    inside.get_future().wait();
    workers.Stop();
    release.set_value();
    workers.Run({ran.Job()});
    workers.Join();
    EXPECT_TRUE(ran.Threads().empty());
}

}  // namespace
