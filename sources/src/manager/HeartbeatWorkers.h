#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Mutex.h"

// Runs heartbeats on workers of their own, so that no camera's heartbeat waits for another's,
// however long one camera takes to answer. Workers are made as the heartbeats need them, at
// most kMaxWorkers, kept for the heartbeats that follow, and stopped and joined with their
// owner. A worker whose thread could not be started is dropped and made again next time;
// while none runs, the caller runs the heartbeats itself.
class HeartbeatWorkers {
public:
    // Heartbeats beyond this many at once wait for a worker to come free.
    static constexpr size_t kMaxWorkers = 32;

    HeartbeatWorkers();
    // Stops, then joins every worker.
    ~HeartbeatWorkers() EXCLUDES(m_lock);
    HeartbeatWorkers(const HeartbeatWorkers&) = delete;
    HeartbeatWorkers& operator=(const HeartbeatWorkers&) = delete;

    // Hands the jobs to the workers and returns without waiting for them; when no worker
    // runs, runs them one after another before it returns. After Stop nothing runs.
    void Run(std::vector<std::function<void()>> jobs) EXCLUDES(m_lock);
    // Drops the jobs not begun and ends the workers after the job in hand; Run runs nothing
    // from then on. May be called from a job.
    void Stop() EXCLUDES(m_lock);
    // After Stop, not from a job: returns once every worker has ended.
    void Join() EXCLUDES(m_lock);

private:
    class Worker;
    // A worker's loop: takes jobs until its thread is asked to end.
    void Work(const Worker& worker) EXCLUDES(m_lock);
    // Starts workers until `wanted` run (or kMaxWorkers); false when none runs.
    bool StartWorkers(size_t wanted) REQUIRES(m_lock);

    Mutex m_lock;
    std::condition_variable m_work;  // a job is queued, or the workers are to end
    std::deque<std::function<void()>> m_jobs GUARDED_BY(m_lock);
    size_t m_running GUARDED_BY(m_lock) = 0;  // jobs in hand
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::vector<std::unique_ptr<Worker>> m_workers GUARDED_BY(m_lock);
};
