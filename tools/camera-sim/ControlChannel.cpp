/*
 * Turns text lines of the fault-control channel into calls on a FaultKnobs interface.
 * ApplyControlLine splits a line into words and chooses a handler by the first word. The handler
 * checks the argument count and each argument's range, then either calls the knob and returns a
 * done outcome carrying the line, or returns a refused outcome quoting the expected form. A line
 * refused for its form calls no knob. KnobsOf wraps a CameraSim in CameraKnobs, which forwards
 * each knob to the simulator and splits port choices and power into its separate calls.
 */
#include "ControlChannel.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <arpa/inet.h>

#include "CameraSim.h"

namespace camsim {

// Returned whole as the outcome text of a help line.
const char kControlHelp[] =
    "Fault knobs, one a line, given with --knob or on the control input; each holds until changed:\n"
    "  stall-heartbeat on|off            a stalled camera: commands are read, none is answered\n"
    "  silent ID on|off                  command ID (decimal or 0x hex) gets no reply\n"
    "                                    (silent 0x9C on: heartbeats alone go unanswered)\n"
    "  wrong-id ID on|off                command ID is answered under another id\n"
    "  refuse-setting ID [BYTE] on|off   sets of ID (only those whose payload starts with BYTE)\n"
    "                                    are taken but change nothing\n"
    "  late-replies MS                   each command reply waits MS ms (0 ends it)\n"
    "  slow-data MS                      data frames go out in 4 KiB pieces MS ms apart (0 ends it)\n"
    "  close command|data|both           the camera closes the host's connection on that port\n"
    "  reset data                        the camera resets the data connection (RST, not a close)\n"
    "  refuse command|data|both on|off   the port refuses new connections (open ones stay)\n"
    "  frame foreign|truncated|oversized|random [N]\n"
    "                                    the next N data frames (default 1) carry that fault\n"
    "  announce on|off                   the discovery datagram is sent or not\n"
    "  announce-state normal|leaving|upgrade-waiting|N [MS]\n"
    "                                    the state the datagram announces (N: its byte, 0 to 255,\n"
    "                                    e.g. 4); with MS, for MS ms, then normal again\n"
    "  power off|on                      off: the camera vanishes at once (its connections reset,\n"
    "                                    ports closed, no announcement; block its address first,\n"
    "                                    e.g. with ip rule, and the host sees nothing at all);\n"
    "                                    on: it boots afresh (stream off, settings as at start)\n"
    "  move-to ADDR                      a new address (in 127.0.0.0/8): the connections vanish as\n"
    "                                    at power off, then it serves and announces on ADDR only\n"
    "  device-type TYPE                  the product type (decimal or 0x hex) the camera is after\n"
    "                                    its next power on, with colour records if TYPE has colour\n"
    "  crowd COUNT [MS] [rotating]       COUNT more cameras (up to 50000) announce themselves,\n"
    "                                    each every MS ms (default 300), from 127.1.0.1 on, serial\n"
    "                                    numbers <SN>-0, <SN>-1, ...; rotating: new serial numbers\n"
    "                                    each round; crowd off (or 0) ends it\n"
    "  slow-fetch MS                     the camera's fetches of host files take 4 KiB pieces MS ms\n"
    "                                    apart (0 ends it)\n"
    "  help                              this list\n"
    "Streams put out of step, each once:\n"
    "  pause-in-frame MS OFFSET          the next data frame stops for MS ms after its first\n"
    "                                    OFFSET bytes (0 to 7: inside its head; 8 on: its payload)\n"
    "  unframed N                        N bytes of no framing go out before the next data frame\n"
    "  lone-head TYPE LENGTH             a data-frame head of these type and length words, and\n"
    "                                    no payload, goes out before the next data frame\n"
    "  oversized-reply ID LENGTH         the next reply to command ID has a body of LENGTH bytes\n"
    "                                    (its own, then zeros)\n"
    "  trickle-reply ID MS               the next reply to command ID goes out a byte at a time,\n"
    "                                    MS ms apart, until the host hangs up (0 cancels it)\n"
    "Blank lines and lines starting with '#' are skipped.\n";

namespace {

// Bounds that keep a mistyped knob from stalling the camera for good.
constexpr long kMaxDelayMs = 60000;
constexpr long kMaxFaultFrames = 1000;
constexpr long kMaxUnframedBytes = 16 * 1024 * 1024;
// 16777216 bytes, the figure the usage texts quote for reply bodies and unframed runs.
constexpr long kMaxReplyBody = 16 * 1024 * 1024;
// The largest 32-bit word. Because Number accepts at most nine digits, a decimal argument stops at
// 999999999, while the 0x form can reach this value.
constexpr long kMaxWord = 0xFFFFFFFFL;

// A successful outcome carries the line echoed back; a refused one carries the complaint.
ControlOutcome Refused(const std::string& why) { return ControlOutcome{false, why}; }
ControlOutcome Done(const std::string& what) { return ControlOutcome{true, what}; }

// A whole number in [min, max], decimal or 0x hex (base 0 would read a leading zero as octal).
std::optional<long> Number(const std::string& text, long min, long max) {
    // "0x" counts as hex only with at least one digit after it; a bare "0x" is read as decimal and
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const auto isDigit = [hex](unsigned char c) { return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0; };
    // Signs, spaces, empty text and more than nine digits are refused. For example, "0x1F" is 31,
    // "010" is 10 and "-1" is refused.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    const long value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
    // The range is checked after parsing, so "0x100" given for a byte is refused rather than
    // wrapped.
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<bool> OnOff(const std::string& text) {
    // Only lower-case "on" and "off" are accepted.
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

std::optional<CameraPort> PortOf(const std::string& text) {
    if (text == "command") return CameraPort::Command;
    if (text == "data") return CameraPort::Data;
    if (text == "both") return CameraPort::Both;
    return std::nullopt;
}

std::optional<DataFault> FaultOf(const std::string& text) {
    if (text == "foreign") return DataFault::ForeignType;
    if (text == "truncated") return DataFault::TruncatedRecord;
    if (text == "oversized") return DataFault::OversizedLength;
    if (text == "random") return DataFault::RandomPayload;
    return std::nullopt;
}

// A named state, or the state byte itself (0 to 255; 255 goes out as -1).
std::optional<AnnouncedState> StateOf(const std::string& text) {
    if (text == "normal") return AnnouncedState::Normal;
    if (text == "leaving") return AnnouncedState::Leaving;
    if (text == "upgrade-waiting") return AnnouncedState::UpgradeWaiting;
    const auto byte = Number(text, 0, 0xFF);
    if (!byte) return std::nullopt;
    // The number passes through a byte and then a signed byte before the enum cast, so 4 stays 4,
    // 128 becomes -128 and 255 becomes -1.
    return static_cast<AnnouncedState>(static_cast<int8_t>(static_cast<uint8_t>(*byte)));
}

// A dotted address in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// One parsed line: the knob's name and its words.
class Line {
public:
    // Any run of spaces or tabs separates words, so "silent  0x10\ton" parses like "silent 0x10
    // on".
    explicit Line(const std::string& text) {
        std::istringstream in(text);
        std::string word;
        while (in >> word) m_words.push_back(word);
    }
    // A first word starting with '#' makes the line a comment, even after leading spaces; words
    // are never empty, so [0][0] exists.
    bool Empty() const { return m_words.empty() || m_words[0][0] == '#'; }
    // Knob, Args and Arg assume a non-empty line, which ApplyControlLine checks first; with no
    // words, Args would wrap.
    const std::string& Knob() const { return m_words[0]; }
    size_t Args() const { return m_words.size() - 1; }
    const std::string& Arg(size_t i) const { return m_words[i + 1]; }
    std::string Text() const {
        std::string text;
        // Rebuilt with single spaces, so outcomes show the line in one normal form.
        for (const std::string& w : m_words) text += (text.empty() ? "" : " ") + w;
        return text;
    }

private:
    std::vector<std::string> m_words;
};

ControlOutcome Usage(const Line& line, const char* usage) {
    // For example, "silent 5" gives: silent: expected "silent ID on|off", got "silent 5".
    return Refused(line.Knob() + ": expected \"" + line.Knob() + " " + usage + "\", got \"" + line.Text() + "\"");
}

// "KNOB on|off"
template <typename Turn>
ControlOutcome Switch(const Line& line, Turn turn) {
    // Exactly one argument; a missing or extra word is a usage error, just like a wrong one.
    const auto on = line.Args() == 1 ? OnOff(line.Arg(0)) : std::nullopt;
    if (!on) return Usage(line, "on|off");
    turn(*on);
    return Done(line.Text());
}

// "KNOB ID on|off"
template <typename Turn>
ControlOutcome IdSwitch(const Line& line, Turn turn) {
    // Exactly two arguments, and the ID may be any byte value.
    const auto id = line.Args() == 2 ? Number(line.Arg(0), 0, 0xFF) : std::nullopt;
    const auto on = line.Args() == 2 ? OnOff(line.Arg(1)) : std::nullopt;
    if (!id || !on) return Usage(line, "ID on|off");
    turn(static_cast<uint8_t>(*id), *on);
    return Done(line.Text());
}

// "KNOB MS"
template <typename Turn>
ControlOutcome Delay(const Line& line, Turn turn) {
    // 0 is accepted; by the help text it ends the delay.
    const auto ms = line.Args() == 1 ? Number(line.Arg(0), 0, kMaxDelayMs) : std::nullopt;
    if (!ms) return Usage(line, "MS (0 to 60000)");
    turn(std::chrono::milliseconds(*ms));
    return Done(line.Text());
}

ControlOutcome RefuseSettingLine(const Line& line, FaultKnobs& knobs) {
    const bool withByte = line.Args() == 3;
    // Two arguments mean ID and switch; three put the payload's first byte between them.
    if (line.Args() != 2 && !withByte) return Usage(line, "ID [BYTE] on|off");
    const auto id = Number(line.Arg(0), 0, 0xFF);
    const auto byte = withByte ? Number(line.Arg(1), 0, 0xFF) : std::nullopt;
    // The switch is always the last word, since Args is 2 or 3 here.
    const auto on = OnOff(line.Arg(line.Args() - 1));
    if (!id || !on || (withByte && !byte)) return Usage(line, "ID [BYTE] on|off");
    // With no byte given, firstByte stays empty, so the knob covers every set of the id.
    std::optional<uint8_t> firstByte;
    if (byte) firstByte = static_cast<uint8_t>(*byte);
    knobs.RefuseSetting(static_cast<uint8_t>(*id), firstByte, *on);
    return Done(line.Text());
}

ControlOutcome CloseLine(const Line& line, FaultKnobs& knobs) {
    const auto port = line.Args() == 1 ? PortOf(line.Arg(0)) : std::nullopt;
    if (!port) return Usage(line, "command|data|both");
    knobs.Close(*port);
    return Done(line.Text());
}

ControlOutcome ResetLine(const Line& line, FaultKnobs& knobs) {
    // Only the data port can be reset.
    if (line.Args() != 1 || line.Arg(0) != "data") return Usage(line, "data");
    knobs.ResetData();
    return Done(line.Text());
}

ControlOutcome RefuseLine(const Line& line, FaultKnobs& knobs) {
    const auto port = line.Args() == 2 ? PortOf(line.Arg(0)) : std::nullopt;
    const auto on = line.Args() == 2 ? OnOff(line.Arg(1)) : std::nullopt;
    if (!port || !on) return Usage(line, "command|data|both on|off");
    knobs.Refuse(*port, *on);
    return Done(line.Text());
}

ControlOutcome FrameLine(const Line& line, FaultKnobs& knobs) {
    const char* usage = "foreign|truncated|oversized|random [N]";
    if (line.Args() < 1 || line.Args() > 2) return Usage(line, usage);
    const auto fault = FaultOf(line.Arg(0));
    // N defaults to 1 and must be 1 to 1000 when given.
    const auto count = line.Args() == 2 ? Number(line.Arg(1), 1, kMaxFaultFrames) : std::optional<long>(1);
    if (!fault || !count) return Usage(line, usage);
    knobs.InjectDataFault(*fault, static_cast<int>(*count));
    return Done(line.Text());
}

ControlOutcome AnnounceStateLine(const Line& line, FaultKnobs& knobs) {
    const char* usage = "normal|leaving|upgrade-waiting|N [MS]";
    if (line.Args() < 1 || line.Args() > 2) return Usage(line, usage);
    const auto state = StateOf(line.Arg(0));
    // Without MS the hold is 0; a given MS must be at least 1, so an explicit 0 is refused.
    const auto hold = line.Args() == 2 ? Number(line.Arg(1), 1, kMaxDelayMs) : std::optional<long>(0);
    if (!state || !hold) return Usage(line, usage);
    knobs.SetAnnouncedState(*state, std::chrono::milliseconds(*hold));
    return Done(line.Text());
}

ControlOutcome PowerLine(const Line& line, FaultKnobs& knobs) {
    const auto on = line.Args() == 1 ? OnOff(line.Arg(0)) : std::nullopt;
    if (!on) return Usage(line, "off|on");
    // Power off always succeeds. A power on is refused only after it has been tried and PowerOn
    // has failed.
    if (!knobs.Power(*on)) return Refused(line.Text() + ": the camera cannot serve its ports");
    return Done(line.Text());
}

ControlOutcome MoveToLine(const Line& line, FaultKnobs& knobs) {
    if (line.Args() != 1 || !IsLoopbackAddress(line.Arg(0))) return Usage(line, "ADDR (in 127.0.0.0/8)");
    if (!knobs.MoveTo(line.Arg(0))) return Refused(line.Text() + ": the camera cannot serve on " + line.Arg(0));
    return Done(line.Text());
}

ControlOutcome DeviceTypeLine(const Line& line, FaultKnobs& knobs) {
    const auto type = line.Args() == 1 ? Number(line.Arg(0), 0, 0xFF) : std::nullopt;
    if (!type) return Usage(line, "TYPE (0 to 0xFF)");
    // Any byte value is accepted; nothing changes until the next power on, as the knob's name
    // says.
    knobs.SetDeviceTypeAfterRestart(static_cast<uint8_t>(*type));
    return Done(line.Text());
}

ControlOutcome CrowdLine(const Line& line, FaultKnobs& knobs) {
    // The embedded quotes close and reopen Usage's own quoting, so the message reads: crowd:
    // expected "crowd COUNT [MS] [rotating]" or "crowd off", got "...".
    const char* usage = "COUNT [MS] [rotating]\" or \"crowd off";
    // "crowd off" is passed as a count of 0, the same call that "crowd 0" makes.
    if (line.Args() == 1 && line.Arg(0) == "off") {
        knobs.StartCrowd(0, std::chrono::milliseconds(0), false);
        return Done(line.Text());
    }
    // "rotating" is recognised only as the last of at least two words, so "crowd rotating" is
    // refused as a bad COUNT, while "crowd 10 rotating" keeps the default interval.
    const bool rotating = line.Args() >= 2 && line.Arg(line.Args() - 1) == "rotating";
    const size_t numbers = line.Args() - (rotating ? 1 : 0);
    if (numbers < 1 || numbers > 2) return Usage(line, usage);
    const auto count = Number(line.Arg(0), 0, Crowd::kMaxCount);
    // The interval's lower bound is Crowd::kMinEvery; without MS, the announcer's default interval
    // is used.
    const auto every = numbers == 2 ? Number(line.Arg(1), Crowd::kMinEvery.count(), kMaxDelayMs)
                                    : std::optional<long>(Announcer::kDefaultInterval.count());
    if (!count || !every) return Usage(line, usage);
    // A crowd whose arguments pass can still be refused by the camera, in which case the line is
    // refused.
    if (!knobs.StartCrowd(static_cast<uint32_t>(*count), std::chrono::milliseconds(*every), rotating))
        return Refused(line.Text() + ": the crowd cannot be sent");
    return Done(line.Text());
}

ControlOutcome PauseInFrameLine(const Line& line, FaultKnobs& knobs) {
    const auto ms = line.Args() == 2 ? Number(line.Arg(0), 0, kMaxDelayMs) : std::nullopt;
    // The offset may be any 32-bit value that fits Number's nine digits.
    const auto offset = line.Args() == 2 ? Number(line.Arg(1), 0, kMaxWord) : std::nullopt;
    if (!ms || !offset) return Usage(line, "MS OFFSET");
    knobs.PauseInFrame(std::chrono::milliseconds(*ms), static_cast<size_t>(*offset));
    return Done(line.Text());
}

ControlOutcome UnframedLine(const Line& line, FaultKnobs& knobs) {
    // At least one byte.
    const auto count = line.Args() == 1 ? Number(line.Arg(0), 1, kMaxUnframedBytes) : std::nullopt;
    if (!count) return Usage(line, "N (1 to 16777216)");
    knobs.SendUnframed(static_cast<size_t>(*count));
    return Done(line.Text());
}

ControlOutcome LoneHeadLine(const Line& line, FaultKnobs& knobs) {
    const auto type = line.Args() == 2 ? Number(line.Arg(0), 0, kMaxWord) : std::nullopt;
    const auto length = line.Args() == 2 ? Number(line.Arg(1), 0, kMaxWord) : std::nullopt;
    if (!type || !length) return Usage(line, "TYPE LENGTH");
    knobs.SendLoneHead(static_cast<uint32_t>(*type), static_cast<uint32_t>(*length));
    return Done(line.Text());
}

ControlOutcome OversizedReplyLine(const Line& line, FaultKnobs& knobs) {
    const auto id = line.Args() == 2 ? Number(line.Arg(0), 0, 0xFF) : std::nullopt;
    // A length at or below the reply's own body is accepted but changes nothing when the reply is
    // sent.
    const auto length = line.Args() == 2 ? Number(line.Arg(1), 0, kMaxReplyBody) : std::nullopt;
    if (!id || !length) return Usage(line, "ID LENGTH (0 to 16777216)");
    knobs.OversizeReply(static_cast<uint8_t>(*id), static_cast<uint32_t>(*length));
    return Done(line.Text());
}

ControlOutcome TrickleReplyLine(const Line& line, FaultKnobs& knobs) {
    const auto id = line.Args() == 2 ? Number(line.Arg(0), 0, 0xFF) : std::nullopt;
    // 0 is accepted and cancels a trickle already queued for that id.
    const auto ms = line.Args() == 2 ? Number(line.Arg(1), 0, kMaxDelayMs) : std::nullopt;
    if (!id || !ms) return Usage(line, "ID MS (0 to 60000)");
    knobs.TrickleReply(static_cast<uint8_t>(*id), std::chrono::milliseconds(*ms));
    return Done(line.Text());
}

// Forwards each knob to the camera one for one, except that port choices pick among separate
// camera calls and power is split into PowerOff and PowerOn.
class CameraKnobs final : public FaultKnobs {
public:
    explicit CameraKnobs(CameraSim& camera) : m_camera(camera) {}
    void StallHeartbeat(bool on) override { m_camera.StallHeartbeat(on); }
    void SetNoReply(uint8_t id, bool on) override { m_camera.SetNoReply(id, on); }
    void SetWrongReplyId(uint8_t id, bool on) override { m_camera.SetWrongReplyId(id, on); }
    void RefuseSetting(uint8_t id, std::optional<uint8_t> firstByte, bool on) override {
        m_camera.RefuseSetting(id, firstByte, on);
    }
    void SetReplyDelay(std::chrono::milliseconds delay) override { m_camera.SetReplyDelay(delay); }
    void SetDataChunkPause(std::chrono::milliseconds pause) override { m_camera.SetDataChunkPause(pause); }
    void Close(CameraPort port) override {
        // The three tests are exclusive, so Both calls only the combined close, not the two single
        // ones.
        if (port == CameraPort::Both) m_camera.CloseConnections();
        if (port == CameraPort::Command) m_camera.CloseCommandConnection();
        if (port == CameraPort::Data) m_camera.CloseDataConnection();
    }
    void Refuse(CameraPort port, bool on) override {
        if (port == CameraPort::Both) m_camera.RefuseReconnects(on);
        if (port == CameraPort::Command) m_camera.RefuseCommandConnections(on);
        if (port == CameraPort::Data) m_camera.RefuseDataConnections(on);
    }
    void ResetData() override { m_camera.ResetDataConnection(); }
    void InjectDataFault(DataFault fault, int count) override { m_camera.InjectDataFault(fault, count); }
    void SetAnnouncing(bool on) override { m_camera.SetAnnouncing(on); }
    void SetAnnouncedState(AnnouncedState state, std::chrono::milliseconds hold) override {
        m_camera.SetAnnouncedState(state, hold);
    }
    bool Power(bool on) override {
        // Off always reports success; on reports whether PowerOn could serve the ports again.
        if (!on) m_camera.PowerOff();
        return !on || m_camera.PowerOn();
    }
    bool MoveTo(const std::string& ip) override { return m_camera.MoveTo(ip); }
    void SetDeviceTypeAfterRestart(uint8_t deviceType) override { m_camera.SetDeviceTypeAfterRestart(deviceType); }
    bool StartCrowd(uint32_t count, std::chrono::milliseconds every, bool rotating) override {
        return m_camera.StartCrowd(count, every, rotating);
    }
    void SetFetchPause(std::chrono::milliseconds pause) override { m_camera.SetFetchPause(pause); }
    void PauseInFrame(std::chrono::milliseconds pause, size_t offset) override {
        m_camera.PauseNextDataFrame(pause, offset);
    }
    void SendUnframed(size_t count) override { m_camera.SendUnframedData(count); }
    void SendLoneHead(uint32_t type, uint32_t length) override { m_camera.SendLoneDataHead(type, length); }
    void OversizeReply(uint8_t id, uint32_t length) override { m_camera.OversizeNextReply(id, length); }
    void TrickleReply(uint8_t id, std::chrono::milliseconds pause) override { m_camera.TrickleNextReply(id, pause); }

private:
    CameraSim& m_camera;
};

}  // namespace

// The returned knobs hold a reference to camera, so the camera must outlive them.
std::unique_ptr<FaultKnobs> KnobsOf(CameraSim& camera) { return std::make_unique<CameraKnobs>(camera); }

ControlOutcome ApplyControlLine(const std::string& text, FaultKnobs& knobs) {
    const Line line(text);
    // Blank and comment lines succeed with empty text and call no knob.
    if (line.Empty()) return Done("");
    const std::string& knob = line.Knob();
    // Knob names match exactly and case-sensitively, and each line reaches at most one handler.
    if (knob == "stall-heartbeat") return Switch(line, [&](bool on) { knobs.StallHeartbeat(on); });
    if (knob == "silent") return IdSwitch(line, [&](uint8_t id, bool on) { knobs.SetNoReply(id, on); });
    if (knob == "wrong-id") return IdSwitch(line, [&](uint8_t id, bool on) { knobs.SetWrongReplyId(id, on); });
    if (knob == "refuse-setting") return RefuseSettingLine(line, knobs);
    if (knob == "late-replies") return Delay(line, [&](std::chrono::milliseconds ms) { knobs.SetReplyDelay(ms); });
    if (knob == "slow-data") return Delay(line, [&](std::chrono::milliseconds ms) { knobs.SetDataChunkPause(ms); });
    if (knob == "close") return CloseLine(line, knobs);
    if (knob == "reset") return ResetLine(line, knobs);
    if (knob == "refuse") return RefuseLine(line, knobs);
    if (knob == "frame") return FrameLine(line, knobs);
    if (knob == "announce") return Switch(line, [&](bool on) { knobs.SetAnnouncing(on); });
    if (knob == "announce-state") return AnnounceStateLine(line, knobs);
    if (knob == "power") return PowerLine(line, knobs);
    if (knob == "move-to") return MoveToLine(line, knobs);
    if (knob == "device-type") return DeviceTypeLine(line, knobs);
    if (knob == "crowd") return CrowdLine(line, knobs);
    if (knob == "slow-fetch") return Delay(line, [&](std::chrono::milliseconds ms) { knobs.SetFetchPause(ms); });
    if (knob == "pause-in-frame") return PauseInFrameLine(line, knobs);
    if (knob == "unframed") return UnframedLine(line, knobs);
    if (knob == "lone-head") return LoneHeadLine(line, knobs);
    if (knob == "oversized-reply") return OversizedReplyLine(line, knobs);
    if (knob == "trickle-reply") return TrickleReplyLine(line, knobs);
    // help succeeds, with the whole list as its text.
    if (knob == "help") return Done(kControlHelp);
    // An unknown first word is refused, and the message names it.
    return Refused("unknown knob \"" + knob + "\" (the line \"help\" lists them)");
}

}  // namespace camsim
