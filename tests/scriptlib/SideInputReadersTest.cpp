/*
 * Checks which set of readers the shared accessor hands out: the port's own set, whose readers
 * take their input from the coin indicator's users once frames have started, or a set that a
 * caller installs in its place for a while.
 */
#include "app/scriptlib/SideInputReaders.h"

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/save/CoinIndicator.h"

namespace application {
namespace {

// The player port binds one reader per side to the coin indicator's first
// two users in its input frame.
TEST(SideInputReadersTest, ThePortsReadersReadTheCoinIndicatorsFirstTwoUsers)
{
    CoinIndicator& indicator = CoinIndicator::GetInstance();
    SideInputReaders& readers = SideInputReaders::GetInstance();
    EXPECT_FALSE(readers.GetSideReader(0).m_Input);
    // Reader 0 has no input until the frame start hooks have run, so the check above must stay
    // ahead of this loop.
    for (int frame = 0; frame < 3; ++frame) Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    ASSERT_EQ(indicator.GetUserCount(), 2);
    ASSERT_TRUE(indicator.GetUserInput(0));
    EXPECT_EQ(readers.GetSideReader(0).m_Input, indicator.GetUserInput(0));
    EXPECT_EQ(readers.GetSideReader(3).m_Input, indicator.GetUserInput(1));
    EXPECT_EQ(&SideInputReaders::GetInstance(), &readers);
}

class InstalledReaders final : public SideInputReaders {
public:
    const InputReader& GetSideReader(int /*side*/) override { return m_Reader; }
    InputReader m_Reader;
};

TEST(SideInputReadersTest, InstalledReadersReplaceThePortsUntilRemoved)
{
    SideInputReaders& port = SideInputReaders::GetInstance();
    InstalledReaders installed;
    // Installed by address, so the set has to be removed again before this local goes away.
    SideInputReaders::Install(&installed);
    EXPECT_EQ(&SideInputReaders::GetInstance(), &installed);
    SideInputReaders::Install(nullptr);
    EXPECT_EQ(&SideInputReaders::GetInstance(), &port);
}

} // namespace
} // namespace application
