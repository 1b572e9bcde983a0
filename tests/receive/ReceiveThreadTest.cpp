/*
 * Tests the thread that reads from the fixture's transport `io` and hands each data record to the
 * recording ToF plug-in `tof` through `path`. Each test feeds frames built by `Payload`, waits on
 * `tof` for deliveries, and then checks the frame info, the address the record was read at, or how
 * quickly the path closes. Some tests also check how often `io` was read while the path was
 * disconnected or the transport was shut. Closing always shuts the transport before the path, as
 * `CloseTime` does.
 */
#include <chrono>

#include "Payload.h"
#include "ReceiveFixture.h"

namespace receivetest {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

constexpr uint8_t kComputed = 0xB7;

class ReceiveThreadTest : public ReceiveFixture {
protected:
    // CheckImgData answers 3 for records of this type, and the deliveries below expect that 3 in
    // `hasFrameType`. Any other type answers -255.
    void SetUp() override { tof.Answer(kComputed, 3); }

    void FeedFrame(uint64_t timestamp) {
        Payload p;
        p.Timestamp(timestamp).Computed(1200);
        io->Feed(p.bytes);
    }

    // As the device closes: the transport is shut down first, then the path.
    milliseconds CloseTime() {
        const auto start = Steady::now();
        io->Shutdown();
        path->Close();
        return std::chrono::duration_cast<milliseconds>(Steady::now() - start);
    }
};

TEST_F(ReceiveThreadTest, DeliversEveryDataFrameAndStopsQuickly) {
    path->Start();
    // Three frames with timestamps 1000, 2000 and 3000; the checks below expect frame indexes 1, 2
    // and 3 in the same order.
    for (uint64_t ts = 1; ts <= 3; ++ts) FeedFrame(ts * 1000);
    ASSERT_TRUE(tof.WaitForDeliveries(3, milliseconds(3000)));

    const auto got = tof.Deliveries();
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].info.frameIndex, i + 1);
        EXPECT_EQ(got[i].info.hasFrameType, 3u);
        EXPECT_EQ(got[i].info.timestamp, (i + 1) * 1000u);
    }
    // Closing must end the reading thread within 300 ms, even though it may be waiting in a read.
    EXPECT_LT(CloseTime(), milliseconds(300));
    EXPECT_FALSE(path->IsRunning());
}

TEST_F(ReceiveThreadTest, ReadsIntoTheBufferThePlugInLendsAndSaysHowFar) {
    tof.loan.assign(ReceivePath::kRawBufferSize, 0);
    path->Start();
    Payload p;
    p.Timestamp(7).Computed(1200);
    io->Feed(p.bytes);
    ASSERT_TRUE(tof.WaitForDeliveries(1, milliseconds(3000)));

    const auto got = tof.Deliveries();
    EXPECT_EQ(got[0].record, p.RecordBytes(0));
    // The frame is read from the start of the loan, so the record, at the frame's tail, starts at
    // the frame size minus the record size.
    EXPECT_EQ(got[0].at, tof.loan.data() + (p.bytes.size() - p.RecordBytes(0).size()))
        << "the record is handed over where it was read";
    // Exactly one mark, carrying the full frame size, tells the lender how much of its buffer was
    // filled.
    EXPECT_EQ(tof.Marks(), std::vector<uint32_t>{static_cast<uint32_t>(p.bytes.size())});
}

TEST_F(ReceiveThreadTest, ALoanSmallerThanItsOwnBufferIsNotUsed) {
    // A data frame as large as the path takes must still fit.
    tof.loan.assign(ReceivePath::kRawBufferSize - 1, 0);
    path->Start();
    FeedFrame(1);
    ASSERT_TRUE(tof.WaitForDeliveries(1, milliseconds(3000)));
    const auto at = reinterpret_cast<uintptr_t>(tof.Deliveries()[0].at);
    const auto loan = reinterpret_cast<uintptr_t>(tof.loan.data());
    EXPECT_TRUE(at < loan || at >= loan + tof.loan.size());
    EXPECT_TRUE(tof.Marks().empty());
}

TEST_F(ReceiveThreadTest, StopsQuicklyWhileAReadWaits) {
    path->Start();
    while (io->reads == 0) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_LT(CloseTime(), milliseconds(300));
}

TEST_F(ReceiveThreadTest, ReadsOnlyWhileConnected) {
    path->SetConnectStatus(false);
    path->Start();
    FeedFrame(1);
    // While disconnected, nothing is read for 50 ms. Once connected, the frame that was fed
    // earlier is read and delivered.
    EXPECT_FALSE(tof.WaitForDeliveries(1, milliseconds(50)));
    EXPECT_EQ(io->reads, 0);

    path->SetConnectStatus(true);
    EXPECT_TRUE(tof.WaitForDeliveries(1, milliseconds(3000)));
}

TEST_F(ReceiveThreadTest, ClosedConnectionDoesNotSpin) {
    path->Start();
    io->Shutdown();  // every read now returns at once with nothing
    std::this_thread::sleep_for(milliseconds(100));
    // Paced at 10 ms: about ten reads; an unpaced loop would make many thousands.
    EXPECT_LT(io->reads, 100);
    path->Close();
}

TEST_F(ReceiveThreadTest, ReopenedPathReadsAgain) {
    path->Start();
    FeedFrame(1);
    ASSERT_TRUE(tof.WaitForDeliveries(1, milliseconds(3000)));
    // Used only to close in device order; its time is not checked here.
    CloseTime();

    // The transport must be reopened before the restarted path can read again.
    io->Reopen();
    path->Start();
    path->SetStream(true);
    FeedFrame(2);
    ASSERT_TRUE(tof.WaitForDeliveries(2, milliseconds(3000)));
    EXPECT_EQ(tof.Deliveries()[1].info.frameIndex, 2u);  // never reset while the object lives
}

}  // namespace
}  // namespace receivetest
