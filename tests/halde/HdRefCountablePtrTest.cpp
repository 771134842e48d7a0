/*
 * Follows the reference count through each way a smart pointer can gain, hand over or drop an
 * object. Nodes append their id to a vector owned by the test when they are disposed, so the
 * vector shows which objects died and in what order. That vector is declared before the pointers
 * and therefore outlives them, even for nodes released at the end of a test.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"

namespace halde {
namespace {

// A node that records its id when disposed and may own a child.
class Node : public HdRefCountable<Node> {
public:
    Node(int id, std::vector<int>& disposed) : m_Id(id), m_Disposed(disposed) {}

    // Released by the node's destructor, so a parent's id is recorded before that of a child it
    // alone owned.
    HdRefCountablePtr<Node> m_Child;

protected:
    void Dispose() override
    {
        // Must come before the delete, which ends the life of both members used here.
        m_Disposed.push_back(m_Id);
        delete this;
    }

private:
    int m_Id;
    std::vector<int>& m_Disposed;
};

class Leaf : public Node {
public:
    using Node::Node;
};

TEST(HdRefCountablePtrTest, MakeRefCountedAdoptsTheCreatorsReference)
{
    std::vector<int> disposed;
    HdRefCountablePtr<Node> node = MakeRefCounted<Node>(1, disposed);
    EXPECT_EQ(node->GetRefCount(), 1);
    {
        HdRefCountablePtr<Node> copy = node;
        EXPECT_EQ(node->GetRefCount(), 2);
        HdRefCountablePtr<Node> moved = std::move(copy);
        EXPECT_EQ(node->GetRefCount(), 2) << "moving hands the reference over";
        EXPECT_FALSE(copy);
    }
    EXPECT_EQ(node->GetRefCount(), 1);
    node.Reset();
    node.Reset(); // releasing nothing does nothing
    EXPECT_EQ(disposed, std::vector<int>{1});
}

TEST(HdRefCountablePtrTest, RawPointerAddsAReferenceUnlessAdopted)
{
    std::vector<int> disposed;
    Node* raw = new Node(1, disposed);
    {
        // The count was 1 from new; this pointer adds its own reference.
        HdRefCountablePtr<Node> held(raw);
        EXPECT_EQ(raw->GetRefCount(), 2);
        // Takes over the creator's reference instead of adding one. At the end of the block the
        // two pointers release 2 references, so the node is disposed once.
        HdRefCountablePtr<Node> adopted(raw, kAdoptRef);
        EXPECT_EQ(raw->GetRefCount(), 2);
    }
    EXPECT_EQ(disposed, std::vector<int>{1});
}

TEST(HdRefCountablePtrTest, SelfAssignmentKeepsTheObjectAlive)
{
    std::vector<int> disposed;
    HdRefCountablePtr<Node> node = MakeRefCounted<Node>(1, disposed);
    HdRefCountablePtr<Node>& alias = node;

    node = alias;
    EXPECT_EQ(node->GetRefCount(), 1);
    // A move that emptied its source after taking the pointer would leave node null here.
    node = std::move(alias);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetRefCount(), 1);
    // Assigning the raw pointer already held must also leave the count at 1.
    node.Assign(node.Get());
    EXPECT_EQ(node->GetRefCount(), 1);
    EXPECT_TRUE(disposed.empty());
}

// The new object gains its reference before the old one loses its own, so
// stepping to an object that only the old one keeps alive is safe.
TEST(HdRefCountablePtrTest, AssigningAnObjectOwnedByThePreviousOneKeepsItAlive)
{
    std::vector<int> disposed;
    HdRefCountablePtr<Node> node = MakeRefCounted<Node>(1, disposed);
    node->m_Child = MakeRefCounted<Node>(2, disposed);

    // Node 2 goes from 1 to 2 references, then node 1 is disposed and its m_Child gives one back,
    // leaving 1.
    node = node->m_Child;
    EXPECT_EQ(disposed, std::vector<int>{1});
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetRefCount(), 1);
}

TEST(HdRefCountablePtrTest, DerivedPointerConvertsToBaseWithItsOwnReference)
{
    std::vector<int> disposed;
    HdRefCountablePtr<Leaf> leaf = MakeRefCounted<Leaf>(1, disposed);
    HdRefCountablePtr<Node> node = leaf;
    EXPECT_EQ(leaf->GetRefCount(), 2);
    // Drops the count from 2 to 1; the base pointer's own reference keeps the object alive.
    leaf.Reset();
    EXPECT_TRUE(disposed.empty());
    node.Reset();
    EXPECT_EQ(disposed, std::vector<int>{1});
}

} // namespace
} // namespace halde
