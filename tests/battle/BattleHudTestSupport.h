#pragma once

// The bundled demo match driven for the battle display's tests, and the
// display's movie node found in the scene manager's live scenes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/ui/GfxNode.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"

namespace battle_hud_test {

using namespace application;
using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

constexpr float kKickReach = 140.0f;
constexpr int kKickInterval = 30;

// The movie node of the battle display, while its scene lives.
inline GfxNode* FindHudNode()
{
    GfxNode* found = nullptr;
    for (bool afterRender : {false, true}) {
        SceneManager::GetInstance().GetSet(afterRender).ForEachLiveScene([&](const SceneRoot& scene) {
            const_cast<SceneRoot&>(scene).ForEachNode([&](SceneNode& node) {
                auto* movie = dynamic_cast<GfxNode*>(&node);
                if (movie && movie->GetSettings().m_Config == "battle_hud.lua") found = movie;
            });
        });
    }
    return found;
}

// The bundled game on a harness with two fake devices as its users: player
// 2 walks in and kicks while told to, player 1 stands. The harness is made
// after a scoped user folder, so that it shuts down before the folder goes.
class HudMatch {
public:
    explicit HudMatch(HeadlessHarness& harness) : m_Harness(harness)
    {
        EXPECT_TRUE(m_Harness.BootScriptHostWithin(60));
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
    }

    bool Start()
    {
        // The match against the second player: player 2 has side 1.
        if (!m_Harness.StartBundledBattleWithin(300, "vs_player")) return false;
        for (int i = 0; i < 300 && !HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()"); ++i) Step();
        return HeadlessHarness::AskGame("SceneConfig.battle_scene.IsRunning()");
    }
    void Step()
    {
        m_Node->SetButtons(0, 0);
        m_Node->SetButtons(1, m_FlgAttack ? Player2Word() : 0);
        m_Node->Update();
        m_Harness.StepFrame();
        ++m_Frame;
    }
    template <class Done>
    bool StepUntil(Done done, int frames)
    {
        for (int i = 0; i < frames && !done(); ++i) Step();
        return done();
    }
    bool StepUntilLogged(const std::string& text, int frames)
    {
        return StepUntil([&] { return m_Log.Contains(text); }, frames);
    }

    // A clip value of the display's movie as text ("?" without one).
    static std::string Read(const char* path)
    {
        GfxNode* node = FindHudNode();
        if (!node || !node->GetMovieView()) return "?";
        middleware::uikit::Value value;
        if (!node->GetMovieView()->GetVariable(&value, path)) return "?";
        if (value.GetType() == middleware::uikit::Value::kString) return value.GetString();
        if (value.GetType() == middleware::uikit::Value::kBoolean) return value.GetBool() ? "true" : "false";
        if (value.GetType() == middleware::uikit::Value::kNumber) {
            char number[32];
            std::snprintf(number, sizeof number, "%.6g", value.GetNumber());
            return number;
        }
        return "?";
    }
    static double ReadNumber(const char* path) { return std::atof(Read(path).c_str()); }

    std::string GetScriptLog() const
    {
        std::string text;
        for (const std::string& line : m_Log.GetLines()) {
            if (line.find("lua") != std::string::npos || line.find("GfxNode") != std::string::npos ||
                line.find("GFx") != std::string::npos) {
                text += line + "\n";
            }
        }
        return text;
    }

    bool m_FlgAttack = false;
    // Frames between player 2's kicks while it attacks.
    int m_KickInterval = kKickInterval;
    // The button of those kicks, and how close player 2 walks for them.
    std::uint32_t m_KickButton = kRawHeavyKick;
    float m_KickReach = kKickReach;

private:
    static AnimObj& Body(int side) { return *BattlerNode::GetCurrent()->GetPlayer(side).anim_list->GetFirst(); }

    std::uint32_t Player2Word()
    {
        if (!BattlerNode::GetCurrent() || PlayerPort::GetInstance().IsOperationLocked()) return 0;
        if (Body(1).m_Position.GetX() - Body(0).m_Position.GetX() > m_KickReach) return kRawLeft;
        return (m_Frame % m_KickInterval) == 0 ? m_KickButton : 0;
    }

    tarn_test::CapturingLog m_Log;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    HeadlessHarness& m_Harness;
    int m_Frame = 0;
};

} // namespace battle_hud_test
