// A watched lobby match played back on the headless harness. The game
// boots to its title and loads the replay fixture's match script; once the
// layer asked to watch a member and the watched match's first data made it
// start (IsWatchGameStart), the script's "watch" mode plays the match back
// from the replay record the layer fills, each round waiting for its frames
// as they arrive, one round winning (as the lobby battle). The catch-up
// passes the script asks for run before the next drawn frame, as the frame
// loop runs them. Every drawn frame inside a round writes the fighters'
// digest as the frame starts; once the script's match is over and every
// round it played has arrived whole, the record is written out and the
// round results are said.

#include "OnlinePeerWatch.h"

#include "OnlinePeer.h"

#include "app/anim/AnimObj.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/core/Renderer.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/save/CoinIndicator.h"
#include "app/scriptlib/ReplayLibraryBattle.h"
#include "app/snapshot/SerializeManager.h"

#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

using namespace application;

namespace online_peer {

namespace {

// The game reaches its title within this many frames.
constexpr int kBootFrameBound = 60 * 30;
// The watched match starts and ends within this many frames: the whole
// lobby battle and its serving delay, with room.
constexpr int kWatchFrameBound = 60 * 60 * 10;
// The lobby battle is won by the first round's winner.
constexpr int kRoundsToWin = 1;

std::string Hex(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(bytes[i]));
        text += digits;
    }
    return text;
}

// A number of the game's main state; -1 when the expression fails.
int GameNumber(const std::string& expression)
{
    lua_State* L = GameScripter::GetMainLuaState()->GetState();
    if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
        lua_pop(L, 1);
        return -1;
    }
    const int value = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 1);
    return value;
}

std::optional<std::string> ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file || text.str().empty()) return std::nullopt;
    return text.str();
}

template <typename Value>
void Append(std::vector<std::uint8_t>& bytes, const Value& value)
{
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

} // namespace

std::uint32_t FighterStateDigest()
{
    BattlerNode* battler = BattlerNode::GetCurrent();
    if (battler == nullptr) return 0;
    std::vector<std::uint8_t> bytes;
    for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
        const PlayerController& player = PlayerPort::GetInstance().GetPlayer(side);
        Append(bytes, player.m_health.m_health);
        Append(bytes, player.m_CCPower.m_Value);
        Append(bytes, player.m_SkillPower.m_Value);
        Append(bytes, player.m_SkillPower.m_StockCount);
        const AnimObjList* list = battler->GetPlayer(side).anim_list.Get();
        const AnimObj* body = list != nullptr ? list->GetFirst() : nullptr;
        if (body != nullptr) {
            Append(bytes, body->m_Position.GetX());
            Append(bytes, body->m_Position.GetY());
        }
    }
    return SerializeManager::HashBlock(bytes.data(), bytes.size());
}

bool WriteReplayRecordDump(const std::string& path, const std::vector<std::int32_t>& lastFrames)
{
    ReplayFile& replay = ReplayFile::GetInstance();
    std::ostringstream text;
    {
        std::lock_guard lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        if (record == nullptr) {
            Say("error: no replay record to write");
            return false;
        }
        const std::vector<std::uint8_t>& bytes = record->GetBytes();
        const int final = record->GetFinalRound();
        for (int round = 0; round <= final && round < ReplayRecord::kRoundCount; ++round) {
            const std::int32_t frames =
                static_cast<std::size_t>(round) < lastFrames.size() ? lastFrames[static_cast<std::size_t>(round)] : 0;
            text << "round " << round << " header "
                 << Hex(bytes.data() + ReplayRecord::GetRoundOffset(round), ReplayRecord::kRoundHeaderSize)
                 << " frames " << frames << "\n";
            for (int frame = 0; frame < frames && frame < ReplayRecord::kFramesPerSide; ++frame) {
                text << frame;
                for (int side = 0; side < ReplayRecord::kSideCount; ++side) {
                    const std::ptrdiff_t offset = ReplayRecord::GetKeyEntryOffset(round, side, frame);
                    text << " " << Hex(bytes.data() + offset, ReplayRecord::kKeyEntrySize);
                }
                text << "\n";
            }
        }
    }
    std::ofstream file(path, std::ios::trunc);
    file << text.str();
    if (!file) Say("error: cannot write " + path);
    return static_cast<bool>(file);
}

class WatchRun::Detail {
public:
    explicit Detail(OnlineMatchingImpl& layer) : m_Layer(layer), m_Install(layer), m_Harness(TARN_DATA_DIR) {}

    ~Detail()
    {
        // The frame loop's catch-up passes no longer run the game's host.
        Renderer::GetInstance().SetMainUpdater(nullptr);
    }

    bool Boot()
    {
        const std::optional<std::string> script = ReadFile(TARN_REPLAY_MATCH_FIXTURE);
        if (!script) {
            Say(std::string("error: cannot read ") + TARN_REPLAY_MATCH_FIXTURE);
            return false;
        }
        // The catch-up passes the watch script asks for run the host.
        Renderer::GetInstance().SetMainUpdater(halde::HdRefCountablePtr<FrameUpdater>(&m_Harness.GetHost()));
        m_Harness.BootScriptHostWithin(0);
        tarn_test::MakeFakeDevicesTheUsers(*m_Device);
        CoinIndicator::GetInstance().SetPrimaryUser(0);
        for (int frame = 0; frame < kBootFrameBound; ++frame) {
            if (m_Harness.IsGameScriptRunning() && tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')")) {
                if (tarn_test::HeadlessHarness::RunInGame(script->c_str())) return true;
                Say("error: the watch script did not load");
                return false;
            }
            m_Harness.StepFrame();
            // The lobby goes on while the game boots.
            m_Layer.OnRendererEvent(Renderer::kHookEndOfFrame);
        }
        Say("error: the game did not reach its title");
        return false;
    }

    bool Watch(int member, const std::string& recordFile, const std::string& digestFile)
    {
        m_RecordFile = recordFile;
        m_Digests.open(digestFile, std::ios::trunc);
        if (!m_Digests) {
            Say("error: cannot write " + digestFile);
            return false;
        }
        if (!m_Layer.DoReq_LobbyMember_WatchingOffer(member)) return false;
        m_Phase = Phase::Asked;
        return true;
    }

    void Step()
    {
        if (m_Phase == Phase::Idle || m_Phase == Phase::Done) return;
        if (++m_Frames > kWatchFrameBound) {
            Finish("watched failed: no end within the frame bound");
            return;
        }
        if (m_Phase == Phase::Asked) {
            StepAsked();
        } else {
            StepPlaying();
        }
    }

    bool IsDone() const { return m_Phase == Phase::Done; }

private:
    enum class Phase { Idle, Asked, Playing, Done };

    // The title waits until the watched match's data makes it start.
    void StepAsked()
    {
        if (m_Layer.IsWatchGameNotExist()) {
            Finish("watched failed: the watched match is gone");
            return;
        }
        m_Harness.StepFrame();
        if (!m_Layer.IsWatchGameStart()) return;
        // The sides bound as the watched online match bound them.
        const std::string start = "replay_start('watch', " + std::to_string(kRoundsToWin) + ", 'online')";
        if (!tarn_test::HeadlessHarness::RunInGame(start.c_str())) {
            Finish("watched failed: the watch script did not start");
            return;
        }
        // The seed the battle will take: the one the match's advance data
        // brought.
        const std::optional<std::uint32_t> seed = BattlerNode::GetAgreedBattleSeed();
        Say("watch started seed=" + (seed ? std::to_string(*seed) : std::string("none")));
        m_Phase = Phase::Playing;
    }

    void StepPlaying()
    {
        // The reception's last frames, as they were while the rounds played
        // (the end of watching forgets them).
        for (int round = 0; round < ReplayRecord::kRoundCount; ++round) {
            const auto r = static_cast<std::size_t>(round);
            m_LastFrames[r] = std::max(m_LastFrames[r], m_Layer.GetWatchGameLastFrame(round));
            m_ConfirmedFrames[r] = std::max(m_ConfirmedFrames[r], m_Layer.GetWatchGameConfirmFrame(round));
        }
        if (tarn_test::HeadlessHarness::AskGame("replay_done")) {
            // The playback may end before the last frame is announced.
            if (HasArrivedWhole(GameNumber("replay_rounds_ended"))) Report();
            return;
        }
        if (!tarn_test::HeadlessHarness::RunInGame("replay_step()")) {
            Finish("watched failed: the watch script stopped with an error");
            return;
        }
        const int passes = ReplayFile::GetInstance().TakePendingCatchUpPasses();
        if (passes > 0) m_Harness.StepCatchUps(passes);
        if (ReplayFile::GetInstance().IsKeyRecordActive()) {
            const auto round = static_cast<std::size_t>(std::clamp(BattleProfile::GetInstance().m_Round - 1, 0, 4));
            if (ReplayFile::GetInstance().IsWatchGamePaused() && m_FirstWait[round] < 0) {
                m_FirstWait[round] = static_cast<std::int32_t>(GetReplayPlayedFrames());
            }
            char line[48];
            std::snprintf(line, sizeof line, "%d %u %08x\n", BattleProfile::GetInstance().m_Round - 1,
                          static_cast<unsigned>(GetReplayPlayedFrames()), static_cast<unsigned>(FighterStateDigest()));
            m_Digests << line;
        }
        m_Harness.StepFrame();
    }

    // Every round the script played has arrived whole: its last frame is
    // known and confirmed.
    bool HasArrivedWhole(int rounds) const
    {
        for (int round = 0; round < rounds && round < ReplayRecord::kRoundCount; ++round) {
            const auto r = static_cast<std::size_t>(round);
            if (m_LastFrames[r] == 0 || m_ConfirmedFrames[r] < m_LastFrames[r]) return false;
        }
        return true;
    }

    // The rounds the script played, the record and the result.
    void Report()
    {
        m_Digests.flush();
        const int rounds = GameNumber("replay_rounds_ended");
        const std::vector<std::int32_t> lastFrames(m_LastFrames.begin(), m_LastFrames.end());
        for (int round = 1; round <= rounds; ++round) {
            const std::string r = std::to_string(round);
            Say("watched round " + r + " frames=" + std::to_string(GameNumber("replay_frames[" + r + "]")) +
                " last=" + std::to_string(lastFrames[static_cast<std::size_t>(round - 1)]) +
                " waited=" + std::to_string(m_FirstWait[static_cast<std::size_t>(round - 1)]) +
                " winner=" + std::to_string(GameNumber("replay_winners[" + r + "]")));
        }
        Say("watched winner " + std::to_string(GameNumber("replay_winner")));
        const bool written = WriteReplayRecordDump(m_RecordFile, lastFrames);
        Finish(written ? "watched complete" : "watched failed: the record was not written");
    }

    void Finish(const std::string& line)
    {
        Say(line);
        m_Phase = Phase::Done;
    }

    OnlineMatchingImpl& m_Layer;
    ScopedOnlineMatching m_Install;
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::HeadlessHarness m_Harness;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Device = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    Phase m_Phase = Phase::Idle;
    int m_Frames = 0;
    std::array<std::int32_t, ReplayRecord::kRoundCount> m_LastFrames{};
    std::array<std::int32_t, ReplayRecord::kRoundCount> m_ConfirmedFrames{};
    // Per round the first played frame at which the playback waited for
    // its data; -1 while it never did.
    std::array<std::int32_t, ReplayRecord::kRoundCount> m_FirstWait{-1, -1, -1, -1, -1};
    std::string m_RecordFile;
    std::ofstream m_Digests;
};

WatchRun::WatchRun(OnlineMatchingImpl& layer) : m_Detail(std::make_unique<Detail>(layer)) {}

WatchRun::~WatchRun() = default;

bool WatchRun::Boot() { return m_Detail->Boot(); }

bool WatchRun::Watch(int member, const std::string& recordFile, const std::string& digestFile)
{
    return m_Detail->Watch(member, recordFile, digestFile);
}

void WatchRun::Step() { m_Detail->Step(); }

bool WatchRun::IsDone() const { return m_Detail->IsDone(); }

} // namespace online_peer
