// How far a recycled frame is cleared, which pages a pool touches, and that the clearing holds
// neither the pool's nor the queue's lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FramePool.h"
#include "FrameQueue.h"
#include "Residency.h"

namespace {

// ---- how far a recycle clears ----

struct ExtentCase {
    const char* name;
    size_t marked;     // what the holder reported written; 0 reports nothing
    uint32_t length;   // the frame's final length
    uint32_t cleared;  // bytes from the start that the recycle must zero
};

constexpr uint32_t kIrBytes = 614400;

class RecycleExtent : public ::testing::TestWithParam<ExtentCase> {};

// The test writes the whole buffer but reports only part of it: what lies beyond the extent
// shows that the recycle wrote nothing there.
TEST_P(RecycleExtent, ClearsWhatTheLastUseWroteAndNoMore) {
    const ExtentCase c = GetParam();
    FramePool pool(FRAME_IR, 1);
    Frame* frame = pool.AllocFrame(FRAME_IR);
    ASSERT_NE(frame, nullptr);
    std::memset(frame->data, 0xAB, frame->capacity);
    if (c.marked > 0) {
        pool.MarkWritten(frame, c.marked);
    }
    frame->length = c.length;
    frame->width = 640;
    ASSERT_TRUE(pool.RecycleFrame(frame));
    EXPECT_EQ(frame->length, 0u);
    EXPECT_EQ(frame->width, 0u);
    EXPECT_TRUE(AllEqual(frame->data, frame->data + c.cleared, 0));
    EXPECT_TRUE(AllEqual(frame->data + c.cleared, frame->data + kIrBytes, 0xAB));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecycleExtent,
    ::testing::Values(ExtentCase{"NothingWritten", 0, 0, 0}, ExtentCase{"LengthOnly", 0, 100, 100},
                      // 16-bit IR made 8-bit in place: the length halves, the written part does not
                      ExtentCase{"ShrunkInPlace", kIrBytes, kIrBytes / 2, kIrBytes},
                      ExtentCase{"LengthBeyondTheMark", 50, 1000, 1000},
                      ExtentCase{"MarkBeyondTheCapacity", kIrBytes + 4096, 10, kIrBytes},
                      ExtentCase{"LengthBeyondTheCapacity", 0, 0xFFFFFFFFu, kIrBytes}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

TEST(FrameClearing, MarksOfOneUseAddUpAndEndWithItsRecycle) {
    FramePool pool(FRAME_DEPTH, 1);
    Frame* frame = pool.AllocFrame(FRAME_DEPTH);
    ASSERT_NE(frame, nullptr);
    std::memset(frame->data, 0xCD, frame->capacity);
    pool.MarkWritten(frame, 4000);
    pool.MarkWritten(frame, 10);  // a smaller write later in the same use narrows nothing
    ASSERT_TRUE(pool.RecycleFrame(frame));
    EXPECT_TRUE(AllEqual(frame->data, frame->data + 4000, 0));
    EXPECT_EQ(frame->data[4000], 0xCD);

    ASSERT_EQ(pool.AllocFrame(FRAME_DEPTH), frame);
    std::memset(frame->data, 0xEF, 4000);
    pool.MarkWritten(frame, 10);  // the next use starts from nothing written
    ASSERT_TRUE(pool.RecycleFrame(frame));
    EXPECT_TRUE(AllEqual(frame->data, frame->data + 10, 0));
    EXPECT_EQ(frame->data[10], 0xEF);
}

TEST(FrameClearing, MarksOnFramesOfOtherPoolsAreIgnored) {
    FramePool pool(FRAME_DEPTH, 1);
    FramePool other(FRAME_DEPTH, 1);
    Frame* own = pool.AllocFrame(FRAME_DEPTH);
    Frame* foreign = other.AllocFrame(FRAME_DEPTH);
    ASSERT_TRUE(own && foreign);
    Frame onStack{};
    pool.MarkWritten(foreign, 100);
    pool.MarkWritten(&onStack, 100);
    pool.MarkWritten(nullptr, 100);
    std::memset(own->data, 0x11, 200);
    ASSERT_TRUE(pool.RecycleFrame(own));
    EXPECT_EQ(own->data[0], 0x11);  // its own frame was reported nothing
}

// ---- pages ----

TEST(FrameClearing, APoolTouchesOnlyThePagesItsFramesWereWritten) {
    // Five raw frames as the ToF plug-in keeps them; records of 1,536,005 bytes fill a third of each.
    const size_t record = 1536005;
    FramePool pool(FRAME_RAW_TOF, 5);
    std::vector<Frame*> frames;
    while (Frame* frame = pool.AllocFrame(FRAME_RAW_TOF)) {
        EXPECT_EQ(ResidentPages(frame->data, frame->capacity), 0u);
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 5u);
    const size_t recordPages = (record + PageSize() - 1) / PageSize();
    for (Frame* frame : frames) {
        std::memset(frame->data, 0x5A, record);
        pool.MarkWritten(frame, record);
        frame->length = static_cast<uint32_t>(record);
        ASSERT_TRUE(pool.RecycleFrame(frame));
        EXPECT_TRUE(AllEqual(frame->data, frame->data + record, 0));
        EXPECT_EQ(ResidentPages(frame->data + recordPages * PageSize(), frame->capacity - recordPages * PageSize()),
                  0u);
    }
    EXPECT_EQ(pool.FreeCount(), 5u);
}

TEST(FrameClearing, AFrameDroppedByAPushIsClearedAsFarAsItWasWritten) {
    FrameQueue queue(FRAME_IR, 1, 2);
    Frame* dropped = queue.AllocFrame(FRAME_IR);
    ASSERT_NE(dropped, nullptr);
    std::memset(dropped->data, 0x77, kIrBytes);
    queue.MarkWritten(dropped, kIrBytes);
    dropped->length = kIrBytes / 2;
    queue.Push(dropped);
    Frame* next = queue.AllocFrame(FRAME_IR);
    ASSERT_NE(next, nullptr);
    queue.Push(next);
    EXPECT_EQ(queue.Pool().FreeCount(), 1u);
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_TRUE(AllEqual(dropped->data, dropped->data + kIrBytes, 0));
    EXPECT_EQ(queue.AllocFrame(FRAME_IR), dropped);
}

// ---- locks ----

// A clearing held up part-way: the page it is about to write is read-only, and the fault
// handler waits until the test lets it go on.
std::atomic<uint8_t*> g_heldPage{nullptr};
std::atomic<int> g_clearing{0};  // 1 held in the handler, 2 let go

void HoldTheClearing(int, siginfo_t* info, void*) {
    uint8_t* const page = g_heldPage.load();
    auto* address = static_cast<uint8_t*>(info->si_addr);
    if (page == nullptr || address < page || address >= page + PageSize()) {
        signal(SIGSEGV, SIG_DFL);  // a fault of another cause: the retried access ends the test
        return;
    }
    const int savedErrno = errno;
    g_clearing = 1;
    while (g_clearing.load() != 2) {
        __builtin_ia32_pause();
    }
    mprotect(page, PageSize(), PROT_READ | PROT_WRITE);
    errno = savedErrno;
}

template <typename Predicate>
bool WaitFor(Predicate done) {
    // Generous for the sanitizer builds on a busy machine; met at once when all is well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(FrameClearing, QueueAndPoolAnswerWhileADroppedFrameIsBeingCleared) {
    FrameQueue queue(FRAME_RAW_TOF, 1, 3);
    Frame* dropped = queue.AllocFrame(FRAME_RAW_TOF);
    Frame* next = queue.AllocFrame(FRAME_RAW_TOF);
    ASSERT_TRUE(dropped && next);
    std::memset(dropped->data, 0x42, 2 * PageSize());
    queue.MarkWritten(dropped, 2 * PageSize());
    queue.Push(dropped);

    struct sigaction hold {};
    hold.sa_sigaction = HoldTheClearing;
    hold.sa_flags = SA_SIGINFO;
    sigemptyset(&hold.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGSEGV, &hold, &previous), 0);
    g_clearing = 0;
    g_heldPage = dropped->data + PageSize();
    ASSERT_EQ(mprotect(g_heldPage.load(), PageSize(), PROT_READ), 0);

    std::thread pusher([&] { queue.Push(next); });  // drops `dropped` and clears it
    const bool held = WaitFor([] { return g_clearing.load() == 1; });

    std::atomic<bool> answered{false};
    Frame* popped = nullptr;
    uint32_t free = 0;
    Frame* allocated = nullptr;
    std::thread asker([&] {
        popped = queue.Pop(FRAME_RAW_TOF);
        free = queue.Pool().FreeCount();
        allocated = queue.AllocFrame(FRAME_RAW_TOF);
        answered = true;
    });
    const bool prompt = held && WaitFor([&] { return answered.load(); });
    g_clearing = 2;
    pusher.join();
    asker.join();
    g_heldPage = nullptr;
    sigaction(SIGSEGV, &previous, nullptr);

    ASSERT_TRUE(held) << "the clearing never reached the read-only page";
    EXPECT_TRUE(prompt) << "Pop, FreeCount or AllocFrame waited for the clearing";
    EXPECT_EQ(popped, next);
    EXPECT_EQ(free, 1u);  // the third frame; the dropped one was not free yet
    EXPECT_NE(allocated, nullptr);
    EXPECT_NE(allocated, dropped);
    EXPECT_TRUE(AllEqual(dropped->data, dropped->data + 2 * PageSize(), 0));
    EXPECT_EQ(queue.Pool().FreeCount(), 1u);  // now the dropped one
    EXPECT_EQ(queue.AllocFrame(FRAME_RAW_TOF), dropped);
}

}  // namespace
