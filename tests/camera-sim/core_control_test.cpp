/*
 * Tests the camera simulator's control channel in two layers. ApplyControlLine parses one text
 * line and turns at most one knob on a FaultKnobs. ControlInput reads bytes from a pipe descriptor
 * and passes whole lines or refusals to two callbacks. The knob tests substitute a recorder that
 * writes each call as text, so a table can pair a line with the one call it must make, or confirm
 * that a refused line made none. The input tests feed an anonymous pipe or a named pipe made by
 * ControlInput::Open, and poll more than once because a line can arrive split across writes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "ControlInput.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using camsim::ApplyControlLine;
using camsim::ControlInput;
using camsim::ControlOutcome;

// Writes each knob call as text, so a table can name the call a line must make.
class RecordingKnobs : public camsim::FaultKnobs {
public:
    // Every knob call appends one entry, in call order. An accepted line must leave exactly one
    // entry here; a refused or skipped line must leave none.
    std::vector<std::string> calls;

    void StallHeartbeat(bool on) override { Add("StallHeartbeat " + OnOff(on)); }
    void SetNoReply(uint8_t id, bool on) override { Add("SetNoReply " + Num(id) + " " + OnOff(on)); }
    void SetWrongReplyId(uint8_t id, bool on) override { Add("SetWrongReplyId " + Num(id) + " " + OnOff(on)); }
    // An absent first byte prints as "any", so "refuse-setting 0x05 on" records "RefuseSetting 5
    // any on" while "refuse-setting 0x19 2 on" records the byte 2.
    void RefuseSetting(uint8_t id, std::optional<uint8_t> firstByte, bool on) override {
        Add("RefuseSetting " + Num(id) + " " + (firstByte ? Num(*firstByte) : "any") + " " + OnOff(on));
    }
    void SetReplyDelay(std::chrono::milliseconds delay) override { Add("SetReplyDelay " + Num(delay.count())); }
    void SetDataChunkPause(std::chrono::milliseconds pause) override { Add("SetDataChunkPause " + Num(pause.count())); }
    void Close(camsim::CameraPort port) override { Add("Close " + PortName(port)); }
    void Refuse(camsim::CameraPort port, bool on) override { Add("Refuse " + PortName(port) + " " + OnOff(on)); }
    void ResetData() override { Add("ResetData"); }
    void InjectDataFault(camsim::DataFault fault, int count) override {
        Add("InjectDataFault " + FaultName(fault) + " " + Num(count));
    }
    void SetAnnouncing(bool on) override { Add("SetAnnouncing " + OnOff(on)); }
    void SetAnnouncedState(camsim::AnnouncedState state, std::chrono::milliseconds hold) override {
        // The state is printed as its int cast, so the table names states by number: leaving is 2,
        // upgrade-waiting 3, normal 0.
        Add("SetAnnouncedState " + Num(static_cast<int>(state)) + " " + Num(hold.count()));
    }
    // Power, MoveTo and StartCrowd are the only knobs that report success. Each records its call
    // before returning !failing, so a refused attempt still leaves one entry to count.
    bool Power(bool on) override {
        Add("Power " + OnOff(on));
        return !failing;
    }
    bool MoveTo(const std::string& ip) override {
        Add("MoveTo " + ip);
        return !failing;
    }
    void SetDeviceTypeAfterRestart(uint8_t deviceType) override { Add("SetDeviceTypeAfterRestart " + Num(deviceType)); }
    bool StartCrowd(uint32_t count, std::chrono::milliseconds every, bool rotating) override {
        Add("StartCrowd " + Num(count) + " " + Num(every.count()) + (rotating ? " rotating" : ""));
        return !failing;
    }
    // The camera cannot do what a line asks (a port it cannot bind).
    bool failing = false;
    void SetFetchPause(std::chrono::milliseconds pause) override { Add("SetFetchPause " + Num(pause.count())); }
    void PauseInFrame(std::chrono::milliseconds pause, size_t offset) override {
        Add("PauseInFrame " + Num(pause.count()) + " " + Num(offset));
    }
    void SendUnframed(size_t count) override { Add("SendUnframed " + Num(count)); }
    void SendLoneHead(uint32_t type, uint32_t length) override { Add("SendLoneHead " + Num(type) + " " + Num(length)); }
    void OversizeReply(uint8_t id, uint32_t length) override { Add("OversizeReply " + Num(id) + " " + Num(length)); }
    void TrickleReply(uint8_t id, std::chrono::milliseconds pause) override {
        Add("TrickleReply " + Num(id) + " " + Num(pause.count()));
    }

private:
    void Add(const std::string& call) { calls.push_back(call); }
    static std::string OnOff(bool on) { return on ? "on" : "off"; }
    template <typename T>
    static std::string Num(T value) {
        // Widening to long long before to_string makes a uint8_t id print as digits rather than as
        // a character. It also lets every integer type share one overload, and uint32_t 4294967295
        // still fits.
        return std::to_string(static_cast<long long>(value));
    }
    // Each DataFault enumerator has its own case; "?" is returned only for a value outside them.
    static std::string FaultName(camsim::DataFault fault) {
        switch (fault) {
            case camsim::DataFault::ForeignType: return "foreign";
            case camsim::DataFault::OversizedLength: return "oversized";
            case camsim::DataFault::TruncatedRecord: return "truncated";
            case camsim::DataFault::RandomPayload: return "random";
        }
        return "?";
    }
    // Like FaultName, this returns "?" only for a value that matches none of the three ports.
    static std::string PortName(camsim::CameraPort port) {
        switch (port) {
            case camsim::CameraPort::Command: return "command";
            case camsim::CameraPort::Data: return "data";
            case camsim::CameraPort::Both: return "both";
        }
        return "?";
    }
};

// The table pins parsing details. "0x" and "0X" prefixes read hex, and any other number reads
// decimal, so "010" is 10. Runs of spaces and tabs, leading or trailing, are ignored. An omitted
// count, interval or hold takes a default: "frame foreign" injects 1, "crowd 300" repeats every
// 300 ms, "crowd off" becomes count 0 and interval 0, and announce-state holds for 0.
TEST(ControlChannel, EachLineTurnsItsKnob) {
    const struct {
        const char* line;
        const char* call;
    } cases[] = {
        {"stall-heartbeat on", "StallHeartbeat on"},
        {"stall-heartbeat off", "StallHeartbeat off"},
        {"silent 0x1B on", "SetNoReply 27 on"},
        {"silent 156 off", "SetNoReply 156 off"},
        {"silent 010 on", "SetNoReply 10 on"},
        {"silent 0X1b on", "SetNoReply 27 on"},
        {"wrong-id 0x86 on", "SetWrongReplyId 134 on"},
        {"wrong-id 0x06 off", "SetWrongReplyId 6 off"},
        {"refuse-setting 0x05 on", "RefuseSetting 5 any on"},
        {"refuse-setting 0x19 2 on", "RefuseSetting 25 2 on"},
        {"refuse-setting 0x19 0x02 off", "RefuseSetting 25 2 off"},
        {"late-replies 2500", "SetReplyDelay 2500"},
        {"late-replies 0", "SetReplyDelay 0"},
        {"slow-data 20", "SetDataChunkPause 20"},
        {"slow-data 0", "SetDataChunkPause 0"},
        {"close command", "Close command"},
        {"close data", "Close data"},
        {"close both", "Close both"},
        {"reset data", "ResetData"},
        {"refuse command on", "Refuse command on"},
        {"refuse data on", "Refuse data on"},
        {"refuse data off", "Refuse data off"},
        {"refuse both off", "Refuse both off"},
        {"frame foreign", "InjectDataFault foreign 1"},
        {"frame truncated 3", "InjectDataFault truncated 3"},
        {"frame oversized 1000", "InjectDataFault oversized 1000"},
        {"frame random 2", "InjectDataFault random 2"},
        {"announce off", "SetAnnouncing off"},
        {"announce on", "SetAnnouncing on"},
        {"announce-state leaving", "SetAnnouncedState 2 0"},
        {"announce-state upgrade-waiting", "SetAnnouncedState 3 0"},
        {"announce-state normal", "SetAnnouncedState 0 0"},
        {"announce-state 4 2500", "SetAnnouncedState 4 2500"},
        {"announce-state 0x03 1", "SetAnnouncedState 3 1"},
        {"announce-state upgrade-waiting 60000", "SetAnnouncedState 3 60000"},
        {"announce-state 255", "SetAnnouncedState -1 0"},
        {"power off", "Power off"},
        {"power on", "Power on"},
        {"move-to 127.0.0.3", "MoveTo 127.0.0.3"},
        {"move-to 127.255.0.1", "MoveTo 127.255.0.1"},
        {"device-type 0x12", "SetDeviceTypeAfterRestart 18"},
        {"device-type 17", "SetDeviceTypeAfterRestart 17"},
        {"crowd 300", "StartCrowd 300 300"},
        {"crowd 10000 5000 rotating", "StartCrowd 10000 5000 rotating"},
        {"crowd 250 1000", "StartCrowd 250 1000"},
        {"crowd 50000 10", "StartCrowd 50000 10"},
        {"crowd 0", "StartCrowd 0 300"},
        {"crowd off", "StartCrowd 0 0"},
        {"slow-fetch 25", "SetFetchPause 25"},
        {"slow-fetch 0", "SetFetchPause 0"},
        {"   silent   0x1B\ton  ", "SetNoReply 27 on"},
        {"pause-in-frame 1500 4", "PauseInFrame 1500 4"},
        {"pause-in-frame 8000 1008", "PauseInFrame 8000 1008"},
        {"pause-in-frame 0 0", "PauseInFrame 0 0"},
        {"unframed 1000", "SendUnframed 1000"},
        {"unframed 16777216", "SendUnframed 16777216"},
        {"lone-head 3 0xF0000000", "SendLoneHead 3 4026531840"},
        {"lone-head 0xFFFFFFFF 0", "SendLoneHead 4294967295 0"},
        {"oversized-reply 0x9C 2097152", "OversizeReply 156 2097152"},
        {"oversized-reply 0x02 5000", "OversizeReply 2 5000"},
        {"trickle-reply 0x84 1900", "TrickleReply 132 1900"},
        {"trickle-reply 4 60000", "TrickleReply 4 60000"},
        {"trickle-reply 0x9C 0", "TrickleReply 156 0"},
    };
    // A fresh recorder per case keeps one line's calls out of the next. Comparing against a
    // one-element vector fails if a line turns two knobs or the same knob twice.
    for (const auto& c : cases) {
        RecordingKnobs knobs;
        const ControlOutcome outcome = ApplyControlLine(c.line, knobs);
        EXPECT_TRUE(outcome.ok) << c.line << ": " << outcome.message;
        EXPECT_EQ(knobs.calls, std::vector<std::string>{c.call}) << c.line;
    }
}

// A refused line turns nothing and says what it expected.
TEST(ControlChannel, BadLinesTurnNothingAndSayWhy) {
    // Each expected text is matched as a substring of the message. An entry can give the whole
    // "expected …, got …" sentence or just the usage fragment that must appear. Cases cover ids
    // above 0xFF, signs after "0x", decimal overflow, extra or missing words, upper-case knob
    // names and limits one past either end.
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"stall", "unknown knob \"stall\""},
        {"STALL-HEARTBEAT on", "unknown knob"},
        {"stall-heartbeat", "expected \"stall-heartbeat on|off\""},
        {"stall-heartbeat yes", "expected \"stall-heartbeat on|off\", got \"stall-heartbeat yes\""},
        {"stall-heartbeat on off", "on|off"},
        {"silent on", "expected \"silent ID on|off\""},
        {"silent 0x100 on", "ID on|off"},
        {"silent -1 on", "ID on|off"},
        {"silent 0x1G on", "ID on|off"},
        {"silent 0x on", "ID on|off"},
        {"silent 0x-1 on", "ID on|off"},
        {"silent 0x+1 on", "ID on|off"},
        {"silent 99999999999999999999 on", "ID on|off"},
        {"wrong-id 0x86", "ID on|off"},
        {"refuse-setting 0x19 256 on", "ID [BYTE] on|off"},
        {"refuse-setting 0x19 2 3 on", "ID [BYTE] on|off"},
        {"refuse-setting on", "ID [BYTE] on|off"},
        {"late-replies", "MS (0 to 60000)"},
        {"late-replies 60001", "MS (0 to 60000)"},
        {"late-replies 1.5", "MS (0 to 60000)"},
        {"slow-data -5", "MS (0 to 60000)"},
        {"close", "command|data|both"},
        {"close everything", "command|data|both"},
        {"refuse command", "command|data|both on|off"},
        {"reset", "expected \"reset data\""},
        {"reset command", "expected \"reset data\""},
        {"refuse on both", "command|data|both on|off"},
        {"frame", "foreign|truncated|oversized|random [N]"},
        {"frame short", "foreign|truncated|oversized|random [N]"},
        {"frame foreign 0", "[N]"},
        {"frame foreign 1001", "[N]"},
        {"announce maybe", "announce on|off"},
        {"announce-state gone", "normal|leaving|upgrade-waiting|N [MS]"},
        {"announce-state 256", "normal|leaving|upgrade-waiting|N [MS]"},
        {"announce-state 4 0", "N [MS]"},
        {"announce-state 4 60001", "N [MS]"},
        {"announce-state 4 2000 3", "N [MS]"},
        {"power", "expected \"power off|on\""},
        {"power cycle", "off|on"},
        {"move-to", "ADDR (in 127.0.0.0/8)"},
        {"move-to 10.0.0.3", "ADDR (in 127.0.0.0/8)"},
        {"move-to 127.0.0", "ADDR (in 127.0.0.0/8)"},
        {"move-to 127.0.0.3 127.0.0.4", "ADDR (in 127.0.0.0/8)"},
        {"device-type", "TYPE (0 to 0xFF)"},
        {"device-type 0x100", "TYPE (0 to 0xFF)"},
        {"crowd", "COUNT [MS] [rotating]"},
        {"crowd 50001", "COUNT [MS] [rotating]"},
        {"crowd 300 9", "COUNT [MS] [rotating]"},
        {"crowd 300 60001", "COUNT [MS] [rotating]"},
        {"crowd 300 300 spinning", "COUNT [MS] [rotating]"},
        {"crowd rotating", "COUNT [MS] [rotating]"},
        {"pause-in-frame 1500", "expected \"pause-in-frame MS OFFSET\""},
        {"pause-in-frame 60001 4", "MS OFFSET"},
        {"pause-in-frame 100 -1", "MS OFFSET"},
        {"unframed", "N (1 to 16777216)"},
        {"unframed 0", "N (1 to 16777216)"},
        {"unframed 16777217", "N (1 to 16777216)"},
        {"lone-head 3", "TYPE LENGTH"},
        {"lone-head 0x100000000 4", "TYPE LENGTH"},
        {"oversized-reply 0x100 5000", "ID LENGTH"},
        {"oversized-reply 0x9C 16777217", "ID LENGTH"},
        {"trickle-reply 0x84", "expected \"trickle-reply ID MS (0 to 60000)\""},
        {"trickle-reply 0x100 10", "ID MS"},
        {"trickle-reply 4 60001", "ID MS"},
        {"trickle-reply 4 -1", "ID MS"},
        {"trickle-reply 4 10 20", "ID MS"},
    };
    for (const auto& c : cases) {
        RecordingKnobs knobs;
        const ControlOutcome outcome = ApplyControlLine(c.line, knobs);
        EXPECT_FALSE(outcome.ok) << c.line;
        // The message is checked only for containing the expected text; the rest of its wording is
        // free.
        EXPECT_NE(outcome.message.find(c.said), std::string::npos) << c.line << " -> " << outcome.message;
        // No knob may be turned even when the line's first words parsed, so the whole line must be
        // checked before any call.
        EXPECT_TRUE(knobs.calls.empty()) << c.line;
    }
}

// A camera that cannot do what a valid line asks says so; the knob was tried.
TEST(ControlChannel, ALineTheCameraCannotCarryOutIsRefused) {
    // These lines are valid and reach a knob that returns false. The refusal must quote the line,
    // and exactly one call shows the knob was tried once and not retried.
    for (const char* line : {"power on", "move-to 127.0.0.9", "crowd 300"}) {
        RecordingKnobs knobs;
        knobs.failing = true;
        const ControlOutcome outcome = ApplyControlLine(line, knobs);
        EXPECT_FALSE(outcome.ok) << line;
        EXPECT_NE(outcome.message.find(line), std::string::npos) << outcome.message;
        EXPECT_EQ(knobs.calls.size(), 1u) << line;
    }
}

TEST(ControlChannel, BlankAndCommentLinesAreSkippedAndHelpListsEveryKnob) {
    // Empty lines, whitespace-only lines and lines starting with '#' succeed with an empty message
    // and no call, even when the text after '#' is a valid command.
    for (const char* line : {"", "   ", "\t", "# stall-heartbeat on"}) {
        RecordingKnobs knobs;
        const ControlOutcome outcome = ApplyControlLine(line, knobs);
        EXPECT_TRUE(outcome.ok) << line;
        EXPECT_TRUE(outcome.message.empty()) << line;
        EXPECT_TRUE(knobs.calls.empty()) << line;
    }
    RecordingKnobs knobs;
    const ControlOutcome help = ApplyControlLine("help", knobs);
    EXPECT_TRUE(help.ok);
    // Each name must appear after two spaces and before one, as an indented help entry. That means
    // "refuse" cannot be satisfied by "refuse-setting", nor "announce" by "announce-state",
    // because a '-' follows there, not a space.
    for (const char* knob : {"stall-heartbeat", "silent",         "wrong-id",       "refuse-setting", "late-replies",
                             "slow-data",       "close",          "reset",          "refuse",         "frame",
                             "announce",        "announce-state", "pause-in-frame", "unframed",       "lone-head",
                             "oversized-reply", "trickle-reply",  "slow-fetch",     "power",          "move-to",
                             "device-type",     "crowd"})
        EXPECT_NE(help.message.find(std::string("  ") + knob + " "), std::string::npos) << knob;
    // Help must only report text; it may not turn any knob.
    EXPECT_TRUE(knobs.calls.empty());
}

// Owns both ends of an anonymous pipe: fds[0] is read, fds[1] is written. The destructor closes
// whichever ends are still open.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // ASSERT inside a void member ends only this call on a short write, not the calling test.
    void Write(const std::string& text) { ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
    // Closing the write end is what lets the reader see end of input. Resetting fds[1] to -1 keeps
    // the destructor from closing it a second time.
    void CloseWriter() {
        close(fds[1]);
        fds[1] = -1;
    }
};

struct Collected {
    std::vector<std::string> lines;
    std::vector<std::string> refused;
    // Waits up to 10 ms per poll. Accepted lines and refusals go into separate vectors, each
    // accumulated across polls in arrival order.
    void PollFrom(ControlInput& input) {
        input.Poll(
            10ms, [this](const std::string& l) { lines.push_back(l); },
            [this](const std::string& r) { refused.push_back(r); });
    }
};

// "sil" has no line end, so nothing is delivered until the rest arrives. Then "\r\n" and "\n" are
// both stripped, and "\n\n" yields an empty line "". "announce" stays buffered until the writer
// closes; the next poll delivers it and reports Ended.
TEST(ControlInput, JoinsPiecesIntoLinesAndDropsLineEnds) {
    Pipe pipe;
    ControlInput input(pipe.fds[0]);
    Collected got;
    pipe.Write("sil");
    got.PollFrom(input);
    EXPECT_TRUE(got.lines.empty()) << "half a line waits for the rest";
    pipe.Write("ent 0x1B on\r\nclose both\n\nannounce");
    got.PollFrom(input);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"silent 0x1B on", "close both", ""}));
    pipe.CloseWriter();
    got.PollFrom(input);
    EXPECT_TRUE(input.Ended());
    EXPECT_EQ(got.lines.back(), "announce") << "the last line needs no line end";
    EXPECT_TRUE(got.refused.empty());
}

// kMaxLine + 1 bytes with no line end already overflow the limit. The 700 'y' bytes extend that
// same line until its "\n", and the whole run produces one refusal. Three polls allow the reads to
// arrive in pieces. The refusal message must name 256, and "close both" after it must still be
// delivered.
TEST(ControlInput, AnOverlongLineIsRefusedAndTheNextLineStillCounts) {
    Pipe pipe;
    ControlInput input(pipe.fds[0]);
    Collected got;
    pipe.Write(std::string(ControlInput::kMaxLine + 1, 'x'));
    got.PollFrom(input);
    pipe.Write(std::string(700, 'y') + "\nclose both\n");
    for (int i = 0; i < 3; ++i) got.PollFrom(input);
    ASSERT_EQ(got.refused.size(), 1u);
    EXPECT_NE(got.refused[0].find("longer than 256"), std::string::npos) << got.refused[0];
    EXPECT_EQ(got.lines, std::vector<std::string>{"close both"});
}

// Open creates a FIFO at a path that did not exist. Writers open, write one line and close in
// turn. A writer closing must not end the input, which keeps waiting for the next writer. Leaving
// the inner scope destroys the input, and that must remove the FIFO it made.
TEST(ControlInput, ANamedPipeIsMadeKeptAcrossWritersAndRemoved) {
    testsupport::TempDir dir;
    const std::string path = dir.File("control");
    std::string error;
    {
        auto input = ControlInput::Open(path, error);
        ASSERT_NE(input, nullptr) << error;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        Collected got;
        for (const char* line : {"stall-heartbeat on\n", "stall-heartbeat off\n"}) {
            // Each writer comes and goes, as `echo LINE > FIFO` does.
            const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_GT(write(writer, line, std::string(line).size()), 0);
            close(writer);
            // The first poll reads the line. The second sees the writer gone, and the test then
            // checks that this does not count as the end of the input.
            got.PollFrom(*input);
            got.PollFrom(*input);
        }
        EXPECT_EQ(got.lines, (std::vector<std::string>{"stall-heartbeat on", "stall-heartbeat off"}));
        EXPECT_FALSE(input->Ended());
    }
    // access fails once the path no longer exists, which shows that destroying the input removed
    // the FIFO.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the pipe it made is gone";
}

// An existing regular file is refused with "is not a named pipe" and left in place. A path beneath
// a regular file cannot be created, and that failure reports "cannot make the control pipe"
// instead.
TEST(ControlInput, APathThatIsNoPipeIsRefusedAndKept) {
    testsupport::TempDir dir;
    const std::string file = dir.File("notes.txt");
    testsupport::WriteFile(file, "silent 0x1B on\n");
    std::string error;
    EXPECT_EQ(ControlInput::Open(file, error), nullptr);
    EXPECT_NE(error.find("is not a named pipe"), std::string::npos) << error;
    EXPECT_EQ(access(file.c_str(), F_OK), 0);

    error.clear();
    EXPECT_EQ(ControlInput::Open(file + "/control", error), nullptr) << "a path under a regular file";
    EXPECT_NE(error.find("cannot make the control pipe"), std::string::npos) << error;
}

}  // namespace
