/*
 * Checks the order in which a debug viewer updates its children, and which children the program's
 * own viewer is made of. Named updaters append their names to one global list, so a test clears
 * the list, runs updates and compares the sequence. The fake text drawer and latency display
 * install themselves for as long as they live, and the tests create them before they call
 * DebugViewer::Create.
 */
#include "app/scene/DebugViewer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scene/RollbackLatencyDisplay.h"
#include "app/scene/ScreenTextDrawer.h"

namespace application {
namespace {

std::vector<std::string> g_Updates;

class NamedUpdater final : public FrameUpdater {
public:
    explicit NamedUpdater(std::string name) : m_Name(std::move(name)) {}
    void Update(halde::HdDevice*) override { g_Updates.push_back(m_Name); }

private:
    std::string m_Name;
};

class FakeTextDrawer final : public ScreenTextDrawer {
public:
    FakeTextDrawer() { Install(this); }
    // Installing null on destruction ends the installation with the object, so a later test can
    // start without a drawer.
    ~FakeTextDrawer() override { Install(nullptr); }
    void DrawText(std::string_view, int, int, int, bool, int, int) override {}
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override
    {
        return halde::MakeRefCounted<NamedUpdater>("text");
    }
};

class FakeLatencyDisplay final : public RollbackLatencyDisplay {
public:
    FakeLatencyDisplay() { Install(this); }
    ~FakeLatencyDisplay() override { Install(nullptr); }
    halde::HdRefCountablePtr<FrameUpdater> GetFrameUpdater() override
    {
        // Made once and kept, so that a later call returns the pointer the viewer already holds.
        // The identity check on child 1 depends on this; the text drawer's fake makes a new
        // updater on each call instead.
        if (!m_Updater) m_Updater = halde::MakeRefCounted<NamedUpdater>("latency");
        return m_Updater;
    }

private:
    halde::HdRefCountablePtr<FrameUpdater> m_Updater;
};

TEST(DebugViewerTest, UpdatesItsChildrenInOrderEveryFrame)
{
    g_Updates.clear();
    auto viewer = halde::MakeRefCounted<DebugViewer>(std::vector<halde::HdRefCountablePtr<FrameUpdater>>{
        halde::MakeRefCounted<NamedUpdater>("first"), halde::MakeRefCounted<NamedUpdater>("second")});
    viewer->Update(nullptr);
    viewer->Update(nullptr);
    EXPECT_EQ(g_Updates, (std::vector<std::string>{"first", "second", "first", "second"}));
}

TEST(DebugViewerTest, TheProgramsViewerDrawsTheScreenTextThenTheLatencyDisplay)
{
    g_Updates.clear();
    FakeTextDrawer text;
    FakeLatencyDisplay latency;
    halde::HdRefCountablePtr<DebugViewer> viewer = DebugViewer::Create();
    ASSERT_EQ(viewer->GetChildren().size(), 2u);
    EXPECT_EQ(viewer->GetChildren()[1], latency.GetFrameUpdater()); // kept by the display
    viewer->Update(nullptr);
    EXPECT_EQ(g_Updates, (std::vector<std::string>{"text", "latency"}));
}

TEST(DebugViewerTest, WithoutTheScreenTextDrawerOnlyTheLatencyDisplayDraws)
{
    g_Updates.clear();
    FakeLatencyDisplay latency;
    halde::HdRefCountablePtr<DebugViewer> viewer = DebugViewer::Create();
    // The list keeps two places without a text drawer, and the update passes over the first
    // without recording anything.
    ASSERT_EQ(viewer->GetChildren().size(), 2u);
    viewer->Update(nullptr);
    EXPECT_EQ(g_Updates, (std::vector<std::string>{"latency"}));
}

} // namespace
} // namespace application
