// The ping rounds of a match context: the round-trip time to each client,
// measured with up to four requests, turned into an input delay in frames.

#include "app/online/transport/OskMatchImpl.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskLog.h"
#include "app/online/transport/OskMatchFixedWorkArea.h"
#include "app/online/transport/OskMatchInternal.h"
#include "app/online/transport/OskMatchMessage.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace application {

namespace msg = OskMatchMessage;
using osk_match_detail::HasPassed;
using osk_match_detail::NowMs;
using osk_match_detail::NowMs32;

namespace {

// Wait between the moment TriggerPing arms the timer and the start of a round. The timer is armed
// again only by the first TriggerPing after the last round started.
constexpr std::int64_t kPingIntervalMs = 1000;
// Per request, so four unanswered requests in a row hold a round open for at least 8 seconds.
constexpr std::uint32_t kPingTimeOutMs = 2000;
constexpr std::uint16_t kPingAttempts = 4;
// Frames per millisecond at 59.94 frames a second, in single precision.
constexpr float kFramesPerMs = 0.05994f;
constexpr std::int32_t kMinMeasuredDelayFrames = 2;

// Rounds up, so a started frame counts as a whole one: 100 ms gives 5.994 and thus 6 frames, 101
// ms gives 6.05 and thus 7.
std::int32_t DelayFromRoundTrip(std::uint32_t averageMs)
{
    return static_cast<std::int32_t>(std::ceil(static_cast<float>(averageMs) * kFramesPerMs));
}

} // namespace

// One timer per stack: a round starts about a second after the previous one
// ended, whichever context ran it.
void OskMatchImpl::TriggerPing(OskContext& stack)
{
    OskMatchPingTimer& timer = stack.GetPingTimer();
    if (!timer.m_FlgRunning) {
        timer.m_FlgRunning = true;
        timer.m_StartMs = NowMs();
    }
    if (!HasPassed(timer.m_StartMs, kPingIntervalMs)) return;
    timer.m_FlgRunning = false;
    // The main state stays as it is during a round, so the clients return to the state that
    // belongs to it. Either value also replaces the PingDone of the previous round, which would
    // make StepPingClient skip the client.
    const std::int32_t clientState =
        m_MainState == OSK_MATCH_NSS_STOP ? kOskMatchClientStopAgreed : kOskMatchClientReady;
    for (OskMatchClient& client : m_Clients) client.m_State = clientState;
    SetState(stack, m_MainState, OSK_MATCH_NSC_WAIT_PING);
}

// Steps each client once per call and leaves the sub state alone until all are done, so a round
// spreads over many calls. With no clients it ends at once and keeps the current delay.
void OskMatchImpl::RunPingRound(OskContext& stack)
{
    for (OskMatchClient& client : m_Clients) StepPingClient(stack, client);
    const bool allDone = std::all_of(m_Clients.begin(), m_Clients.end(), [](const OskMatchClient& c) {
        return c.m_State == kOskMatchClientPingDone;
    });
    if (!allDone) return;
    std::int32_t largest = 0;
    for (const OskMatchClient& client : m_Clients) {
        if (client.m_Index != m_LocalClientIndex) largest = std::max(largest, client.m_DelayFrames);
    }
    // The slowest peer decides. A result of 0 means that no remote client has a measured delay
    // yet, and the agreed delay stays.
    if (largest > 0) m_DelayFrames = largest;
    SetState(stack, m_MainState, OSK_MATCH_NSC_NONE);
}

void OskMatchImpl::StepPingClient(OskContext& stack, OskMatchClient& client)
{
    if (client.m_Index == m_LocalClientIndex) {
        client.m_State = kOskMatchClientPingDone;
        return;
    }
    // A running client without a ping record ends its round here and keeps the delay it had.
    if (client.m_State == kOskMatchClientPingRunning) {
        if (!HasPingRecord(client)) {
            client.m_RequestTimeMs = 0;
            client.m_State = kOskMatchClientPingDone;
            return;
        }
        OskMatchFixedWorkArea::PingRecord record = GetWorkArea().GetPingRecord(client.m_SocketIndex);
        // The unsigned difference stays right when the 32-bit clock wraps: sent at 0xFFFFFF00 and
        // now at 0x00000100 gives 512 ms.
        if (record.IsPending() && NowMs32() - record.GetPendingTime() >= kPingTimeOutMs) {
            record.CountTimeOut();
            oskLogPrintf(stack, kOskLogTrace, "PingReply from [c%d]: Request time out.", client.m_Index);
        }
        if (!record.IsPending()) FinishPing(stack, client);
        // Tested again because FinishPing may just have sent the next request. If that send
        // failed, nothing is pending and the attempts are still below four, so the next step tries
        // again.
        if (!record.IsPending() && record.GetAttempts() >= kPingAttempts) {
            client.m_RequestTimeMs = 0;
            client.m_State = kOskMatchClientPingDone;
        }
        return;
    }
    if (client.m_State == kOskMatchClientPingDone || !HasPingRecord(client)) return;
    GetWorkArea().GetPingRecord(client.m_SocketIndex).ResetKeepingId();
    // After a failed send the client keeps its state, and the next step starts over from the
    // reset.
    if (SendPingRequest(stack, client)) {
        client.m_RequestTimeMs = NowMs();
        client.m_State = kOskMatchClientPingRunning;
    }
}

// After a reply or a time-out: the next attempt, or the round's delay.
void OskMatchImpl::FinishPing(OskContext& stack, OskMatchClient& client)
{
    OskMatchFixedWorkArea::PingRecord record = GetWorkArea().GetPingRecord(client.m_SocketIndex);
    if (record.GetAttempts() < kPingAttempts) {
        SendPingRequest(stack, client);
        return;
    }
    if (record.GetReplies() == 0) {
        // A silent peer counts as the slowest allowed, 20 frames with the initial limits.
        client.m_DelayFrames = m_MaxDelayFrames;
        oskLogPrintf(stack, kOskLogTrace, "PingReply from [c%d]: No reply finished. ratio=%d/%d", client.m_Index,
                     record.GetReplies(), record.GetAttempts());
        return;
    }
    const std::uint32_t average = record.GetAverageRoundTrip();
    oskLogPrintf(stack, kOskLogTrace, "PingReply from [c%d]: Reply was finished. average=%dms, ratio=%d/%d",
                 client.m_Index, static_cast<int>(average), record.GetReplies(), record.GetAttempts());
    std::int32_t delay = std::max(DelayFromRoundTrip(average), kMinMeasuredDelayFrames);
    // The upper limit is applied last and wins if the two conflict. With the initial limits of 6
    // and 20, an average of 50 ms gives 3 frames, raised to 6; 200 ms gives 12; 400 ms gives 24,
    // cut to 20.
    delay = std::min(std::max(delay, m_MinDelayFrames), m_MaxDelayFrames);
    client.m_DelayFrames = delay;
    if (this == &GetMain(stack)) m_LastRoundTripMs = average;
}

bool OskMatchImpl::SendPingRequest(OskContext& stack, OskMatchClient& client)
{
    OskMatchFixedWorkArea::PingRecord record = GetWorkArea().GetPingRecord(client.m_SocketIndex);
    const std::uint32_t sendTime = NowMs32();
    std::array<std::uint8_t, msg::kPingLength> message{};
    msg::WriteHeader(message, msg::kTypePingRequest);
    msg::WriteU16(message, msg::kPingIdOffset, record.GetId());
    msg::WriteU32(message, msg::kPingSendTimeOffset, sendTime);
    if (SendMsg(stack, client.m_Index, message) < 0) return false;
    // Set only after a successful send, so a request that never left cannot time out.
    record.SetPendingTime(sendTime);
    return true;
}

// A reply to the pending request with the current id becomes a sample; a
// reply with another id (a request that timed out) or a short one is
// ignored, and so is one when no request is pending.
void OskMatchImpl::HandlePingReply(OskContext& stack, OskMatchClient& sender, std::span<const std::uint8_t> message)
{
    // The length check must come before the payload reads below.
    if (message.size() < msg::kPingLength || !HasPingRecord(sender)) return;
    OskMatchFixedWorkArea::PingRecord record = GetWorkArea().GetPingRecord(sender.m_SocketIndex);
    if (msg::ReadU16(message, msg::kPingIdOffset) != record.GetId() || !record.IsPending()) return;
    const std::uint32_t roundTrip = NowMs32() - msg::ReadU32(message, msg::kPingSendTimeOffset);
    // Only the sample is taken here; the next StepPingClient sends the following request or
    // computes the delay.
    if (!record.CountReply(roundTrip)) return;
    oskLogPrintf(stack, kOskLogTrace, "PingReply from [c%d]: byte=%d, time=%dms", sender.m_Index,
                 static_cast<int>(message.size()), static_cast<int>(roundTrip));
}

} // namespace application
