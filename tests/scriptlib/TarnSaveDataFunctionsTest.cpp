/*
 * Runs the save, settings and contents functions of the TARN table as Lua lines and compares their
 * text results with the state of the program's stores. A script call starts a request, which stays
 * pending until RunFrames calls the end-of-frame hooks, so a test reads the ready functions before
 * and after those frames. The stores, the owner settings, the save file list and the free-space
 * query are singletons shared by all tests, so the fixtures put back what the tests change. A
 * second fixture records sound calls to follow the owner settings into the input root, the coin
 * indicator and the sound engine.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SoundCallRecorder.h"
#include "TarnTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/InputRoot.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "app/save/OwnerSettingApply.h"
#include "app/save/ProfileStorage.h"
#include "app/save/SaveFileList.h"
#include "app/save/StorageDeviceInfo.h"
#include "app/scriptlib/TarnFamilies.h"
#include "app/scriptlib/TarnLibrary.h"
#include "middleware/client/Client.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// The main library over the program's stores, in an empty user folder; the
// stores' requests advance at the program renderer's ends of frame.
class TarnSaveDataFunctionsTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    // The user folder member is already set up when this body runs. The switches and the file list
    // are set here as well as in the destructor, so a test does not depend on what ran before it
    // in the same process.
    TarnSaveDataFunctionsTest()
    {
        TARN_Register(*m_Host, Main());
        CoinIndicator::GetInstance().SetAutoSave(true);
        CoinIndicator::GetInstance().SetSaveReplay(true);
        SaveFileList::GetInstance().Clear();
    }
    // Pending requests are drained first, while the user folder and the script host still exist;
    // members and bases go only after this body. The free-space query is then set to one that asks
    // the client, in place of any fixed figure from SetFreeKB.
    ~TarnSaveDataFunctionsTest() override
    {
        RunFrames();
        CoinIndicator::GetInstance().SetAutoSave(true);
        SaveFileList::GetInstance().Clear();
        StorageDeviceInfo::GetInstance().SetFreeSpaceQuery(
            [] { return middleware::client::Client::GetInstance().Storage().GetAvailableBytes(); });
    }

    // One busy store is enough. OwnerSettingLoad, for example, makes the controller settings busy
    // together with the profile, so waiting for a single store could end too early.
    static bool AnyStoreBusy()
    {
        return ProfileStorage::GetInstance().IsBusy() || ContentsStorage::GetInstance().IsBusy() ||
               ControllerSettings::GetInstance().IsBusy();
    }

    // Ends of frame until every store is idle.
    static void RunFrames()
    {
        // The limit of 20 frames keeps a request that never ends from hanging the run; the check
        // after the loop reports it instead. With all stores idle no frame is run at all.
        for (int frame = 0; frame < 20 && AnyStoreBusy(); ++frame) {
            Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
        }
        EXPECT_FALSE(AnyStoreBusy()) << "a store stays busy";
    }

    // Writes directly through the client's storage, without a store request, so no frames are
    // needed afterwards. The filler is not zero, which sets it apart from a zeroed buffer. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    static void Store(const std::string& name, std::size_t size)
    {
        const std::vector<std::uint8_t> bytes(size, 0x5A);
        ASSERT_TRUE(middleware::client::Client::GetInstance().Storage().FileWrite(name, bytes.data(),
                                                                                   static_cast<std::int32_t>(size)));
    }

    // The query is kept and called later, so it captures the figure by value. It answers in bytes:
    // 190 becomes 194560.
    static void SetFreeKB(std::uint64_t kb)
    {
        StorageDeviceInfo::GetInstance().SetFreeSpaceQuery([kb] { return std::optional<std::uint64_t>(kb * 1024); });
    }

    // Appends to whatever is listed already and does not clear first, so a caller that needs
    // exactly these names must start from an empty list.
    static void List(std::vector<std::string> names)
    {
        for (std::string& name : names) SaveFileList::GetInstance().Append({std::move(name), 0, 0});
    }

    tarn_test::ScopedTarnHome m_Home;
};

// The two families are appended to one list, so their order here is part of the expectation.
TEST_F(TarnSaveDataFunctionsTest, FamiliesListTheirNamesInTheTablesOrder)
{
    LuaLibraryEntries entries;
    AppendTarnOwnerSettingFunctions(entries);
    AppendTarnSaveDataFunctions(entries);
    std::vector<std::string> names;
    for (const LuaFunctionEntry& entry : entries) names.emplace_back(entry.m_Name);
    // The matcher compares position by position and also the length: a missing, extra or moved
    // name fails. A new function therefore needs its name added here at the same place as in its
    // table.
    EXPECT_THAT(names,
                ElementsAreArray<std::string>(
                    {"OwnerSettingSave", "OwnerSettingLoad", "OwnerSettingIsReady", "GameProgressSave",
                     "GameProgressClearDataBuffer", "GameProgressLoad", "GameProgressIsReady",
                     "GameProgressGalleryArtCount", "GameProgressGalleryMovieCount", "GameProgressCustomIconCount",
                     "SetGameProgressData", "BookKeepingLoad", "BookKeepingIsReady", "SelectDeviceUI",
                     "SelectDeviceUI_IsSelected", "GetNeedSaveSize", "IsEnableInstall", "IsEnableSaveGameData",
                     "GetReplayDataSize", "ContentsInstallSize", "SetAutoSave", "IsAutoSave", "SetDisableDevice",
                     "IsEnableDevice", "SetEnableSaveReplay", "SetDisableSaveReplay", "IsEnableSaveReplay",
                     "Dialog_EXIT", "GetDeviceState", "IsReadyDevice", "GetStorageStatus", "GetDeviceInfoStatus",
                     "EnumSaveFileEntry", "IsExistSaveFileEntry", "ContentsInstall", "SaveContentsInfoInstall",
                     "ContentsIsReady", "EnumContents", "DeleteSaveData"}));
    for (const std::string& name : names) EXPECT_EQ(RunLua("return type(TARN." + name + ")"), "function") << name;
    // ApplyOwnerSetting is registered in the same TARN table but belongs to neither family above,
    // so it is checked separately.
    EXPECT_EQ(RunLua("return type(TARN.ApplyOwnerSetting)"), "function");
}

// With auto save off the load must not leave a request behind: the ready function answers true at
// once, without any frame, and the stores asked here are idle.
TEST_F(TarnSaveDataFunctionsTest, OwnerSettingLoadStartsNothingWithAutoSaveOff)
{
    RunLua("TARN.SetAutoSave(false)");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "false");
    RunLua("TARN.OwnerSettingLoad()");
    EXPECT_EQ(RunLua("return TARN.OwnerSettingIsReady()"), "true");
    EXPECT_FALSE(ControllerSettings::GetInstance().IsBusy());
    EXPECT_FALSE(ContentsStorage::GetInstance().IsBusy());
}

// No frame runs between the load and the first ready check, so the request is still pending there
// and the answer is false. It turns true only after both parts have finished.
TEST_F(TarnSaveDataFunctionsTest, OwnerSettingLoadStartsTheProfileAndTheControllerSettingsTogether)
{
    RunLua("TARN.SetAutoSave(true)");
    RunLua("TARN.OwnerSettingLoad()");
    EXPECT_EQ(RunLua("return TARN.OwnerSettingIsReady()"), "false");
    EXPECT_TRUE(ControllerSettings::GetInstance().IsBusy());
    RunFrames();
    EXPECT_EQ(RunLua("return TARN.OwnerSettingIsReady()"), "true");
}

// The value in memory is changed to 7 between save and load, so the 3 read at the end can only
// come from the file. The frames after the save let it finish before the value changes.
TEST_F(TarnSaveDataFunctionsTest, SavedSettingsComeBackThroughLoad)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    const std::uint32_t before = settings.GetSEVolume();
    settings.SetSEVolume(3);
    RunLua("TARN.OwnerSettingSave()");
    RunFrames();
    settings.SetSEVolume(7);
    RunLua("TARN.OwnerSettingLoad()");
    RunFrames();
    EXPECT_EQ(settings.GetSEVolume(), 3u);
    // The settings object outlives the test, so its earlier volume is put back. The check above is
    // an EXPECT, so this line is reached even when it fails.
    settings.SetSEVolume(before);
}

// The result is the missing space in KiB, 190 less the free space and never below 0: 100 free
// gives 90, exactly 190 free gives 0, none free gives 190. The call also sets auto save, off when
// space is missing and on when there is enough.
TEST_F(TarnSaveDataFunctionsTest, IsEnableInstallGivesTheShortfallAndSwitchesAutoSave)
{
    SetFreeKB(100);
    EXPECT_EQ(RunLua("return TARN.IsEnableInstall()"), "90");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "false");
    SetFreeKB(190);
    EXPECT_EQ(RunLua("return TARN.IsEnableInstall()"), "0");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "true");
    SetFreeKB(0);
    EXPECT_EQ(RunLua("return TARN.IsEnableInstall()"), "190");
    // Far beyond 32 bits of KiB.
    SetFreeKB(std::uint64_t{1} << 40);
    // The low 32 bits of 2^40 are all zero, so a figure cut to 32 bits would look like an empty
    // disk and give 190. The byte count, 2^50, still fits the query's 64 bits.
    EXPECT_EQ(RunLua("return TARN.IsEnableInstall()"), "0");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "true");
}

// Asking uses up the list. The first IsExistSaveFileEntry finds the files and empties the list, so
// the second gives 0 although the files are still in the folder.
TEST_F(TarnSaveDataFunctionsTest, ListedSaveFilesAreClassifiedOnceThenTheListIsEmpty)
{
    Store("TARN/profile.dat", 16);
    Store("TARN/progress.bin", 16);
    RunLua("TARN.EnumSaveFileEntry()");
    EXPECT_EQ(RunLua("return TARN.ContentsIsReady()"), "false");
    RunFrames();
    EXPECT_EQ(RunLua("return TARN.ContentsIsReady()"), "true");
    EXPECT_EQ(RunLua("return TARN.IsExistSaveFileEntry()"), "1");
    EXPECT_EQ(RunLua("return TARN.IsExistSaveFileEntry()"), "0");

    // A new enumeration fills the list again. GetNeedSaveSize empties it in the same way: 0 while
    // both files are listed, then the full 190 from the empty list.
    RunLua("TARN.EnumSaveFileEntry()");
    RunFrames();
    EXPECT_EQ(RunLua("return TARN.GetNeedSaveSize()"), "0");
    EXPECT_EQ(RunLua("return TARN.GetNeedSaveSize()"), "190");
}

// Among these lists the answer is 0 only when both the profile and the progress file are present.
// A replay file neither helps nor harms, and the profile alone still needs the full 190, not a
// part of it.
TEST_F(TarnSaveDataFunctionsTest, NeedSaveSizeIsZeroOnlyWhenTheSaveFilesAreListed)
{
    struct Case {
        std::vector<std::string> m_Names;
        const char* m_Expected;
    };
    const Case cases[] = {
        {{}, "190"},
        {{"TARN/profile.dat", "TARN/progress.bin"}, "0"},
        {{"TARN/profile.dat", "TARN/progress.bin", "TARN/replay00.inf"}, "0"},
        {{"TARN/profile.dat"}, "190"},
        {{"TARN/profile.dat", "TARN/replay00.inf"}, "190"},
        {{"tarn/input.config"}, "190"},
    };
    for (const Case& c : cases) {
        // The rows rely on GetNeedSaveSize emptying the list, which is checked below. If names
        // stayed behind, the row with only the profile would still see the progress file of the
        // row before and give 0.
        List(c.m_Names);
        EXPECT_EQ(RunLua("return TARN.GetNeedSaveSize()"), c.m_Expected) << testing::PrintToString(c.m_Names);
        EXPECT_TRUE(SaveFileList::GetInstance().GetEntries().empty());
    }
}

TEST_F(TarnSaveDataFunctionsTest, FixedSizesCountsAndDeviceAnswers)
{
    // These answers are read in a fresh state with no request started, which is why the ready
    // functions give true here. Numbers and booleans are compared as the text RunLua makes of
    // them.
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"GetReplayDataSize", "716"},          {"GameProgressGalleryArtCount", "113"},
        {"GameProgressGalleryMovieCount", "21"}, {"GameProgressCustomIconCount", "183"},
        {"IsEnableSaveGameData", "0"},         {"ContentsInstallSize", "0"},
        {"BookKeepingIsReady", "true"},        {"IsEnableDevice", "true"},
        {"IsReadyDevice", "0"},                {"GetDeviceInfoStatus", "0"},
        {"GetStorageStatus", "0"},             {"GameProgressIsReady", "true"},
    };
    for (const auto& [name, expected] : answers) EXPECT_EQ(RunLua("return TARN." + name + "()"), expected) << name;
    // Counting the results with select tells a function that returns nothing from one that returns
    // nil; RunLua would show both as "nil". A raised error would also fail, as its text begins
    // with "error: ".
    for (const char* name : {"SelectDeviceUI", "SetDisableDevice", "Dialog_EXIT", "GetDeviceState", "EnumContents",
                             "BookKeepingLoad", "SaveContentsInfoInstall", "DeleteSaveData"}) {
        EXPECT_EQ(RunLua(std::string("return select('#', TARN.") + name + "(true))"), "0") << name;
    }
    EXPECT_EQ(RunLua("return select('#', TARN.ContentsInstall('DLC'))"), "0");
    EXPECT_EQ(RunLua("return select('#', TARN.ContentsInstall())"), "0");
    // Selecting the device that is always there turns saving on.
    RunLua("TARN.SetAutoSave(false)");
    // This query has a side effect: besides its 0 it turns auto save back on, which the next line
    // reads.
    EXPECT_EQ(RunLua("return TARN.SelectDeviceUI_IsSelected()"), "0");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "true");
}

TEST_F(TarnSaveDataFunctionsTest, SaveReplaySwitchFollowsTheScripts)
{
    RunLua("TARN.SetDisableSaveReplay()");
    EXPECT_EQ(RunLua("return TARN.IsEnableSaveReplay()"), "false");
    RunLua("TARN.SetEnableSaveReplay()");
    EXPECT_EQ(RunLua("return TARN.IsEnableSaveReplay()"), "true");
    // Only the first argument counts, so the true in second place does not turn saving on. The
    // argument is read by Lua's truth rules: 1 turns it on, and a missing argument counts as
    // false.
    RunLua("TARN.SetAutoSave(false, true)");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "false");
    RunLua("TARN.SetAutoSave(1)");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "true");
    RunLua("TARN.SetAutoSave()");
    EXPECT_EQ(RunLua("return TARN.IsAutoSave()"), "false");
}

// With auto save off the load still provides a buffer but starts no read, so it is ready at once.
// The first and last bytes are checked for zero, and SetGameProgressData then gives the buffer up.
TEST_F(TarnSaveDataFunctionsTest, ProgressLoadReadsIntoAFreshZeroedBuffer)
{
    GameProgress& progress = GameProgress::GetInstance();
    RunLua("TARN.SetAutoSave(false)");
    RunLua("TARN.GameProgressLoad()");
    ASSERT_NE(progress.GetLoadBuffer(), nullptr);
    EXPECT_EQ(progress.GetLoadBuffer()[0], 0);
    EXPECT_EQ(progress.GetLoadBuffer()[GameProgress::kFileSize - 1], 0);
    EXPECT_EQ(RunLua("return TARN.GameProgressIsReady()"), "true");
    RunLua("TARN.SetGameProgressData()");
    EXPECT_EQ(progress.GetLoadBuffer(), nullptr);

    RunLua("TARN.SetAutoSave(true)");
    // The file has the full progress size but holds only filler, so this part checks the course of
    // the request and the buffers, not any progress values.
    Store("TARN/progress.bin", GameProgress::kFileSize);
    RunLua("TARN.GameProgressLoad()");
    EXPECT_EQ(RunLua("return TARN.GameProgressIsReady()"), "false");
    RunFrames();
    EXPECT_EQ(RunLua("return TARN.GetStorageStatus()"), "0");
    ASSERT_NE(progress.GetLoadBuffer(), nullptr);
    RunLua("TARN.SetGameProgressData()");
    // This clears the save buffer, which is separate from the load buffer that SetGameProgressData
    // has just handled.
    RunLua("TARN.GameProgressClearDataBuffer()");
    EXPECT_TRUE(progress.GetSaveBuffer().empty());
}

// The pending read writes into the load buffer at a later end of frame, so neither a second load
// nor an early SetGameProgressData may free or replace it. Once the frames have run, the same call
// does release it, which the last line checks. A buffer freed too early would show as a write to
// freed memory during RunFrames.
TEST_F(TarnSaveDataFunctionsTest, ASecondLoadOrAParseBeforeTheReadEndsLeavesTheReadsBufferAlive)
{
    Store("TARN/progress.bin", GameProgress::kFileSize);
    RunLua("TARN.GameProgressLoad()");
    // Refused while the first read is pending; its buffer must outlive it.
    RunLua("TARN.GameProgressLoad()");
    RunLua("TARN.SetGameProgressData()");
    RunFrames();
    RunLua("TARN.SetGameProgressData()");
    EXPECT_EQ(GameProgress::GetInstance().GetLoadBuffer(), nullptr);
}

// The owner settings reach the input root, the coin indicator and the sound
// engine.
class ApplyOwnerSettingTest : public TarnSaveDataFunctionsTest {
protected:
    // The copy is taken before a test body can change the settings, so it holds the values from
    // before the test.
    ApplyOwnerSettingTest() : m_Saved(Copy(OwnerSetting::GetInstance())) {}
    // Restore changes only the owner settings and does not apply them. The input root and the
    // indicator keep what ApplyOwnerSetting gave them, so they are reset by hand here, before the
    // base fixture's destructor runs.
    ~ApplyOwnerSettingTest() override
    {
        Restore(m_Saved);
        InputRoot::GetInstance().SetCoinMode(0, 0);
        InputRoot::GetInstance().SetSeparateCoinSlot(false);
        CoinIndicator::GetInstance().SetDisplayFlag(CoinIndicator::kFlagFreePlay, false);
    }

    // The volumes are held in the order ambience, BGM, SE, voice, voice chat. Copy, Restore and
    // SetVolumes must agree on it, because all five have the same type and the compiler would not
    // notice a swap.
    struct Saved {
        std::uint32_t m_Volumes[5];
        std::uint32_t m_CoinMode[2];
        bool m_FlgSeparate;
        bool m_FlgFreePlay;
    };
    static Saved Copy(const OwnerSetting& s)
    {
        return {{s.GetAMBIENCEVolume(), s.GetBGMVolume(), s.GetSEVolume(), s.GetVOICEVolume(), s.GetVOICECHATVolume()},
                {s.GetCoinMode(0), s.GetCoinMode(1)},
                s.IsSeparateCoinSlot(),
                s.IsFreePlay()};
    }
    static void Restore(const Saved& saved)
    {
        OwnerSetting& s = OwnerSetting::GetInstance();
        SetVolumes(saved.m_Volumes[0], saved.m_Volumes[1], saved.m_Volumes[2], saved.m_Volumes[3],
                   saved.m_Volumes[4]);
        s.SetCoinMode(saved.m_CoinMode[0], saved.m_CoinMode[1]);
        s.SetSeparateCoinSlot(saved.m_FlgSeparate);
        s.SetFreePlay(saved.m_FlgFreePlay);
    }
    static void SetVolumes(std::uint32_t ambience, std::uint32_t bgm, std::uint32_t se, std::uint32_t voice,
                           std::uint32_t voiceChat)
    {
        OwnerSetting& s = OwnerSetting::GetInstance();
        s.SetAMBIENCEVolume(ambience);
        s.SetBGMVolume(bgm);
        s.SetSEVolume(se);
        s.SetVOICEVolume(voice);
        s.SetVOICECHATVolume(voiceChat);
    }

    // TakeCalls hands over the recorded calls and leaves the record empty, so the second list in a
    // test holds only the calls of the second apply.
    tarn_test::SoundCallRecorder m_Sound;
    Saved m_Saved;
};

TEST_F(ApplyOwnerSettingTest, VolumesAreScaledAndVoiceChatIsNot)
{
    // 10 x 0.43 in single precision: 4.30000019.
    EXPECT_EQ(GetVolumeParameterValue(10), 4.3f);
    // The factor is 0.43, but a result between 0 and 1 is raised to 1: 1 gives 0.43 and 2 gives
    // 0.86, and both are sent as 1. Zero stays 0, so a muted volume stays mute. Voice chat is
    // passed on as it is, 10 as 10.
    SetVolumes(10, 1, 2, 0, 10);
    RunLua("TARN.ApplyOwnerSetting()");
    EXPECT_THAT(m_Sound.TakeCalls(),
                ElementsAre("SetRTPCValue volume_parameter_ambience 4.3", "SetRTPCValue volume_parameter_bgm 1",
                            "SetRTPCValue volume_parameter_se 1", "SetRTPCValue volume_parameter_voice 0",
                            "SetRTPCValue volume_parameter_voicechat 10"));
    // From 3 upwards the product passes 1 and is sent as it is, 1.29. The 20 gives 8.6, so nothing
    // is cut off at 10.
    SetVolumes(20, 3, 10, 10, 0);
    RunLua("TARN.ApplyOwnerSetting()");
    EXPECT_THAT(m_Sound.TakeCalls(),
                ElementsAre("SetRTPCValue volume_parameter_ambience 8.6", "SetRTPCValue volume_parameter_bgm 1.29",
                            "SetRTPCValue volume_parameter_se 4.3", "SetRTPCValue volume_parameter_voice 4.3",
                            "SetRTPCValue volume_parameter_voicechat 0"));
}

// The two coin modes differ so that a swap of the slots would be seen. Free play is one bit among
// the indicator's display flags, hence the mask.
TEST_F(ApplyOwnerSettingTest, CoinSlotsAndFreePlayReachTheInputAndTheIndicator)
{
    OwnerSetting& settings = OwnerSetting::GetInstance();
    settings.SetSeparateCoinSlot(true);
    settings.SetCoinMode(3, 4);
    settings.SetFreePlay(true);
    RunLua("TARN.ApplyOwnerSetting()");
    EXPECT_TRUE(InputRoot::GetInstance().IsSeparateCoinSlot());
    EXPECT_EQ(InputRoot::GetInstance().GetCoinMode(), (std::pair<int, int>{3, 4}));
    EXPECT_NE(CoinIndicator::GetInstance().GetDisplayFlags() & CoinIndicator::kFlagFreePlay, 0);

    // The second apply must clear what the first one set, which code that only ever switches the
    // flags on would fail.
    settings.SetSeparateCoinSlot(false);
    settings.SetFreePlay(false);
    RunLua("TARN.ApplyOwnerSetting()");
    EXPECT_FALSE(InputRoot::GetInstance().IsSeparateCoinSlot());
    EXPECT_EQ(CoinIndicator::GetInstance().GetDisplayFlags() & CoinIndicator::kFlagFreePlay, 0);
}

} // namespace
} // namespace application
