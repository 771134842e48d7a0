#include "app/scene/SceneNodeBase.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/SceneNode.h"
#include "app/scene/SceneRoot.h"

namespace application {
namespace {

std::vector<std::string> g_Deleted;

class NamedNode final : public SceneNode {
public:
    explicit NamedNode(std::string name) : SceneNode(std::move(name)) {}
    ~NamedNode() override { g_Deleted.push_back(GetName()); }
    void Load(FilePollableSet&) override {}
    void SubmitDraws(DrawOrderTable&) override {}
    void Update() override {}
};

// Nodes made by name on first mention; "root" is the scene root. Nodes that
// are not attached yet (the tops of detached subtrees) are owned here.
class TreeBuilder {
public:
    TreeBuilder() : m_Root(std::make_unique<SceneRoot>("root")) {}

    scene_detail::SceneNodeBase& Node(const std::string& name)
    {
        if (name == "root") return *m_Root;
        if (const auto found = m_Nodes.find(name); found != m_Nodes.end()) return *found->second;
        auto node = std::make_unique<NamedNode>(name);
        m_Nodes[name] = node.get();
        m_Detached[name] = std::move(node);
        return *m_Nodes[name];
    }

    void Attach(const std::string& parent, const std::string& child)
    {
        Node(child);
        Node(parent).AttachChild(std::move(m_Detached.at(child)));
        m_Detached.erase(child);
        m_Parents[child] = parent;
    }

    // The names of the nodes below the root in pre-order.
    std::string Walk() const { return WalkFrom(*m_Root); }
    static std::string WalkFrom(scene_detail::SceneNodeBase& top)
    {
        std::string order;
        top.ForEachFollowingNode([&order](SceneNode& node) { order += (order.empty() ? "" : " ") + node.GetName(); });
        return order;
    }

    // The pre-order computed from the recorded parent of each node and the
    // order of attachment, independently of the links.
    std::string ExpectedWalk(const std::vector<std::pair<std::string, std::string>>& attachments) const
    {
        std::map<std::string, std::vector<std::string>> children;
        for (const auto& [parent, child] : attachments) children[parent].push_back(child);
        std::string order;
        std::vector<std::string> stack(children["root"].rbegin(), children["root"].rend());
        while (!stack.empty()) {
            const std::string name = stack.back();
            stack.pop_back();
            order += (order.empty() ? "" : " ") + name;
            const auto& below = children[name];
            stack.insert(stack.end(), below.rbegin(), below.rend());
        }
        return order;
    }

    std::unique_ptr<SceneRoot>& Root() { return m_Root; }
    const std::map<std::string, std::string>& Parents() const { return m_Parents; }
    bool HasDetachedNodes() const { return !m_Detached.empty(); }

private:
    std::unique_ptr<SceneRoot> m_Root;
    std::map<std::string, NamedNode*> m_Nodes;
    std::map<std::string, std::unique_ptr<NamedNode>> m_Detached;
    std::map<std::string, std::string> m_Parents;
};

struct AttachCase {
    const char* m_Title;
    std::vector<std::pair<std::string, std::string>> m_Attachments; // parent, child, in order
    const char* m_PreOrder;
};

void PrintTo(const AttachCase& test, std::ostream* stream) { *stream << test.m_Title; }

class SceneTreeAttachTest : public ::testing::TestWithParam<AttachCase> {};

TEST_P(SceneTreeAttachTest, WalksInPreOrderWithChildrenInAttachOrder)
{
    const AttachCase& test = GetParam();
    TreeBuilder tree;
    for (const auto& [parent, child] : test.m_Attachments) tree.Attach(parent, child);
    ASSERT_FALSE(tree.HasDetachedNodes());

    EXPECT_EQ(tree.Walk(), test.m_PreOrder);
    EXPECT_EQ(tree.Walk(), tree.ExpectedWalk(test.m_Attachments));
    for (const auto& [child, parent] : tree.Parents()) {
        EXPECT_EQ(tree.Node(child).GetParent(), &tree.Node(parent)) << child;
    }
    // The youngest child is the one attached last, and the last node of a
    // subtree is found by going down through youngest children.
    std::map<std::string, std::string> youngest;
    for (const auto& [parent, child] : test.m_Attachments) youngest[parent] = child;
    for (const auto& [parent, child] : youngest) {
        EXPECT_EQ(tree.Node(parent).GetYoungestChild(), &tree.Node(child)) << parent;
    }
    EXPECT_EQ(tree.Root()->GetParent(), nullptr);

    // Each cadet ring is exactly one chain: a node that is not its parent's
    // youngest child, then youngest children downward, back to the start.
    std::vector<scene_detail::SceneNodeBase*> nodes{tree.Root().get()};
    for (const auto& entry : tree.Parents()) nodes.push_back(&tree.Node(entry.first));
    for (scene_detail::SceneNodeBase* head : nodes) {
        if (head->GetParent() && head->GetParent()->GetYoungestChild() == head) continue;
        scene_detail::SceneNodeBase* expected = head;
        const scene_detail::TreeCadetLink* link = head;
        do {
            link = link->GetNext();
            expected = expected->GetYoungestChild();
            if (!expected) expected = head;
            EXPECT_EQ(link, static_cast<const scene_detail::TreeCadetLink*>(expected));
        } while (link != static_cast<const scene_detail::TreeCadetLink*>(head) && expected != head);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SceneTreeAttachTest,
    ::testing::Values(
        AttachCase{"OneChild", {{"root", "A"}}, "A"},
        AttachCase{"ChildrenOfTheRoot", {{"root", "A"}, {"root", "B"}, {"root", "C"}}, "A B C"},
        // A child appended to a parent comes after everything already below
        // that parent and before the parent's next sibling.
        AttachCase{"InterleavedAttachments",
                   {{"root", "A"}, {"A", "a1"}, {"root", "B"}, {"A", "a2"}, {"root", "C"}, {"B", "b1"}},
                   "A a1 a2 B b1 C"},
        AttachCase{"DeepChainThenSibling", {{"root", "A"}, {"A", "B"}, {"B", "C"}, {"C", "D"}, {"root", "E"}},
                   "A B C D E"},
        // a1 stops being A's youngest child while it has a child of its own;
        // attaching to it later must still place the new node inside a1's
        // subtree, before a2.
        AttachCase{"AttachToAFormerYoungestChild",
                   {{"root", "A"}, {"A", "a1"}, {"a1", "a11"}, {"A", "a2"}, {"a1", "a12"}, {"a11", "x"}},
                   "A a1 a11 x a12 a2"},
        AttachCase{"AttachBelowTheLastNodeOfAnOlderSibling",
                   {{"root", "A"}, {"A", "a1"}, {"a1", "a11"}, {"root", "B"}, {"a11", "deep"}, {"A", "a2"}},
                   "A a1 a11 deep a2 B"},
        // Subtrees built before they are attached move in whole, at the
        // insertion point.
        AttachCase{"DetachedSubtreeMovesInWhole",
                   {{"X", "x1"}, {"x1", "x11"}, {"X", "x2"}, {"root", "A"}, {"A", "a1"}, {"A", "X"}, {"root", "B"}},
                   "A a1 X x1 x11 x2 B"},
        AttachCase{"SubtreeAttachedBetweenExistingChildren",
                   {{"root", "A"}, {"Y", "y1"}, {"root", "Y"}, {"Y", "y2"}, {"root", "C"}},
                   "A Y y1 y2 C"}),
    [](const ::testing::TestParamInfo<AttachCase>& info) { return std::string(info.param.m_Title); });

TEST(SceneTreeTest, AnEmptyRootWalksNothing)
{
    SceneRoot root("empty");
    int visits = 0;
    root.ForEachNode([&visits](SceneNode&) { ++visits; });
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(root.GetYoungestChild(), nullptr);
    EXPECT_EQ(root.FindLastInSubtree(), &root);
}

TEST(SceneTreeTest, AWalkVisitsChildrenThatANodeAttachesDuringItsCall)
{
    TreeBuilder tree;
    tree.Attach("root", "A");
    tree.Attach("root", "B");
    std::vector<std::string> visited;
    tree.Root()->ForEachNode([&visited](SceneNode& node) {
        visited.push_back(node.GetName());
        if (node.GetName() == "A") node.AttachChild(std::make_unique<NamedNode>("late"));
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"A", "late", "B"}));
}

TEST(SceneTreeTest, DeletingTheRootDeletesEveryNodeOnce)
{
    g_Deleted.clear();
    {
        TreeBuilder tree;
        for (const auto& [parent, child] : std::vector<std::pair<std::string, std::string>>{
                 {"root", "A"}, {"A", "a1"}, {"a1", "a11"}, {"A", "a2"}, {"root", "B"}, {"B", "b1"}, {"root", "C"}}) {
            tree.Attach(parent, child);
        }
        tree.Root().reset();
    }
    std::map<std::string, int> deletions;
    for (const std::string& name : g_Deleted) ++deletions[name];
    EXPECT_EQ(deletions, (std::map<std::string, int>{
                             {"A", 1}, {"a1", 1}, {"a11", 1}, {"a2", 1}, {"B", 1}, {"b1", 1}, {"C", 1}}));
}

TEST(SceneTreeTest, ADetachedSubtreeWalksAndDeletesOnItsOwn)
{
    auto top = std::make_unique<NamedNode>("top");
    top->AttachChild(std::make_unique<NamedNode>("c1"));
    top->AttachChild(std::make_unique<NamedNode>("c2"));
    EXPECT_EQ(TreeBuilder::WalkFrom(*top), "c1 c2");
    g_Deleted.clear();
    top.reset();
    // (A node's own destructor runs before its base deletes the children.)
    EXPECT_EQ(g_Deleted, (std::vector<std::string>{"top", "c1", "c2"}));
}

} // namespace
} // namespace application
