// The bundled demo fighters' command file: every command that the AI feed
// plays into a fighter's history is recognised by the search.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandTableTestSupport.h"
#include "app/battle/common/NamedEvent.h"
#include "app/command/AiInputQueue.h"
#include "app/command/AvatarOpHistory.h"
#include "app/command/CommandEventListener.h"
#include "tarn_test/CheckoutPaths.h"

namespace application {
namespace {

class RecordingListener final : public CommandEventListener {
public:
    void OnCommandEvent(const CommandTable::Entry& entry) override { m_Names.push_back(entry.m_Name); }

    std::vector<std::string> m_Names;
};

std::string ReadDemoFile(const char* path = "fighter/command_table.lua")
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class DemoCommandTableTest : public ::testing::Test, protected tarn_test::CommandTableFixture {
protected:
    void SetUp() override
    {
        const std::string text = ReadDemoFile();
        ASSERT_FALSE(text.empty());
        Install(text);
        // The rates of the demo's GameParams.
        command_table_detail::SetRapidFireRates({4.0f, 8.0f});
    }

    // Plays the named command as the AI would, one word a frame after some
    // neutral frames, searching every frame; true when it is reported.
    bool PlayAndSearch(const CommandTable& table, const std::string& name)
    {
        AiInputQueue queue;
        table.InputCommandByName(queue, name.c_str(), 0);
        AvatarOpHistory history;
        for (int i = 0; i < 30; ++i) history.Push(0);
        RecordingListener listener;
        for (std::uint32_t i = queue.m_ReadIndex; i != queue.m_WriteIndex; i = (i + 1) & AiInputQueue::kIndexMask) {
            history.Push(queue.m_Words[i]);
            table.Search(history, false, 0, listener);
        }
        for (const std::string& reported : listener.m_Names) {
            if (reported == name) return true;
        }
        return false;
    }
};

TEST_F(DemoCommandTableTest, BothDemoFightersHaveTheCommonAndTheirOwnCommands)
{
    const auto first = Build(0);
    const auto second = Build(1);
    EXPECT_EQ(first->GetSlots().size(), 14u);
    EXPECT_EQ(second->GetSlots().size(), 14u);
    EXPECT_FALSE(m_Log.Contains("> CommandStroke: Parse"));
}

TEST_F(DemoCommandTableTest, EventNumbersNameTheDemoEvents)
{
    NamedEvent events(m_State);
    events.Load(ReadDemoFile("fighter/Game_event.lua"));
    ASSERT_TRUE(events.IsLoaded());
    CommandTable::BuildConditions conditions;
    conditions.m_PassiveEventId = events.GetEventId(u"受け身");
    const auto table = Build(1, conditions);
    std::vector<std::string> eventNames;
    for (const CommandTable::Slot& slot : table->GetSlots()) eventNames.push_back(events.GetEventName(slot.m_Entry.m_Event));
    EXPECT_EQ(eventNames, (std::vector<std::string>{"ダッシュ", "通常ＢＳ", "受け身", "前進", "屈みＩＮＯＵＴ", "垂直Ｊ",
                                                    "地上固有技28", "地上固有技29", "地上固有技30", "地上固有技31",
                                                    "攻撃Ｄ", "攻撃Ｃ", "攻撃Ｄ", "攻撃Ｃ"}));
    const CommandTable::Entry& breakFall = table->GetSlots()[2].m_Entry;
    EXPECT_EQ(breakFall.m_JudgeTime, CommandTable::kPassiveJudgeTime);
    EXPECT_EQ(breakFall.m_Condition, CommandTable::kPassiveCondition);
}

TEST_F(DemoCommandTableTest, EveryCommandButTheStrongRapidFireIsRecognisedFromItsAiInputs)
{
    for (int character : {0, 1}) {
        const auto table = Build(character);
        for (const CommandTable::Slot& slot : table->GetSlots()) {
            const std::string& name = slot.m_Entry.m_Name;
            // The feed holds a rapid-fire button through the window: one
            // press, which a strong rapid-fire step does not accept.
            const bool expected = !slot.m_Stroke->GetSteps().front().m_Expression->IsStrongRapidStep();
            EXPECT_EQ(PlayAndSearch(*table, name), expected) << "character " << character << ": " << name;
        }
    }
}

} // namespace
} // namespace application
