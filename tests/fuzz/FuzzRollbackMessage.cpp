// The rollback session's peer messages as the session reads them: the first
// bytes of an input give this side's state (the reach), the rest is one
// received payload. A payload the reader takes must lie within the reach and
// write back to the same bytes; a report it takes goes through the state
// hashes as the session's would, so the sanitizers see the arithmetic the
// session does with it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "FuzzSeedWriter.h"
#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/rollback/TitleGgpoStateHashes.h"

namespace {

namespace msg = application::TitleGgpoMessage;
using application::TitleGgpoStateHashes;

// The reach prefix: match counter, then three 16-bit frames, each read as
// the value minus 1 (so -1, none, is reachable).
constexpr std::size_t kReachBytes = 7;
constexpr std::int32_t kPeerLead = 31; // the session's prediction limit + 1

std::int32_t ReadFrame(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8)) - 1;
}

msg::Reach ReadReach(const std::uint8_t* bytes)
{
    msg::Reach reach;
    reach.m_MatchCounter = bytes[0];
    reach.m_NextPeerFrame = ReadFrame(bytes + 1) + 1;
    reach.m_LastLocalFrame = ReadFrame(bytes + 3);
    reach.m_LastReportedFrame = std::min(ReadFrame(bytes + 5), reach.m_LastLocalFrame);
    reach.m_PeerLead = kPeerLead;
    return reach;
}

std::vector<std::uint8_t> WithReach(const msg::Reach& reach, const msg::Payload& payload)
{
    std::vector<std::uint8_t> bytes(kReachBytes);
    const std::int32_t frames[] = {reach.m_NextPeerFrame - 1, reach.m_LastLocalFrame, reach.m_LastReportedFrame};
    bytes[0] = reach.m_MatchCounter;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = static_cast<std::uint32_t>(frames[i] + 1);
        bytes[1 + 2 * i] = static_cast<std::uint8_t>(value);
        bytes[2 + 2 * i] = static_cast<std::uint8_t>(value >> 8);
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void WriteSeeds()
{
    // Mid-match: this side took the peer's inputs to 99, added its own to 120
    // and reported hashes to 90.
    msg::Reach reach;
    reach.m_MatchCounter = 5;
    reach.m_NextPeerFrame = 100;
    reach.m_LastLocalFrame = 120;
    reach.m_LastReportedFrame = 90;

    msg::Input input;
    input.m_MatchCounter = 5;
    input.m_Count = 21;
    input.m_FirstFrame = 80;
    input.m_Acknowledgement = 118;
    for (std::size_t i = 0; i < input.m_Count; ++i) input.m_Words[i] = static_cast<std::uint32_t>(0x100 * i + 3);
    std::vector<std::uint8_t> seed = WithReach(reach, msg::Write(input));
    tarn_fuzz::WriteSeed("input", seed.data(), seed.size());

    input.m_Count = 0;
    input.m_FlgStop = true;
    seed = WithReach(reach, msg::Write(input));
    tarn_fuzz::WriteSeed("input-stop", seed.data(), seed.size());

    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = 0; frame <= 120; ++frame) hashes.RecordLocal(frame, 0x9E3779B9u * (frame + 1));
    msg::Report report = hashes.MakeReport(110);
    report.m_MatchCounter = 5;
    report.m_Acknowledgement = 90;
    seed = WithReach(reach, msg::Write(report));
    tarn_fuzz::WriteSeed("report", seed.data(), seed.size());

    report.m_FaultWord = msg::kFaultHashMismatch;
    report.m_FaultFrame = 104;
    seed = WithReach(reach, msg::Write(report));
    tarn_fuzz::WriteSeed("report-fault", seed.data(), seed.size());

    // The first frame of a match: nothing taken, added or reported yet.
    msg::Reach start;
    start.m_MatchCounter = 6;
    input = msg::Input{};
    input.m_MatchCounter = 6;
    input.m_Count = 3;
    seed = WithReach(start, msg::Write(input));
    tarn_fuzz::WriteSeed("input-start", seed.data(), seed.size());
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "FuzzRollbackMessage: %s\n", what);
    std::abort();
}

bool IsCurrentMatch(const msg::Reach& reach, std::uint8_t counter)
{
    return counter == (reach.m_MatchCounter & msg::kCounterMask);
}

// The bytes a taken message stands for: its header and its words.
void CheckWritesBack(std::span<const std::uint8_t> payload, const msg::Payload& written, std::uint8_t count)
{
    const std::size_t used = msg::kHeaderSize + 4u * count;
    if (!std::equal(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(used), written.begin())) {
        Fail("a taken message writes back otherwise");
    }
}

void CheckInput(std::span<const std::uint8_t> payload, const msg::Reach& reach)
{
    msg::Input input;
    if (msg::Read(payload, reach, input) != msg::Fault::None) return;
    CheckWritesBack(payload, msg::Write(input), input.m_Count);
    if (!IsCurrentMatch(reach, input.m_MatchCounter)) return;
    if (input.m_FirstFrame > reach.m_NextPeerFrame || input.m_Acknowledgement > reach.m_LastLocalFrame) {
        Fail("an input past the reach was taken");
    }
    // The session's arithmetic: the frame of the last input, the stop frame.
    const std::int32_t last = input.m_FirstFrame + input.m_Count - 1;
    if (last > reach.m_NextPeerFrame + static_cast<std::int32_t>(msg::kMaxWords)) Fail("an input frame past the reach");
}

void CheckReport(std::span<const std::uint8_t> payload, const msg::Reach& reach)
{
    msg::Report report;
    if (msg::Read(payload, reach, report) != msg::Fault::None) return;
    CheckWritesBack(payload, msg::Write(report),
                    static_cast<std::uint8_t>(report.m_Count + (report.m_FlgPartHashes ? msg::kPartCount : 0)));
    if (!IsCurrentMatch(reach, report.m_MatchCounter)) return;
    if (report.m_FirstFrame + report.m_Count > reach.m_LastLocalFrame + 1 ||
        report.m_Acknowledgement > reach.m_LastReportedFrame) {
        Fail("a report past the reach was taken");
    }
    TitleGgpoStateHashes hashes;
    for (std::int32_t frame = std::max(0, reach.m_LastLocalFrame - 40); frame <= reach.m_LastLocalFrame; ++frame) {
        hashes.RecordLocal(frame, static_cast<std::uint32_t>(frame) + 1);
    }
    hashes.RecordPeer(report);
    if (hashes.GetNextCompareFrame() > reach.m_LastLocalFrame + 1) Fail("the comparison moved past the reach");
    hashes.Compare(reach.m_LastLocalFrame);
    hashes.MakeReport(reach.m_LastLocalFrame);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kReachBytes) return 0;
    const msg::Reach reach = ReadReach(data);
    // The session receives into a buffer of one payload.
    const std::span<const std::uint8_t> payload(data + kReachBytes, std::min(size - kReachBytes, msg::kPayloadSize));
    CheckInput(payload, reach);
    CheckReport(payload, reach);
    return 0;
}
