// The demo battle as a player-match lobby's match: the battle mode's run
// (OnlinePeerBattle.cpp) on a road whose peers are connected already and
// whose end books the game instead of leaving the room.

#include "OnlinePeerLobbyBattle.h"

#include "OnlinePeer.h"
#include "OnlinePeerBattleRoom.h"
#include "OnlinePeerWatch.h"

#include "app/core/Renderer.h"
#include "app/input/OnlineInputState.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamStats.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/OnlineMatchingInputState.h"

#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"
#include "tarn_test/HeadlessHarness.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace application;

namespace online_peer {

namespace {

// The battle's input delay, as the "battle" mode's.
constexpr int kBattleInputDelay = 2;
// The lobby battle is won by the first round's winner.
constexpr int kRoundsToWin = 1;
constexpr int kMaxRounds = 5;

// A whole number of the game's main state; -1 when the expression fails.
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

// The lobby match as the battle's road: the peers are connected and
// authenticated already; after the battle the game is booked (as the game
// scripts end an online game) instead of leaving the room.
class LobbyBattleRoad final : public BattleRoad {
public:
    LobbyBattleRoad(OnlineMatchingImpl& layer, const LobbyBattleExtras& extras)
        : m_Layer(layer), m_Extras(extras), m_Install(layer), m_Own(layer.GetClient().User().GetSteamID()),
          m_Partner(layer.GetPeerSteamId()),
          m_OnChat(layer.GetClient().Callbacks(), [this](const middleware::client::LobbyChatMsg_t& entry) {
              // The network thread.
              if (entry.m_ulSteamIDUser != m_Own && entry.m_ulSteamIDUser != m_Partner) {
                  m_OthersEntries.fetch_add(1, std::memory_order_relaxed);
              }
          })
    {
        // The ports of the synchronised players read the installed layer.
        OnlineInputState::Install(&OnlineMatchingInputState::GetInstance());
    }

    bool Step() override { return true; }
    bool IsReady() const override { return true; }

    void EndOfFrame() override
    {
        m_Layer.OnRendererEvent(Renderer::kHookEndOfFrame);
        SteamStats::GetInstance().OnRendererEvent(SteamStats::kApplyHook);
    }

    void Leave() override
    {
        if (m_Extras.m_SayQueuesEvery > 0) {
            Say("lobby before-end own=" + std::to_string(m_Layer.GetLobbyReMatchingSelect()) +
                " peer=" + std::to_string(m_Layer.GetLobbyReMatchingOffer()) +
                " others=" + std::to_string(m_OthersEntries.load(std::memory_order_relaxed)));
        }
        // As the game's scripts at a match's end: the watchers learn the
        // final round.
        m_Layer.DoWatchGameSendTerm(SayRecordedRounds());
        const bool sideZero = tarn_test::HeadlessHarness::AskGame("online_match.winner == 0");
        const bool sideOne = tarn_test::HeadlessHarness::AskGame("online_match.winner == 1");
        Say(std::string("winner ") + (sideZero ? "0" : sideOne ? "1" : "none"));
        m_Layer.EndGame(0);
        Say(std::string("booked ") + (m_Layer.IsInGame() ? "0" : "1"));
        m_FlgLeft = true;
    }

    bool HasLeft() const override { return m_FlgLeft; }

    OnlineMatchingImpl& Layer() override { return m_Layer; }

private:
    // What the fixture's match kept of each round it recorded; the record
    // written out with each round's stored entries as its last frame. The
    // rounds recorded.
    int SayRecordedRounds()
    {
        std::vector<std::int32_t> lastFrames;
        for (int round = 1; round <= kMaxRounds; ++round) {
            const std::string r = std::to_string(round);
            const int stored = GameNumber("online_match.recorded[" + r + "]");
            if (stored < 0) break;
            lastFrames.push_back(stored);
            Say("recorded round " + r + " start=" + std::to_string(GameNumber("online_match.record_start[" + r + "]")) +
                " end=" + std::to_string(GameNumber("online_match.round_end[" + r + "]")) +
                " frames=" + std::to_string(stored) +
                " winner=" + std::to_string(GameNumber("online_match.winners[" + r + "]")));
        }
        if (!m_Extras.m_RecordFile.empty()) WriteReplayRecordDump(m_Extras.m_RecordFile, lastFrames);
        return static_cast<int>(lastFrames.size());
    }

    OnlineMatchingImpl& m_Layer;
    LobbyBattleExtras m_Extras;
    ScopedOnlineMatching m_Install;
    const std::uint64_t m_Own;
    const std::uint64_t m_Partner;
    // Lobby chat entries of others than this side and its partner.
    std::atomic<int> m_OthersEntries{0};
    middleware::client::ClientCallback<middleware::client::LobbyChatMsg_t> m_OnChat;
    bool m_FlgLeft = false;
};

} // namespace

bool PlayLobbyBattle(OnlineMatchingImpl& layer, const std::string& wordsFile, const std::string& hashFile,
                     int frames, const std::function<void()>& endOfFrame, const LobbyBattleExtras& extras)
{
    Options options;
    options.m_Mode = "battle";
    options.m_Client = layer.GetLocalPlayerSide();
    options.m_FixedDelay = kBattleInputDelay;
    options.m_RoundsToWin = kRoundsToWin;
    options.m_WordsFile = wordsFile;
    options.m_HashFile = hashFile;
    options.m_Frames = frames;
    options.m_SayConfirmedAt = extras.m_SayConfirmedAt;
    options.m_SayQueuesEvery = extras.m_SayQueuesEvery;
    if (!extras.m_RecordFile.empty()) options.m_DigestFile = extras.m_RecordFile + ".fighters";
    Say("battle side " + std::to_string(options.m_Client));
    const MatchResult result = RunBattleOnRoad(
        options, [&layer, &extras]() -> std::unique_ptr<BattleRoad> {
            return std::make_unique<LobbyBattleRoad>(layer, extras);
        },
        endOfFrame);
    return result == MatchResult::Complete;
}

} // namespace online_peer
