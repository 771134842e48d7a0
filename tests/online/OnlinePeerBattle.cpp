// online_peer's "battle" mode: the program's rollback session playing the
// bundled demo battle on the headless harness, at 60 frames a second on the
// steady clock (a late frame runs at once; nothing is drawn). The game boots
// to its title while the program's match layer takes both programs through
// a ranked room on the lobby service to an authenticated peer session
// (OnlinePeerBattleRoom.cpp); the ticket's seed is the battle's. Once both
// are there (and the given time later) the versus fixture asks for the
// online match; the game is held at the first frame in which the battle
// scene runs until the layer's game sync (asked for there) runs, so that
// neither side simulates a battle frame before the sync's first. The local
// device is a scripted device, the coin indicator's primary user, that
// plays this side's recorded words from the first frame of the match; the
// synchronised words drive both fighters. Every confirmed frame's state
// hash goes to a file. Client 0 asks for the stop after the given number of
// confirmed frames, or once the match is over; both then leave the room.

#include "OnlinePeer.h"
#include "OnlinePeerBattleRoom.h"
#include "OnlinePeerHostile.h"
#include "OnlinePeerRollback.h"
#include "OnlinePeerWatch.h"

#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/core/Renderer.h"
#include "app/input/InputHook.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/rollback/SceneRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/save/CoinIndicator.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaState.h"
#include "app/snapshot/SerializeManager.h"

#include "middleware/client/Client.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/RecordedWords.h"
#include "tarn_test/ScopedTarnHome.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace application;

namespace online_peer {
namespace {

using Clock = std::chrono::steady_clock;

// The bound on the run's frames: a session that does not get ready, a boot
// that does not reach the battle and a match that does not end all fail
// within it.
constexpr int kFrameBound = 60 * 60 * 10;
// Frames the run keeps polling after the stop, so that the peer's last
// agreements and acknowledgements pass before the close.
constexpr int kLingerFrames = 60;
// After a fault: three seconds, several of the transport's resend intervals.
constexpr int kFaultLingerFrames = 180;
// The health the divergence takes from side 0's fighter.
constexpr std::int32_t kHealthChange = 7;
// The match script's record of its rounds: per round its end frame, whether
// a knock-out ended it and its winner (-1 none), and the match's winner.
constexpr const char* kRoundsExpression =
    "(function() local t = {} for r = 1, online_match.round do "
    "t[#t + 1] = r .. ':' .. tostring(online_match.round_end[r]) .. ':' .. "
    "(online_match.knock_outs[r] and 'ko' or 'time') .. ':' .. tostring(online_match.winners[r]) end "
    "return table.concat(t, ' ') .. ' winner=' .. tostring(online_match.winner) end)()";

// An expression of the game's main state as text; empty when it fails.
std::string AskGameText(const std::string& expression)
{
    lua_State* L = GameScripter::GetMainLuaState()->GetState();
    if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0) {
        lua_pop(L, 1);
        return {};
    }
    const char* text = lua_tostring(L, -1);
    std::string answer = text != nullptr ? text : "";
    lua_pop(L, 1);
    return answer;
}

// Takes health from side 0's fighter whenever the battle simulates the
// given sync frame: in a drawn frame that the session synchronised and in
// every catch-up pass of a rollback that simulates it again. The input root
// steps the synchronised node before its hooks, so the frame count is the
// frame about to be simulated.
class HealthChangeAtFrame final : public InputHook {
public:
    explicit HealthChangeAtFrame(std::int32_t frame) : m_Frame(frame) {}

    void OnInputFrame(InputRoot& /*root*/) override { ChangeWhenSimulating(); }
    void OnExtraFrame(InputRoot& /*root*/) override { ChangeWhenSimulating(); }

    int GetChanges() const noexcept { return m_Changes; }

private:
    void ChangeWhenSimulating()
    {
        const OnlineMatching& matching = GetOnlineMatching();
        if (BattlerNode::GetCurrent() == nullptr || !matching.IsGameSyncRunning() || matching.IsSyncWaitFrame() ||
            matching.GetSyncFrameCount() != m_Frame) {
            return;
        }
        PlayerPort::GetInstance().GetPlayer(0).m_health.m_health -= kHealthChange;
        ++m_Changes;
    }

    std::int32_t m_Frame;
    int m_Changes = 0;
};

// The user folder of the program's game: in battle mode the --home folder
// (a desync's archives land there, where the test finds them after the
// program ended), else a fresh one for the run.
class BattleHome {
public:
    explicit BattleHome(const std::string& home)
    {
        if (home.empty()) {
            m_Scoped.emplace();
        } else {
            ::setenv("TARN_HOME", home.c_str(), 1);
        }
    }

private:
    std::optional<tarn_test::ScopedTarnHome> m_Scoped;
};

// The game the program's battles run on: the bundled game on the
// headless harness in its user folder, and the local device (the node's
// second device is not used). The game boots once in a process, so a
// second battle (a lobby's rematch) plays on the game of the first, which
// goes back to its title for it.
struct BattleGame {
    explicit BattleGame(const std::string& home) : m_Home(home) {}
    BattleHome m_Home;
    tarn_test::HeadlessHarness m_Harness{TARN_DATA_DIR};
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Device = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    bool m_FlgPlayed = false;
};

std::unique_ptr<BattleGame> g_Game;

BattleGame& GetBattleGame(const std::string& home)
{
    if (!g_Game) g_Game = std::make_unique<BattleGame>(home);
    return *g_Game;
}

// The fighters' digest (FighterStateDigest) as each sync frame starts, in
// the last simulation of it, with the replay record's entries recorded by
// then: a rollback simulates frames again in catch-up passes, and each pass
// overwrites the frame's values, so that once the match is over every frame
// holds those of its confirmed simulation.
class FighterDigestsByFrame final : public InputHook {
public:
    void OnInputFrame(InputRoot& /*root*/) override { Take(); }
    void OnExtraFrame(InputRoot& /*root*/) override { Take(); }

    // "FRAME DIGEST ENTRIES" per frame, in frame order.
    void Write(const std::string& path) const
    {
        std::ofstream file(path, std::ios::trunc);
        for (const auto& [frame, taken] : m_Frames) {
            char line[48];
            std::snprintf(line, sizeof(line), "%d %08x %u\n", frame, static_cast<unsigned>(taken.first),
                          static_cast<unsigned>(taken.second));
            file << line;
        }
        if (!file) Say("error: cannot write " + path);
    }

private:
    void Take()
    {
        const OnlineMatching& matching = GetOnlineMatching();
        if (BattlerNode::GetCurrent() == nullptr || !matching.IsGameSyncRunning() || matching.IsSyncWaitFrame()) {
            return;
        }
        PlayerPort& port = PlayerPort::GetInstance();
        const std::uint32_t entries =
            std::max(port.GetPlayer(0).m_KeyReplay_nowIndex, port.GetPlayer(1).m_KeyReplay_nowIndex);
        m_Frames[matching.GetSyncFrameCount()] = {FighterStateDigest(), entries};
    }

    std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> m_Frames;
};

class BattleRun {
public:
    // `makeRoad` makes the road once the game's harness is there.
    BattleRun(const Options& options, std::vector<tarn_test::recorded_words::Frame> words,
              const std::function<std::unique_ptr<BattleRoad>()>& makeRoad)
        : m_Options(options), m_Words(std::move(words)), m_Session(TitleGgpoMatch::GetInstance()),
          m_Game(GetBattleGame(options.m_Mode == "battle" ? options.m_Home : std::string())), m_Harness(m_Game.m_Harness), m_Device(m_Game.m_Device)
    {
        m_Session.SetDelayInputMode(true, options.m_FixedDelay);
        if (options.m_HostileFrom >= 0) m_Hostile.emplace(options.m_HostileFrom, options.m_HostileScale);
        m_Room = makeRoad();
    }

    ~BattleRun()
    {
        // The layer goes before the game it steps, and the frame loop's
        // catch-up passes no longer run the game's host.
        if (m_Digests && !m_Options.m_DigestFile.empty()) m_Digests->Write(m_Options.m_DigestFile);
        m_Digests.reset();
        m_HealthChange.reset();
        m_Room.reset();
        Renderer::GetInstance().SetMainUpdater(nullptr);
    }
    BattleRun(const BattleRun&) = delete;
    BattleRun& operator=(const BattleRun&) = delete;

    MatchResult Run(const std::function<void()>& endOfFrame)
    {
        if (!m_Hashes.Open(m_Options.m_HashFile) || !ReadFixture()) return MatchResult::Failed;
        m_Harness.BootScriptHostWithin(0);
        if (m_Game.m_FlgPlayed) {
            // The last match's game goes back to its title (through its
            // result screen) for this one.
            Renderer::GetInstance().SetMainUpdater(halde::HdRefCountablePtr<FrameUpdater>(&m_Harness.GetHost()));
            tarn_test::HeadlessHarness::RunInGame("online_match.release = true");
        }
        FramePacer pacer;
        for (int frame = 0; frame < kFrameBound; ++frame) {
            const std::optional<MatchResult> result = Step();
            // While a fault's report is on its way the layer is not stepped:
            // its procedure closes a session in error at once, and the peer
            // would see the close before the report.
            if (m_Phase != Phase::FaultLinger) m_Room->EndOfFrame();
            endOfFrame();
            if (result) return *result;
            pacer.Wait();
        }
        Say("error: no end within the frame bound, phase " + std::to_string(static_cast<int>(m_Phase)));
        return MatchResult::Failed;
    }

private:
    enum class Phase { Booting, Ready, Battle, Linger, Closing, FaultLinger };

    bool ReadFixture()
    {
        std::ifstream file(TARN_ONLINE_MATCH_FIXTURE, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        m_Fixture = text.str();
        if (!file || m_Fixture.empty()) Say(std::string("error: cannot read ") + TARN_ONLINE_MATCH_FIXTURE);
        return !m_Fixture.empty();
    }

    std::optional<MatchResult> Step()
    {
        if (m_Phase == Phase::Battle) return StepBattle();
        if (m_Phase == Phase::Booting || m_Phase == Phase::Ready) {
            if (!m_Room->Step()) return MatchResult::Failed;
        }
        // Until the battle, the run polls the session itself on the frames in
        // which the game is not stepped (the layer reads the states the
        // session keeps).
        std::int32_t state = m_Session.GetMainState();
        switch (m_Phase) {
        case Phase::Booting:
            // The game boots to its title while the room is made.
            if (!m_Harness.IsGameScriptRunning() || !tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')")) {
                m_Harness.StepFrame();
                if (m_Session.GetMainState() == OSK_MATCH_NSS_ERROR) return Failure();
                return std::nullopt;
            }
            state = PollSession();
            if (state == OSK_MATCH_NSS_ERROR) return Failure();
            if (!m_Room->IsReady() || !IsReadyToStart(state, m_Session.GetSubState())) return std::nullopt;
            Say("ready rtt=" + std::to_string(OskMatchImpl::GetMain().GetLastRoundTripMs()));
            m_ReadyAt = Clock::now();
            m_Phase = Phase::Ready;
            return std::nullopt;
        case Phase::Ready:
            state = PollSession();
            if (state == OSK_MATCH_NSS_ERROR) return Failure();
            if (Clock::now() - m_ReadyAt < std::chrono::milliseconds(m_Options.m_BattleAfterMs)) return std::nullopt;
            if (!EnterRoom()) return MatchResult::Failed;
            m_Phase = Phase::Battle;
            return std::nullopt;
        case Phase::Linger:
            PollSession();
            if (++m_LingerFrames >= kLingerFrames) {
                m_Room->Leave();
                m_Phase = Phase::Closing;
            }
            return std::nullopt;
        case Phase::Closing:
            PollSession();
            if (!m_Room->HasLeft()) return std::nullopt;
            Say("closed");
            return MatchResult::Complete;
        case Phase::FaultLinger:
            PollSession();
            // The fault's report went to the client's reliable delivery; the
            // program stays a while so that a lost datagram of it is sent
            // again before the client goes away.
            if (++m_LingerFrames < kFaultLingerFrames) return std::nullopt;
            return m_FaultResult;
        case Phase::Battle:
            break;
        }
        return std::nullopt;
    }

    // The scripted device becomes the game's user and the fixture asks the
    // title for the online match.
    bool EnterRoom()
    {
        // The session's catch-up passes run the frame loop's: the host's.
        Renderer::GetInstance().SetMainUpdater(halde::HdRefCountablePtr<FrameUpdater>(&m_Harness.GetHost()));
        tarn_test::MakeFakeDevicesTheUsers(*m_Device);
        CoinIndicator::GetInstance().SetPrimaryUser(0);
        if (m_Options.m_DivergeFrame >= 0) m_HealthChange.emplace(m_Options.m_DivergeFrame);
        if (!m_Options.m_DigestFile.empty()) m_Digests.emplace();
        // Both sides set the same rounds to win, so the simulations agree.
        const std::string rounds =
            "OwnerSetting.SetRound(" + std::to_string(m_Options.m_RoundsToWin) + ")";
        if (!tarn_test::HeadlessHarness::RunInGame(m_Fixture.c_str()) ||
            (m_Options.m_RoundsToWin > 0 && !tarn_test::HeadlessHarness::RunInGame(rounds.c_str())) ||
            !tarn_test::HeadlessHarness::RunInGame("online_match_start()")) {
            Say("error: the match fixture did not run");
            return false;
        }
        Say("battle asked for");
        m_Game.m_FlgPlayed = true;
        return true;
    }

    // One frame of the game: this side's word on the device, the frame
    // (whose input step steps the session), then the session's outcome.
    std::optional<MatchResult> StepBattle()
    {
        if (const std::optional<std::int32_t> held = HoldBeforeStart()) {
            if (*held == OSK_MATCH_NSS_ERROR) return Failure();
            return std::nullopt;
        }
        const bool inMatch = m_Session.GetMainState() == OSK_MATCH_NSS_MATCH;
        m_Device->SetButtons(0, inMatch ? LocalWord(m_MatchFrames++) : 0);
        m_Device->Update();
        m_Harness.StepFrame();

        const std::int32_t state = m_Session.GetMainState();
        // Until this match's sync runs the session shows the last match's
        // end (a rematch's): nothing of it is this match's.
        if (!m_FlgSyncRunning) {
            if (state == OSK_MATCH_NSS_ERROR) return Failure();
            return std::nullopt;
        }
        if (state == OSK_MATCH_NSS_MATCH_WAIT) ++m_WaitedFrames;
        if (state == OSK_MATCH_NSS_MATCH && !m_FlgMatchSaid) {
            const std::optional<std::uint32_t> seed = BattlerNode::GetAgreedBattleSeed();
            Say("match waited=" + std::to_string(m_WaitedFrames) + " held=" + std::to_string(m_HeldFrames) +
                " seed=" + (seed ? std::to_string(*seed) : std::string("none")));
            m_FlgMatchSaid = true;
        }
        m_Hashes.Write(m_Session);
        if (m_Hostile) m_Hostile->Step(m_Room->Layer(), m_Session);
        SayQueuesWhenDue();
        if (m_Options.m_SayConfirmedAt >= 0 && !m_FlgConfirmedSaid &&
            m_Session.GetLastConfirmedFrame() >= m_Options.m_SayConfirmedAt) {
            Say("confirmed " + std::to_string(m_Options.m_SayConfirmedAt));
            m_FlgConfirmedSaid = true;
        }
        if (m_Session.IsEnding() && state != OSK_MATCH_NSS_MATCH) {
            // Said now, while the session still holds the fault.
            m_FaultResult = Failure();
            m_Phase = Phase::FaultLinger;
            return std::nullopt;
        }
        if (state == OSK_MATCH_NSS_ERROR) return Failure();
        if (state == OSK_MATCH_NSS_STOP) {
            Say("stopped confirmed=" + std::to_string(m_Session.GetLastConfirmedFrame()) +
                " compared=" + std::to_string(m_Session.GetStateHashes().GetComparedCount()) +
                " mismatch=" + std::to_string(m_Session.GetMismatchFrame()));
            SayRollbacks(m_Session);
            Say("rounds " + AskGameText(kRoundsExpression));
            m_Phase = Phase::Linger;
            return std::nullopt;
        }
        if (state == OSK_MATCH_NSS_MATCH && m_Options.m_Client == 0 && !m_Session.IsLocalStopRequested() &&
            (m_Session.GetLastConfirmedFrame() >= m_Options.m_Frames || IsBattleOver())) {
            m_Session.RequestStop();
        }
        return std::nullopt;
    }

    // The game sync starts at the first frame in which the battle scene
    // runs: the layer is asked for it there, and the game is held at that
    // frame, the run polling the session itself, until the layer has
    // started the session (at the end of a frame) and the session is in its
    // match. The frame's step then steps the session before the scene
    // updates, so the sync runs from that frame on (paused while the session
    // waits) and neither side simulates a battle frame outside it. The state
    // it polled while it holds the game; nothing otherwise.
    std::optional<std::int32_t> HoldBeforeStart()
    {
        OnlineMatchingImpl& layer = m_Room->Layer();
        if (m_FlgSyncRunning || !SerializeManager::IsSceneRunning(SceneRollbackGame::kBattleScene)) {
            return std::nullopt;
        }
        if (!m_FlgSyncAsked) {
            Say("battle scene");
            layer.SetInGameFlag(true);
            layer.DoStartGameSync();
            m_FlgSyncAsked = true;
        }
        const std::int32_t state = PollSession();
        if (IsSyncStarted(layer) && state == OSK_MATCH_NSS_MATCH) {
            m_FlgSyncRunning = true;
            return std::nullopt;
        }
        ++m_HeldFrames;
        return state;
    }

    std::int32_t PollSession()
    {
        m_Session.Poll();
        return m_Session.GetMainState();
    }

    static bool IsSyncStarted(OnlineMatchingImpl& layer)
    {
        middleware::client::ClientCallbacks::ScopedLock lock(layer.GetClient().Callbacks());
        return layer.GameSyncForTesting().m_State == OnlineMatchingGameSync::kRunning;
    }

    // This side's recorded word of the match's wall frame; the recording
    // plays again from its start once it has ended, so that later rounds are
    // fought too.
    std::uint32_t LocalWord(int frame) const
    {
        if (frame < 0 || m_Words.empty()) return 0;
        const std::size_t at = static_cast<std::size_t>(frame) % m_Words.size();
        return m_Words[at][static_cast<std::size_t>(m_Options.m_Client)];
    }

    // "queues ..." once the confirmed frames passed the next multiple of
    // the option's interval.
    void SayQueuesWhenDue()
    {
        const int every = m_Options.m_SayQueuesEvery;
        const std::int32_t confirmed = m_Session.GetLastConfirmedFrame();
        if (every <= 0 || confirmed < m_NextQueuesAt) return;
        SayQueues(m_Room->Layer(), m_Session);
        m_NextQueuesAt = (confirmed / every + 1) * every;
    }

    static bool IsBattleOver() { return tarn_test::HeadlessHarness::AskGame("online_match.state == 'ended'"); }

    // The match ended: on a fault (this side's or the peer's) the run says
    // so and ends with the fault status; otherwise it failed.
    MatchResult Failure()
    {
        m_Hashes.Write(m_Session);
        if (m_Options.m_SayQueuesEvery > 0) SayQueues(m_Room->Layer(), m_Session);
        if (m_HealthChange) Say("health changed " + std::to_string(m_HealthChange->GetChanges()));
        if (m_Session.IsEnding()) {
            SayFault(m_Session);
            return MatchResult::Fault;
        }
        Say("error: " + m_Session.DescribeEnd() + " (the context failed with " +
            std::to_string(OskMatchImpl::GetMain().GetErrorCode()) + ")");
        return MatchResult::Failed;
    }

    const Options& m_Options;
    std::vector<tarn_test::recorded_words::Frame> m_Words;
    TitleGgpoMatch& m_Session;
    std::string m_Fixture;
    ConfirmedHashFile m_Hashes;
    Phase m_Phase = Phase::Booting;
    Clock::time_point m_ReadyAt;
    int m_LingerFrames = 0;
    int m_WaitedFrames = 0;
    int m_HeldFrames = 0;
    int m_MatchFrames = 0;
    bool m_FlgMatchSaid = false;
    bool m_FlgConfirmedSaid = false;

    BattleGame& m_Game;
    tarn_test::HeadlessHarness& m_Harness;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode>& m_Device;
    std::unique_ptr<BattleRoad> m_Room;
    bool m_FlgSyncAsked = false;
    MatchResult m_FaultResult = MatchResult::Failed;
    bool m_FlgSyncRunning = false;
    std::optional<HealthChangeAtFrame> m_HealthChange;
    std::optional<FighterDigestsByFrame> m_Digests;
    std::optional<HostileFlood> m_Hostile;
    std::int32_t m_NextQueuesAt = 0;
};

} // namespace

MatchResult RunBattleOnRoad(const Options& options, const std::function<std::unique_ptr<BattleRoad>()>& makeRoad,
                            const std::function<void()>& endOfFrame)
{
    std::string error;
    std::optional<std::vector<tarn_test::recorded_words::Frame>> words =
        tarn_test::recorded_words::Read(options.m_WordsFile, error);
    if (!words || words->empty()) {
        Say("error: " + (error.empty() ? std::string("no words") : error));
        return MatchResult::Failed;
    }
    BattleRun run(options, std::move(*words), makeRoad);
    return run.Run(endOfFrame);
}

void ReleaseBattleGame() { g_Game.reset(); }

MatchResult RunBattle(const Options& options, const std::function<void()>& endOfFrame)
{
    const MatchResult result = RunBattleOnRoad(
        options, [&options]() -> std::unique_ptr<BattleRoad> { return std::make_unique<BattleRoom>(options); },
        endOfFrame);
    ReleaseBattleGame();
    return result;
}

} // namespace online_peer
