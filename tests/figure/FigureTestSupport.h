#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "SceneDrawTestSupport.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/io/FilePollableSet.h"
#include "app/scene/DrawMethodFactory.h"
#include "app/scene/DrawOrderTable.h"
#include "app/scene/NamedRTFactory.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace figure_test {

using application::GFxValue;

// Every action of the 38 characters' figures (up to 3 x 37 + 3) shows image
// 0 of the fixture container as a body image (draw kind 0) and loops.
constexpr const char* kFigureBankScript = R"(
actions = {}
for i = 1, 114 do
  actions[i] = { name = "a" .. i, { 4, nil, function(o) o:SetImage(0, 0, 0, 1, 1, 0, 10, 1, 1, 1, 1) end, 0 }, 1 }
end
)";

// The figures' world on the recording device: the render targets and draw
// methods the figures look up (with fixture shaders), the banks
// "fighter/char_sel" and "fighter/customize" loaded from the fixture script,
// and a battle profile back at its start. The draw methods stay declared
// for the process.
class FigureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        anim_test::ResetBattleState();
        application::BattleProfile::GetInstance().Reset();
        application::NamedRTFactory::GetInstance().SetDevice(&m_Device.Get());
        application::DrawMethodFactory::GetInstance().SetDevice(&m_Device.Get());
        std::string targets = "SceneConfig.DeclRenderTarget{ ";
        for (const char* side : {"1", "2"}) {
            for (const char* member : {"1", "2", "3"}) {
                for (const char* end : {"_src", "_dst"}) {
                    targets += std::string("gfx_ui_dot") + side + "_" + member + end + " = SceneConfig.RTFeature{}, ";
                }
            }
            targets += std::string("gfx_ui_dot") + side + "_darksmoke = SceneConfig.RTFeature{}, ";
        }
        targets += "gfx_ui_dot1_2_darksmoke = SceneConfig.RTFeature{} }";
        // Declarations stay for the process (at most 256 targets).
        if (application::NamedRTFactory::GetInstance().FindIndex("gfx_ui_dot1_1_src") == 0) {
            ASSERT_EQ(m_Config.Run(targets), "");
        }
        if (!application::DrawMethodFactory::GetInstance().FindDeclaration("fighter_edge")) {
            for (const char* name : {"fighter_with_clut", "fighter_charasele_blend_add", "fighter_darksmoke_clut",
                                     "fighter_darksmoke_morvane", "fx_light0_dark"}) {
                ASSERT_EQ(m_Config.Run(std::string("SceneConfig.DeclDrawMethod{ ") + name +
                                       " = { vdecl = 'p2u4u4', vsh = 'fig', psh = 'fig' } }"),
                          "");
            }
            ASSERT_EQ(m_Config.Run("SceneConfig.DeclDrawMethod{ fighter_edge = { vdecl = 'p2', vsh = 'fig', "
                                   "psh = 'fig' } }"),
                      "");
        }
        scene_test::SettleLoads();
        ASSERT_TRUE(application::DrawMethodFactory::GetInstance().IsReady());
        Register(m_SelectBank);
        Register(m_CustomizeBank);
    }
    void TearDown() override
    {
        application::NamedRTFactory::GetInstance().SetDevice(nullptr);
        application::DrawMethodFactory::GetInstance().SetDevice(nullptr);
        application::BattleProfile::GetInstance().Reset();
        anim_test::ResetBattleState();
    }

    static void Register(const halde::HdRefCountablePtr<application::AnimObjBank>& bank)
    {
        application::AnimObjBank::GetRegistry()[bank->GetName()] = bank->GetProxy();
    }

    // Loads and sets the node up on the device.
    template <class Node>
    void Start(Node& node)
    {
        application::FilePollableSet loads;
        node.Load(loads);
        node.Setup(&m_Device.Get());
    }

    // One drawn frame of the node, into a table of its own.
    template <class Node>
    void Step(Node& node, int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            application::DrawOrderTable table;
            node.SubmitDraws(table);
        }
    }

    static void Send(const char* name, std::vector<GFxValue> args = {})
    {
        application::GFX_dispatcherHook::Broadcast(name, args.data(), static_cast<std::uint32_t>(args.size()));
    }
    static GFxValue Number(double value) { return GFxValue(value); }

    static application::BattleProfile::PlayerState& Side(int side)
    {
        return application::BattleProfile::GetInstance().m_PlayerState[side];
    }
    // Appends a team entry directly.
    static void AddMember(int side, int character, int colour, bool alternative = false)
    {
        application::TeamProfile& team = Side(side).team;
        application::TeamProfile::Entry& entry = team.m_Member[team.m_MemberCount++];
        entry.avatar_id = character;
        entry.color_variation = static_cast<std::uint32_t>(colour);
        entry.color_is_alternative = alternative;
    }

    anim_test::FakeEventTable m_Events;
    scene_test::DataFolder m_Folder{{{"shader/fig.vso", "vertex"}, {"shader/fig.pso", "pixel"}}};
    scene_test::RecordingHdDevice m_Device;
    scene_test::ConfigState m_Config;
    halde::HdRefCountablePtr<application::AnimObjBank> m_SelectBank =
        anim_test::MakeLoadedBank(kFigureBankScript, "fighter/char_sel");
    halde::HdRefCountablePtr<application::AnimObjBank> m_CustomizeBank =
        anim_test::MakeLoadedBank(kFigureBankScript, "fighter/customize");
};

} // namespace figure_test
