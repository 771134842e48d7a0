#pragma once

#include <memory>

#include "TarnTestSupport.h"
#include "app/battle/common/GamePause.h"
#include "app/input/InputRoot.h"
#include "app/save/CoinIndicator.h"
#include "app/scriptlib/TarnLibrary.h"
#include "tarn_test/FakeInputRoot.h"

namespace tarn_test {

// The main library over the program's coin indicator, whose users are the
// devices of a fake input root: devices 0 and 1 are ports 0 and 1 and
// become user slots 0 and 1 on the first frame.
class PlayerFunctionsFixture : public MainStateFixture {
public:
    explicit PlayerFunctionsFixture(int deviceCount = 2)
    {
        auto platform = std::make_unique<FakeInputRoot>(application::InputRootBase::kStatusReady, deviceCount);
        m_Platform = platform.get();
        m_Root = std::make_unique<application::InputRoot>(m_Renderer, std::move(platform));
        application::TARN_Register(*m_Host, Main());
        ResetIndicator();
        Frame();
    }
    ~PlayerFunctionsFixture() { ResetIndicator(); }

    FakeInputNode& Node() const { return m_Platform->GetFakeNode(); }
    static application::CoinIndicator& Indicator() { return application::CoinIndicator::GetInstance(); }

    // One input frame: the devices are polled, then the indicator steps.
    void Frame()
    {
        m_Root->StepFrame();
        Indicator().OnInputFrame(*m_Root);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) Frame();
    }

    // The indicator as start-up leaves it, without users (the next frame
    // takes them from the fake root).
    static void ResetIndicator()
    {
        application::CoinIndicator& indicator = Indicator();
        indicator.ReleasePrimaryUser();
        indicator.ClearUsers();
        indicator.SetDisplayFlags(0);
        indicator.SetPleaseWaitFrames(0);
        indicator.SetFrameCounter(0);
        indicator.SetSceneMode(application::CoinIndicator::kSceneModeNone);
        indicator.SetCreditDisplay(false);
        indicator.SetPauseMenuOpen(false);
        indicator.DemonstrationIndicate(false);
        indicator.PressStartIndicate(false);
        for (int side = 0; side < application::CoinIndicator::kSideCount; ++side) indicator.GetSide(side) = {};
        application::GamePause::GetInstance().m_FlgPauseReply = false;
    }

    FakeInputRoot* m_Platform = nullptr;
    std::unique_ptr<application::InputRoot> m_Root;
};

} // namespace tarn_test
