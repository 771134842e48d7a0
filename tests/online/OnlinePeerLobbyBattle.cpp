// The demo battle as a player-match lobby's match: the battle mode's run
// (OnlinePeerBattle.cpp) on a road whose peers are connected already and
// whose end books the game instead of leaving the room.

#include "OnlinePeerLobbyBattle.h"

#include "OnlinePeer.h"
#include "OnlinePeerBattleRoom.h"

#include "app/core/Renderer.h"
#include "app/input/OnlineInputState.h"
#include "app/online/OnlineMatching.h"
#include "app/online/OnlineMatchingInputState.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/services/SteamStats.h"

#include "tarn_test/HeadlessHarness.h"

#include <memory>

using namespace application;

namespace online_peer {

namespace {

// The battle's input delay, as the "battle" mode's.
constexpr int kBattleInputDelay = 2;
// The lobby battle is won by the first round's winner.
constexpr int kRoundsToWin = 1;

// The lobby match as the battle's road: the peers are connected and
// authenticated already; after the battle the game is booked (as the game
// scripts end an online game) instead of leaving the room.
class LobbyBattleRoad final : public BattleRoad {
public:
    explicit LobbyBattleRoad(OnlineMatchingImpl& layer) : m_Layer(layer), m_Install(layer)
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
    OnlineMatchingImpl& m_Layer;
    ScopedOnlineMatching m_Install;
    bool m_FlgLeft = false;
};

} // namespace

bool PlayLobbyBattle(OnlineMatchingImpl& layer, const std::string& wordsFile, const std::string& hashFile,
                     int frames, const std::function<void()>& endOfFrame)
{
    Options options;
    options.m_Mode = "battle";
    options.m_Client = layer.GetLocalPlayerSide();
    options.m_FixedDelay = kBattleInputDelay;
    options.m_RoundsToWin = kRoundsToWin;
    options.m_WordsFile = wordsFile;
    options.m_HashFile = hashFile;
    options.m_Frames = frames;
    Say("battle side " + std::to_string(options.m_Client));
    const MatchResult result = RunBattleOnRoad(
        options, [&layer]() -> std::unique_ptr<BattleRoad> { return std::make_unique<LobbyBattleRoad>(layer); },
        endOfFrame);
    return result == MatchResult::Complete;
}

} // namespace online_peer
