/*
 * Checks that a scene set survives node code that disposes scenes of the same set while it is
 * being walked. A test scene is a root with one acting node, flagged as created and started by
 * hand, so a single Update makes it draw without a manager. The node writes its line and then runs
 * its action; the journal so shows which scenes the walk still reached.
 */
#include "app/scene/SceneSet.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/DrawOrderTable.h"
#include "app/scene/SceneNode.h"
#include "app/scene/SceneRoot.h"

namespace application {
namespace {

// A node that runs the given action on its set while the set walks it, as
// node code calling into the scripts may do.
class ActingNode final : public SceneNode {
public:
    ActingNode(std::vector<std::string>& journal, std::function<void()> action)
        : m_Journal(&journal), m_Action(std::move(action))
    {
    }
    void Load(FilePollableSet&) override {}
    void SubmitDraws(DrawOrderTable&) override { Act("draw"); }
    void Update() override { Act("update"); }

    std::string m_Scene;

private:
    void Act(const char* what)
    {
        // Written before the action runs, so a scene that disposes itself is still recorded.
        m_Journal->push_back(std::string(what) + " " + m_Scene);
        if (m_Action) m_Action();
    }

    std::vector<std::string>* m_Journal;
    std::function<void()> m_Action;
};

class SceneSetTest : public ::testing::Test {
protected:
    void AddScene(const std::string& name, std::function<void()> action = {})
    {
        auto scene = std::make_unique<SceneRoot>(name);
        auto node = std::make_unique<ActingNode>(m_Journal, std::move(action));
        node->m_Scene = name;
        scene->AttachChild(std::move(node));
        scene->m_FlgCreated = true;
        scene->m_FlgStarted = true;
        m_Set.AddScene(std::move(scene));
    }

    // Declared before the set, because the nodes in the set point to it and must be destroyed
    // first.
    std::vector<std::string> m_Journal;
    SceneSet m_Set;
    DrawOrderTable m_Table;
};

TEST_F(SceneSetTest, NodeCodeMayDisposeScenesOfItsOwnSetDuringTheWalk)
{
    struct Case {
        const char* m_Name;
        const char* m_Disposed;
        std::vector<std::string> m_Walked;
    };
    const Case cases[] = {
        {"itself", "b", {"draw a", "draw b", "draw c"}},
        {"the next scene", "c", {"draw a", "draw b"}},
        {"an earlier scene", "a", {"draw a", "draw b", "draw c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        m_Journal.clear();
        m_Set.DeleteAll();
        AddScene("a");
        AddScene("b", [this, disposed = std::string(c.m_Disposed)] { m_Set.DisposeScene(disposed); });
        AddScene("c");
        m_Set.Update(nullptr, m_Table);
        EXPECT_EQ(m_Journal, c.m_Walked);
        EXPECT_EQ(m_Set.GetLiveCount(), 2);
        EXPECT_EQ(m_Set.FindScene(c.m_Disposed), nullptr);
        // The disposed scene is deleted at a later update, not during the walk
        // (one that was never ready waits two more updates).
        for (int update = 0; update < 4; ++update) m_Set.Update(nullptr, m_Table);
        // In two of the cases b stays live and asks for the same disposal at each of these
        // updates, so naming a scene that is gone must do nothing.
        EXPECT_EQ(m_Set.GetDisposingCount() + m_Set.GetDeletingCount(), 0);
    }
}

TEST_F(SceneSetTest, CatchUpWalkSurvivesDisposalsAndDisposingEveryScene)
{
    AddScene("a", [this] { m_Set.DisposeAllBut({}); });
    AddScene("b");
    m_Set.Update(nullptr, m_Table);
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"draw a"}));
    EXPECT_EQ(m_Set.GetLiveCount(), 0);

    m_Journal.clear();
    AddScene("c", [this] { m_Set.DisposeScene("d"); });
    AddScene("d");
    m_Set.Update(nullptr, m_Table);
    m_Journal.clear();
    AddScene("e");
    // c's draw already disposed d in the update above, and e has had no update to become ready, so
    // the walk reaches c alone.
    m_Set.UpdateRunningScenes();
    EXPECT_EQ(m_Journal, (std::vector<std::string>{"update c"}));
}

} // namespace
} // namespace application
