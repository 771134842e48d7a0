/*
 * Exercises an intrusive doubly linked list, where the owner inherits its links instead of the
 * list allocating nodes. Node inherits one link for each of two tags, so a single object can sit
 * in a draw list and an update list together. The tests join, unlink and destroy nodes, some of
 * them in the middle of a walk, and read the order back as ids through VisitIds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "halde/HdBiLinkable.h"

namespace halde {
namespace {

// Empty tags make the two link bases distinct types, since a class cannot name the same direct
// base twice.
struct DrawTag {};
struct UpdateTag {};
using DrawLink = HdBiLinkable<DrawTag>;
using UpdateLink = HdBiLinkable<UpdateTag>;

// An owner that sits in two lists at once and leaves both when destroyed.
class Node : public DrawLink, public UpdateLink {
public:
    explicit Node(int id) : m_Id(id) {}
    ~Node()
    {
        // Both bases have an Unlink, so each call must name its base. The calls also run for a
        // link that is in no list.
        DrawLink::Unlink();
        UpdateLink::Unlink();
    }

    int m_Id;
};

using DrawList = HdBiList<Node, DrawTag>;
using UpdateList = HdBiList<Node, UpdateTag>;

// The ids in walk order; onVisit runs for each owner during its own call.
template <class List>
std::vector<int> VisitIds(const List& list, const std::function<void(Node&)>& onVisit = {})
{
    constexpr std::size_t kMaxVisits = 64; // a broken walk fails instead of looping
    std::vector<int> ids;
    list.ForEach([&](Node& node) {
        if (ids.size() == kMaxVisits) throw std::runtime_error("the walk does not end");
        // The id is read before the callback runs, because the callback may destroy the node.
        ids.push_back(node.m_Id);
        if (onVisit) onVisit(node);
    });
    return ids;
}

TEST(HdBiLinkableTest, PushBackKeepsJoiningOrderAndPushFrontPutsFirst)
{
    Node a(1), b(2), c(3), d(4);
    DrawList draw;
    UpdateList update;
    EXPECT_TRUE(draw.IsEmpty());
    EXPECT_EQ(draw.GetFirst(), nullptr);

    draw.PushBack(a);
    draw.PushBack(b);
    draw.PushBack(c);
    draw.PushFront(d);
    // The same owners in the other order through their second link.
    update.PushFront(a);
    update.PushFront(b);
    update.PushBack(c);

    EXPECT_EQ(VisitIds(draw), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(VisitIds(update), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(draw.GetFirst(), &d);
    EXPECT_EQ(draw.GetLast(), &c);
    EXPECT_EQ(draw.Count(), 4);
}

TEST(HdBiLinkableTest, UnlinkingTwiceIsHarmlessAndAllowsRejoining)
{
    Node a(1), b(2), c(3);
    DrawList draw;
    draw.PushBack(a);
    draw.PushBack(b);
    draw.PushBack(c);

    b.DrawLink::Unlink();
    b.DrawLink::Unlink();
    EXPECT_FALSE(b.DrawLink::IsLinked());
    EXPECT_EQ(VisitIds(draw), (std::vector<int>{1, 3}));

    draw.PushBack(b);
    EXPECT_EQ(VisitIds(draw), (std::vector<int>{1, 3, 2}));
}

TEST(HdBiLinkableTest, WalkSurvivesOwnersLeavingDuringTheirOwnCall)
{
    Node a(1), c(3);
    auto b = std::make_unique<Node>(2);
    auto d = std::make_unique<Node>(4);
    DrawList draw;
    for (Node* node : {&a, b.get(), &c, d.get()}) draw.PushBack(*node);

    // Owner 1 only unlinks, owners 2 and 4 are destroyed and unlink in their destructor, and owner
    // 3 stays. The first walk must still see all four, the second only 3.
    const auto leave = [&](Node& node) {
        switch (node.m_Id) {
        case 1: a.DrawLink::Unlink(); break;
        case 2: b.reset(); break;
        case 4: d.reset(); break; // the last link: the walk ends at the head
        }
    };

    EXPECT_EQ(VisitIds(draw, leave), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(VisitIds(draw), (std::vector<int>{3}));
}

TEST(HdBiLinkableTest, DestroyingAListLeavesItsLinksUnlinked)
{
    // The nodes outlive both lists, so their links can be examined afterwards. b never joins the
    // update list.
    Node a(1), b(2);
    {
        DrawList draw;
        draw.PushBack(a);
        draw.PushBack(b);
        UpdateList update;
        update.PushBack(a);
    }
    for (const Node* node : {&a, &b}) {
        EXPECT_FALSE(node->DrawLink::IsLinked());
        EXPECT_FALSE(node->UpdateLink::IsLinked());
    }
    DrawList again;
    again.PushBack(b);
    again.PushBack(a);
    EXPECT_EQ(VisitIds(again), (std::vector<int>{2, 1}));
}

} // namespace
} // namespace halde
