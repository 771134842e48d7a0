// The rollback session's per-frame step: inputs in and out, rollback, time
// sync, delay adaptation, the stop check, and the state-hash exchange with
// the end of a match on a fault.

#include "app/online/rollback/TitleGgpoMatch.h"

#include "app/online/rollback/RollbackGame.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/onlinebase/OnlineClock.h"

#include "halde/HdDebuggerLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace application {

namespace msg = TitleGgpoMessage;

void TitleGgpoMatch::Step(std::uint32_t actionWord)
{
    RefreshStates();
    if (m_MainState != OSK_MATCH_NSS_MATCH) return;
    if (m_FlgEnding) {
        StepEnding();
        return;
    }
    ++m_StepCount;
    IncrementFrame();                                   // 1
    m_FlgSynchronized = false;                          // 2
    ReceiveInputs();                                    // 3
    if (m_FlgEnding) return;
    CheckSimulation();                                  // 4
    if (m_FlgEnding) return;
    if (m_PeerFaultWord != msg::kFaultNone) return TakePeerFault();
    TakeConfirmedFrame();                               // 5
    if (m_FlgEnding) return;
    const bool waiting = StepTimeSync();                // 6
    m_FlgStarted = true;                                // 7
    if (!waiting) AddLocalInput(actionWord);            // 8
    SendInputs();                                       // 9
    // While a stop is under way every step reports, so that the hashes of
    // the last frames reach the peer before the match ends.
    const bool stopping = m_LocalStopRequest != 0 || m_SubState == OSK_MATCH_NSC_WAIT_STOP;
    if (stopping || m_StepCount % kReportInterval == 0) SendReport(msg::kFaultNone);
    const bool held = !waiting && IsHeldForConfirmation();
    if (!waiting && !held) SynchronizeFrame();          // 10
    // A frame held for its confirmation is no sign of a late peer.
    if (!held) AdaptDelay();                            // 11
    CheckStop();                                        // 12
}

void TitleGgpoMatch::IncrementFrame()
{
    if (!m_FlgStarted || !m_FlgSynchronized) return;
    m_Sync.SetFrameCount(m_Sync.GetFrameCount() + 1);
    m_Sync.SaveCurrentFrame();
}

// ---- Receive inputs ----

void TitleGgpoMatch::ReceiveInputs()
{
    msg::Payload buffer{};
    while (const std::int32_t length = ReceivePeerPayload(buffer)) {
        ReceivePayload(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        if (m_FlgEnding) return;
    }
}

// The length of the peer's next payload, read into `buffer`; 0 once none is
// left. Failed reads and this side's own messages are passed over.
std::int32_t TitleGgpoMatch::ReceivePeerPayload(msg::Payload& buffer)
{
    for (;;) {
        int sender = -1;
        const std::int32_t length =
            oskMatchRecvRawData(m_Stack, buffer.data(), static_cast<std::uint8_t>(buffer.size()), &sender, 0);
        if (length == 0 || (length > 0 && sender != m_LocalPlayer)) return length;
    }
}

// Taken afresh for every message: one read in the same step may have moved
// the peer's last frame on.
msg::Reach TitleGgpoMatch::GetReach() const noexcept
{
    msg::Reach reach;
    reach.m_MatchCounter = m_MatchCounter;
    reach.m_NextPeerFrame = m_Sync.GetLastFrame(RemotePlayer()) + 1;
    reach.m_LastLocalFrame = m_Sync.GetQueue(m_LocalPlayer).GetLastAddedFrame();
    reach.m_LastReportedFrame = m_Hashes.GetSentThrough();
    // The peer synchronises a frame only while it predicts this side's
    // inputs for at most the prediction limit, then counts one on.
    reach.m_PeerLead = Sync::kPredictionLimit + 1;
    return reach;
}

void TitleGgpoMatch::ReceivePayload(std::span<const std::uint8_t> payload)
{
    const std::uint8_t kind = msg::ReadKind(payload);
    if (kind == msg::kKindInput) {
        msg::Input message;
        const msg::Fault fault = msg::Read(payload, GetReach(), message);
        if (fault != msg::Fault::None) return DropMessage(fault);
        TakeInputMessage(message);
    } else if (kind == msg::kKindReport) {
        msg::Report report;
        const msg::Fault fault = msg::Read(payload, GetReach(), report);
        if (fault != msg::Fault::None) return DropMessage(fault);
        TakeReport(report);
    } else {
        DropMessage(msg::Fault::UnknownKind);
    }
}

void TitleGgpoMatch::DropMessage(msg::Fault fault)
{
    const auto index = static_cast<std::size_t>(fault);
    if (index >= m_LoggedFaults.size() || m_LoggedFaults.test(index)) return;
    m_LoggedFaults.set(index);
    halde::DebugLogPrintf("> GGPO[c%d]: dropped a peer message: %s\n", m_LocalPlayer, msg::DescribeFault(fault));
}

void TitleGgpoMatch::TakeInputMessage(const msg::Input& message)
{
    if (message.m_MatchCounter != (m_MatchCounter & msg::kCounterMask)) {
        // A message of another match only completes a stop asked for here.
        if (m_LocalStopRequest != 0 && m_PeerStop == 0) {
            m_PeerStop = 1;
            m_StopFrame = m_Sync.GetConfirmedFrame();
            m_FlgPeerInNextMatch = true;
        }
        return;
    }
    const std::int32_t sender = RemotePlayer();
    for (std::int32_t i = 0; i < message.m_Count; ++i) {
        const std::int32_t frame = message.m_FirstFrame + i;
        if (frame != m_Sync.GetLastFrame(sender) + 1) continue;
        TitleGgpoFrameInput<unsigned int> input{frame, message.m_Words[static_cast<std::size_t>(i)]};
        m_Sync.AddInput(sender, input);
        m_Sync.SetLastFrame(sender, frame);
    }
    if (message.m_Acknowledgement >= 0) {
        m_Sync.SetPeerAck(sender, message.m_Acknowledgement);
        if (!m_FlgClockStopped) m_RoundTrip.Acknowledge(message.m_Acknowledgement, GetMatchClockMs());
    }
    if (message.m_FlgStop && m_PeerStop == 0) {
        m_LocalStopRequest = 1;
        m_PeerStop = 1;
        m_StopFrame = message.m_FirstFrame + message.m_Count - 1;
    }
}

void TitleGgpoMatch::TakeReport(const msg::Report& report)
{
    // Reports of an earlier match may still arrive after a new start.
    if (report.m_MatchCounter != (m_MatchCounter & msg::kCounterMask)) return;
    m_Hashes.RecordPeer(report);
    if (report.m_FaultWord != msg::kFaultNone && m_PeerFaultWord == msg::kFaultNone) {
        m_PeerFaultWord = report.m_FaultWord;
        m_PeerFaultFrame = report.m_FaultFrame;
    }
    if (report.m_FaultWord != msg::kFaultHashMismatch || m_Desync.m_FlgPeerReport) return;
    m_Desync.m_FlgPeerReport = true;
    m_Desync.m_FlgPeerParts = report.m_FlgPartHashes;
    m_Desync.m_PeerFrame = report.m_FaultFrame;
    m_Desync.m_PeerParts = report.m_PartHashes;
    NameDifferingParts(false);
}

// ---- Rollback and the confirmed frame ----

void TitleGgpoMatch::CheckSimulation()
{
    const std::int32_t before = m_Sync.GetFrameCount();
    const TitleGgpoRollback rollback = m_Sync.CheckSimulation();
    if (rollback.m_Result == TitleGgpoRollbackResult::kNone) return;
    if (rollback.m_Result != TitleGgpoRollbackResult::kRolledBack) {
        // Re-simulating from another state would diverge for good.
        EndOnFault(msg::kFaultStateNotRestored, rollback.m_SeekFrame);
        return;
    }
    ++m_RollbackCount;
    m_DeepestRollback = std::max(m_DeepestRollback, before - rollback.m_SeekFrame);
}

void TitleGgpoMatch::TakeConfirmedFrame()
{
    const std::int32_t confirmed = m_Sync.GetConfirmedFrame();
    if (confirmed >= 0) m_Sync.SetLastConfirmedFrame(confirmed);
    if (confirmed > 0) m_Sync.DiscardConfirmedFrames(confirmed - 1);

    const TitleGgpoStateHashes::Mismatch mismatch = m_Hashes.Compare(m_Sync.GetLastConfirmedFrame());
    if (mismatch.m_Frame < 0) {
        // The states kept for a report of the frames compared go.
        m_Game.ReleaseReportFrames(m_Hashes.GetNextCompareFrame());
        return;
    }
    ReportMismatch(mismatch);
    EndOnFault(msg::kFaultHashMismatch, mismatch.m_Frame);
}

// ---- Time sync ----

bool TitleGgpoMatch::StepTimeSync()
{
    if (m_WaitCount > 0) {
        --m_WaitCount;
    } else if (m_RunCount > 0) {
        --m_RunCount;
    } else {
        const TimeSyncAdvice advice = RecommendTimeSync();
        if (advice.m_WaitFrames > 0) {
            m_WaitCount = advice.m_WaitFrames;
            m_RunCount = advice.m_Interval;
        }
    }
    return m_WaitCount > 0;
}

TitleGgpoMatch::TimeSyncAdvice TitleGgpoMatch::ComputeTimeSync(std::int32_t behind) noexcept
{
    if (behind < 0) return {};
    // Single precision on purpose: the thresholds are the float results.
    const float x = 0.83f - (static_cast<float>(behind) / 29.0f) * 0.33f;
    TimeSyncAdvice advice;
    if (x >= 0.5f) {
        advice.m_WaitFrames = 1;
        advice.m_Interval = static_cast<std::int32_t>(std::trunc(x / (1.0f - x)));
    } else {
        advice.m_WaitFrames = static_cast<std::int32_t>(std::trunc((1.0f - x) / x));
        advice.m_Interval = 1;
    }
    return advice;
}

TitleGgpoMatch::TimeSyncAdvice TitleGgpoMatch::RecommendTimeSync()
{
    const auto& remote = m_Sync.GetQueue(RemotePlayer());
    if (remote.GetPredictionFrame() < 0) return {};
    const TimeSyncAdvice advice = ComputeTimeSync(remote.GetLastFrameRequested() - remote.GetPredictionFrame());
    if (advice.m_WaitFrames == 0 || !IsLocalInputSteady()) return {};
    return advice;
}

// Whether the local word was the same at its last added frame and at each of
// the frames before it in the steady window.
bool TitleGgpoMatch::IsLocalInputSteady()
{
    const std::int32_t last = m_Sync.GetQueue(m_LocalPlayer).GetLastAddedFrame();
    std::array<unsigned int, 2> words{};
    const auto size = static_cast<std::int32_t>(sizeof(words));
    if (!m_Sync.GetConfirmedInputs(words.data(), size, last)) return false;
    const unsigned int word = words[static_cast<std::size_t>(m_LocalPlayer)];
    for (std::int32_t back = 1; back < kTimeSyncSteadyFrames; ++back) {
        if (!m_Sync.GetConfirmedInputs(words.data(), size, last - back)) return false;
        if (words[static_cast<std::size_t>(m_LocalPlayer)] != word) return false;
    }
    return true;
}

// ---- Local input, sending, synchronising ----

void TitleGgpoMatch::AddLocalInput(std::uint32_t actionWord)
{
    const std::int32_t frame = m_Sync.GetFrameCount();
    if (m_Sync.IsRollingBack() || m_SubState != OSK_MATCH_NSC_NONE || m_WaitCount != 0) return;
    if (m_Sync.GetLastFrame(m_LocalPlayer) == frame) return;
    const bool withinLimit = frame < Sync::kPredictionLimit ||
                             frame - m_Sync.GetLastConfirmedFrame() <= Sync::kPredictionLimit + 1;
    if (!withinLimit) return;
    if (frame == 0) m_Sync.SaveCurrentFrame();
    TitleGgpoFrameInput<unsigned int> input{frame, actionWord};
    const std::int32_t stored = m_Sync.AddInput(m_LocalPlayer, input);
    if (stored == -1) return;
    m_Sync.SetLastFrame(m_LocalPlayer, frame);
    if (!m_FlgClockStopped) m_RoundTrip.Add(stored, GetMatchClockMs());
}

void TitleGgpoMatch::SendInputs()
{
    // At most the 32 oldest entries: under lag the queue holds more than a
    // message has words for, and the oldest ones are those the peer needs next.
    const auto& queue = m_Sync.GetQueue(m_LocalPlayer);
    msg::Input message;
    message.m_MatchCounter = m_MatchCounter;
    message.m_Count =
        static_cast<std::uint8_t>(std::min<std::int32_t>(queue.GetLength(), static_cast<std::int32_t>(msg::kMaxWords)));
    message.m_FirstFrame = message.m_Count > 0 ? queue.GetEntryFromTail(0).m_Frame : 0;
    for (std::int32_t i = 0; i < message.m_Count; ++i) {
        message.m_Words[static_cast<std::size_t>(i)] = queue.GetEntryFromTail(i).m_Input;
    }
    message.m_Acknowledgement = m_Sync.GetLastFrame(RemotePlayer());
    message.m_FlgStop = m_LocalStopRequest != 0;
    const msg::Payload payload = msg::Write(message);
    // Unreliable: the next frame's message repeats every unacknowledged
    // input, so a lost one costs nothing that a resend would make good, and
    // reliable delivery would hold every later one back until the resend.
    oskMatchSendRawDataUnreliable(m_Stack, OskMatchRawPayload(payload));
}

// A mismatch report carries this side's part hashes of the fault frame, in
// place of the last hashes it would otherwise have room for.
void TitleGgpoMatch::SendReport(std::uint8_t faultWord)
{
    const bool parts = faultWord == msg::kFaultHashMismatch && m_Desync.m_FlgLocal && m_FaultFrame >= 0 &&
                       m_FaultFrame == m_MismatchFrame;
    msg::Report report =
        m_Hashes.MakeReport(m_Sync.GetLastConfirmedFrame(), parts ? msg::kMaxWordsWithParts : msg::kMaxWords);
    report.m_MatchCounter = m_MatchCounter;
    report.m_FaultWord = faultWord;
    report.m_FaultFrame = faultWord != msg::kFaultNone ? m_FaultFrame : -1;
    report.m_FlgPartHashes = parts;
    if (parts) report.m_PartHashes = m_Desync.m_Local.m_PartHashes;
    const msg::Payload payload = msg::Write(report);
    oskMatchSendRawData(m_Stack, OskMatchRawPayload(payload));
}

void TitleGgpoMatch::SynchronizeFrame()
{
    std::array<unsigned int, 2> words{};
    if (!m_Sync.SynchronizeInputs(words.data()) || !m_FlgStarted) return;
    m_SyncInputs = {words[0], words[1]};
    m_SyncFrame = m_Sync.GetFrameCount();
    m_FlgSynchronized = true;
}

// A frame in which the game makes a change that a rollback cannot undo waits
// (as a wait frame) until both sides' inputs up to it are here; it is then
// simulated once, on the same state on both sides.
bool TitleGgpoMatch::IsHeldForConfirmation()
{
    const std::int32_t frame = m_Sync.GetFrameCount();
    return m_Game.NeedsConfirmedInputs(frame) && m_Sync.GetConfirmedFrame() < frame;
}

// ---- Delay adaptation and the stop check ----

void TitleGgpoMatch::AdaptDelay()
{
    if (m_SubState == OSK_MATCH_NSC_WAIT_STOP || !m_FlgStarted) return;
    if (m_FlgSynchronized) {
        if (m_MissCount > 0.0f) {
            m_HitCount = 0.0f;
            m_MissCount = 0.0f;
        }
        m_HitCount += 1.0f;
        return;
    }
    m_MissCount += 1.0f;
    m_MissRate = (m_MissCount / (m_MissCount + m_HitCount) + m_MissRate * 20.0f) / 21.0f;
    if (m_MissRate < kMissRateLimit) return;
    m_TargetDelay = std::min(m_TargetDelay + 1, m_MaxDelay);
    oskMatchSetDelay(m_Stack, m_TargetDelay);
    m_MissRate = 0.0f;
}

void TitleGgpoMatch::CheckStop()
{
    if (m_SubState != OSK_MATCH_NSC_WAIT_STOP) {
        if (m_FlgSynchronized && m_LocalStopRequest == 0) {
            if (!m_FlgStallTimerStopped && m_StallFrames >= kWaitingShownFrames) {
                halde::DebugLogPrintf("> GGPO[c%d]: the opponent answers again after %d frames\n", m_LocalPlayer,
                                      m_StallFrames);
            }
            m_StallFrames = 0;
            m_FlgStallTimerStopped = true;
        } else if (m_FlgStallTimerStopped) {
            m_StallFrames = 0;
            m_FlgStallTimerStopped = false;
        }
    }
    if (m_SubState == OSK_MATCH_NSC_NONE) {
        MainContext().SetStartStopTimeoutMs(kMatchTimeoutMs);
        const std::int32_t confirmed = m_Sync.GetConfirmedFrame();
        const std::int32_t reached = confirmed == -1 ? std::numeric_limits<std::int32_t>::max() : confirmed;
        if (m_LocalStopRequest != 0 && m_PeerStop != 0 && m_StopFrame <= reached && HasStopReports()) {
            halde::DebugLogPrintfCategory("> GGPO[c%d]: ====== Stop(%s).\n", halde::kLogCategoryOnline,
                                          m_LocalPlayer, m_SceneName.c_str());
            oskMatchStop(m_Stack);
            RefreshStates();
            m_LocalStopRequest = 0;
            m_PeerStop = 0;
            m_StopFrame = 0;
            m_StopReportWait = 0;
            m_FlgPeerInNextMatch = false;
            StopMatchClock();
        }
    }
    if (!m_FlgStallTimerStopped && ++m_StallFrames == kWaitingShownFrames) {
        halde::DebugLogPrintf("> GGPO[c%d]: waiting for the opponent\n", m_LocalPlayer);
    }
    // A stalled match ends in the error state: the context allows no close
    // while a match runs, so the close is refused and the context fails
    // (-10001), as every refused operation and failed agreement does. The
    // lobby procedures then close the failed context, which moves on to
    // CLOSE and is terminated; so the lobby never takes a stall for an
    // orderly end. A stop under way is not closed here: its own agreement
    // time-out ends a stop that the peer never agrees to.
    if (m_StallFrames > kStallLimitFrames && m_SubState != OSK_MATCH_NSC_WAIT_STOP) {
        m_End.m_Seconds = m_StallFrames / 60;
        EndFor(m_End.m_FlgPeerLeft ? MatchEndReason::PeerLeft : MatchEndReason::PeerSilent);
        oskMatchClose(m_Stack, 0);
        RefreshStates();
    }
}

// Whether the peer's hashes of every frame up to the stop frame are here
// (and so compared: the confirmed frame passed the stop frame), or the wait
// for them ran out. Without this the frames of the last report interval and
// a resend's delay would end the match uncompared, and a desync there would
// go unseen.
bool TitleGgpoMatch::HasStopReports()
{
    if (m_FlgPeerInNextMatch || m_Hashes.GetPeerAcknowledgement() >= m_StopFrame) return true;
    if (++m_StopReportWait <= kStopReportWaitFrames) return false;
    halde::DebugLogPrintf("> GGPO[c%d]: stopping without the peer's hashes after frame %d\n", m_LocalPlayer,
                          m_Hashes.GetPeerAcknowledgement());
    return true;
}

// ---- The end of a match on a fault ----

// This side found the fault: it stops publishing frames, sends the fault
// word at once, and closes once the socket layer has handed the report to
// the reliable delivery (or the wait ran out), so the peer learns why.
void TitleGgpoMatch::EndOnFault(std::uint8_t faultWord, std::int32_t frame)
{
    if (m_FlgEnding) return;
    m_FlgEnding = true;
    m_FlgSynchronized = false;
    m_FaultWord = faultWord;
    m_FaultFrame = frame;
    m_EndingStartMs = OnlineClock::NowMs();
    EndFor(faultWord == msg::kFaultHashMismatch ? MatchEndReason::Desync : MatchEndReason::Failed, frame);
    if (faultWord == msg::kFaultStateNotRestored) {
        halde::DebugLogPrintf("> GGPO[c%d]: state of frame %d not restored\n", m_LocalPlayer, frame);
    }
    SendReport(faultWord);
}

// The peer ended the match on a fault. For a hash mismatch this side
// compares the same frame first: once the rollback of this frame ran, the
// inputs before the fault frame are all here, so its own hash of that frame
// is final even where its confirmed frame has not reached it yet, and both
// sides log the same mismatch.
void TitleGgpoMatch::TakePeerFault()
{
    const std::int32_t frame = m_PeerFaultFrame;
    if (m_PeerFaultWord == msg::kFaultHashMismatch) {
        const std::int32_t inputsKnown = std::min(m_Sync.GetQueue(m_LocalPlayer).GetLastAddedFrame(),
                                                  m_Sync.GetLastFrame(RemotePlayer()));
        const TitleGgpoStateHashes::Mismatch mismatch = m_Hashes.Compare(std::min(frame, inputsKnown + 1));
        if (mismatch.m_Frame >= 0) ReportMismatch(mismatch);
    }
    halde::DebugLogPrintf("> GGPO[c%d]: peer ended the match at frame %d\n", m_LocalPlayer, frame);
    EndFor(m_PeerFaultWord == msg::kFaultHashMismatch ? MatchEndReason::Desync : MatchEndReason::Failed, frame);
    m_FlgEnding = true;
    m_FlgSynchronized = false;
    m_FaultFrame = frame;
    m_EndingStartMs = OnlineClock::NowMs();
    // The peer waits for this side's part hashes of the frame (none when
    // this side found no mismatch or kept no state of it).
    if (m_PeerFaultWord == msg::kFaultHashMismatch) SendReport(msg::kFaultHashMismatch);
}

void TitleGgpoMatch::StepEnding()
{
    m_FlgSynchronized = false;
    if (IsWaitingForPeerParts()) {
        ReceiveReports();
        if (IsWaitingForPeerParts() && ++m_Desync.m_WaitedSteps < kPeerPartsWaitSteps) return;
        NameDifferingParts(true);
    }
    const bool handedOver = m_Socket == nullptr || m_Socket->ReadSendQueueUsed() == 0;
    const bool waitedOut = OnlineClock::NowMs() - m_EndingStartMs >= kFaultReportWaitMs;
    if (!handedOver && !waitedOut) return;
    StopMatchClock();
    oskMatchClose(m_Stack, 0);
    RefreshStates();
}

// ---- The desync report ----

void TitleGgpoMatch::ReportMismatch(const TitleGgpoStateHashes::Mismatch& mismatch)
{
    halde::DebugLogPrintf("> GGPO[c%d]: state mismatch at frame %d: local %08x, peer %08x\n", m_LocalPlayer,
                          mismatch.m_Frame, mismatch.m_Local, mismatch.m_Peer);
    m_MismatchFrame = mismatch.m_Frame;
    m_Desync.m_FlgLocal = m_Game.ReportFrame(mismatch.m_Frame, m_LocalPlayer, m_Desync.m_Local);
    if (!m_Desync.m_Local.m_ArchiveName.empty()) {
        halde::DebugLogPrintf("> GGPO[c%d]: state of frame %d written to %s\n", m_LocalPlayer, mismatch.m_Frame,
                              m_Desync.m_Local.m_ArchiveName.c_str());
    }
    NameDifferingParts(false);
}

// Once both sides' reports of the mismatch frame are here (or the peer's
// never came), one line names the parts that differ.
void TitleGgpoMatch::NameDifferingParts(bool peerSilent)
{
    if (m_MismatchFrame < 0 || m_Desync.m_FlgNamed || (!m_Desync.m_FlgPeerReport && !peerSilent)) return;
    m_Desync.m_FlgNamed = true;
    const bool peerParts = m_Desync.m_FlgPeerParts && m_Desync.m_PeerFrame == m_MismatchFrame;
    if (m_Desync.m_FlgLocal && peerParts) {
        m_Desync.m_DifferingParts = BattleStateParts::DescribeDifference(m_Desync.m_Local.m_PartHashes,
                                                                         m_Desync.m_PeerParts);
    }
    const char* why = !m_Desync.m_DifferingParts.empty() ? m_Desync.m_DifferingParts.c_str()
                      : !m_Desync.m_FlgLocal         ? "(unknown: this side kept no state of it)"
                      : !peerParts                   ? "(unknown: the peer sent no part hashes of it)"
                                                     : "(no part: the states differ outside the parts)";
    const char* prefix = !m_Desync.m_DifferingParts.empty() ? "differs in " : "";
    if (m_Desync.m_FlgLocal) {
        halde::DebugLogPrintf("> GGPO[c%d]: state mismatch at frame %d (round %d, clock %d): %s%s\n", m_LocalPlayer,
                              m_MismatchFrame, m_Desync.m_Local.m_Round, m_Desync.m_Local.m_Clock, prefix, why);
    } else {
        halde::DebugLogPrintf("> GGPO[c%d]: state mismatch at frame %d: %s%s\n", m_LocalPlayer, m_MismatchFrame,
                              prefix, why);
    }
}

// A side that found the mismatch waits for the peer's report of it, which
// carries the peer's part hashes.
bool TitleGgpoMatch::IsWaitingForPeerParts() const noexcept
{
    return m_MismatchFrame >= 0 && !m_Desync.m_FlgPeerReport;
}

// While ending only reports are taken: the inputs no longer matter.
void TitleGgpoMatch::ReceiveReports()
{
    msg::Payload buffer{};
    while (const std::int32_t length = ReceivePeerPayload(buffer)) {
        const std::span<const std::uint8_t> payload(buffer.data(), static_cast<std::size_t>(length));
        if (msg::ReadKind(payload) != msg::kKindReport) continue;
        msg::Report report;
        const msg::Fault fault = msg::Read(payload, GetReach(), report);
        if (fault != msg::Fault::None) {
            DropMessage(fault);
            continue;
        }
        TakeReport(report);
    }
}

} // namespace application
