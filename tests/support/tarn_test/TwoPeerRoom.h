#pragma once

#include <cstdint>
#include <optional>

#include "app/battle/BattlerNode.h"
#include "app/input/InputRoot.h"
#include "app/input/OnlineInputState.h"
#include "app/online/rollback/OnlineMatchingBase.h"
#include "app/online/rollback/SceneRollbackGame.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/OnlineMatchingInputState.h"
#include "app/snapshot/SerializeManager.h"

namespace tarn_test {

// The match layer of the two-peer tests, installed while it lives: a room of
// two members whose game has started, over a real rollback session (the
// program's, or one a test brings), which answers the rollback queries and
// drives the synchronised input node. The room stands in for what the lobby
// and match layers build; the session, its synchroniser and the battle are
// the program's own.
//
// The room's synchronised game runs from the call of Start on, the session's
// MATCH_WAIT included, so the battle pauses while the session waits for the
// peer. With StartWithBattle the room calls Start itself from the input
// root's step of the first frame in which the battle scene runs, before the
// scene updates: the frame's synchronised words are then already the
// session's, and neither peer simulates a battle frame before sync frame 0.
//
// Every battle made while the room lives takes the seed the peers agreed
// (both are given the same one), in place of drawing its own.
class TwoPeerRoom : public application::OnlineMatchingBase {
public:
    // Over the program's session and input root.
    explicit TwoPeerRoom(std::uint32_t battleSeed) : TwoPeerRoom(battleSeed, Program{}) {}
    // Over `session` and `root`, which outlive the room.
    TwoPeerRoom(std::uint32_t battleSeed, application::TitleGgpoMatch& session, application::InputRoot& root)
        : OnlineMatchingBase(session, root), m_PreviousSeed(application::BattlerNode::GetAgreedBattleSeed())
    {
        Enter(battleSeed);
    }
    // The readers' answers stay installed: they ask whichever layer is
    // installed next.
    ~TwoPeerRoom() override { application::BattlerNode::SetAgreedBattleSeed(m_PreviousSeed); }
    TwoPeerRoom(const TwoPeerRoom&) = delete;
    TwoPeerRoom& operator=(const TwoPeerRoom&) = delete;

    int GetRoomMemberCount() const override { return 2; }
    bool IsInGame() const override { return true; }
    bool IsGameSyncRunning() const override { return m_FlgSyncRunning; }

    // Starts the session's next match; from here on the room's game sync
    // runs. False (and no sync) when the session refused to start: it is not
    // connected and ready.
    bool Start()
    {
        m_FlgStartCalled = true;
        if (!GetSession().Start()) return false;
        m_FlgSyncRunning = true;
        return true;
    }
    // The driver rule above; the frame's step then calls Start once.
    void StartWithBattle() noexcept { m_FlgStartWithBattle = true; }
    // Start has been called (it may have failed: then the sync does not run).
    bool IsStartCalled() const noexcept { return m_FlgStartCalled; }

    // The session's per-frame step, after the start the driver rule asks for.
    void StepFrame(std::uint32_t localWord) override
    {
        if (m_FlgStartWithBattle && !m_FlgStartCalled &&
            application::SerializeManager::IsSceneRunning(application::SceneRollbackGame::kBattleScene)) {
            Start();
        }
        OnlineMatchingBase::StepFrame(localWord);
    }

private:
    struct Program {};
    TwoPeerRoom(std::uint32_t battleSeed, Program)
        : m_PreviousSeed(application::BattlerNode::GetAgreedBattleSeed())
    {
        Enter(battleSeed);
    }

    void Enter(std::uint32_t battleSeed)
    {
        application::BattlerNode::SetAgreedBattleSeed(battleSeed);
        // The input readers of ports -2 and -3 ask the installed layer.
        application::OnlineInputState::Install(&application::OnlineMatchingInputState::GetInstance());
    }

    std::optional<std::uint32_t> m_PreviousSeed;
    application::ScopedOnlineMatching m_Install{*this};
    bool m_FlgSyncRunning = false;
    bool m_FlgStartCalled = false;
    bool m_FlgStartWithBattle = false;
};

} // namespace tarn_test
