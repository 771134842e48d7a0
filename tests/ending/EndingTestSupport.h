#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "TarnTestSupport.h"
#include "app/anim/AnimObjBank.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/figure/CongratulationsNode.h"
#include "app/io/FileData.h"
#include "app/io/FilePollableSet.h"
#include "app/io/PCSContainerWriter.h"
#include "app/io/PCSFileData.h"
#include "app/scene/DrawOrderTable.h"
#include "app/ui/GFX_dispatcherHook.h"

namespace ending_test {

using application::AnimObj;
using application::AnimObjBank;
using application::CongratulationsNode;
template <class T>
using Ptr = halde::HdRefCountablePtr<T>;

// Speeds of the fixture's moves, in figure units a frame.
constexpr float kFallSpeed = 60.0f;
constexpr float kWalkSpeed = 90.0f;

// A congratulations bank for all 38 characters: six actions each, no
// images. Idle loops; the victory pose, the landing and the arrival run two
// cells of a few frames and end; the fall and the walk loop with their moves.
inline std::string FixtureBankScript()
{
    return "local function const(v) return function() return v end end\n"
           "moves = { [1] = { const(0), const(0) }, [2] = { const(-" +
           std::to_string(static_cast<int>(kFallSpeed)) + "), const(-" +
           std::to_string(static_cast<int>(kFallSpeed)) + ") },\n"
           "          [3] = { const(" +
           std::to_string(static_cast<int>(kWalkSpeed)) + "), const(" +
           std::to_string(static_cast<int>(kWalkSpeed)) + ") } }\n"
           "local function stop(obj) obj:SetMoveVx(0) obj:SetMoveVy(0) end\n"
           "actions = {}\n"
           "for c = 0, 37 do\n"
           "  local base = 6 * c\n"
           "  actions[base + 1] = { name = 'idle', { 20, stop, nil, 0 }, 1 }\n"
           "  actions[base + 2] = { name = 'victory', { 4, stop }, { 4, nil } }\n"
           "  actions[base + 3] = { name = 'fall', { 20, function(obj) obj:SetMoveVy(1) end, nil, 0 }, 1 }\n"
           "  actions[base + 4] = { name = 'landing', { 2, stop }, { 2, nil } }\n"
           "  actions[base + 5] = { name = 'walk', { 20, function(obj) obj:SetMoveVx(2) end, nil, 0 }, 1 }\n"
           "  actions[base + 6] = { name = 'arrive', { 3, stop }, { 3, nil } }\n"
           "end\n"
           "variables = {}\n";
}

// A sprite container with one empty image and no textures.
inline Ptr<application::PCSFileData> MakeEmptySprites()
{
    application::PCSContainerWriter writer;
    writer.AddImage({});
    const std::vector<std::uint8_t> bytes = writer.Build();
    auto file = halde::MakeRefCounted<io_test::FakeFile>("fixture.pcs", bytes, static_cast<std::int64_t>(bytes.size()));
    application::PCSFileData::DeferredTextureLoader loader;
    return loader.ReadContainer(*file);
}

// The fixture bank, loaded and registered under the bank name the nodes
// ask for.
inline Ptr<AnimObjBank> InstallFixtureBank()
{
    auto bank = halde::MakeRefCounted<AnimObjBank>(CongratulationsNode::kBankName);
    const std::string script = FixtureBankScript();
    application::FileData data(std::vector<std::uint8_t>(script.begin(), script.end()));
    bank->Load(data, MakeEmptySprites());
    AnimObjBank::GetRegistry()[CongratulationsNode::kBankName] = bank->GetProxy();
    return bank;
}

struct Member {
    int m_Character;
    int m_Colour = 0;
    bool m_FlgAlternative = false;
};

// The battle profile and the main state's grading as a run leaves them: a
// main state whose congratulations thresholds are 100 and 200, side 0 the
// graded side.
class EndingWorld : public tarn_test::MainStateFixture {
public:
    EndingWorld()
    {
        RunLua("GameParams = { Player = { congratulations_rank2 = 100, congratulations_rank3 = 200 } }");
        application::BattleProfile::GetInstance().Reset();
        application::BattleProfile::GetInstance().m_ChallengerSide = 1;
    }
    ~EndingWorld() { application::BattleProfile::GetInstance().Reset(); }

    static void SetRank(int rank)
    {
        application::BattleProfile::GetInstance().m_PlayerState[0].total_score = rank == 0 ? 0 : rank == 1 ? 150 : 250;
    }

    // The side's team (selection order as listed) and beaten opponents.
    static void SetRun(int side, const std::vector<Member>& team, const std::vector<int>& beaten,
                       const std::vector<int>& beatenColours = {})
    {
        application::BattleProfile::PlayerState& state = application::BattleProfile::GetInstance().m_PlayerState[side];
        state.team = application::TeamProfile{};
        // Empty slots sort behind the members.
        for (std::uint32_t i = 0; i < application::TeamProfile::kMaxMemberCount; ++i) {
            state.team.m_Member[i].selectedNo = i;
        }
        for (std::size_t i = 0; i < team.size(); ++i) {
            application::TeamProfile::Entry& entry = state.team.m_Member[i];
            entry.avatar_id = team[i].m_Character;
            entry.color_variation = static_cast<std::uint32_t>(team[i].m_Colour);
            entry.color_is_alternative = team[i].m_FlgAlternative;
        }
        state.team.m_MemberCount = static_cast<std::uint32_t>(team.size());
        state.lose_enemy_info1 = beaten;
        state.lose_enemy_info2 = beatenColours.empty() ? std::vector<int>(beaten.size(), 0) : beatenColours;
    }

    // The members' selection numbers, by slot.
    static void SetSelection(int side, const std::vector<int>& order)
    {
        application::TeamProfile& team = application::BattleProfile::GetInstance().m_PlayerState[side].team;
        for (std::size_t i = 0; i < order.size(); ++i) team.m_Member[i].selectedNo = static_cast<std::uint32_t>(order[i]);
    }

    // A node of the line, loaded and set up without a device.
    static std::unique_ptr<CongratulationsNode> MakeNode(int line)
    {
        auto node = std::make_unique<CongratulationsNode>(line);
        application::FilePollableSet loads;
        node->Load(loads);
        node->Setup(nullptr);
        return node;
    }

    static void Send(const char* event) { application::GFX_dispatcherHook::Broadcast(event, nullptr, 0); }

    // One drawn frame of the nodes; the draws the table took.
    int Frame(const std::vector<CongratulationsNode*>& nodes)
    {
        m_Table.Clear();
        for (CongratulationsNode* node : nodes) node->SubmitDraws(m_Table);
        int draws = 0;
        for (int layer = 0; layer < m_Table.GetLayerCount(); ++layer) draws += m_Table.CountDraws(layer);
        return draws;
    }

    Ptr<AnimObjBank> m_Bank = InstallFixtureBank();
    application::DrawOrderTable m_Table;
};

} // namespace ending_test
