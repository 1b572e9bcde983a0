/*
 * Tests that drive a StoppableThread subclass through start, stop and join sequences, measure how
 * long Join waits, and check the base destructor, a Join called from the worker itself, a failed
 * thread creation and a thread entry given no object. The test sees what the worker does through
 * the atomic counters of a WorkerTrace owned by the fixture, and through the log file that SetUp
 * opens in a temporary folder and TearDown releases. Each worker lives in a test body, so it is
 * destroyed before the fixture's trace and folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "StoppableThread.h"
#include "TempDir.h"
#include "ThreadStartFailure.h"
#include "log.h"

namespace {

using Clock = std::chrono::steady_clock;

// steady_clock cannot jump backwards, so the time limits below measure only the time the calls
// took.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using testsupport::Eventually;

// What the test sees of a worker; it outlives the worker object.
struct WorkerTrace {
    // Each field is atomic because the worker thread writes it while the test thread reads it.
    // runs counts entries into Run, passes counts loop rounds of a cooperative worker, and exits
    // counts returns from Run.
    std::atomic<int> runs{0};
    std::atomic<int> passes{0};
    std::atomic<int> exits{0};
    std::atomic<bool> afterWait{false};
};

// A Cooperative worker checks IsRunning every 2 ms. IgnoresStopForOneSecond sleeps for a second
// without checking, and JoinsItself calls Join from inside Run.
enum class Behaviour { Cooperative, IgnoresStopForOneSecond, JoinsItself };

class Worker : public StoppableThread {
public:
    Worker(const char* name, WorkerTrace& trace, Behaviour behaviour = Behaviour::Cooperative)
        : StoppableThread(name), m_trace(trace), m_behaviour(behaviour) {}
    // Stopping and joining here, before the derived members are destroyed, keeps Run from reading
    // m_trace or m_behaviour after they are gone.
    ~Worker() override {
        Stop();
        Join();
    }

protected:
    void Run() override {
        ++m_trace.runs;
        switch (m_behaviour) {
            case Behaviour::Cooperative:
                while (IsRunning()) {
                    ++m_trace.passes;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                break;
            case Behaviour::IgnoresStopForOneSecond:
                std::this_thread::sleep_for(std::chrono::seconds(1));
                m_trace.afterWait = true;
                break;
            case Behaviour::JoinsItself:
                // Join runs on the worker's own thread here, and the JoinsItself test expects it
                // to return at once.
                Join();
                m_trace.afterWait = true;
                break;
        }
        // Reached in every case after the switch, so exits equals runs once each thread has
        // returned.
        ++m_trace.exits;
    }

private:
    WorkerTrace& m_trace;
    const Behaviour m_behaviour;
};

// Relies on the base destructor alone to stop and join; its Run touches only the base and
// the trace it copied, so it stays valid while the base destructor runs.
class BareWorker : public StoppableThread {
public:
    BareWorker(const char* name, WorkerTrace& trace) : StoppableThread(name), m_trace(&trace) {}

protected:
    void Run() override {
        WorkerTrace* trace = m_trace;
        ++trace->runs;
        while (IsRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ++trace->exits;
    }

private:
    WorkerTrace* m_trace;
};

class StoppableThreadTest : public ::testing::Test {
protected:
    // ASSERT_EQ in SetUp stops the test when the log cannot be opened, because every check that
    // reads the log would otherwise fail with no clear cause.
    void SetUp() override { ASSERT_EQ(LogCustom::Initance(m_dir.Path(), "test", "test", false), 0); }
    void TearDown() override { LogCustom::Release(); }

    // Reads the whole file on each call, so a check sees only the lines written before it.
    std::string LogText() const { return testsupport::ReadFile(m_dir.File("test.txt")); }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    testsupport::TempDir m_dir;
    WorkerTrace m_trace;
};

enum class Step { Start, Stop, Join };

struct SequenceCase {
    const char* label;
    std::vector<Step> steps;
    int runs;           // how often Run was entered
    bool running;       // IsRunning at the end
    bool stillLooping;  // the thread keeps running its loop at the end
    std::vector<const char*> logged;
};

class StoppableThreadSequence : public StoppableThreadTest, public ::testing::WithParamInterface<SequenceCase> {};

// Applies the case's steps in order to one worker, then compares the run count, IsRunning, whether
// the loop is still going and the expected log fragments.
TEST_P(StoppableThreadSequence, StartStopJoin) {
    const SequenceCase& c = GetParam();
    Worker worker("Seq", m_trace);
    int started = 0;
    for (Step step : c.steps) {
        switch (step) {
            case Step::Start:
                EXPECT_EQ(worker.Start(), 0);
                // Let a thread that was created enter Run before the next step.
                ++started;
                // A Start that creates no thread leaves runs unchanged. In DoubleStart, after the
                // second Start, started is 2 and c.runs is 1, so the wait is for runs >= 1 rather
                // than for a second run that never comes.
                Eventually([&] { return m_trace.runs >= std::min(started, c.runs); });
                break;
            case Step::Stop: worker.Stop(); break;
            case Step::Join: worker.Join(); break;
        }
    }
    ASSERT_TRUE(Eventually([&] { return m_trace.runs == c.runs; }));
    EXPECT_EQ(worker.IsRunning(), c.running);
    // A snapshot, then more than two further passes, shows the thread is still looping now and did
    // not just loop once earlier.
    if (c.stillLooping) {
        const int passes = m_trace.passes;
        EXPECT_TRUE(Eventually([&] { return m_trace.passes > passes + 2; }));
    }
    const std::string log = LogText();
    for (const char* text : c.logged) {
        EXPECT_NE(log.find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppableThreadSequence,
    ::testing::Values(
        SequenceCase{"StartStopJoin",
                     {Step::Start, Step::Stop, Step::Join},
                     1,
                     false,
                     false,
                     {"Seq mPtrThreadHandle:", " begin\n", "Seq ret:0\n", "Seq Exit.\n", "Seq end\n"}},
        SequenceCase{"DoubleStart",
                     {Step::Start, Step::Start},
                     1,
                     true,
                     true,
                     {"Do not repeat invoke Start:Seq, if not Stop previous.\n"}},
        SequenceCase{"StartAfterStopWithoutJoin",
                     {Step::Start, Step::Stop, Step::Start},
                     1,
                     false,
                     false,
                     {"Do not repeat invoke Start:Seq, if not Stop previous.\n"}},
        SequenceCase{
            "JoinNeverStarted", {Step::Join}, 0, false, false, {"Seq mPtrThreadHandle:0 begin\n", "Seq end\n"}},
        SequenceCase{"StopNeverStarted", {Step::Stop}, 0, false, false, {"Seq mPtrThreadHandle:0\n"}},
        SequenceCase{"RestartAfterStopAndJoin",
                     {Step::Start, Step::Stop, Step::Join, Step::Start},
                     2,
                     true,
                     true,
                     {"Seq Exit.\n"}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.label); });

// The worker notices Stop within one 2 ms sleep, so Stop and Join together must finish well under
// 150 ms without a "late" line.
TEST_F(StoppableThreadTest, CooperativeWorkerJoinsQuickly) {
    Worker worker("Quick", m_trace);
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return m_trace.passes > 0; }));
    const auto start = Clock::now();
    worker.Stop();
    worker.Join();
    EXPECT_LT(MsSince(start), 150.0);
    EXPECT_EQ(m_trace.exits, 1);
    EXPECT_FALSE(Logged("late"));
}

// Join never cancels: the worker finishes its wait and the code after it.
TEST_F(StoppableThreadTest, LateWorkerIsWaitedForNotCancelled) {
    Worker worker("Slow", m_trace, Behaviour::IgnoresStopForOneSecond);
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return m_trace.runs == 1; }));
    const auto start = Clock::now();
    worker.Stop();
    worker.Join();
    const double elapsed = MsSince(start);
    // Join waited out most of the one-second sleep, which shows it waits for the thread and does
    // not cut it short.
    EXPECT_GE(elapsed, 900.0);
    EXPECT_LT(elapsed, 5000.0);
    EXPECT_TRUE(m_trace.afterWait);
    EXPECT_EQ(m_trace.exits, 1);
    const std::string log = LogText();
    const size_t late = log.find("late");
    ASSERT_NE(late, std::string::npos) << log;
    // If "late" is on the first line, rfind returns npos and adding 1 gives 0, which is the start
    // of the line. The substring is that whole line, and it must name the worker.
    const size_t lineStart = log.rfind('\n', late) + 1;
    EXPECT_NE(log.substr(lineStart, log.find('\n', late) - lineStart).find("Slow"), std::string::npos);
    EXPECT_TRUE(Logged("Slow ret:131093\n"));  // the 300 ms wait timed out
    EXPECT_TRUE(Logged("Slow end\n"));
}

TEST_F(StoppableThreadTest, BaseDestructorStopsAndJoins) {
    auto worker = std::make_unique<BareWorker>("Bare", m_trace);
    worker->Start();
    ASSERT_TRUE(Eventually([&] { return m_trace.runs == 1; }));
    // exits is already 1 right after reset, so the base destructor joined the thread before it
    // returned.
    worker.reset();
    EXPECT_EQ(m_trace.exits, 1);
    EXPECT_TRUE(Logged("Bare end\n"));
}

TEST_F(StoppableThreadTest, JoinFromTheWorkerDoesNotWaitForItself) {
    auto worker = std::make_unique<Worker>("Self", m_trace, Behaviour::JoinsItself);
    const auto start = Clock::now();
    worker->Start();
    ASSERT_TRUE(Eventually([&] { return m_trace.exits == 1; }));
    EXPECT_LT(MsSince(start), 250.0);  // well before the 300 ms after which Join calls it late
    EXPECT_TRUE(m_trace.afterWait);
    EXPECT_FALSE(Logged("late"));
    EXPECT_TRUE(Logged("Self end\n"));
    // The handle was released, so the object can start again.
    worker->Start();
    // A second exit shows that the restart created a new thread.
    EXPECT_TRUE(Eventually([&] { return m_trace.exits == 2; }));
}

// Start reports nothing: a thread that could not be made shows as not running, and the
// object starts once threads can be made again.
TEST_F(StoppableThreadTest, FailedStartReturnsZeroAndLeavesTheThreadNotRunning) {
    Worker worker("Unmade", m_trace);
    {
        testsupport::ThreadStartFailure failing;
        EXPECT_EQ(worker.Start(), 0);
        EXPECT_FALSE(worker.IsRunning());
    }
    // Creation failed, but Start still returned 0, as checked above.
    EXPECT_TRUE(Logged("Unmade xnOSCreateThread is failed. ret:131090"));
    worker.Join();
    EXPECT_EQ(m_trace.runs, 0);
    // Start succeeds with no "Do not repeat" line, so the failed Start left no handle behind that
    // Start would refuse over.
    EXPECT_EQ(worker.Start(), 0);
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(Eventually([&] { return m_trace.runs == 1; }));
    EXPECT_FALSE(Logged("Do not repeat invoke Start"));
}

TEST_F(StoppableThreadTest, EntryWithoutObjectIsRefused) {
    // Given no object, the entry returns null at once and logs the invalid parameter.
    EXPECT_EQ(StoppableThread::ThreadFunc(nullptr), nullptr);
    EXPECT_TRUE(Logged("pThreadParam:"));
    EXPECT_TRUE(Logged(" is invalid.\n"));
}

}  // namespace
