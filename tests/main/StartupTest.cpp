/*
 * Checks three steps of bringing the program up: mapping a language name to an index, running the
 * registered getters in order, and cutting the folder out of the program's path.
 * RegisterStartupGetters fills a StartupList, and RunAll then calls the entries and empties the
 * list. The test of the real getters looks at program-wide instances afterwards, so its checks
 * hold only once RunAll has linked those objects together. The test of the calling order uses a
 * list of its own with three small functions.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/InputRoot.h"
#include "app/input/InputRootConstants.h"
#include "app/main/ProgramFolder.h"
#include "app/main/StartupList.h"
#include "app/main/SteamStartup.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/rollback/RTTCalcEntity.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OnlineProgressSource.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/onlinebase/SyncInputNode.h"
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
    // A name that matches nothing gives 1, the same index as "english". "Japanese" and "japanese "
    // therefore give 1 and not 0: the case and a trailing space both count.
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
    // The names are copied out first because RunAll leaves no entries behind.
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
    // Comparing addresses shows that both calls give the same object, not just equal ones.
    EXPECT_EQ(&RollbackLatencyDisplay::GetInstance(), &SessionLatencyDisplay::GetProgramDisplay())
        << "the debug viewer shows the rollback session's round trip, rollback frames and delay";
    EXPECT_EQ(GameProgress::GetInstance().GetOnline(), &OnlineProgressSource::GetInstance())
        << "the progress record copies the play account's record";

    // The match layer installed the synchronised input node, driven by the
    // program's rollback session, which stays idle offline: the fighters'
    // online ports give 0.
    InputRoot& root = InputRoot::GetInstance();
    // The cast gives null if no node is installed or if it is of another type, and the assertion
    // below then ends the test before the node is used.
    auto* node = dynamic_cast<SyncInputNode*>(root.GetCustomInputNode());
    ASSERT_NE(node, nullptr);
    OnlineMatchingImpl& layer = OnlineMatchingImpl::GetInstance();
    EXPECT_EQ(node, &layer.GetSyncInputNode());
    EXPECT_EQ(node->GetSource(), static_cast<SyncInputNode::Source*>(&layer));
    EXPECT_EQ(&layer.GetSession(), &TitleGgpoMatch::GetInstance());
    EXPECT_EQ(&GetOnlineMatching(), &layer);
    root.StepFrame();
    ASSERT_TRUE(root.IsReady()) << "the first frame's device scan has ended";
    // The position in this array is the device number expected on that port, so the order matters:
    // device 0 belongs to kPortSyncPlayer0 and device 1 to kPortSyncPlayer1.
    const int ports[] = {InputRootConstants::kPortSyncPlayer0, InputRootConstants::kPortSyncPlayer1};
    for (int device = 0; device < SyncInputNode::kDeviceCount; ++device) {
        const halde::HdRefCountablePtr<Input> input = root.GetInput(ports[device]);
        ASSERT_TRUE(input) << ports[device];
        EXPECT_EQ(input->GetOwner(), node);
        EXPECT_EQ(input->GetDeviceId(), device);
        EXPECT_EQ(input->GetCurrentWord(), 0u);
    }
    EXPECT_NE(layer.GetSession().GetMainState(), OSK_MATCH_NSS_MATCH);
    EXPECT_FALSE(layer.IsSyncWaitFrame());
}

TEST(StartupListTest, RunAllCallsInRegistrationOrder)
{
    // Static, so that the lambdas below can use it without capturing anything. It keeps its
    // contents if the test is repeated in one process, hence the clear.
    static std::vector<int> calls;
    calls.clear();
    StartupList list;
    list.Add("one", [] { calls.push_back(1); });
    list.Add("two", [] { calls.push_back(2); });
    list.Add("three", [] { calls.push_back(3); });
    list.RunAll();
    // The second run finds an empty list. If the entries had stayed, calls would hold six numbers
    // instead of three.
    list.RunAll();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(ProgramFolderTest, FolderIsCutAfterTheLastSlash)
{
    struct Case {
        const char* m_Argument;
        const char* m_Folder;
    };
    // Backslashes become slashes, and what follows the last slash is dropped:
    // "C:\\Games\\TARN\\tarn.exe" gives "C:/Games/TARN/". Without a slash there is no folder, so
    // "tarn" gives an empty string.
    const Case cases[] = {
        {"/opt/tarn/tarn", "/opt/tarn/"},
        {"C:\\Games\\TARN\\tarn.exe", "C:/Games/TARN/"},
        {"tarn", ""},
        {"./tarn", "./"},
        {"/tarn", "/"},
    };
    for (const Case& c : cases) {
        // The folder is shared by the whole program: each row replaces the one before, and "/"
        // remains set after the last.
        SetProgramFolder(c.m_Argument);
        EXPECT_EQ(GetProgramFolder(), c.m_Folder) << c.m_Argument;
    }
}

} // namespace
} // namespace application
