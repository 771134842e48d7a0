// One frame of the bundled battle on its demo stage, on the recording fake
// device: the stage's layers are drawn into their render targets first, then
// the frame gets the background copy before the fighters and the foreground
// copy after them.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tarn_test/ProcessCpuClock.h"
#include "SceneDrawTestSupport.h"
#include "StageTestSupport.h"
#include "app/battle/BattlerNode.h"
#include "app/core/Renderer.h"
#include "app/io/DynamicVArray.h"
#include "app/save/OwnerSetting.h"
#include "app/scene/NamedRTFactory.h"
#include "app/scene/SceneManager.h"
#include "app/stage/BgPanelNode.h"
#include "app/stage/BgRootNode.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/HeadlessHarness.h"

namespace application {
namespace {

// The harness on the recording device: after each frame's update it draws the
// scene manager's table, and keeps the device's lines of that draw.
class RecordingHarness final : public tarn_test::HeadlessHarness {
public:
    RecordingHarness() : RecordingHarness(std::make_unique<scene_test::RecordingDevice>()) {}

    scene_test::RecordingDevice& Recorder() const { return *m_Recorder; }
    std::vector<std::string> m_Lines;

private:
    explicit RecordingHarness(std::unique_ptr<scene_test::RecordingDevice> device)
        : RecordingHarness(device.get(), std::move(device))
    {
    }
    RecordingHarness(scene_test::RecordingDevice* recorder, std::unique_ptr<scene_test::RecordingDevice>&& device)
        : HeadlessHarness(TARN_DATA_DIR, kDefaultSeed, std::move(device)), m_Recorder(recorder)
    {
        pcsdata_detail::DynamicVArray::GetInstance();
        Renderer::GetInstance().CallHooks(Renderer::kHookGameThreadStart);
        m_AfterDrawing = [this] {
            m_Recorder->TakeLog();
            if (const DrawOrderTablePtr& table = SceneManager::GetInstance().GetDrawOrderTable()) {
                table->DrawAll(GetHdDevice());
            }
            m_Lines = m_Recorder->TakeLog();
        };
    }

    scene_test::RecordingDevice* m_Recorder;
};

// The bundled shaders by their source text, named by file.
std::map<std::string, std::string> ReadShaderNames()
{
    std::map<std::string, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TARN_DATA_DIR) + "/shader")) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        names[text.str()] = entry.path().filename().string();
    }
    return names;
}

// The frame's lines as a short story: "select NAME" for each target
// selection (named after the render target, "main" for the frame), "clear",
// and "draw PS" for each draw, named by its pixel shader file; consecutive
// equal entries are folded into one.
std::vector<std::string> Summarise(const std::vector<std::string>& lines,
                                   const std::map<std::string, std::string>& targets)
{
    const std::map<std::string, std::string> shaders = ReadShaderNames();
    std::vector<std::string> story;
    std::string pixelShader = "?";
    const auto add = [&](std::string entry) {
        if (story.empty() || story.back() != entry) story.push_back(std::move(entry));
    };
    for (const std::string& line : lines) {
        if (line.rfind("Target ", 0) == 0) {
            const std::string device = line.substr(7);
            const auto found = targets.find(device);
            add("select " + (found != targets.end() ? found->second : device));
        } else if (line.rfind("Clear ", 0) == 0) {
            add("clear");
        } else if (line.rfind("PS ", 0) == 0) {
            const auto found = shaders.find(line.substr(3));
            pixelShader = found != shaders.end() ? found->second : "?";
        } else if (line.rfind("Draw ", 0) == 0) {
            add("draw " + pixelShader);
        }
    }
    return story;
}

TEST(BgDemoStageFrameTest, LayersFirstThenTheBackgroundCopyTheFightersAndTheForegroundCopy)
{
    RecordingHarness harness;
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    BattlerNode* battler = stage_test::StepUntilBattleRuns(harness, 300);
    ASSERT_TRUE(battler) << "the battle scene runs";
    const bool simple = OwnerSetting::GetInstance().GetBGRenderMethod() == 0;

    // The stage's and the fighters' sprite pages reach the device.
    BgRootNode* stage = stage_test::FindStageRootOfScene(*battler);
    ASSERT_NE(stage, nullptr);
    const std::vector<bg_node_detail::BgPanelNode*> panels = stage_test::FindNodes<bg_node_detail::BgPanelNode>(*stage);
    Renderer& renderer = Renderer::GetInstance();
    const auto deadline = tarn_test::ProcessCpuClock::now() + std::chrono::seconds(60);
    const auto loading = [&] {
        for (bg_node_detail::BgPanelNode* panel : panels) {
            if (panel->IsLoading()) return true;
        }
        return battler->IsLoading() || renderer.GetQueuedCallCount() != 0;
    };
    while (loading()) {
        ASSERT_LT(tarn_test::ProcessCpuClock::now(), deadline) << "the sprite pages did not reach the device";
        renderer.RunQueuedCalls();
        std::this_thread::yield();
    }
    harness.StepFrames(2);

    // The device's names of the two layers' targets.
    NamedRTFactory& factory = NamedRTFactory::GetInstance();
    std::map<std::string, std::string> targets;
    for (const char* name : {"battle_bg", "battle_fg"}) {
        if (NamedRenderTarget* target = factory.GetRecord(factory.FindIndex(name))) {
            targets[harness.Recorder().NameOf(target->GetDeviceTarget())] = name;
        }
    }
    const std::vector<std::string> story = Summarise(harness.m_Lines, targets);
    std::string told;
    for (const std::string& entry : story) told += entry + "\n";
    SCOPED_TRACE(told);

    // The background layer: its target selected and cleared, then the
    // panels' images (the foreground post stands outside the view).
    const auto at = [&](const std::string& entry, std::size_t from = 0) {
        for (std::size_t i = from; i < story.size(); ++i) {
            if (story[i] == entry) return i;
        }
        return story.size();
    };
    const std::size_t bg = at("select battle_bg");
    const std::size_t main = at("select main");
    ASSERT_LT(bg, story.size());
    ASSERT_LT(main, story.size());
    EXPECT_LT(bg, main);
    EXPECT_EQ(story[bg + 1], "clear");
    EXPECT_EQ(story[bg + 2], "draw bg_panel.pso");
    if (!simple) {
        EXPECT_LT(at("select battle_fg"), main);
    }

    // On the frame: the test pattern, the background copy, the fighters and,
    // with a foreground layer, its copy last.
    const std::size_t copy = at("draw battle_bg_copy.pso", main);
    const std::size_t fighters = at("draw fighter_in_battle.pso", main);
    ASSERT_LT(copy, story.size());
    ASSERT_LT(fighters, story.size());
    EXPECT_LT(copy, fighters);
    const std::size_t secondCopy = at("draw battle_fg_copy.pso", copy + 1);
    if (simple) {
        EXPECT_EQ(secondCopy, story.size());
    } else {
        EXPECT_GT(secondCopy, fighters);
        // Only the battle display (drawn by the UI renderer with shaders of
        // its own) and the fade pane over everything follow.
        for (std::size_t i = secondCopy + 1; i < story.size(); ++i) {
            EXPECT_TRUE(story[i] == "draw ?" || story[i] == "draw fade_pane.pso")
                << story[i] << ": the foreground copy comes last of the layers";
        }
    }
}

} // namespace
} // namespace application
