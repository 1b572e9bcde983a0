#include "HeartbeatWorkers.h"

#include <algorithm>
#include <chrono>

#include "StoppableThread.h"
#include "log.h"

namespace {

// How often an idle worker looks whether its thread is asked to end.
constexpr std::chrono::milliseconds kIdleCheck{100};

}  // namespace

class HeartbeatWorkers::Worker : public StoppableThread {
public:
    explicit Worker(HeartbeatWorkers& owner) : StoppableThread("Heartbeat"), m_owner(owner) {}
    ~Worker() override {
        Stop();
        Join();
    }

protected:
    void Run() override { m_owner.Work(*this); }

private:
    HeartbeatWorkers& m_owner;
};

HeartbeatWorkers::HeartbeatWorkers() = default;

HeartbeatWorkers::~HeartbeatWorkers() {
    Stop();
    Join();
}

void HeartbeatWorkers::Run(std::vector<std::function<void()>> jobs) {
    if (jobs.empty()) return;
    {
        LockGuard lock(m_lock);
        if (m_stopping) return;
        if (StartWorkers(m_running + m_jobs.size() + jobs.size())) {
            for (auto& job : jobs) m_jobs.push_back(std::move(job));
            m_work.notify_all();
            return;
        }
    }
    // Queued, they would wait for a worker that does not exist.
    LOG_PRINTF("no heartbeat worker runs: %zu heartbeats are sent one after another", jobs.size());
    for (auto& job : jobs) {
        {
            LockGuard lock(m_lock);
            if (m_stopping) return;
        }
        job();
    }
}

bool HeartbeatWorkers::StartWorkers(size_t wanted) {
    wanted = std::min(wanted, kMaxWorkers);
    while (m_workers.size() < wanted) {
        auto worker = std::make_unique<Worker>(*this);
        worker->Start();
        // Start reports nothing; a worker whose thread was not made goes, to be tried again.
        if (!worker->IsRunning()) break;
        m_workers.push_back(std::move(worker));
    }
    return !m_workers.empty();
}

void HeartbeatWorkers::Stop() {
    LockGuard lock(m_lock);
    m_stopping = true;
    m_jobs.clear();
    for (const auto& worker : m_workers) worker->Stop();
    m_work.notify_all();
}

void HeartbeatWorkers::Join() {
    // Joined outside the lock: a worker ends its job, and that takes the lock.
    std::vector<std::unique_ptr<Worker>> workers;
    {
        LockGuard lock(m_lock);
        workers.swap(m_workers);
    }
    workers.clear();
}

void HeartbeatWorkers::Work(const Worker& worker) {
    UniqueLock lock(m_lock);
    while (worker.IsRunning()) {
        if (m_jobs.empty()) {
            m_work.wait_for(lock.Native(), kIdleCheck);
            continue;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_running;
        lock.unlock();
        job();
        lock.lock();
        --m_running;
    }
}
