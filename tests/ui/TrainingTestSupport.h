#pragma once

// The bundled game walked into its training with two fake devices as the
// users (player 1 on device 0, player 2 on device 1), for the training's run
// and pixel tests.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/AnimDelegateBase.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/save/CoinIndicatorEnvironment.h"
#include "app/scene/SceneManager.h"
#include "app/scene/SceneRoot.h"
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"
#include "app/ui/GfxNode.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"

namespace training_test {

using namespace application;
using tarn_test::HeadlessHarness;
using namespace tarn_test::raw_device_bits;

// The mode select's rows from the top: versus the computer, versus player 2,
// records, colour, training.
constexpr int kTrainingEntry = 4;
// The training menu's rows (GFX.menu_items.TRAINING_MENU).
enum MenuRow { kContinue, kDummy, kGuard, kCounterHit, kLife, kPower, kRecord, kReplay, kReset, kExit };
// The brawler's straight punch connects up to about 146 units between the
// bodies' origins.
constexpr float kPunchReach = 130.0f;
constexpr int kPunchInterval = 30;

// A text of the live movie node of that configuration ("?" without one).
inline std::string ReadMovieText(const std::string& config, const char* path)
{
    GfxNode* found = nullptr;
    for (bool afterRender : {false, true}) {
        SceneManager::GetInstance().GetSet(afterRender).ForEachLiveScene([&](const SceneRoot& scene) {
            const_cast<SceneRoot&>(scene).ForEachNode([&](SceneNode& node) {
                auto* movie = dynamic_cast<GfxNode*>(&node);
                if (movie && movie->GetSettings().m_Config == config) found = movie;
            });
        });
    }
    if (!found || !found->GetMovieView()) return "?";
    middleware::uikit::Value value;
    if (!found->GetMovieView()->GetVariable(&value, path)) return "?";
    if (value.GetType() == middleware::uikit::Value::kString) return value.GetString();
    if (value.GetType() == middleware::uikit::Value::kBoolean) return value.GetBool() ? "true" : "false";
    return "?";
}

// Both users' devices on a booted harness, pressed and held by the test.
// The front panel asks the program's battle, texts and sound, as start-up
// makes it do.
class TrainingWalk {
public:
    explicit TrainingWalk(HeadlessHarness& harness) : m_Harness(harness)
    {
        CoinIndicatorEnvironment::Install(&GetSystemCoinIndicatorEnvironment());
    }
    ~TrainingWalk() { CoinIndicatorEnvironment::Install(nullptr); }
    TrainingWalk(const TrainingWalk&) = delete;
    TrainingWalk& operator=(const TrainingWalk&) = delete;

    // One frame with the devices' words.
    void Step(std::uint32_t player1 = 0, std::uint32_t player2 = 0)
    {
        m_Node->SetButtons(0, player1);
        m_Node->SetButtons(1, player2);
        m_Node->Update();
        m_Harness.StepFrame();
    }
    // A press of one frame, released in the next.
    void Press(int device, std::uint32_t word)
    {
        Step(device == 0 ? word : 0, device == 1 ? word : 0);
        Step();
    }
    template <class Condition>
    bool StepUntil(Condition condition, int frames)
    {
        for (int i = 0; i < frames && !condition(); ++i) Step();
        return condition();
    }
    static bool Ask(const std::string& expression) { return HeadlessHarness::AskGame(expression); }

    // Boots, takes the title with player 1's confirm, goes down the mode
    // select to the training and takes the brawler in its first colour;
    // fails naming the screen that did not come.
    ::testing::AssertionResult EnterTraining()
    {
        if (!m_Harness.BootScriptHostWithin(60)) return ::testing::AssertionFailure() << "no boot";
        if (!StepUntil([] { return Ask("TARN.IsSceneMode('title') and TARN.FadeIsEnd(true)"); }, 500)) {
            return ::testing::AssertionFailure() << "no title";
        }
        tarn_test::MakeFakeDevicesTheUsers(*m_Node);
        Press(0, kRawLightKick);
        if (!StepUntil([] { return Ask("SceneConfig.mode_select_scene.IsRunning()"); }, 60)) {
            return ::testing::AssertionFailure() << "no mode select";
        }
        for (int i = 0; i < 3; ++i) Step();
        for (int i = 0; i < kTrainingEntry; ++i) Press(0, kRawDown);
        Press(0, kRawLightKick);
        if (!StepUntil([] { return Ask("SceneConfig.select_scene.IsRunning() and TARN.FadeIsEnd(true)"); }, 240)) {
            return ::testing::AssertionFailure() << "no character select";
        }
        Press(0, kRawLightKick);
        Press(0, kRawLightKick);
        if (!StepUntil([] { return InTraining() && Ask("TARN.FadeIsEnd(true)"); }, 400)) {
            return ::testing::AssertionFailure() << "no training";
        }
        return ::testing::AssertionSuccess();
    }
    // The training and its battle run.
    static bool InTraining()
    {
        return Ask("SceneConfig.training_scene.IsRunning() and SceneConfig.battle_scene.IsRunning()");
    }

    // Whether player 1 stands close enough to the dummy for the punch.
    static bool WithinReach()
    {
        PlayerPort& port = PlayerPort::GetInstance();
        AnimDelegateBase* left = port.GetBodyDelegate(0);
        AnimDelegateBase* right = port.GetBodyDelegate(1);
        return left && right && right->GetPosition().GetX() - left->GetPosition().GetX() <= kPunchReach;
    }
    // Player 1 walks up to the dummy; false when it is not within reach
    // after the given number of frames.
    bool WalkUpToTheDummy(int frames)
    {
        for (int i = 0; i < frames && !WithinReach(); ++i) Step(kRawRight);
        return WithinReach();
    }
    // Player 1 walks up to the dummy and throws the straight punch once
    // within reach, then every kPunchInterval frames.
    void StepPunching()
    {
        std::uint32_t word = 0;
        if (!WithinReach()) {
            word = kRawRight;
        } else if (m_FramesSincePunch >= kPunchInterval) {
            word = kRawHeavyPunch;
            m_FramesSincePunch = 0;
        }
        ++m_FramesSincePunch;
        Step(word);
    }

    // Opens the pause menu with player 1's start and moves its cursor from
    // the first row to `row`.
    void OpenMenuAt(int row)
    {
        Press(0, kRawStart);
        for (int i = 0; i < row; ++i) Press(0, kRawDown);
    }

    static PlayerController& Dummy() { return PlayerPort::GetInstance().GetPlayer(1); }
    static float DummyX() { return PlayerPort::GetInstance().GetBodyDelegate(1)->GetPosition().GetX(); }

private:
    HeadlessHarness& m_Harness;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    int m_FramesSincePunch = kPunchInterval;
};

} // namespace training_test
