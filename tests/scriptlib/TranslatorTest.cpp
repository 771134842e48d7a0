// Message translation over the script host's main state: the id rules, the
// table's functions, the script's selectors, the errors of the conversions
// and the movies' "@" texts through the kit.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TarnTestSupport.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/save/OwnerSetting.h"
#include "app/script/ScriptFatalExit.h"
#include "app/scriptlib/BattleTranslatorFacts.h"
#include "app/ui/GFX_Translator.h"
#include "app/ui/GFxLoader.h"
#include "app/ui/Translator.h"
#include "middleware/uikit/MovieView.h"

namespace application {
namespace {

// Answers the match questions from its members.
class ScriptedFacts final : public TranslatorBattleFacts {
public:
    std::uint32_t GetPlayingSideWinCount() override { return m_Wins; }
    std::int32_t GetWinnerCharacter() override { return m_Winner; }
    std::int32_t GetLoserCharacter() override { return m_Loser; }

    std::uint32_t m_Wins = 0;
    std::int32_t m_Winner = 3;
    std::int32_t m_Loser = 12;
};

// A script that shows which id it was asked for, and what the debug walk
// was asked.
constexpr const char* kEchoScript = R"(
function convertMessageId(id) return "<" .. id .. ">" end
function convertMessageIdFromPath(path) return "[" .. path .. "]" end
function TranslatedStringFromPath(path) return 42 end
function GetCategoryLength() return "3.7" end
function GetItemLength(category) asked = category return 5 end
function IndexToPath(category, item) if category == 0 then return 17 end return {} end
function MessageFontFlugFromPath(path) return path == nil and 9 or 1 end
)";

// Installs the translator singleton into the base fixture's Lua state for the length of one test.
// The settings and the profile are singletons too, so the constructor and destructor put back what
// tests change.
class TranslatorTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    TranslatorTest()
    {
        // No device: nothing is loaded from disk, the tests install the
        // script themselves.
        Translator::GetInstance().Install(Main(), m_NoDeviceRenderer, m_Facts);
        OwnerSetting::GetInstance().SetVersusLimit(0);
        OwnerSetting::GetInstance().SetLanguage(1);
    }
    ~TranslatorTest() override
    {
        // The translator reads m_Facts by reference and works on the base's Lua state. This body
        // runs before the members and the base are destroyed, so the release happens while both
        // still exist.
        Translator::GetInstance().ReleaseLuaState();
        OwnerSetting::GetInstance().SetVersusLimit(0);
        BattleProfile::GetInstance().Reset();
    }

    static void InstallScript(const std::string& script)
    {
        Translator::GetInstance().InstallScript(script.data(), script.size());
    }

    tarn_test::FakeRendererEnvironment m_NoDeviceEnvironment;
    Renderer m_NoDeviceRenderer{m_NoDeviceEnvironment};
    ScriptedFacts m_Facts;
};

TEST_F(TranslatorTest, IdsAreMappedBeforeTheLookup)
{
    InstallScript(kEchoScript);
    struct Case {
        const char* m_Id;
        std::uint32_t m_VersusLimit;
        std::uint32_t m_Wins;
        const char* m_Expected;
    };
    // The near misses fix the edges of the rules: MAINMENU_12 gains _STEAM, while a third digit or
    // lower case stops it, and P1WinMsg2 shows that text around WinMsg does not matter. With a
    // limit of 3, 3 or 4 wins give the limit message and 2 give WIN_MES; limit 0 means no limit,
    // so 3 wins still give WIN_MES.
    const Case cases[] = {
        {"MAINMENU_12", 0, 0, "<MAINMENU_12_STEAM>"},
        {"MAINMENU_123", 0, 0, "<MAINMENU_123>"},
        {"mainmenu_12", 0, 0, "<mainmenu_12>"},
        {"OVL_PRESS_START_ICON", 0, 0, "<OVL_PRESS_START_ICON_STEAM>"},
        {"WIN_MES", 0, 0, "<WIN_MES>"},
        {"P1WinMsg2", 0, 5, "<WIN_MES>"},
        {"WinMsg", 3, 3, "<PVP_BATTLE_LIMIT_MESSAGE>"},
        {"WinMsg", 3, 4, "<PVP_BATTLE_LIMIT_MESSAGE>"},
        {"WinMsg", 3, 2, "<WIN_MES>"},
        {"WinMsg", 0, 3, "<WIN_MES>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Id);
        OwnerSetting::GetInstance().SetVersusLimit(c.m_VersusLimit);
        m_Facts.m_Wins = c.m_Wins;
        EXPECT_EQ(RunLua(std::string("return Translator.IDConvert('") + c.m_Id + "')"), c.m_Expected);
        EXPECT_EQ(Translator::GetInstance().ConvertMessageID(c.m_Id), c.m_Expected);
    }
}

TEST_F(TranslatorTest, TheTablesFunctionsReadTheirArgumentsAndTheScriptsResults)
{
    // The table's functions can be called as soon as Install() has run. Without a script they give
    // a neutral result, nil for text and 0 for a length, and raise no error.
    EXPECT_EQ(RunLua("return Translator.IsReady()"), "false");
    EXPECT_EQ(RunLua("return Translator.IDConvert('X')"), "nil") << "not ready";
    EXPECT_EQ(RunLua("return Translator.DebugItemLength(1)"), "0") << "not ready";
    EXPECT_EQ(RunLua("return Translator.DebugIndexToPath(0, 0)"), "nil") << "not ready";
    InstallScript(kEchoScript);
    // The rows run in order on one state: a "Translator.asked" row reads what the DebugItemLength
    // row before it made the script store. Fractions are cut towards zero, so 2.9 arrives as 2 and
    // -1.5 as -1, and the script's "3.7" becomes 3. A table given as a path reaches the font
    // function as nil, which answers 9. IndexToPath's number 17 comes back as a string and its
    // table as nil.
    const std::pair<const char*, const char*> cases[] = {
        {"return Translator.IsReady()", "true"},
        {"return Translator.IDConvert(12)", "<12>"},
        {"return Translator.IDConvert(nil)", "nil"},
        {"return Translator.IDConvert({})", "nil"},
        {"return Translator.IDConvertFromPath('HUD/KO')", "[HUD/KO]"},
        {"return Translator.IDConvertFromPath(true)", "nil"},
        {"return Translator.DebugCategoryLength()", "3"},
        {"return Translator.DebugItemLength(2.9)", "5"},
        {"return Translator.asked", "2"},
        {"return Translator.DebugItemLength(-1.5)", "5"},
        {"return Translator.asked", "-1"},
        {"return Translator.DebugIndexToPath(0, 1)", "17"},
        {"return type(Translator.DebugIndexToPath(0, 1))", "string"},
        {"return Translator.DebugIndexToPath(1, 1)", "nil"},
        {"return Translator.DebugMessageFontFlugFromPath('HUD/KO')", "1"},
        {"return Translator.DebugMessageFontFlugFromPath({})", "9"},
    };
    for (const auto& [chunk, expected] : cases) EXPECT_EQ(RunLua(chunk), expected) << chunk;
    EXPECT_EQ(Translator::GetInstance().TranslatedTextFromPath("x"), "42");
    EXPECT_EQ(Translator::GetInstance().ConvertMessageIDfromPath("a/b"), "[a/b]");
}

TEST_F(TranslatorTest, TheScriptRunsInTheTableWithItsSelectors)
{
    InstallScript(R"(
        function convertMessageId(id)
            if id == "lang" then return selectorLanguage() end
            if id == "win" then return selectorBattleWinAvater() .. "/" .. selectorBattleLoseAvater() end
            if id == "rest" then
                return selectorMovie() .. selectorMovieTitle() .. "|" .. selectorKeyword(7) .. "|" ..
                       _G.tostring(selectorKeyword({})) .. "|" .. _G.tostring(IsVersusLimit()) .. "|" .. GetSuffix()
            end
            return _G.type(print) .. _G.type(_G.print)
        end)");
    EXPECT_EQ(RunLua("return rawget(_G, 'convertMessageId')"), "nil") << "the script's globals stay in the table";
    // An unknown id falls to the script's last line. There the bare name print is looked up in the
    // table and gives "nil", while _G.print gives "function".
    EXPECT_EQ(Translator::GetInstance().ConvertMessageID("x"), "nilfunction");
    const std::pair<std::uint32_t, const char*> languages[] = {{0, "ja"}, {1, "en"}, {4, "fr"},
                                                              {8, "ko"}, {9, "en"}, {12, "en"}};
    for (const auto& [language, code] : languages) {
        OwnerSetting::GetInstance().SetLanguage(language);
        EXPECT_EQ(Translator::GetInstance().ConvertMessageID("lang"), code) << language;
    }
    // Character numbers become a C and upper-case hexadecimal without padding: -1 is taken as 32
    // unsigned bits, giving CFFFFFFFF, and 37 is 0x25, giving C25.
    m_Facts.m_Winner = -1;
    m_Facts.m_Loser = 37;
    EXPECT_EQ(Translator::GetInstance().ConvertMessageID("win"), "CFFFFFFFF/C25");
    EXPECT_EQ(Translator::GetInstance().ConvertMessageID("rest"), "|7|nil|false|_STEAM");
}

TEST_F(TranslatorTest, AScriptsConversionRaisesTheErrorsInTheCallersState)
{
    InstallScript(kEchoScript);
    // The text has to be the last result: 'a', nil fails although its first result is a string.
    // Returning nothing fails with the same message as returning a table.
    const std::pair<const char*, const char*> cases[] = {
        {"Translator.convertMessageId = nil",
         "Translator::ConvertMessageID [convertMessageId] function is not deciared."},
        {"Translator.convertMessageId = function() return {} end",
         "Translator::ConvertMessageID [translator.lua] description error."},
        {"Translator.convertMessageId = function() return 'a', nil end",
         "Translator::ConvertMessageID [translator.lua] description error."},
        {"Translator.convertMessageId = function() end",
         "Translator::ConvertMessageID [translator.lua] description error."},
        {"Translator = 5", "Translator::ConvertMessageID [Translator] table is not found."},
    };
    for (const auto& [change, message] : cases) {
        // The table and the function are held in locals first, because a change may replace the
        // global Translator itself. Setting it back before the return lets the next chunk find the
        // table again.
        const std::string chunk = std::string("local t = Translator; local convert = t.IDConvert; ") + change +
                                  "; local ok, e = pcall(convert, 'X'); Translator = t; return e";
        EXPECT_EQ(RunLua(chunk), message) << change;
        // Puts a working conversion back, so a row fails by its own change and not by the one
        // before.
        RunLua(std::string("Translator.convertMessageId = ") + "function(id) return '<' .. id .. '>' end");
    }
    // A broken TranslatedStringFromPath must not disturb IDConvertFromPath. select(2, ...) drops
    // pcall's success flag and leaves the result, or the error text if the call fails.
    EXPECT_EQ(RunLua("Translator.TranslatedStringFromPath = 1; return select(2, pcall(function() "
                     "return Translator.IDConvertFromPath('x') end))"),
              "[x]");
    EXPECT_FALSE(ScriptFatalExit::IsRecorded()) << "a script's own call is not fatal";
}

// A script fault takes another path when C++ asks: there is no calling script to catch the error,
// so it is logged, the fatal exit is recorded and the result is empty.
TEST_F(TranslatorTest, ANativeCallersFailedConversionGivesNothingAndIsFatal)
{
    InstallScript("function convertMessageId(id) return nil end");
    EXPECT_FALSE(Translator::GetInstance().ConvertMessageID("X"));
    EXPECT_TRUE(m_Log.Contains("Translator::ConvertMessageID [translator.lua] description error."));
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
}

TEST_F(TranslatorTest, AScriptThatFailsLeavesTheTranslatorNotReady)
{
    // The error comes while the script itself is being run, not from a later conversion, and its
    // first line gives the ":1:" in the report.
    InstallScript("local x = nil; x.y = 1");
    EXPECT_FALSE(Translator::GetInstance().IsReady());
    EXPECT_TRUE(m_Log.Contains("ui/translate.lua:1:")) << "the report names the file";
    EXPECT_TRUE(ScriptFatalExit::IsRecorded());
}

TEST_F(TranslatorTest, TheProgramsFactsNameTheWinnersFighterAndTheLosersLast)
{
    BattleProfile& profile = BattleProfile::GetInstance();
    BattleTranslatorFacts facts(&profile);
    auto team = [&](int side, std::initializer_list<int> ids, std::uint32_t retired) {
        TeamProfile& t = profile.m_PlayerState[side].team;
        t.m_MemberCount = 0;
        for (int id : ids) t.m_Member[t.m_MemberCount++].avatar_id = id;
        t.m_RetiredMemberCount = retired;
    };
    // Side 1 wins: it has a member left, side 0 none.
    team(0, {4, 5}, 2);
    // The winner's fighter is the member at the index of the retired count: one of {7, 8, 9} is
    // retired, so index 1 gives 8. The loser's is the last member, 5.
    team(1, {7, 8, 9}, 1);
    EXPECT_EQ(facts.GetWinnerCharacter(), 8);
    EXPECT_EQ(facts.GetLoserCharacter(), 5);
    team(0, {}, 0);
    EXPECT_EQ(facts.GetLoserCharacter(), -1);
    team(0, {4}, 0);
    team(1, {7, 8, 9}, 3);
    // Side 1 has no member left and side 0 has one, yet the battle win makes side 1 the winner.
    // Its retired count of 3 lies past the last index, so the answer stays at the last member, 9.
    profile.m_PlayerState[1].single_battle_win_count = 1;
    EXPECT_EQ(facts.GetWinnerCharacter(), 9) << "every member retired: the last";

    // The first playing side with members left gives the win count.
    team(0, {4}, 1);
    team(1, {7}, 0);
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStatePlaying;
    profile.m_PlayerState[0].win_count = 6;
    profile.m_PlayerState[1].game_state = BattleProfile::kGameStatePlaying;
    profile.m_PlayerState[1].win_count = 2;
    // Both sides are playing, but side 0's one member is retired, so its 6 wins are passed over
    // and side 1's 2 are taken.
    EXPECT_EQ(facts.GetPlayingSideWinCount(), 2u);
    team(0, {4}, 0);
    EXPECT_EQ(facts.GetPlayingSideWinCount(), 6u);
    profile.m_PlayerState[0].game_state = BattleProfile::kGameStateReady;
    profile.m_PlayerState[1].game_state = BattleProfile::kGameStateReady;
    EXPECT_EQ(facts.GetPlayingSideWinCount(), 0u);
}

// Movies in a data folder of their own, loaded through the program's loader.
class TranslatedMovieTest : public TranslatorTest {
protected:
    TranslatedMovieTest()
    {
        m_Previous = std::filesystem::current_path();
        // mkdtemp replaces the six X in place, so it needs a writable string; m_Folder copies the
        // result before that string goes away.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_translate_XXXXXX").string();
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::current_path(m_Folder);
        std::FILE* file = std::fopen("labels.gfx", "wb");
        std::fputs(R"(return movie{width = 100, height = 100, root = sprite{children = {
            text{name = "keyed", w = 50, h = 20, text = "@HUD_KO"},
            text{name = "plain", w = 50, h = 20, text = "HUD_KO"}}}})",
                   file);
        std::fclose(file);
    }
    ~TranslatedMovieTest() override
    {
        // The old directory comes back first, so the process does not stand in the folder being
        // removed. The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    // The texts of a fresh view of the movie: "keyed|plain".
    static std::string ShownTexts()
    {
        auto def = GetGFxLoader().CreateMovie("labels.gfx", 0x62);
        if (!def) return "no movie";
        auto view = def->CreateInstance(false);
        view->Advance(0.0f, 0);
        // A string read stays valid until the view's next call.
        const auto read = [&](const char* path) {
            middleware::uikit::Value text;
            view->GetVariable(&text, path);
            // The text is copied before the view is called again; "?" stands for a value that
            // holds no string.
            return std::string(text.GetString() ? text.GetString() : "?");
        };
        const std::string keyed = read("keyed.text");
        return keyed + "|" + read("plain.text");
    }

    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
};

TEST_F(TranslatedMovieTest, AnAtTextShowsItsTranslationOnceTheScriptIsIn)
{
    EXPECT_EQ(GFX_Translator().GetCaps(), 4u);
    EXPECT_EQ(ShownTexts(), "@HUD_KO|HUD_KO") << "before the script is in";
    InstallScript("function convertMessageId(id) return id == 'HUD_KO' and 'K.O.' or id end");
    // The script compares with HUD_KO, so the "@" is taken off before the conversion. The plain
    // text has the same letters and stays, which shows that the mark is what asks for a
    // translation.
    EXPECT_EQ(ShownTexts(), "K.O.|HUD_KO");
}

} // namespace
} // namespace application
