// The bundled ending bank, "fighter/congratulations": its event numbers are
// those of the event table, and each demo fighter owns its six actions,
// which the line nodes set.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EndingTestSupport.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/battle/common/NamedEvent.h"
#include "app/script/LuaState.h"
#include "halde/HdTextConversion.h"
#include "tarn_test/CheckoutPaths.h"

namespace ending_test {
namespace {

// A file that cannot be opened fails the test through EXPECT but does not stop it: the caller goes
// on with an empty string. Binary mode keeps the bytes as stored, which the sprite container
// needs.
std::string ReadDataFile(const std::string& path)
{
    std::ifstream file(std::string(TARN_DATA_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The bundled bank with its bundled sprites.
Ptr<AnimObjBank> LoadBundledBank()
{
    const std::string script = ReadDataFile("fighter/congratulations.lua");
    const std::string sprites = ReadDataFile("fighter/congratulations.pcs");
    auto file = halde::MakeRefCounted<io_test::FakeFile>(
        "fighter/congratulations.pcs", std::vector<std::uint8_t>(sprites.begin(), sprites.end()),
        static_cast<std::int64_t>(sprites.size()));
    application::PCSFileData::DeferredTextureLoader loader;
    auto bank = halde::MakeRefCounted<AnimObjBank>(CongratulationsNode::kBankName);
    application::FileData data(std::vector<std::uint8_t>(script.begin(), script.end()));
    bank->Load(data, loader.ReadContainer(*file));
    return bank;
}

// The names come from the bank's GAME_EVENT table and the expected numbers from Game_event.lua,
// loaded into a separate Lua state. The check runs one way: an event that the bank leaves out goes
// unnoticed.
TEST(CongratulationsDemoBankTest, ItsEventNumbersAreThoseOfTheEventTable)
{
    application::NamedEvent events(application::LuaState::Create());
    events.Load(ReadDataFile("fighter/Game_event.lua"));
    ASSERT_TRUE(events.IsLoaded());
    const Ptr<AnimObjBank> bank = LoadBundledBank();
    lua_State* L = bank->GetLuaState().GetState();
    lua_getglobal(L, "GAME_EVENT");
    ASSERT_TRUE(lua_istable(L, -1));
    int names = 0;
    // A nil key starts the traversal; from then on the table lies below the key, at -2.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // Keys must be strings: lua_tostring would convert a number key in place and so confuse
        // the next lua_next.
        const std::string name = lua_tostring(L, -2);
        EXPECT_EQ(lua_tonumber(L, -1), events.GetEventId(halde::ToWide(name).c_str())) << name;
        ++names;
        // Pops the value only, as lua_next needs the key to find the next entry.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // With an empty table the loop would compare nothing and still pass.
    EXPECT_GT(names, 0);
}

TEST(CongratulationsDemoBankTest, EachDemoFighterOwnsItsSixActions)
{
    const Ptr<AnimObjBank> bank = LoadBundledBank();
    ASSERT_TRUE(bank->IsLoaded());
    ASSERT_TRUE(bank->GetSpriteData());
    EXPECT_EQ(bank->GetSpriteData()->GetImageCount(), 20) << "ten images of each fighter";
    Ptr<application::AnimObjList> list;
    bank->CreateObject(list, nullptr, "", false);
    ASSERT_TRUE(list && list->GetFirst());
    AnimObj& obj = *list->GetFirst();
    for (int character = 0; character < 2; ++character) {
        for (int action = CongratulationsNode::kActionIdle; action <= CongratulationsNode::kActionArrive; ++action) {
            // Each fighter has a block of six numbers, so the second fighter's action lies 6 above
            // the same action of the first.
            const int number = 6 * character + action;
            obj.SetAction(number, false);
            EXPECT_EQ(obj.m_CurrentAction, number);
            EXPECT_GT(obj.m_MaxCellIndex, 0) << number;
        }
    }
    // The other characters have no figures here: their actions are ignored.
    const int before = obj.m_CurrentAction;
    // Character 2 is the first past the loop's two, so the object must keep the loop's last
    // action, 6 + kActionArrive.
    obj.SetAction(6 * 2 + CongratulationsNode::kActionIdle, false);
    EXPECT_EQ(obj.m_CurrentAction, before);
}

} // namespace
} // namespace ending_test
