#pragma once

#include "app/online/rollback/MatchEndReason.h"
#include "app/online/rollback/RollbackGame.h"
#include "app/online/rollback/RollbackSessionStatus.h"
#include "app/online/rollback/TitleGgpoMessage.h"
#include "app/online/rollback/TitleGgpoRoundTrip.h"
#include "app/online/rollback/TitleGgpoStateHashes.h"
#include "app/online/rollback/TitleGgpoSync.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace application {

class OskContext;
class OskMatchImpl;
class OskSocketHolder;
struct OskSocket;

// The rollback session of an online match. It drives a match context of the
// session layer over the socket the lobby connection opened, exchanges the
// players' 32-bit input words with the peer in user messages, feeds them to
// its synchroniser and gives the synchroniser the game's callbacks. It slows
// the local side down when it runs ahead, raises the input delay when
// synchronisation keeps failing, measures round trips and gives the match
// up (its context fails) after 15 seconds without a synchronised frame.
// Each side also hashes every saved frame and the peers compare the hashes
// of their confirmed frames: a state that differs ends the match on both
// sides at the same frame. Each side then writes its state of that frame
// into the user folder and sends the hashes of the frame's parts with its
// fault report, so both name the parts that differ.
//
// Stepped once per frame on the game thread; every time comes from
// OnlineClock.
class TitleGgpoMatch final : public RollbackSessionStatus {
public:
    using Sync = TitleGgpoSync<unsigned int>;
    // Receives every peer message that is not the session layer's own.
    using RecvDataCallback = std::function<void(const std::uint8_t* data, std::int32_t length)>;

    static constexpr std::uint8_t kSyncMessageKind = TitleGgpoMessage::kKindInput;
    static constexpr std::int32_t kInitialAgreedDelay = 20;
    static constexpr std::int32_t kInitialTargetDelay = 1;
    static constexpr std::int32_t kInitialMaxDelay = 16;
    static constexpr std::int32_t kStartTargetDelayLimit = 6;
    static constexpr std::uint32_t kConnectTimeoutMs = 60000;
    static constexpr std::uint32_t kMatchTimeoutMs = 10000;
    // Frames this side steps without a synchronised frame before it gives
    // the match up: 15 seconds at 60 frames a second. Counted in frames, so
    // that a machine too busy to run the game at full rate waits as many
    // of its own frames for a slow peer as an idle one.
    static constexpr std::int32_t kStallLimitFrames = 15 * 60;
    static constexpr std::int32_t kDelayRecomputeFrame = 60;
    static constexpr float kMissRateLimit = 0.05f;
    static constexpr std::int32_t kTimeSyncSteadyFrames = 10;
    static constexpr std::int32_t kReportInterval = 8; // steps between state-hash reports
    // Frames an agreed stop waits for the peer's hashes of the frames up to
    // the stop frame, so that the match's last frames are compared too: a
    // report on a slow lossy link can be resent for a second or more. Well
    // inside the stall limit; a peer that sends none only delays the stop.
    static constexpr std::int32_t kStopReportWaitFrames = 180;
    static constexpr std::int64_t kFaultReportWaitMs = 500;
    // Steps a side that found a mismatch waits, ending, for the peer's own
    // mismatch report with its part hashes: 10 seconds at 60 frames a
    // second, counted in frames as the stall limit is.
    static constexpr std::int32_t kPeerPartsWaitSteps = 600;
    static constexpr std::int32_t kSubStateStopRequested = 11; // what OskClose logs during a requested stop
    // Frames without a synchronised frame after which the player is told
    // that the match waits for the opponent (half a second).
    static constexpr std::int32_t kWaitingShownFrames = 30;
    // The bounds of the target and maximum delays MapDelay gives.
    static constexpr std::int32_t kMinTargetDelay = 3;
    static constexpr std::int32_t kMinMaxDelay = 6;
    static constexpr std::int32_t kDelayLimit = 16;

    // The program's session: selector 0 on the program's stack, the running
    // scene as its game.
    static TitleGgpoMatch& GetInstance();

    // A session on `stack` driving the match context of `selector`. The
    // fixed-delay flag and value come from the owner settings.
    TitleGgpoMatch(OskContext& stack, int selector, RollbackGame& game);
    ~TitleGgpoMatch() override;
    TitleGgpoMatch(const TitleGgpoMatch&) = delete;
    TitleGgpoMatch& operator=(const TitleGgpoMatch&) = delete;

    // Prepares the match context over the socket: client 0 on the accepting
    // side, 1 on the connecting one. The outcome is the main state.
    void Connect(OskSocketHolder& holder, bool accepting);
    void Connect(OskSocket* socket, bool accepting);
    // Starts the next match; only in READY or STOP with sub state NONE.
    bool Start();
    // The per-frame step with the local player's action word; only in MATCH.
    void Step(std::uint32_t actionWord);
    void OskClose();
    void Term();
    // The once-a-second round-trip average.
    void UpdateRoundTripTime();

    // The per-frame operations around Step, which the match layer runs in
    // this order: Poll, then Step in the match state or ResetSync in any
    // other, then MapDelay, then UpdateRoundTripTime.
    // Polls the match context and keeps its states.
    void Poll();
    // Outside the match state: synchronised words and their frame 0, the
    // start, synchronised, stop-request and peer-stop flags cleared and the
    // main context's start/stop time-out back to kConnectTimeoutMs.
    void ResetSync();
    // Once the main context is ready, the delay it agreed on becomes the
    // session's agreed delay and bounds its target and maximum delays; once
    // it closed, ended or failed they go back to none, 1 and 16.
    void MapDelay();

    // Fixed: `frames` is the input delay; auto: it caps the delay.
    void SetDelayInputMode(bool fixed, std::int32_t frames) noexcept;
    bool IsFixedDelay() const noexcept { return m_FlgFixedDelay; }
    std::int32_t GetDelayValue() const noexcept { return m_DelayValue; }
    void SetRecvDataCallback(RecvDataCallback callback) { m_RecvDataCallback = std::move(callback); }

    // The states and flags others read.
    std::int32_t GetMainState() const noexcept { return m_MainState; }
    std::int32_t GetSubState() const noexcept { return m_SubState; }
    bool IsStarted() const noexcept { return m_FlgStarted; }
    bool IsSynchronized() const noexcept { return m_FlgSynchronized; }
    const std::array<std::uint32_t, 2>& GetSyncInputs() const noexcept { return m_SyncInputs; }
    std::int32_t GetSyncFrame() const noexcept { return m_SyncFrame; }
    bool IsRollingBack() const noexcept { return m_Sync.IsRollingBack(); }
    std::int32_t GetFrameCount() const noexcept { return m_Sync.GetFrameCount(); }
    std::int32_t GetLastConfirmedFrame() const noexcept { return m_Sync.GetLastConfirmedFrame(); }
    std::int32_t GetAgreedDelay() const noexcept { return m_AgreedDelay; }
    std::int32_t GetTargetDelay() const noexcept { return m_TargetDelay; }
    std::int32_t GetMaxDelay() const noexcept { return m_MaxDelay; }
    std::int32_t GetDisplayedDelay() const noexcept override { return m_DisplayedDelay; }
    float GetMissRate() const noexcept { return m_MissRate; }
    std::int32_t GetWaitCount() const noexcept { return m_WaitCount; }
    std::int32_t GetRunCount() const noexcept { return m_RunCount; }
    std::uint8_t GetMatchCounter() const noexcept { return m_MatchCounter; }
    std::string_view GetSceneName() const noexcept override { return m_SceneName; }
    std::int32_t GetLocalPlayer() const noexcept { return m_LocalPlayer; }
    int GetSelector() const noexcept { return m_Selector; }
    // The stack its match context is on (the room's socket goes there too).
    OskContext& GetStack() const noexcept { return m_Stack; }
    // The session value every message of its match context carries and
    // must carry to be taken.
    void SetSessionValue(std::uint32_t value);
    // The lobby procedures ask for the end of a match and clear the inputs.
    bool IsLocalStopRequested() const noexcept { return m_LocalStopRequest != 0; }
    void RequestStop() noexcept { m_LocalStopRequest = 1; }
    // The room's stop step: in READY the match context stops and both stop
    // flags are cleared; in MATCH the stop is requested and the wait and
    // run counters are cleared (the step finishes the stop); otherwise
    // nothing.
    void StopForRoom();
    bool IsPeerStopped() const noexcept { return m_PeerStop != 0; }
    std::int32_t GetStopFrame() const noexcept { return m_StopFrame; }
    void ClearSyncInputs() noexcept { m_SyncInputs = {}; }
    // The match clock's milliseconds; it runs from a start to its stop.
    std::int64_t GetMatchClockMs() const noexcept;
    bool IsMatchClockRunning() const noexcept override { return !m_FlgClockStopped; }
    bool IsMainContextInMatch() const override;
    const TitleGgpoRoundTrip& GetRoundTrip() const noexcept { return m_RoundTrip; }
    std::int32_t GetRoundTripMs() const noexcept override { return m_RoundTrip.GetAverageMs(); }
    // Frames the remote input is being predicted for (0 while not predicting).
    std::int32_t GetRollbackFrames() const noexcept override;
    const TitleGgpoStateHashes& GetStateHashes() const noexcept { return m_Hashes; }
    // What a peer's message of the current match can name at this moment.
    TitleGgpoMessage::Reach GetReach() const noexcept;
    // Set once the match ends on a fault (this side's or the peer's).
    bool IsEnding() const noexcept { return m_FlgEnding; }
    std::uint8_t GetFaultWord() const noexcept { return m_FaultWord; }
    std::int32_t GetFaultFrame() const noexcept { return m_FaultFrame; }
    // The frame whose hashes this side found different (-1 none).
    std::int32_t GetMismatchFrame() const noexcept { return m_MismatchFrame; }
    // The parts of the mismatch frame that differ ("fighter 0, profile"),
    // once both sides' part hashes are known; empty before.
    const std::string& GetDifferingParts() const noexcept { return m_Desync.m_DifferingParts; }
    // What this side's game told of the mismatch frame (its archive's name
    // empty when nothing was written).
    const RollbackGame::FrameReport& GetMismatchReport() const noexcept { return m_Desync.m_Local; }
    // Why the last match ended (None while one runs or none ran), kept
    // until the next match runs; and the OnlineClock time it ended at.
    MatchEndReason GetEndReason() const noexcept { return m_End.m_Reason; }
    std::string DescribeEnd() const;
    std::int64_t GetEndMs() const noexcept { return m_End.m_AtMs; }
    // The match layer saw the opponent leave the room: a match that runs
    // ends for that reason when its context leaves the match state.
    void NotePeerLeft() noexcept;
    std::int32_t GetWaitingFrames() const noexcept override;
    std::string GetAbnormalEndText() const override;
    std::int64_t GetMsSinceEnd() const override;
    // The deepest rollback so far and how many ran, since the last start.
    std::int32_t GetDeepestRollback() const noexcept { return m_DeepestRollback; }
    std::int32_t GetRollbackCount() const noexcept { return m_RollbackCount; }
    Sync& GetSync() noexcept { return m_Sync; }
    const Sync& GetSync() const noexcept { return m_Sync; }

    // The time-sync recommendation for a remote input predicted `behind`
    // frames past its first predicted frame: wait frames, then the frames
    // to run before the next recommendation (nothing for a negative value).
    struct TimeSyncAdvice {
        std::int32_t m_WaitFrames = 0;
        std::int32_t m_Interval = 0;
    };
    static TimeSyncAdvice ComputeTimeSync(std::int32_t behind) noexcept;

private:

    OskMatchImpl& Context() const;
    OskMatchImpl& MainContext() const;
    void RefreshStates();
    // Follows the main state into and out of the match state: a match that
    // leaves it ends as agreed (STOP) or for the reason noted, else as a
    // lost connection.
    void FollowMatchEnd();
    // The first reason given for the running match's end is the one kept
    // and logged.
    void EndFor(MatchEndReason reason, std::int32_t frame = -1);
    std::int32_t RemotePlayer() const noexcept { return 1 - m_LocalPlayer; }
    TitleGgpoCallbacks MakeCallbacks();
    void LogLine(const char* text) const;

    // The steps.
    void IncrementFrame();
    void ReceiveInputs();
    std::int32_t ReceivePeerPayload(TitleGgpoMessage::Payload& buffer);
    void ReceivePayload(std::span<const std::uint8_t> payload);
    void TakeInputMessage(const TitleGgpoMessage::Input& message);
    void TakeReport(const TitleGgpoMessage::Report& report);
    void DropMessage(TitleGgpoMessage::Fault fault);
    void CheckSimulation();
    void TakeConfirmedFrame();
    bool StepTimeSync();
    TimeSyncAdvice RecommendTimeSync();
    bool IsLocalInputSteady();
    void AddLocalInput(std::uint32_t actionWord);
    void SendInputs();
    void SendReport(std::uint8_t faultWord);
    void SynchronizeFrame();
    bool IsHeldForConfirmation();
    void AdaptDelay();
    void CheckStop();
    bool HasStopReports();

    // The end of a match on a fault.
    void EndOnFault(std::uint8_t faultWord, std::int32_t frame);
    void TakePeerFault();
    void StepEnding();
    // The desync report of a mismatch: this side's state of the frame and
    // its parts, then the parts that differ once the peer's are here.
    void ReportMismatch(const TitleGgpoStateHashes::Mismatch& mismatch);
    void NameDifferingParts(bool peerSilent);
    bool IsWaitingForPeerParts() const noexcept;
    void ReceiveReports();

    // The game callbacks.
    bool SaveGameState(std::uint8_t** buffer, std::int32_t* length, std::uint32_t* checksum, std::int32_t frame);
    bool LoadGameState(std::uint8_t* buffer, std::int32_t length);
    void FreeBuffer(void* buffer);
    bool AdvanceFrame(std::int32_t flags);
    bool OnEvent(const TitleGgpoEvent& event);
    void SetInputDelay(std::int32_t frames);

    // The match clock.
    void RunMatchClock();
    void StopMatchClock();

    OskContext& m_Stack;
    int m_Selector;
    RollbackGame& m_Game;
    OskSocket* m_Socket = nullptr;
    std::int32_t m_MainState = 0;
    std::int32_t m_SubState = 0;
    RecvDataCallback m_RecvDataCallback;
    bool m_FlgStarted = false;
    bool m_FlgSynchronized = false;
    std::array<std::uint32_t, 2> m_SyncInputs{};
    std::int32_t m_SyncFrame = 0;
    std::int32_t m_AgreedDelay = kInitialAgreedDelay;
    std::uint8_t m_MatchCounter = 0;
    std::int32_t m_LocalPlayer = 0;
    std::int32_t m_TargetDelay = kInitialTargetDelay;
    std::int32_t m_MaxDelay = kInitialMaxDelay;
    float m_HitCount = 0.0f;
    float m_MissCount = 0.0f;
    float m_MissRate = 0.0f;
    std::int32_t m_StallFrames = 0;
    bool m_FlgStallTimerStopped = true;
    std::uint8_t m_LocalStopRequest = 0;
    std::uint8_t m_PeerStop = 0;
    std::int32_t m_StopFrame = 0;
    // Frames the stop has waited for the peer's last hash reports; a peer
    // already in its next match sends none of this one, so none is awaited.
    std::int32_t m_StopReportWait = 0;
    bool m_FlgPeerInNextMatch = false;
    std::int32_t m_WaitCount = 0;
    std::int32_t m_RunCount = 0;
    bool m_FlgFixedDelay = false;
    std::int32_t m_DelayValue = 2;
    std::string m_SceneName;
    std::int64_t m_ClockAccumulatedMs = 0;
    std::int64_t m_ClockStartMs = 0;
    bool m_FlgClockStopped = true;
    TitleGgpoRoundTrip m_RoundTrip;
    std::int32_t m_DisplayedDelay = 0;

    // Why the last match ended.
    struct MatchEnd {
        bool m_FlgInMatch = false;
        bool m_FlgPeerLeft = false;
        MatchEndReason m_Reason = MatchEndReason::None;
        std::int32_t m_Frame = -1;
        std::int32_t m_Seconds = 0;
        std::int64_t m_AtMs = 0;
    };
    MatchEnd m_End;

    // State hashes and the end of a match on a fault.
    TitleGgpoStateHashes m_Hashes;
    std::uint32_t m_StepCount = 0;
    bool m_FlgEnding = false;
    bool m_FlgFaultLogged = false;
    std::uint8_t m_FaultWord = TitleGgpoMessage::kFaultNone;
    std::int32_t m_FaultFrame = -1;
    std::int64_t m_EndingStartMs = 0;
    // A fault word the peer sent, taken once this frame's rollback ran.
    std::uint8_t m_PeerFaultWord = TitleGgpoMessage::kFaultNone;
    std::int32_t m_PeerFaultFrame = -1;
    std::int32_t m_MismatchFrame = -1;
    // The desync report of the frame found different: this side's, then
    // the peer's mismatch report.
    struct DesyncReport {
        bool m_FlgLocal = false; // this side's game described the frame
        RollbackGame::FrameReport m_Local;
        bool m_FlgPeerReport = false;
        bool m_FlgPeerParts = false;
        std::int32_t m_PeerFrame = -1;
        BattleStateParts::Hashes m_PeerParts{};
        bool m_FlgNamed = false;
        std::string m_DifferingParts;
        std::int32_t m_WaitedSteps = 0;
    };
    DesyncReport m_Desync;
    std::bitset<static_cast<std::size_t>(TitleGgpoMessage::Fault::Count)> m_LoggedFaults;
    std::int32_t m_DeepestRollback = 0;
    std::int32_t m_RollbackCount = 0;

    // Last: its destructor hands the saved states back through the callbacks.
    Sync m_Sync;
};

} // namespace application
