#include "app/online/SyncInputNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Renderer.h"
#include "app/input/InputReader.h"
#include "app/input/InputRoot.h"
#include "app/input/InputRootConstants.h"
#include "app/input/OnlineInputState.h"
#include "app/online/OnlineMatchingInputState.h"
#include "tarn_test/FakeInputRoot.h"
#include "tarn_test/FakeOnlineMatching.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

using C = InputRootConstants;

// Raw pad words that read as right (side 0) and left (side 1), tagged with
// the frame they stand for in the high bits, which no binding reads. Each
// frame step publishes the next frame's words.
class FrameWords final : public SyncInputNode::Source {
public:
    void StepFrame(std::uint32_t /*localWord*/) override { ++m_SyncFrame; }
    SyncInputNode::Words GetSyncWords() const override
    {
        const auto tag = static_cast<std::uint32_t>(m_SyncFrame) << 24;
        return {0x100u | tag, 0x400u | tag};
    }
    std::int32_t m_SyncFrame = 39;
};

// The program's input root on a fake platform, the scripted match layer in
// place of the program's and the readers' online answers taken from it.
class SyncInputNodeTest : public ::testing::Test {
protected:
    SyncInputNodeTest() { OnlineInputState::Install(&OnlineMatchingInputState::GetInstance()); }
    ~SyncInputNodeTest() override { OnlineInputState::Install(nullptr); }

    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    InputRoot m_Root{m_Renderer, std::make_unique<tarn_test::FakeInputRoot>()};
    tarn_test::FakeOnlineMatching m_Online;
    FrameWords m_Source;
};

TEST_F(SyncInputNodeTest, ItsStepsPublishTheSourcesWordsAndACatchUpPassReadsThemAgain)
{
    const halde::HdRefCountablePtr<SyncInputNode> node = SyncInputNode::Install(m_Root);
    InputReader side0;
    side0.Bind(m_Root.GetInput(C::kPortSyncPlayer0));
    const halde::HdRefCountablePtr<Input> side1 = m_Root.GetInput(C::kPortSyncPlayer1);

    m_Root.StepFrame();
    side0.Update();
    EXPECT_EQ(side1->GetCurrentWord(), 0u) << "without a source both words are 0";
    EXPECT_EQ(side0.m_ThisFrameOp, 0u);

    node->SetSource(&m_Source);
    m_Online.EnterSyncedGame();
    m_Root.StepFrame();
    side0.Update();
    EXPECT_EQ(side1->GetCurrentWord(), 0x400u | (40u << 24));
    EXPECT_EQ(side0.m_ThisFrameOp & C::kActionLeftRight, C::kActionRight) << "the reader of port -2 reads it";

    // A catch-up pass does not step the source: it reads the words again.
    m_Root.StepExtraFrame();
    EXPECT_EQ(side1->GetCurrentWord(), 0x400u | (40u << 24));
    EXPECT_EQ(m_Source.m_SyncFrame, 40);
    node->SetSource(nullptr);
}

} // namespace
} // namespace application
