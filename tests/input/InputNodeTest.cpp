/*
 * Checks how a node and its Inputs share device state. GetInput makes one Input per device id and
 * returns that same one afterwards, and Update copies the buttons, connection and kind of each
 * device into the Inputs already made. An Input is counted apart from its node, so it can live on
 * with its last word once the node is gone.
 */
#include "app/input/InputNode.h"

#include <gtest/gtest.h>

#include "app/input/InputRootConstants.h"
#include "halde/HdRefCountablePtr.h"
#include "tarn_test/FakeInputNode.h"

namespace application {
namespace {

using tarn_test::FakeInputNode;

TEST(InputNodeTest, AnInputIsMadeOncePerDeviceIdInRange)
{
    auto node = halde::MakeRefCounted<FakeInputNode>(2);
    node->SetButtons(1, 0x55);
    halde::HdRefCountablePtr<Input> input = node->GetInput(1);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->GetPort(), InputRootConstants::kPortUnassigned);
    EXPECT_EQ(input->GetOwner(), node.Get());
    EXPECT_EQ(input->GetDeviceId(), 1);
    EXPECT_EQ(input->GetCurrentWord(), 0x55u);
    // Both words start from the buttons held at creation, so 0x55 does not look newly pressed.
    // Connection and kind stay at their defaults until an Update.
    EXPECT_EQ(input->GetPreviousWord(), 0x55u);
    EXPECT_FALSE(input->IsConnected());
    EXPECT_EQ(input->GetDeviceKind(), InputRootConstants::kDeviceKindNone);

    EXPECT_EQ(node->GetInput(1), input);
    // Two devices give ids 0 and 1, so 2 is the first id past the end.
    EXPECT_FALSE(node->GetInput(2));
    EXPECT_FALSE(node->GetInput(-1));
}

TEST(InputNodeTest, UpdateRefreshesEveryInput)
{
    auto node = halde::MakeRefCounted<FakeInputNode>(2);
    halde::HdRefCountablePtr<Input> first = node->GetInput(0);
    halde::HdRefCountablePtr<Input> second = node->GetInput(1);
    node->SetButtons(0, 0x1);
    node->SetConnected(0, true);
    node->SetDeviceKind(1, InputRootConstants::kDeviceKindXInputPad);
    // Each Update moves the current word to the previous one, so after two of them 0x1 is previous
    // and 0x3 current.
    node->Update();
    node->SetButtons(0, 0x3);
    node->Update();
    EXPECT_EQ(first->GetPreviousWord(), 0x1u);
    EXPECT_EQ(first->GetCurrentWord(), 0x3u);
    EXPECT_TRUE(first->IsConnected());
    EXPECT_EQ(first->GetDeviceKind(), InputRootConstants::kDeviceKindKeyboard);
    EXPECT_EQ(second->GetCurrentWord(), 0u);
    EXPECT_FALSE(second->IsConnected());
    EXPECT_EQ(second->GetDeviceKind(), InputRootConstants::kDeviceKindXInputPad);
}

TEST(InputNodeTest, InputsOutliveTheirNodeWithoutAnOwner)
{
    auto node = halde::MakeRefCounted<FakeInputNode>(2);
    node->SetButtons(0, 0x9);
    halde::HdRefCountablePtr<Input> input = node->GetInput(0);
    // This drops the last reference to the node, which in turn gives up its own reference to the
    // Input. The count of 1 below is the test's.
    node = nullptr;
    EXPECT_EQ(input->GetOwner(), nullptr);
    EXPECT_EQ(input->GetCurrentWord(), 0x9u);
    EXPECT_EQ(input->GetRefCount(), 1);
}

} // namespace
} // namespace application
