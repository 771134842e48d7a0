/*
 * Checks how the profile file is saved and loaded, using the program's real singletons in a user
 * folder of the test's own. A test changes the settings or stores a file, then starts a save or
 * load; these are queued, so it runs end-of-frame hooks until the storage is idle before it looks
 * at results. Stored files start as a plain image of 24-byte records and are scrambled last;
 * reading back goes the other way. The singletons outlive a test, so the fixture resets the
 * settings first. The image functions tested at the end need neither folder nor frames and work on
 * buffers in memory.
 */
#include "app/save/ProfileStorage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "SaveTestSupport.h"
#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/KeyValueMap.h"
#include "app/save/CoinIndicator.h"
#include "app/save/ContentsStorage.h"
#include "app/save/OwnerSetting.h"
#include "app/save/OwnerSettingMap.h"
#include "app/save/ProfileKeys.h"
#include "app/io/SaveScrambler.h"
#include "app/save/StorageStatus.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace fs = std::filesystem;
using save_test::Bytes;
using Entry = OwnerSetting::OnlineTeamEntry;

// The size is fixed however many records are in use: 4778 slots of 24 bytes take 114,672 bytes,
// and 16 bytes are left over at the end.
constexpr std::size_t kFileSize = 114'688;

// Numbers a format does not use are passed along as 0 and ignored. The longest key made here,
// "ColorCustom_37_4_23", has 19 characters, so 32 bytes are enough; a longer text would be cut off
// and not overrun the buffer.
std::string Format(const char* format, int a, int b = 0, int c = 0)
{
    char text[32];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The records of a profile saved from fresh settings, written out from the
// file format's key table, independently of the program's tables.
std::vector<std::pair<std::string, std::int32_t>> MakeFreshRecords()
{
    std::vector<std::pair<std::string, std::int32_t>> records = {
        {"battle", 60},        {"frameRate", 1},     {"bgRender", 1},       {"displayMode", 2},
        {"language", 1},       {"Difficulty", 2},    {"TrainingLimit", 7},  {"VsLimit", 0},
        {"FlgRallyMode", 0},   {"BGMVolume", 10},    {"AMBIENCEVolume", 10}, {"VOICEVolume", 10},
        {"SEVolume", 10},      {"VOICECHATVolume", 10}, {"Round", 2},       {"Vibration", 0},
        {"OldBGM", 0},         {"Brightness", 0},    {"Scaling", 0},        {"Resolution", 5},
        {"OnlineIcon", 0},     {"OnlineMessage", 0}, {"InputDelayFrame", 2}, {"InputDelayType", 0},
        {"CheatEnable", 1},    {"FullScreenRes", 8},
    };
    // Each c gives 5 * 24 = 120 colour values and one ColorCustomUra_ mask, so this loop adds 38 *
    // 121 = 4598 records.
    for (int c = 0; c < 38; ++c) {
        for (int s = 0; s < 5; ++s) {
            for (int i = 0; i < 24; ++i) records.emplace_back(Format("ColorCustom_%d_%d_%d", c, s, i), 0);
        }
        records.emplace_back(Format("ColorCustomUra_%d", c), 0);
    }
    // An empty team entry has id -1. It cannot be 0, because 0 is an id that SavedSettingsLoadBack
    // stores and reads back.
    for (int n = 0; n < 3; ++n) {
        records.emplace_back(Format("OnlineTeam_%d_id", n), -1);
        records.emplace_back(Format("OnlineTeam_%d_Color", n), 0);
        records.emplace_back(Format("OnlineTeam_%d_Ura", n), 0);
    }
    // Byte order puts capitals before small letters, so "AMBIENCEVolume" comes first and
    // "language" last, and "ColorCustom_0_0_10" stands before "ColorCustom_0_0_2". The byte
    // comparison with a saved file depends on this order.
    std::sort(records.begin(), records.end());
    return records;
}

// Record k goes to offset 24 * k and unused slots stay zero. The copy does not check bounds, so
// pass at most 4778 records.
Bytes MakeImage(const std::vector<std::pair<std::string, std::int32_t>>& records)
{
    Bytes image(kFileSize, 0);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Bytes record = save_test::Record(records[k].first, records[k].second);
        std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(24 * k));
    }
    return image;
}

// Writes a separate OwnerSetting and not the shared one, so values a test has set there, such as
// 45 for battle, do not get into the map.
KeyValueMap MakeFreshMap()
{
    OwnerSetting fresh;
    KeyValueMap map;
    ProfileKeys::Write(fresh, map);
    return map;
}

// Copies the other entries into a new map, where At adds each key. A name that is not in the map
// gives an unchanged copy.
KeyValueMap Without(const KeyValueMap& map, const std::string& name)
{
    KeyValueMap result;
    for (const auto& [key, value] : map.GetEntries()) {
        if (key != name) result.At(key) = value;
    }
    return result;
}

// Apply changes the bytes in place, so this works on its own copy. The caller can go on using the
// plain image, as the damaged-file test does with its good one.
Bytes Scrambled(Bytes bytes, SaveScrambler::Form form = SaveScrambler::Form::kCurrent)
{
    SaveScrambler::GetProgramScrambler().Apply(form, bytes);
    return bytes;
}

// Every test starts from fresh settings in an empty user folder, and drives
// the program's storage on the program's Renderer.
class ProfileStorageTest : public ::testing::Test {
protected:
    // m_Home is built before this body runs, so the home is already in place here. Auto save and
    // the default language are put back because single tests change them, and the language comes
    // before SetDefault so that the reset runs with it in place.
    ProfileStorageTest()
    {
        CoinIndicator::GetInstance().SetAutoSave(true);
        Settings().SetDefaultLanguage(OwnerSetting::kDefaultLanguage);
        Settings().SetDefault();
    }

    static OwnerSetting& Settings() { return OwnerSetting::GetInstance(); }
    fs::path GetProfilePath() const { return m_Home.GetPath() / "TARN" / "profile.dat"; }

    void StoreProfile(const Bytes& fileBytes) const { save_test::WriteFile(GetProfilePath(), fileBytes); }
    // A map goes through the program's own image builder and the current scramble form, so the
    // file looks like one the program saved. Use the overload for bytes to store a damaged file.
    void StoreProfile(const KeyValueMap& map) const { StoreProfile(Scrambled(ProfileStorage::MakeImage(map))); }

    // Gives the plain image of what is on disk. A missing file reads as no bytes, so check the
    // size before indexing into the result.
    Bytes ReadProfileImage() const
    {
        Bytes bytes = save_test::ReadFile(GetProfilePath());
        SaveScrambler::GetProgramScrambler().Unscramble(bytes, ProfileStorage::kFileName);
        return bytes;
    }

    static void RunFrames()
    {
        // The idle check comes before the hook call, so an idle storage costs no frame. A busy one
        // gets 19 hook calls to finish: if the twentieth check still finds it busy, the helper
        // reports a failure, which does not stop the calling test.
        for (int frame = 0; frame < 20; ++frame) {
            if (!ProfileStorage::GetInstance().IsBusy() && !ContentsStorage::GetInstance().IsBusy()) return;
            Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
        }
        ADD_FAILURE() << "the storage stays busy";
    }

    // Load only queues the request; the settings have their loaded values after RunFrames, not
    // before. GoogleTest allows one capture of stdout at a time, so a caller must end its own
    // capture before calling this.
    static void LoadProfile()
    {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(ProfileStorage::GetInstance().Load());
        RunFrames();
        ::testing::internal::GetCapturedStdout();
    }

    tarn_test::ScopedTarnHome m_Home;
};

// Compares the saved file byte for byte with an image built from the hand-written records, so a
// changed key, default value, order or padding byte fails here. Save fills the map and queues the
// write; the file is there once the frames have run.
TEST_F(ProfileStorageTest, FreshSettingsSaveAsAnExactImage)
{
    const auto expectedRecords = MakeFreshRecords();
    // 26 single keys, 38 * (5 * 24 + 1) = 4598 colour records and 3 * 3 = 9 team records make
    // 4633.
    ASSERT_EQ(expectedRecords.size(), 4633u);
    const Bytes expected = MakeImage(expectedRecords);

    OwnerSettingMap::GetInstance().Save();
    RunFrames();
    const Bytes image = ReadProfileImage();

    // This check is fatal because the code below reads records by index and would run past the end
    // of a shorter image.
    ASSERT_EQ(image.size(), kFileSize);
    EXPECT_TRUE(image == expected);
    EXPECT_EQ(save_test::RecordName(image, 0), "AMBIENCEVolume");
    EXPECT_EQ(save_test::RecordValue(image, 0), 10);
    EXPECT_EQ(save_test::RecordName(image, 4632), "language");
    EXPECT_EQ(save_test::RecordValue(image, 4632), 1);

    std::size_t colors = 0, masks = 0, team = 0, others = 0;
    for (std::size_t k = 0; k < 4633; ++k) {
        const std::string name = save_test::RecordName(image, k);
        // The underscore matters: "ColorCustomUra_0" does not start with "ColorCustom_", so the
        // masks fall through to the next branch.
        if (name.starts_with("ColorCustom_")) {
            ++colors;
        } else if (name.starts_with("ColorCustomUra_")) {
            ++masks;
        } else if (name.starts_with("OnlineTeam_")) {
            ++team;
        } else {
            ++others;
        }
        // Strictly ascending names rule out duplicates as well as a wrong order.
        if (k > 0) {
            EXPECT_LT(save_test::RecordName(image, k - 1), name);
        }
    }
    EXPECT_EQ(colors, 4560u);
    EXPECT_EQ(masks, 38u);
    EXPECT_EQ(team, 9u);
    EXPECT_EQ(others, 26u);
    // 145 empty record slots and the 16 bytes that hold no record: all zero.
    EXPECT_TRUE(std::all_of(image.begin() + 24 * 4633, image.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(kFileSize - 24 * 4778, 16u);
}

// Mode 7 is out of range, and Save has to correct it before it fills the map: the shared settings
// and the map both end up with 2. The busy and step checks stand before RunFrames because they
// look at requests that are still pending.
TEST_F(ProfileStorageTest, SaveValidatesAndAsksTheControllerSettingsToSave)
{
    Settings().SetDisplayMode(7);
    OwnerSettingMap::GetInstance().Save();
    EXPECT_EQ(Settings().GetDisplayMode(), 2u);
    EXPECT_EQ(OwnerSettingMap::GetInstance().GetMap().Find("displayMode")->second, 2);
    EXPECT_EQ(OwnerSettingMap::GetInstance().GetMap().GetSize(), ProfileKeys::kKeyCount);
    EXPECT_TRUE(ProfileStorage::GetInstance().IsBusy());
    EXPECT_EQ(ControllerSettings::GetInstance().GetStep(), ControllerSettings::kStepSave);
    // Finishes the pending requests, which would otherwise stay in the singletons and reach into
    // the next test.
    RunFrames();
    EXPECT_FALSE(ProfileStorage::GetInstance().IsBusy());
}

// With auto save off the map still receives the changed 45, but neither the profile storage nor
// the controller settings take up a request. That is why no frames are needed before looking for
// the file.
TEST_F(ProfileStorageTest, AutoSaveOffBuildsTheMapButWritesNothing)
{
    CoinIndicator::GetInstance().SetAutoSave(false);
    Settings().SetBattleRoundTime(45);
    OwnerSettingMap::GetInstance().Save();
    EXPECT_EQ(OwnerSettingMap::GetInstance().GetMap().Find("battle")->second, 45);
    EXPECT_FALSE(ProfileStorage::GetInstance().IsBusy());
    EXPECT_FALSE(ControllerSettings::GetInstance().IsBusy());
    EXPECT_FALSE(fs::exists(GetProfilePath()));
}

// The values differ from the fresh ones, so a load that does nothing cannot pass. Some indices sit
// at the end of their range, such as colour value 23 of slot 4 for character 37.
TEST_F(ProfileStorageTest, SavedSettingsLoadBack)
{
    OwnerSetting& s = Settings();
    s.SetBattleRoundTime(45);
    s.SetLanguage(4);
    s.SetDifficulty(4);
    s.SetVersusLimit(3);
    s.SetRarryMode(true);
    s.SetBGMVolume(0);
    s.SetVOICECHATVolume(20);
    s.SetBrightness(-50);
    s.SetResolution(3);
    s.SetFullScreenResolution(11);
    s.SetDisplayMode(1);
    s.SetOnlineIcon(182);
    s.SetInputDelayFrame(30);
    s.SetOnlineTeamEntry(0, {1, 2, true});
    s.SetOnlineTeamEntry(1, {37, 14, false});
    s.SetOnlineTeamEntry(2, {0, 0, true});
    s.FindCustomColor(37, 4)->m_Values[23] = 30;
    s.FindCustomColor(5, 1)->m_FlgAlternative = true;
    OwnerSettingMap::GetInstance().Save();
    RunFrames();

    // The team is copied out before SetDefault replaces it. After the reset, the values checked
    // below can come only from the file.
    const OwnerSetting::OnlineTeam team = s.GetOnlineTeam();
    s.SetDefault();
    LoadProfile();

    EXPECT_EQ(s.GetBattleRoundTime(), 45u);
    EXPECT_EQ(s.GetLanguage(), 4u);
    EXPECT_EQ(s.GetDifficulty(), 4u);
    EXPECT_EQ(s.GetVersusLimit(), 3u);
    EXPECT_TRUE(s.IsRarryMode());
    EXPECT_EQ(s.GetBGMVolume(), 0u);
    EXPECT_EQ(s.GetVOICECHATVolume(), 20u);
    EXPECT_EQ(s.GetBrightness(), -50);
    EXPECT_EQ(s.GetResolution(), 3);
    EXPECT_EQ(s.GetFullScreenResolution(), 11);
    EXPECT_EQ(s.GetDisplayMode(), 1u);
    EXPECT_EQ(s.GetOnlineIcon(), 182u);
    EXPECT_EQ(s.GetInputDelayFrame(), 30u);
    EXPECT_EQ(s.GetOnlineTeam(), team);
    EXPECT_EQ(s.FindCustomColor(37, 4)->m_Values[23], 30u);
    EXPECT_TRUE(s.FindCustomColor(5, 1)->m_FlgAlternative);
    // The five flags of a character share one stored number with one bit per slot, so slot 1 alone
    // is the value 2. Slot 0 staying clear shows that the bits are not mixed up.
    EXPECT_FALSE(s.FindCustomColor(5, 0)->m_FlgAlternative);
}

// One change to a saved file and what loading it gives.
struct LoadCase {
    const char* m_Name;
    // Runs on the shared settings after the reset and before the load, to set values that the load
    // must replace or keep.
    std::function<void(OwnerSetting&)> m_Prepare;
    // Receives a fresh map and returns the one that is stored as the file.
    std::function<KeyValueMap(KeyValueMap)> m_Edit;
    std::function<void(const OwnerSetting&)> m_Check;
};

// Takes and returns the map by value, so the caller's map stays as it was. At also adds names that
// the program does not know, which the "SomethingNew" case relies on.
KeyValueMap Set(KeyValueMap map, std::initializer_list<std::pair<const char*, std::int32_t>> values)
{
    for (const auto& [name, value] : values) map.At(name) = value;
    return map;
}

// A missing key has no single meaning. Without its key a colour value keeps what was set before
// (12 stays 12), while the full-screen size becomes 8 even though the case sets it to 4 first, and
// the language becomes 1. The last case sets the default language to 0 beforehand, so the 1 cannot
// come from there.
std::vector<LoadCase> MakeLoadCases()
{
    using S = OwnerSetting;
    // Captures nothing, like the other lambdas here, so the returned cases stay usable after this
    // function has ended.
    auto none = [](S&) {};
    // Out-of-range values are handled in two ways: battle 150 is clamped to the limit 99, but
    // language 9, displayMode 7 and Brightness -51 go back to the fresh values 1, 2 and 0.
    // Brightness -51 does not become -50, although -50 itself is accepted.
    return {
        {"battle 150 becomes 99", none, [](KeyValueMap m) { return Set(m, {{"battle", 150}}); },
         [](const S& s) { EXPECT_EQ(s.GetBattleRoundTime(), 99u); }},
        {"missing language is English", [](S& s) { s.SetDefaultLanguage(0); s.SetDefault(); },
         [](KeyValueMap m) { return Without(m, "language"); }, [](const S& s) { EXPECT_EQ(s.GetLanguage(), 1u); }},
        {"language 9 becomes 1", none, [](KeyValueMap m) { return Set(m, {{"language", 9}}); },
         [](const S& s) { EXPECT_EQ(s.GetLanguage(), 1u); }},
        {"display mode 7 becomes 2", none, [](KeyValueMap m) { return Set(m, {{"displayMode", 7}}); },
         [](const S& s) { EXPECT_EQ(s.GetDisplayMode(), 2u); }},
        {"brightness -51 becomes 0", none, [](KeyValueMap m) { return Set(m, {{"Brightness", -51}}); },
         [](const S& s) { EXPECT_EQ(s.GetBrightness(), 0); }},
        {"negative icon is reset", none, [](KeyValueMap m) { return Set(m, {{"OnlineIcon", -1}}); },
         [](const S& s) { EXPECT_EQ(s.GetOnlineIcon(), 0u); }},
        {"any non-zero flag is set", none, [](KeyValueMap m) { return Set(m, {{"Vibration", 5}}); },
         [](const S& s) { EXPECT_TRUE(s.IsVibration()); }},
        {"mask 17 sets slots 0 and 4",
         [](S& s) {
             // The flags start out set, so the load has to clear slots 1 to 3 and not merely add
             // the bits it finds.
             for (int slot = 0; slot < 5; ++slot) s.FindCustomColor(0, slot)->m_FlgAlternative = true;
         },
         [](KeyValueMap m) { return Set(m, {{"ColorCustomUra_0", 17}}); },
         [](const S& s) {
             // 17 is 16 + 1, so bits 4 and 0 are set.
             const bool expected[] = {true, false, false, false, true};
             for (int slot = 0; slot < 5; ++slot) {
                 EXPECT_EQ(s.FindCustomColor(0, slot)->m_FlgAlternative, expected[slot]) << slot;
             }
         }},
        {"colour values are clamped to 0..30", none,
         [](KeyValueMap m) {
             // Covers both sides and the limit itself: 31 and 1000000 become 30, -5 becomes 0, and
             // 30 stays.
             return Set(m, {{"ColorCustom_3_2_5", 31}, {"ColorCustom_3_2_6", -5}, {"ColorCustom_3_2_7", 30},
                            {"ColorCustom_3_2_8", 1000000}});
         },
         [](const S& s) {
             const auto& values = s.FindCustomColor(3, 2)->m_Values;
             EXPECT_EQ(values[5], 30u);
             EXPECT_EQ(values[6], 0u);
             EXPECT_EQ(values[7], 30u);
             EXPECT_EQ(values[8], 30u);
         }},
        {"missing colour keys keep the colours", [](S& s) { s.FindCustomColor(9, 3)->m_Values[2] = 12; },
         [](KeyValueMap m) { return Without(m, "ColorCustom_9_3_2"); },
         [](const S& s) { EXPECT_EQ(s.FindCustomColor(9, 3)->m_Values[2], 12u); }},
        {"team entry 1 with character 40 empties the team", none,
         [](KeyValueMap m) {
             // Ids 4 and 6 are valid, but 40 lies past the last character, 37. One bad entry drops
             // the whole team and not just itself.
             return Set(m, {{"OnlineTeam_0_id", 4}, {"OnlineTeam_1_id", 40}, {"OnlineTeam_2_id", 6}});
         },
         [](const S& s) { EXPECT_EQ(s.GetOnlineTeam(), OwnerSetting::OnlineTeam{}); }},
        {"team alternative flag takes the lowest bit", none,
         [](KeyValueMap m) {
             // Unlike Vibration, where 5 counts as set, this flag looks at bit 0 alone: 2 is
             // binary 10 and gives false, 3 is binary 11 and gives true. The case sets three valid
             // ids because one invalid entry would empty the team.
             return Set(m, {{"OnlineTeam_0_id", 4}, {"OnlineTeam_1_id", 5}, {"OnlineTeam_2_id", 6},
                            {"OnlineTeam_0_Ura", 2}, {"OnlineTeam_1_Ura", 3}, {"OnlineTeam_2_Color", 14}});
         },
         [](const S& s) {
             const OwnerSetting::OnlineTeam expected = {{{4, 0, false}, {5, 0, true}, {6, 14, false}}};
             EXPECT_EQ(s.GetOnlineTeam(), expected);
         }},
        {"full-screen size is read from its short key", [](S& s) { s.SetFullScreenResolution(4); },
         [](KeyValueMap m) { return Set(m, {{"FullScreenRes", 3}}); },
         [](const S& s) { EXPECT_EQ(s.GetFullScreenResolution(), 3); }},
        {"an old file without the full-screen size gives 8", [](S& s) { s.SetFullScreenResolution(4); },
         [](KeyValueMap m) { return Without(m, "FullScreenRes"); },
         [](const S& s) { EXPECT_EQ(s.GetFullScreenResolution(), 8); }},
        {"every load clears the cheat switch", [](S& s) { s.SetCheat(true); },
         [](KeyValueMap m) { return Set(m, {{"CheatEnable", 1}}); }, [](const S& s) { EXPECT_FALSE(s.IsCheat()); }},
        {"unknown names are ignored", none, [](KeyValueMap m) { return Set(m, {{"SomethingNew", 12}}); },
         [](const S& s) { EXPECT_EQ(s.GetBattleRoundTime(), 60u); }},
    };
}

TEST_F(ProfileStorageTest, LoadedValuesAreConvertedAndBroughtIntoRange)
{
    for (const LoadCase& c : MakeLoadCases()) {
        SCOPED_TRACE(c.m_Name);
        // The missing-language case leaves its own default language behind, so it is put back
        // before the reset in each round.
        Settings().SetDefaultLanguage(OwnerSetting::kDefaultLanguage);
        Settings().SetDefault();
        c.m_Prepare(Settings());
        StoreProfile(c.m_Edit(MakeFreshMap()));
        LoadProfile();
        c.m_Check(Settings());
    }
}

// The load accepts the legacy form without being told which form the file has. The stored 33
// differs from the default 60, so falling back to the defaults would not pass.
TEST_F(ProfileStorageTest, LegacyScrambledProfileLoads)
{
    StoreProfile(Scrambled(ProfileStorage::MakeImage(Set(MakeFreshMap(), {{"battle", 33}})),
                           SaveScrambler::Form::kLegacy));
    LoadProfile();
    EXPECT_EQ(Settings().GetBattleRoundTime(), 33u);
}

// Bad files: nothing out of range reaches the settings, a log line tells,
// and the next save writes a good file.
TEST_F(ProfileStorageTest, DamagedProfilesLoadAsDefaultsAndTheNextSaveIsGood)
{
    // Holds battle 33 and not 60, so a value taken from a file derived from this image would show
    // in the settings.
    const Bytes good = ProfileStorage::MakeImage(Set(MakeFreshMap(), {{"battle", 33}}));
    Bytes garbage(kFileSize);
    // A fixed seed gives the same garbage on every run. The unsigned product wraps around by the
    // rules of the language, and each byte is taken from bits 16 to 23.
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : garbage) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    // One byte is removed or added after scrambling, so the size alone gives these two files away.
    Bytes shorter = Scrambled(good);
    shorter.pop_back();
    Bytes longer = Scrambled(good);
    longer.push_back(0);
    // Record 100 starts at offset 2400, and the changed byte 2419 is the last of its 20 name
    // bytes. The change is made before scrambling, so after unscrambling just this one record is
    // bad.
    Bytes badRecord = good;
    badRecord[24 * 100 + 19] = 'x'; // a byte behind the name's terminator

    struct Case {
        const char* m_Name;
        Bytes m_File;
        const char* m_LogText;
    };
    // The good image also counts as damaged when it is stored unscrambled, because the load
    // unscrambles it and turns its records into nonsense.
    const Case cases[] = {
        {"shorter", shorter, "bytes, 114688 expected"},
        {"longer", longer, "bytes, 114688 expected"},
        {"garbage", garbage, "is damaged"},
        {"not scrambled", good, "is damaged"},
        {"one bad record", Scrambled(badRecord), "is damaged (bytes after the name in record 100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        Settings().SetDefault();
        StoreProfile(c.m_File);
        save_test::CapturingLog log;
        // LoadProfile expects Load to answer true even for these files: the answer says that the
        // request was taken, not that the file was good. The damage shows in the log and in the
        // settings.
        LoadProfile();
        EXPECT_TRUE(log.Contains(c.m_LogText));

        // A separate object with its own defaults, so the shared settings are not compared with
        // themselves.
        OwnerSetting defaults;
        EXPECT_EQ(Settings().GetBattleRoundTime(), defaults.GetBattleRoundTime());
        EXPECT_EQ(Settings().GetDisplayMode(), defaults.GetDisplayMode());
        EXPECT_EQ(Settings().GetResolution(), defaults.GetResolution());
        EXPECT_EQ(Settings().GetBGMVolume(), defaults.GetBGMVolume());
        EXPECT_EQ(Settings().GetOnlineTeam(), defaults.GetOnlineTeam());
        for (int c = 0; c < 38; ++c) {
            for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(*Settings().FindCustomColor(c, slot), OwnerSetting::CustomColor{});
        }

        // A damaged file does not block the next save, unlike a file that could not be read, which
        // UnreadableProfileIsNamedAndLeftAsItIs covers.
        OwnerSettingMap::GetInstance().Save();
        RunFrames();
        const Bytes image = ReadProfileImage();
        std::string fault;
        EXPECT_EQ(image.size(), kFileSize);
        EXPECT_TRUE(ProfileStorage::CheckImage(image.data(), image.size(), fault)) << fault;
        EXPECT_EQ(save_test::RecordName(image, 0), "AMBIENCEVolume");
    }
}

// The damaged file is kept beside the new one, and one line says which and
// why, with "/" between folders.
TEST_F(ProfileStorageTest, DamagedProfileIsKeptBesideTheNextOneWithOneLine)
{
    const fs::path kept = m_Home.GetPath() / "TARN" / "profile.dat.damaged";
    Bytes image = ProfileStorage::MakeImage(MakeFreshMap());
    image[5] = 0x01; // unprintable byte in the first name
    // 100 bytes are wrong whatever they hold, so the two files cover both reasons for a refusal:
    // bad content and bad size.
    const Bytes wrongSize(100, 7);
    for (const Bytes& damaged : {Scrambled(image), wrongSize}) {
        SCOPED_TRACE(damaged.size());
        save_test::WriteFile(kept, Bytes(3, 1)); // an older copy, replaced
        StoreProfile(damaged);
        tarn_test::CapturingLog log;
        bool found = true;
        ::testing::internal::CaptureStdout();
        // The preload and the full load both meet the bad file, yet together they may log just one
        // line about it, which is counted below.
        EXPECT_TRUE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
        ::testing::internal::GetCapturedStdout();
        LoadProfile();
        // The copy has the bytes as they were on disk, still scrambled.
        EXPECT_EQ(save_test::ReadFile(kept), damaged);
        const std::vector<std::string> lines = log.GetLines();
        const auto named = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("> ProfileStorage: TARN/profile.dat is damaged (") != std::string::npos;
        });
        EXPECT_EQ(named, 1) << log.GetText();
        EXPECT_TRUE(log.Contains("kept as TARN/profile.dat.damaged, default settings used")) << log.GetText();

        // The defaults written next replace the damaged file, not the copy.
        OwnerSettingMap::GetInstance().Save();
        RunFrames();
        EXPECT_EQ(ReadProfileImage().size(), kFileSize);
        EXPECT_EQ(save_test::ReadFile(kept), damaged);
    }
}

TEST_F(ProfileStorageTest, FirstStartWithoutAProfileSaysSoOnce)
{
    // The log opens before the first read, because the preload and the load both find no file and
    // must share one message.
    tarn_test::CapturingLog log;
    bool found = true;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
    ::testing::internal::GetCapturedStdout();
    LoadProfile();
    const std::vector<std::string> lines = log.GetLines();
    // The count compares whole lines, so the leading "> " and the line break are part of the text.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "> ProfileStorage: no profile yet, defaults used\n"), 1)
        << log.GetText();
    EXPECT_FALSE(log.Contains("damaged"));
    EXPECT_FALSE(fs::exists(m_Home.GetPath() / "TARN" / "profile.dat.damaged"));
}

// A profile the system will not let us open (here its folder is a file; a
// folder without read permission is the same to the program, but a test run
// as root reads through any permission) is named with the reason, the
// defaults are used, and nothing is written over it or beside it.
TEST_F(ProfileStorageTest, UnreadableProfileIsNamedAndLeftAsItIs)
{
    const fs::path folder = GetProfilePath().parent_path();
    // A plain file stands where the TARN folder belongs, so opening profile.dat below it fails
    // with "Not a directory" and is not taken for a first start.
    save_test::WriteFile(folder, Bytes(3, 7));
    tarn_test::CapturingLog log;
    bool found = true;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
    ::testing::internal::GetCapturedStdout();
    // found was set to true beforehand, so the false must come from the call.
    EXPECT_FALSE(found);
    LoadProfile();
    const std::vector<std::string> lines = log.GetLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "> ProfileStorage: cannot read TARN/profile.dat: Not a directory; defaults used\n"),
              1)
        << log.GetText();
    EXPECT_FALSE(log.Contains("no profile yet")) << log.GetText();
    EXPECT_FALSE(log.Contains("is damaged")) << log.GetText();

    ::testing::internal::CaptureStdout();
    // The failed read makes the program refuse this save. Otherwise the defaults could replace a
    // good profile that merely could not be opened at the time.
    OwnerSettingMap::GetInstance().Save();
    RunFrames();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.Contains("TARN/profile.dat could not be read; the settings are not saved over it"))
        << log.GetText();
    EXPECT_EQ(save_test::ReadFile(folder), Bytes(3, 7));
    fs::remove(folder);
}

// A storage request refused while the profile loads must not make the good
// load look failed (which would leave the defaults in place for the next
// save to write over the good file).
TEST_F(ProfileStorageTest, TwoLoadsInOneFrameDoNotLoseTheProfile)
{
    StoreProfile(Set(MakeFreshMap(), {{"battle", 45}, {"Resolution", 7}}));
    // The file exists and has the requested size, so the busy storage is the reason for the
    // refusal and not a missing or short file.
    save_test::WriteFile(m_Home.GetPath() / "TARN" / "progress.bin", Bytes(0x13000, 0));
    Bytes progress(0x13000, 0);
    // Preset so that the check below sees kNoRequest written by the call.
    ContentsStorage::RequestId progressId = 1;

    ASSERT_TRUE(ProfileStorage::GetInstance().Load());
    // Asked before any hook has run, while the profile load still holds the storage.
    LoadFromStorage(progress.data(), 0x13000, "\\progress.bin", &progressId);
    EXPECT_EQ(progressId, ContentsStorage::kNoRequest);
    RunFrames();

    EXPECT_EQ(Settings().GetBattleRoundTime(), 45u);
    EXPECT_EQ(Settings().GetResolution(), 7);
    // The refused progress load sees its refusal.
    EXPECT_EQ(ContentsStorage::GetInstance().GetLastResult(), kStorageResultBusy);
}

TEST_F(ProfileStorageTest, ASecondRequestWhileBusyIsRefused)
{
    StoreProfile(MakeFreshMap());
    ASSERT_TRUE(ProfileStorage::GetInstance().Load());
    // Here the profile storage refuses because its own request is still running; a save is refused
    // just like a second load.
    EXPECT_FALSE(ProfileStorage::GetInstance().Load());
    EXPECT_FALSE(ProfileStorage::GetInstance().Save(MakeFreshMap()));
    RunFrames();
    EXPECT_FALSE(ProfileStorage::GetInstance().IsBusy());
    // A refusal by the storage ends the profile request at once.
    Bytes other(16, 0);
    // Now the profile storage is idle but the storage beneath it is busy with another file. Load
    // must fail and leave IsBusy false without any frame, or later requests would be refused with
    // nothing left to finish.
    ASSERT_TRUE(ContentsStorage::GetInstance().RequestLoad("\\other.bin", other.data(), 16));
    EXPECT_FALSE(ProfileStorage::GetInstance().Load());
    EXPECT_FALSE(ProfileStorage::GetInstance().IsBusy());
    ::testing::internal::CaptureStdout();
    // The pending load has the address of other as its target, so it must finish while that buffer
    // still exists.
    RunFrames();
    ::testing::internal::GetCapturedStdout();
}

// The preload is done when it returns and needs no frames. An answer of true with found false
// means that it could look and there was no profile.
TEST_F(ProfileStorageTest, PreloadWithoutAProfileReportsNoneAndKeepsTheSettings)
{
    bool found = true;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(found);
    EXPECT_EQ(Settings().GetDisplayMode(), OwnerSetting::kDefaultDisplayMode);
    EXPECT_EQ(Settings().GetResolution(), OwnerSetting::kDefaultResolution);
    EXPECT_FALSE(ProfileStorage::GetInstance().IsBusy());
    EXPECT_FALSE(ContentsStorage::GetInstance().IsBusy());
}

TEST_F(ProfileStorageTest, PreloadTakesOnlyTheDisplaySettingsBroughtIntoRange)
{
    struct Case {
        std::int32_t m_StoredMode;
        std::int32_t m_StoredResolution;
        std::uint32_t m_Mode;
        std::int32_t m_Resolution;
    };
    // Each value is corrected by itself: modes 7 and -1 become 2 and resolution 12 becomes 5,
    // while resolution 0 in the last case is in range and stays although the mode beside it is
    // replaced.
    const Case cases[] = {{1, 5, 1, 5}, {0, 3, 0, 3}, {7, 12, 2, 5}, {-1, 0, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.m_StoredMode << " " << c.m_StoredResolution);
        Settings().SetDefault();
        // battle 20 is in the file but must not be taken over by the preload; the check below
        // expects the default 60.
        StoreProfile(Set(MakeFreshMap(), {{"displayMode", c.m_StoredMode},
                                          {"Resolution", c.m_StoredResolution},
                                          {"battle", 20}}));
        // The preload also puts the controller bindings back to their defaults. The slots are
        // filled with 0x42 first to make that visible.
        ControllerSettings::BindingSet custom{};
        custom.fill(0x42);
        ControllerSettings::GetInstance().SetKeyboardBindings(0, custom);
        ControllerSettings::GetInstance().SetPadBindings(1, custom);

        bool found = false;
        EXPECT_TRUE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
        EXPECT_TRUE(found);
        EXPECT_EQ(Settings().GetDisplayMode(), c.m_Mode);
        EXPECT_EQ(Settings().GetResolution(), c.m_Resolution);
        EXPECT_EQ(Settings().GetBattleRoundTime(), 60u);
        EXPECT_EQ(ControllerSettings::GetInstance().GetKeyboardSlot(0).m_Bindings,
                  ControllerSettings::kDefaultKeysPlayer1);
        EXPECT_EQ(ControllerSettings::GetInstance().GetPadSlot(1).m_Bindings,
                  ControllerSettings::kDefaultDirectInputPad);
        EXPECT_FALSE(ContentsStorage::GetInstance().IsBusy());
    }
}

TEST_F(ProfileStorageTest, PreloadOfADamagedProfileReportsNone)
{
    // The displayMode record itself is intact and holds 1, but the bad name in record 0 rejects
    // the whole image, so the default 2 stays.
    Bytes image = ProfileStorage::MakeImage(Set(MakeFreshMap(), {{"displayMode", 1}}));
    image[5] = 0x01; // unprintable byte in the first name
    StoreProfile(Scrambled(image));
    save_test::CapturingLog log;
    bool found = true;
    EXPECT_TRUE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
    EXPECT_FALSE(found);
    EXPECT_EQ(Settings().GetDisplayMode(), 2u);
    EXPECT_TRUE(log.Contains("is damaged (a name of unprintable bytes in record 0)"));
}

TEST_F(ProfileStorageTest, PreloadIsRefusedWhileTheStorageIsBusy)
{
    Bytes other(16, 0);
    ASSERT_TRUE(ContentsStorage::GetInstance().RequestLoad("\\other.bin", other.data(), 16));
    bool found = true;
    // False means that the preload could not look at all, whereas a missing profile gives true.
    // found becomes false either way.
    EXPECT_FALSE(ProfileStorage::GetInstance().PreloadDisplaySettings(found));
    EXPECT_FALSE(found);
    EXPECT_FALSE(ProfileStorage::GetInstance().IsBusy());
    ::testing::internal::CaptureStdout();
    // Lets the pending load finish while its target buffer still exists.
    RunFrames();
    ::testing::internal::GetCapturedStdout();
}

// The scan covers the upper half of the slots, from 4778 / 2 = 2389 on. That is enough for a saved
// file: names are sorted and the many ColorCustom records fill the lower slots, which puts
// Resolution at 4619 and displayMode at 4630 in a fresh image.
TEST(ProfileImageTest, DisplaySettingsAreFoundOnlyInTheUpperHalf)
{
    struct Placement {
        const char* m_Name;
        std::size_t m_Index;
        std::int32_t m_Value;
    };
    struct Case {
        const char* m_Title;
        std::vector<Placement> m_Records;
        std::uint32_t m_Mode;
        std::int32_t m_Resolution;
    };
    // The expected 7 and 9 are the starting values from below and mean "not found". A name that is
    // one character longer or shorter than the real key must not match.
    const Case cases[] = {
        {"both near the end", {{"displayMode", 4700, 1}, {"Resolution", 4600, 3}}, 1, 3},
        {"lowest scanned index", {{"displayMode", 2389, 0}}, 0, 9},
        {"below the upper half", {{"displayMode", 2388, 0}, {"Resolution", 10, 3}}, 7, 9},
        {"the last of two wins", {{"Resolution", 3000, 1}, {"Resolution", 4000, 2}}, 7, 2},
        {"names are compared whole", {{"displayModeX", 4000, 1}, {"Resolutio", 4001, 2}}, 7, 9},
    };
    for (const Case& c : cases) {
        Bytes image(kFileSize, 0);
        for (const Placement& p : c.m_Records) {
            const Bytes record = save_test::Record(p.m_Name, p.m_Value);
            std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(24 * p.m_Index));
        }
        // No record in these cases holds 7 or 9, so they show which outputs the call left
        // untouched.
        std::uint32_t mode = 7;
        std::int32_t resolution = 9;
        ProfileStorage::FindDisplaySettings(image.data(), image.size(), mode, resolution);
        EXPECT_EQ(mode, c.m_Mode) << c.m_Title;
        EXPECT_EQ(resolution, c.m_Resolution) << c.m_Title;
    }
}

TEST(ProfileImageTest, CheckImageAcceptsOnlyWellFormedRecords)
{
    // Places one record in an otherwise empty image. Most cases use slot 7, so they also show that
    // empty slots in front of a record do not end the check.
    auto withRecord = [](Bytes record, std::size_t index) {
        Bytes image(kFileSize, 0);
        std::copy(record.begin(), record.end(), image.begin() + static_cast<std::ptrdiff_t>(24 * index));
        return image;
    };
    // "battle" ends with its terminator at byte 6, so byte 10 lies in the unused part of the name
    // field, before the value at byte 20.
    Bytes afterName = save_test::Record("battle", 1);
    afterName[10] = 'x';
    // The TERM record with value 255 in slot 3 ends the reading, so the bad byte in slot 4, at
    // offset 101, does not count.
    Bytes endThenGarbage = withRecord(save_test::Record("TERM", 255), 3);
    endThenGarbage[24 * 4 + 5] = 0xFF;
    struct Case {
        const char* m_Name;
        Bytes m_Image;
        bool m_Good;
    };
    // The 20 name bytes include the terminator: 19 characters just fit and 20 do not, so
    // "FullScreenResolution" cannot be a key and the file uses "FullScreenRes".
    const Case cases[] = {
        {"all zero", Bytes(kFileSize, 0), true},
        {"fresh image", ProfileStorage::MakeImage(MakeFreshMap()), true},
        {"19-character name", withRecord(save_test::Record("ColorCustom_37_4_23", 1), 7), true},
        {"20-character name", withRecord(save_test::Record("FullScreenResolution", 8), 7), false},
        {"bytes after the name", withRecord(afterName, 7), false},
        {"value without a name", withRecord(save_test::Record("", 5), 7), false},
        {"space in the name", withRecord(save_test::Record("a b", 5), 7), false},
        {"high byte in the name", withRecord(save_test::Record("a\xC3\xA9", 5), 7), false},
        {"reading stops at an end record", endThenGarbage, true},
    };
    for (const Case& c : cases) {
        std::string fault;
        EXPECT_EQ(ProfileStorage::CheckImage(c.m_Image.data(), c.m_Image.size(), fault), c.m_Good) << c.m_Name;
        // The fault text must be filled exactly when the image is refused, so that each refusal
        // comes with a reason.
        EXPECT_EQ(fault.empty(), c.m_Good) << c.m_Name;
    }
}

} // namespace
} // namespace application
