/*
 * Sets up, starts, stops and closes one online rollback match and supplies the callbacks through
 * which its synchroniser saves, loads and advances the game. Decisions here read the cached
 * m_MainState and m_SubState, so a call that changes the match context is followed by
 * RefreshStates. Connect has to come before Start, because it sets the socket and the local player
 * number that Start hands on. MapDelay turns the delay agreed in READY into m_TargetDelay, which
 * the next Start caps and passes to the context.
 */
#include "app/online/rollback/TitleGgpoMatch.h"

#include "app/online/rollback/RollbackGame.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocketHolder.h"
#include "app/onlinebase/OnlineClock.h"
#include "app/save/OwnerSetting.h"

#include "halde/HdDebuggerLog.h"

#include <algorithm>
#include <limits>

namespace application {

TitleGgpoMatch::TitleGgpoMatch(OskContext& stack, int selector, RollbackGame& game)
    : m_Stack(stack)
    , m_Selector(selector)
    , m_Game(game)
    , m_Sync(MakeCallbacks(), [&stack](std::int32_t player) {
        // Client states come from the main context whatever the selector is. The lambda keeps a
        // reference, so the stack must outlive this session.
        return Sync::ReadClientState(OskMatchImpl::GetMain(stack), player);
    })
{
    const OwnerSetting& settings = OwnerSetting::GetInstance();
    m_FlgFixedDelay = settings.GetInputDelayType() != 0;
    m_DelayValue = static_cast<std::int32_t>(settings.GetInputDelayFrame());
    RefreshStates();
    // RefreshStates has just overwritten this field with the context's own value, so the initial
    // 20 must be written after it.
    m_AgreedDelay = kInitialAgreedDelay;
    m_Sync.Reset();
}

TitleGgpoMatch::~TitleGgpoMatch()
{
    // The callback Connect installed holds this pointer, and the context can outlive the session;
    // a later message would otherwise call into a destroyed object.
    Context().SetOtherMessageCallback({});
}

// Looks the context up on each call. A selector that has none falls back to the main context, so
// callers need no null test but may then be acting on the main one.
OskMatchImpl& TitleGgpoMatch::Context() const
{
    OskMatchImpl* context = OskMatchImpl::FromSelector(m_Stack, m_Selector);
    return context != nullptr ? *context : OskMatchImpl::GetMain(m_Stack);
}

OskMatchImpl& TitleGgpoMatch::MainContext() const
{
    return OskMatchImpl::GetMain(m_Stack);
}

void TitleGgpoMatch::SetSessionValue(std::uint32_t value) { Context().SetSessionValue(value); }

void TitleGgpoMatch::RefreshStates()
{
    const OskMatchImpl& context = Context();
    m_MainState = context.GetMainState();
    m_SubState = context.GetSubState();
    const bool gone = m_MainState == OSK_MATCH_NSS_ERROR || m_MainState == OSK_MATCH_NSS_CLOSE ||
                      m_MainState == OSK_MATCH_NSS_CLOSING || m_MainState == OSK_MATCH_NSS_TERM;
    // A context that failed, closed, is closing or was terminated counts as having no agreed
    // delay, whatever it still reports.
    m_AgreedDelay = gone ? -1 : context.GetAgreedDelay();
    FollowMatchEnd();
}

// The lambdas hold this object's address, so it must stay in place as long as the synchroniser can
// call them.
TitleGgpoCallbacks TitleGgpoMatch::MakeCallbacks()
{
    TitleGgpoCallbacks callbacks;
    callbacks.m_BeginGame = [] { return true; };
    callbacks.m_SaveGameState = [this](std::uint8_t** buffer, std::int32_t* length, std::uint32_t* checksum,
                                       std::int32_t frame) { return SaveGameState(buffer, length, checksum, frame); };
    callbacks.m_LoadGameState = [this](std::uint8_t* buffer, std::int32_t length) {
        return LoadGameState(buffer, length);
    };
    callbacks.m_LogGameState = [](const char*, const std::uint8_t*, std::int32_t) { return true; };
    callbacks.m_FreeBuffer = [this](void* buffer) { FreeBuffer(buffer); };
    callbacks.m_AdvanceFrame = [this](std::int32_t flags) { return AdvanceFrame(flags); };
    callbacks.m_OnEvent = [this](const TitleGgpoEvent& event) { return OnEvent(event); };
    return callbacks;
}

void TitleGgpoMatch::LogLine(const char* text) const
{
    halde::DebugLogPrintfCategory("> GGPO[c%d]: %s", halde::kLogCategoryOnline, m_LocalPlayer, text);
}

// Stores the choice only; the local queue takes it up when the delay is next set, as in Start or
// in LoadGameState from frame 60 on.
void TitleGgpoMatch::SetDelayInputMode(bool fixed, std::int32_t frames) noexcept
{
    m_FlgFixedDelay = fixed;
    m_DelayValue = frames;
}

// ---- Connect, start, close, term ----

void TitleGgpoMatch::Connect(OskSocketHolder& holder, bool accepting)
{
    Connect(holder.GetSocket(), accepting);
}

void TitleGgpoMatch::Connect(OskSocket* socket, bool accepting)
{
    m_AgreedDelay = -1;
    m_TargetDelay = kInitialTargetDelay;
    m_MaxDelay = kInitialMaxDelay;
    const bool initialised = oskMatchInit(m_Stack, m_Selector);
    // Refreshed before the early return, so that a failed initialisation shows in the main state,
    // the one place the caller can see it.
    RefreshStates();
    if (!initialised) return;
    OskMatchImpl& context = Context();
    context.SetStartStopTimeoutMs(kConnectTimeoutMs);
    context.SetOtherMessageCallback([this](std::span<const std::uint8_t> message) {
        // The receiver is looked up when a message arrives, so it can be set or replaced after
        // Connect; with none set the message is dropped.
        if (m_RecvDataCallback) m_RecvDataCallback(message.data(), static_cast<std::int32_t>(message.size()));
    });
    oskMatchSetMinDelay(m_Stack, m_Selector);
    m_LocalPlayer = accepting ? 0 : 1;
    m_Sync.SetLocalPlayer(m_LocalPlayer);
    m_Socket = socket;
    // Cleared per connection and not in Start, so the marks carry over from one match to the next.
    m_LoggedFaults.reset();
    oskMatchConnect(m_Stack, socket, m_LocalPlayer, m_Selector);
    RefreshStates();
    m_MatchCounter = 0;
}

// Returns false with only the states refreshed when a start is not allowed. Past that check the
// previous match's data is cleared before the context is asked, so a false from oskMatchStart does
// not bring it back.
bool TitleGgpoMatch::Start()
{
    RefreshStates();
    const bool allowed =
        (m_MainState == OSK_MATCH_NSS_READY || m_MainState == OSK_MATCH_NSS_STOP) && m_SubState == OSK_MATCH_NSC_NONE;
    if (!allowed) return false;

    // Connect sets 0, so the first match is number 1. The counter is 8 bits wide and goes from 255
    // to 0.
    ++m_MatchCounter;
    m_FlgStarted = false;
    m_FlgSynchronized = false;
    m_Sync.SetFrameCount(0);
    m_Sync.SetLastConfirmedFrame(-1);

    m_Sync.ReleaseSavedStates();
    m_Sync.Reset();
    m_Sync.SetLocalPlayer(m_LocalPlayer);

    m_SceneName = m_Game.ChooseName();

    m_HitCount = 0.0f;
    m_MissCount = 0.0f;
    m_MissRate = 0.0f;
    // MapDelay can leave up to 16 here. An agreed delay of 16 gives a target of 9, which starts
    // the match as 6.
    m_TargetDelay = std::min(m_TargetDelay, kStartTargetDelayLimit);
    oskMatchSetDelay(m_Stack, m_TargetDelay);

    m_LocalStopRequest = 0;
    m_PeerStop = 0;
    m_StopFrame = 0;
    m_StopReportWait = 0;
    m_FlgPeerInNextMatch = false;
    m_WaitCount = 0;
    m_RunCount = 0;

    if (m_FlgFixedDelay) {
        SetInputDelay(m_DelayValue);
    } else {
        const auto roundTripMs = static_cast<std::int64_t>(MainContext().GetLastRoundTripMs());
        // Converts the round trip to frames at 60 a second, capped by the delay value. 16 ms gives
        // 1020 / 1000 = 1 frame, 15 ms gives 0, and 100 ms gives 6, which a delay value of 2 cuts
        // to 2.
        SetInputDelay(std::min<std::int32_t>(m_DelayValue, static_cast<std::int32_t>((roundTripMs * 60 + 60) / 1000)));
    }

    MainContext().SetStartStopTimeoutMs(kConnectTimeoutMs);
    m_StallFrames = 0;
    m_FlgStallTimerStopped = true;

    // A clock still running is left alone with its round-trip data. A stopped one resumes on top
    // of the time already accumulated, which is not set back to 0.
    if (m_FlgClockStopped) {
        m_RoundTrip.Clear();
        RunMatchClock();
    }

    // Frame numbers begin at 0 again, so hashes left from the last match would be compared with
    // frames of this one.
    m_Hashes.Clear();
    m_StepCount = 0;
    m_FlgEnding = false;
    m_FlgFaultLogged = false;
    m_FaultWord = TitleGgpoMessage::kFaultNone;
    m_FaultFrame = -1;
    m_PeerFaultWord = TitleGgpoMessage::kFaultNone;
    m_PeerFaultFrame = -1;
    m_MismatchFrame = -1;
    m_Desync = {};
    m_Game.ReleaseReportFrames(std::numeric_limits<std::int32_t>::max());
    m_DeepestRollback = 0;
    m_RollbackCount = 0;

    halde::DebugLogPrintfCategory("> GGPO[c%d]: ====== Start(%s).\n", halde::kLogCategoryOnline, m_LocalPlayer,
                                  m_SceneName.c_str());
    const bool started = oskMatchStart(m_Stack);
    RefreshStates();
    return started;
}

// Does nothing while the context is closing or WAITING. When a stop is under way, this call only
// ends the stop, and closing takes another call.
void TitleGgpoMatch::OskClose()
{
    RefreshStates();
    halde::DebugLogPrintf("TitleGgpoMatch::OskClose: Stat == %d\n", m_MainState);
    if (m_MainState == OSK_MATCH_NSS_CLOSING || m_MainState == OSK_MATCH_NSS_WAITING) return;
    // A stop under way cannot be closed (the context refuses and fails). The
    // match asks for it only once the peer asked to stop and every frame up
    // to the stop is confirmed: the match is over, and a peer that leaves
    // may take its answer with it. The stop ends here; the close follows.
    if (m_MainState == OSK_MATCH_NSS_MATCH && m_SubState == OSK_MATCH_NSC_WAIT_STOP) {
        oskMatchEndStop(m_Stack);
        RefreshStates();
        return;
    }
    // Serves the log line only; m_SubState keeps the context's value.
    const std::int32_t subState =
        m_MainState == OSK_MATCH_NSS_MATCH && m_LocalStopRequest != 0 ? kSubStateStopRequested : m_SubState;
    halde::DebugLogPrintf("TitleGgpoMatch::OskClose: Substat == %d\n", subState);
    oskMatchClose(m_Stack, m_Selector);
    RefreshStates();
}

void TitleGgpoMatch::StopForRoom()
{
    RefreshStates();
    if (m_MainState == OSK_MATCH_NSS_READY) {
        oskMatchStop(m_Stack);
        RefreshStates();
        m_LocalStopRequest = 0;
        m_PeerStop = 0;
    } else if (m_MainState == OSK_MATCH_NSS_MATCH) {
        // Only a request: the context itself is not asked to stop here, since a running match must
        // first confirm its frames up to the stop.
        m_LocalStopRequest = 1;
        m_WaitCount = 0;
        m_RunCount = 0;
    }
}

void TitleGgpoMatch::Term()
{
    oskMatchTerm(m_Stack, m_Selector);
    RefreshStates();
}

// ---- The game callbacks ----

bool TitleGgpoMatch::SaveGameState(std::uint8_t** buffer, std::int32_t* length, std::uint32_t* checksum,
                                   std::int32_t frame)
{
    RollbackGame::SavedFrame saved;
    const bool stored = m_Game.SaveFrame(frame, saved) && saved.m_Block != nullptr;
    if (stored) {
        *buffer = saved.m_Block;
        *length = saved.m_Length;
        *checksum = saved.m_Hash;
    }
    // A re-simulated save replaces the frame's earlier hash; nothing saved
    // leaves 0, which is never compared.
    m_Hashes.RecordLocal(frame, stored ? saved.m_Hash : 0);
    // True even when nothing was stored. The three outputs then keep whatever the caller put in
    // them.
    return true;
}

bool TitleGgpoMatch::LoadGameState(std::uint8_t* buffer, std::int32_t length)
{
    // The callback is given no frame number, so the synchroniser must have set its frame count to
    // the frame being restored before it calls.
    const std::int32_t frameCount = m_Sync.GetFrameCount();
    if (frameCount >= kDelayRecomputeFrame) {
        if (m_FlgFixedDelay) {
            SetInputDelay(m_DelayValue);
        } else {
            // How far local input is ahead of the peer's, plus one. Last added frames 105 and 102
            // give 4, which a delay value of 2 cuts to 2; 100 and 104 give -3, which becomes 0.
            const std::int32_t lead = m_Sync.GetQueue(m_LocalPlayer).GetLastAddedFrame() -
                                      m_Sync.GetQueue(RemotePlayer()).GetLastAddedFrame() + 1;
            SetInputDelay(std::min(m_DelayValue, std::max(0, lead)));
        }
    }
    return m_Game.LoadFrame(frameCount, buffer, length);
}

void TitleGgpoMatch::FreeBuffer(void* buffer)
{
    m_Game.FreeFrame(static_cast<std::uint8_t*>(buffer));
}

bool TitleGgpoMatch::AdvanceFrame(std::int32_t)
{
    std::array<unsigned int, 2> words{};
    if (m_Sync.SynchronizeInputs(words.data())) {
        // Published before the game runs, so that it can read this frame's words. If synchronising
        // fails, the earlier words and frame stay and the game still advances.
        m_SyncInputs = {words[0], words[1]};
        m_SyncFrame = m_Sync.GetFrameCount();
        m_FlgSynchronized = true;
    }
    m_Game.AdvanceFrame(m_Sync.GetFrameCount());
    // The count goes up before the save: the state reached by running frame 41 is saved with the
    // count at 42, as the starting point of frame 42.
    m_Sync.SetFrameCount(m_Sync.GetFrameCount() + 1);
    m_Sync.SaveCurrentFrame();
    m_FlgSynchronized = false;
    return true;
}

bool TitleGgpoMatch::OnEvent(const TitleGgpoEvent& event)
{
    // The recommendation replaces a wait still pending and is not added to it. Other events are
    // accepted and ignored.
    if (event.m_Code == TitleGgpoEvent::kCodeTimeSync) m_WaitCount = event.m_FramesAhead;
    return true;
}

// Only the local queue is delayed. Going from 2 to 4, frame 99 sits at 101 and frame 100 goes to
// 104, with 102 and 103 repeating the last word. Going from 4 to 2, frame 100 would land on 102,
// already filled, and is not stored.
void TitleGgpoMatch::SetInputDelay(std::int32_t frames)
{
    m_DisplayedDelay = frames;
    m_Sync.GetQueue(m_LocalPlayer).SetFrameDelay(frames);
}

// ---- Match clock and round trips ----

void TitleGgpoMatch::RunMatchClock()
{
    m_ClockStartMs = OnlineClock::NowMs();
    m_FlgClockStopped = false;
}

void TitleGgpoMatch::StopMatchClock()
{
    // A second stop must not add the same span again, as the start time is left unchanged.
    if (m_FlgClockStopped) return;
    m_ClockAccumulatedMs += OnlineClock::NowMs() - m_ClockStartMs;
    m_FlgClockStopped = true;
}

std::int64_t TitleGgpoMatch::GetMatchClockMs() const noexcept
{
    return m_ClockAccumulatedMs + (m_FlgClockStopped ? 0 : OnlineClock::NowMs() - m_ClockStartMs);
}

void TitleGgpoMatch::UpdateRoundTripTime()
{
    if (m_FlgClockStopped) return;
    const bool inMatch = m_MainState == OSK_MATCH_NSS_MATCH && m_FlgStarted;
    // Positive when the local side is ahead of the peer; 0 outside a started match, where the
    // frames say nothing about the pace.
    const std::int32_t advantage =
        inMatch ? m_Sync.GetLastFrame(m_LocalPlayer) - m_Sync.GetLastFrame(RemotePlayer()) : 0;
    m_RoundTrip.Update(GetMatchClockMs(), advantage);
}

// ---- The per-frame operations around Step ----

void TitleGgpoMatch::Poll()
{
    oskMatchPoll(m_Stack, nullptr, m_Selector);
    RefreshStates();
}

// Runs on each frame outside the match state, so a stop requested there lasts only until the next
// call.
void TitleGgpoMatch::ResetSync()
{
    m_SyncInputs = {};
    m_SyncFrame = 0;
    m_FlgStarted = false;
    m_FlgSynchronized = false;
    m_LocalStopRequest = 0;
    m_PeerStop = 0;
    m_StopReportWait = 0;
    m_FlgPeerInNextMatch = false;
    MainContext().SetStartStopTimeoutMs(kConnectTimeoutMs);
}

void TitleGgpoMatch::MapDelay()
{
    if (m_MainState == OSK_MATCH_NSS_READY && m_SubState == OSK_MATCH_NSC_NONE) {
        // Only the main context negotiates the delay.
        if (&Context() != &MainContext()) return;
        const std::int32_t agreed = oskMatchGetDelay(m_Stack);
        m_AgreedDelay = agreed;
        // Half of the agreed delay above 2 frames is left to rollback.
        const std::int32_t target = agreed - (agreed - std::min(agreed, 2)) / 2;
        // With 12 agreed, 10 lie above 2, so the target is 12 - 5 = 7 and the maximum 12. With 20
        // they are 11 and 16; with 1 nothing is subtracted and the lower bounds give 3 and 6.
        m_TargetDelay = std::clamp(target, kMinTargetDelay, kDelayLimit);
        m_MaxDelay = std::clamp(agreed, kMinMaxDelay, kDelayLimit);
        return;
    }
    // CLOSING is not among these states: the target and maximum stay until the close is complete,
    // though RefreshStates already reports no agreed delay.
    if (m_MainState == OSK_MATCH_NSS_CLOSE || m_MainState == OSK_MATCH_NSS_TERM || m_MainState == OSK_MATCH_NSS_ERROR) {
        m_AgreedDelay = -1;
        m_TargetDelay = kInitialTargetDelay;
        m_MaxDelay = kInitialMaxDelay;
    }
}

std::int32_t TitleGgpoMatch::GetRollbackFrames() const noexcept
{
    const auto& queue = m_Sync.GetQueue(RemotePlayer());
    if (queue.GetPredictionFrame() < 0) return 0;
    // Both ends count: a prediction frame of 50 and a last requested frame of 53 give 4.
    return queue.GetLastFrameRequested() - queue.GetPredictionFrame() + 1;
}

} // namespace application
