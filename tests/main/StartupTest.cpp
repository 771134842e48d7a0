#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/ProgramFolder.h"
#include "app/main/StartupList.h"
#include "app/main/SteamStartup.h"
#include "app/online/rollback/RTTCalcEntity.h"
#include "app/online/transport/OnlineProgressSource.h"
#include "app/progress/GameProgress.h"
#include "app/scene/RollbackLatencyDisplay.h"

namespace application {
namespace {

TEST(SteamStartupTest, LanguageNamesMapExactly)
{
    struct Case {
        const char* m_Name;
        int m_Index;
    };
    const Case cases[] = {
        {"english", 1}, {"japanese", 0}, {"schinese", 2}, {"tchinese", 3}, {"koreana", 8},
        {"french", 4},  {"german", 6},   {"spanish", 7},  {"italian", 5},  {"Japanese", 1},
        {"korean", 1},  {"", 1},         {"japanese ", 1}, {"brazilian", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(MapGameLanguage(c.m_Name), c.m_Index) << '"' << c.m_Name << '"';
}

TEST(StartupListTest, GettersAreRegisteredInStartupOrderAndRunOnce)
{
    StartupList list;
    RegisterStartupGetters(list);
    std::vector<std::string> names;
    for (const StartupList::Entry& entry : list.GetEntries()) names.push_back(entry.m_Name);
    // The coin indicator first (it builds the input root), the online layer last.
    const std::vector<std::string> expected = {
        "CoinIndicator",     "InputRoot",         "IOJobQueue",         "OskDevice",
        "OnlinePlayAccountImpl", "NpUtil",        "PlayerClut",         "FileContentsRegistry",
        "DynamicVArray",     "DeviceLostTracker", "GFX_FontInstaller",  "GFxLoader",
        "UrlBuilderValueFeed", "OwnerSettingMap", "BookKeeping",        "OnlineMatchingImpl",
        "PlatformNotify",
    };
    EXPECT_EQ(names, expected);

    list.RunAll();
    EXPECT_TRUE(list.GetEntries().empty());
    EXPECT_EQ(&RollbackLatencyDisplay::GetInstance(), &SessionLatencyDisplay::GetProgramDisplay())
        << "the debug viewer shows the rollback session's round trip, rollback frames and delay";
    EXPECT_EQ(GameProgress::GetInstance().GetOnline(), &OnlineProgressSource::GetInstance())
        << "the progress record copies the play account's record";
}

TEST(StartupListTest, RunAllCallsInRegistrationOrder)
{
    static std::vector<int> calls;
    calls.clear();
    StartupList list;
    list.Add("one", [] { calls.push_back(1); });
    list.Add("two", [] { calls.push_back(2); });
    list.Add("three", [] { calls.push_back(3); });
    list.RunAll();
    list.RunAll();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(ProgramFolderTest, FolderIsCutAfterTheLastSlash)
{
    struct Case {
        const char* m_Argument;
        const char* m_Folder;
    };
    const Case cases[] = {
        {"/opt/tarn/tarn", "/opt/tarn/"},
        {"C:\\Games\\TARN\\tarn.exe", "C:/Games/TARN/"},
        {"tarn", ""},
        {"./tarn", "./"},
        {"/tarn", "/"},
    };
    for (const Case& c : cases) {
        SetProgramFolder(c.m_Argument);
        EXPECT_EQ(GetProgramFolder(), c.m_Folder) << c.m_Argument;
    }
}

} // namespace
} // namespace application
