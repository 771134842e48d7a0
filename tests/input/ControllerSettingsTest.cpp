/*
 * Drives ControllerSettings through device registration, binding changes, record packing and the
 * frame-stepped load and save of tarn/input.config. The fixture gives a test its own home folder,
 * fake renderer and settings object. A typical file test stores bytes, registers a device,
 * requests a load or save, and then runs end-of-frame hooks until the step machine is idle,
 * because a request by itself just sets the first step. The list of steps passed tells whether a
 * save took place. The helpers build plain records and scramble them with the settings' own test
 * key, so stored files can be compared byte for byte.
 */
#include "app/input/ControllerSettings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halde/HdLogCategories.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/RecordBytes.h"
#include "app/core/Renderer.h"
#include "FakeControllerTypeQuery.h"
#include "app/input/ControllerTypeQuery.h"
#include "app/input/KeyValueMap.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/FakeRendererEnvironment.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace fs = std::filesystem;
using tarn_test::Bytes;
using tarn_test::EndRecord;
using tarn_test::Join;
using tarn_test::Record;
using BindingSet = ControllerSettings::BindingSet;
using C = InputRootConstants;
using Form = SaveScrambler::Form;

// Key characters by position: T=84 E=69 S=83 T=84 K=75 E=69 Y=89 1=49.
const SaveScrambler kTestScrambler("TESTKEY1");

constexpr int kKeyboard = C::kDeviceKindKeyboard;
constexpr int kDirectInputPad = C::kDeviceKindDirectInputPad;
constexpr int kXInputPad = C::kDeviceKindXInputPad;

// Nineteen distinct, non-zero values, so a misplaced binding shows up and the set passes the check
// for essential bindings. They also differ from the defaults: part 1 packs to 0x11121314 here and
// to 0xC8D0CBCD for player 1's default keys.
constexpr BindingSet kCustomKeys = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
                                    0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};

// The "tarn/input.config" records of a map, as the settings write them:
// tag, records in map order, end record.
Bytes PlainFile(const std::map<std::string, std::int32_t>& records)
{
    Bytes file = {'e', 'n', 'c', '2'};
    // std::map iterates in name order, which is the order the stored file must have for a byte
    // comparison to hold.
    for (const auto& [name, value] : records) {
        const Bytes record = Record(name, value);
        file.insert(file.end(), record.begin(), record.end());
    }
    const Bytes end = EndRecord();
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

// Takes the bytes by value because Apply works in place, so the caller's buffer stays as it was.
// The same call scrambles and unscrambles: tests use it to prepare a file and again to get the
// plain bytes back.
Bytes Scrambled(Bytes bytes, Form form)
{
    kTestScrambler.Apply(form, bytes);
    return bytes;
}

// Splits one binding set into its five records. Player is zero-based and part is one-based, so
// player 1, part 5 becomes "keyboard_p1_5".
std::map<std::string, std::int32_t> KeyboardRecords(int player, const BindingSet& bindings)
{
    std::map<std::string, std::int32_t> records;
    for (int part = 1; part <= 5; ++part) {
        const std::string name = ControllerSettings::MakeKeyboardRecordName(player, part);
        records[name] = ControllerSettings::PackPart(bindings, part);
    }
    return records;
}

std::map<std::string, std::int32_t> BothKeyboards(const BindingSet& player1, const BindingSet& player2)
{
    std::map<std::string, std::int32_t> records = KeyboardRecords(0, player1);
    // merge moves over just the names that are not there yet. Nothing is lost here, because the
    // player number in the name keeps the two sets of five apart, giving ten records.
    records.merge(KeyboardRecords(1, player2));
    return records;
}

// The ten records expected whenever the settings fall back to their defaults with a keyboard
// registered.
const std::map<std::string, std::int32_t> kDefaultKeyboards =
    BothKeyboards(ControllerSettings::kDefaultKeysPlayer1, ControllerSettings::kDefaultKeysPlayer2);

Bytes FromHex(std::string_view hex)
{
    Bytes bytes;
    // Reads two digits per byte, so "3128" gives 0x31, 0x28. The bound i + 1 < size leaves out a
    // single digit at the end, and std::stoi throws if a pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

class ControllerSettingsTest : public ::testing::Test {
protected:
    fs::path GetFilePath() const { return m_Home.GetPath() / "tarn" / "input.config"; }

    // One call moves the step machine on by one step, as the settings put their work on the
    // renderer's end-of-frame hook list.
    void RunFrame() { m_Renderer.CallHooks(Renderer::kHookEndOfFrame); }

    // Frames until the machine is idle; the step after each frame.
    std::vector<int> RunUntilIdle()
    {
        std::vector<int> steps;
        // The limit of ten frames ends the loop if the machine gets stuck; the longest run
        // expected here is four. Steps are recorded after the frame, so the step set by the
        // request itself is not in the list: a load without a save gives apply, finish, idle. If
        // the machine is idle at the call, the list is empty.
        for (int frame = 0; frame < 10 && m_Settings.IsBusy(); ++frame) {
            RunFrame();
            steps.push_back(m_Settings.GetStep());
        }
        return steps;
    }

    // Gives the raw scrambled bytes. A file that cannot be opened yields an empty result, which is
    // why a test can use empty() to see whether anything was written.
    Bytes ReadStoredFile() const
    {
        std::ifstream file(GetFilePath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), {});
    }

    void StoreFile(const Bytes& bytes) const
    {
        // The folder may not exist before the first save, so it is made here. The stream is a
        // temporary: it replaces an older file and is closed at the end of the statement, so the
        // bytes are on disk before a load is requested.
        fs::create_directories(GetFilePath().parent_path());
        std::ofstream(GetFilePath(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    }

    // The stored file unscrambled in the current form, tag dropped, as records.
    KeyValueMap::Map ReadStoredRecords() const
    {
        const Bytes plain = Scrambled(ReadStoredFile(), Form::kCurrent);
        EXPECT_GE(plain.size(), 4u);
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 4), (Bytes{'e', 'n', 'c', '2'}));
        KeyValueMap map;
        // Parsing starts behind the four tag bytes. The end record closes the list and is not
        // among the returned entries, so callers compare with their own records alone.
        EXPECT_EQ(KeyValueMap::LoadRecords(map, plain.data() + 4, plain.size() - 4), KeyValueMap::LoadStatus::kOk);
        return map.GetEntries();
    }

    // One registration at index 0 fills both keyboard slots, so tests call this once for the two
    // players.
    void RegisterKeyboard() { m_Settings.RegisterDevice(kKeyboard, 0, u"Keyboard"); }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The renderer needs the environment and the settings need the renderer, so the
    // settings come last and go first.
    tarn_test::ScopedTarnHome m_Home;
    tarn_test::FakeRendererEnvironment m_Environment;
    Renderer m_Renderer{m_Environment};
    // Uses the same scrambler as the Scrambled helper; with another key the files made by the
    // tests would be read as damaged.
    ControllerSettings m_Settings{m_Renderer, kTestScrambler};
};

TEST_F(ControllerSettingsTest, StartsWithTheDefaultsOnHookListFive)
{
    // Checks every hook list, so a hook added to a wrong list fails as well as a missing one. The
    // single hook comes from constructing m_Settings.
    for (int code = 0; code < Renderer::kHookCount; ++code) {
        EXPECT_EQ(m_Renderer.CountHooks(code), code == Renderer::kHookEndOfFrame ? 1 : 0) << code;
    }
    const BindingSet expected[] = {ControllerSettings::kDefaultKeysPlayer1, ControllerSettings::kDefaultKeysPlayer2};
    for (int i = 0; i < 2; ++i) {
        for (const ControllerSettings::DeviceSlot& slot : {m_Settings.GetKeyboardSlot(i), m_Settings.GetPadSlot(i)}) {
            // Before any device is registered the index is 0 in both slots, also in the second
            // one. It turns into the slot number on registration and, for keyboards, into -1 on
            // removal.
            EXPECT_EQ(slot.m_Index, 0);
            EXPECT_EQ(slot.m_Kind, C::kDeviceKindNone);
            EXPECT_TRUE(slot.m_Name.empty());
            EXPECT_EQ(slot.m_SteamInputIndex, -1);
        }
        EXPECT_EQ(m_Settings.GetKeyboardSlot(i).m_Bindings, expected[i]);
        EXPECT_EQ(m_Settings.GetPadSlot(i).m_Bindings, ControllerSettings::kDefaultDirectInputPad);
    }
    EXPECT_FALSE(m_Settings.IsBusy());
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepIdle);
}

TEST_F(ControllerSettingsTest, KeyboardsTakeBothSlotsAndLeaveThemEmpty)
{
    RegisterKeyboard();
    for (int i = 0; i < 2; ++i) {
        const ControllerSettings::DeviceSlot slot = m_Settings.GetKeyboardSlot(i);
        EXPECT_EQ(slot.m_Kind, kKeyboard);
        EXPECT_EQ(slot.m_Index, i);
        EXPECT_EQ(slot.m_Name, u"Keyboard");
    }
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Kind, C::kDeviceKindNone);

    m_Settings.UnregisterDevice(kKeyboard, 0);
    for (int i = 0; i < 2; ++i) {
        const ControllerSettings::DeviceSlot slot = m_Settings.GetKeyboardSlot(i);
        EXPECT_EQ(slot.m_Kind, C::kDeviceKindNone);
        EXPECT_EQ(slot.m_Index, -1);
        EXPECT_TRUE(slot.m_Name.empty());
        // Removal clears the bindings to zeros and does not restore the defaults a new settings
        // object starts with.
        EXPECT_EQ(slot.m_Bindings, BindingSet{});
    }
}

TEST_F(ControllerSettingsTest, PadsAreNamedAfterTheirControllerType)
{
    FakeControllerTypeQuery query;
    // The map goes from gamepad index to controller type. Index 1 is left out on purpose: pad slot
    // 1 has to skip gamepad 0, which is taken, and gamepad 1, which has no type, and ends at 2.
    query.m_Types = {{0, ControllerTypeQuery::kTypeXbox360Controller},
                     {2, ControllerTypeQuery::kTypeXboxOneController}};
    m_Settings.SetControllerTypeQuery(&query);

    m_Settings.RegisterDevice(kXInputPad, 0, u"XInput pad");
    // Gamepad 0 belongs to pad slot 0, so pad slot 1 takes gamepad 2.
    m_Settings.RegisterDevice(kXInputPad, 1, u"XInput pad");
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_SteamInputIndex, 0);
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Name, u"Xbox 360 Controller");
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_SteamInputIndex, 2);
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Name, u"Xbox One Controller");
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Index, 1);
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Kind, kXInputPad);

    std::u16string name = u"unchanged";
    m_Settings.GetDeviceName(1, kXInputPad, name);
    EXPECT_EQ(name, u"Xbox One Controller");
    m_Settings.GetDeviceName(0, C::kDeviceKindNone, name);
    EXPECT_EQ(name, u"Xbox One Controller") << "other kinds leave the name";
    m_Settings.GetDeviceName(0, kKeyboard, name);
    EXPECT_EQ(name, u"Keyboard");
    // Both pad kinds read the same pad slots, so asking for a DirectInput pad at index 0 gives the
    // name of the XInput pad that was registered there.
    m_Settings.GetDeviceName(0, kDirectInputPad, name);
    EXPECT_EQ(name, u"Xbox 360 Controller");

    // An unknown type keeps the stored name; no controller reads "Keyboard".
    query.m_Types[2] = 7;
    m_Settings.GetSteamInputName(1, name);
    EXPECT_EQ(name, u"Xbox One Controller");
    query.m_Types.erase(2);
    m_Settings.GetSteamInputName(1, name);
    EXPECT_EQ(name, u"Keyboard");

    // The pad's records carry the name cut to 15 bytes.
    ASSERT_TRUE(m_Settings.RequestSave());
    RunUntilIdle();
    const KeyValueMap::Map stored = ReadStoredRecords();
    for (const char* record :
         {"Xbox 360 Contro_p01", "Xbox 360 Contro_p05", "Xbox One Contro_p11", "Xbox One Contro_p15"}) {
        EXPECT_TRUE(stored.count(record)) << record;
    }
    // Two pads with five parts each make ten records.
    EXPECT_EQ(stored.size(), 10u) << "without a keyboard no keyboard records are written";
    // The settings keep a pointer to the query, which is a local of this test and dies before the
    // fixture's settings do. It must be taken away before the test returns.
    m_Settings.SetControllerTypeQuery(nullptr);
}

TEST_F(ControllerSettingsTest, WithoutControllerTypesPadsKeepTheirNames)
{
    m_Settings.RegisterDevice(kDirectInputPad, 1, u"Arcade Stick");
    m_Settings.RegisterDevice(kDirectInputPad, 2, u"Third pad"); // no such slot
    // Index 2 is neither clamped to slot 1, which still holds the stick, nor wrapped round to slot
    // 0, which stays empty.
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_Name, u"Arcade Stick");
    EXPECT_EQ(m_Settings.GetPadSlot(1).m_SteamInputIndex, -1);
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Kind, C::kDeviceKindNone);
}

TEST_F(ControllerSettingsTest, UnpluggingPadZeroMovesPadOneDown)
{
    FakeControllerTypeQuery query;
    m_Settings.SetControllerTypeQuery(&query);
    m_Settings.RegisterDevice(kDirectInputPad, 0, u"Pad A");
    m_Settings.RegisterDevice(kXInputPad, 1, u"Pad B");
    m_Settings.SetPadBindings(1, kCustomKeys);

    // No controller had a type when the pads were registered, so the index 3 found below was
    // looked up during the removal or the swap.
    query.m_Types = {{3, ControllerTypeQuery::kTypePS5Controller}};
    m_Settings.UnregisterDevice(kDirectInputPad, 0);
    // Unregistering empties slot 0 and the swap then exchanges the two slots, so the order of
    // these calls matters. Kind, name and bindings move with the pad, while m_Index stays with the
    // position: Pad B was registered at 1 and now reads 0.
    m_Settings.SwapPadSlots();

    const ControllerSettings::DeviceSlot first = m_Settings.GetPadSlot(0);
    EXPECT_EQ(first.m_Kind, kXInputPad);
    EXPECT_EQ(first.m_Name, u"Pad B");
    EXPECT_EQ(first.m_Bindings, kCustomKeys);
    EXPECT_EQ(first.m_Index, 0);
    EXPECT_EQ(first.m_SteamInputIndex, 3);
    const ControllerSettings::DeviceSlot second = m_Settings.GetPadSlot(1);
    EXPECT_EQ(second.m_Kind, C::kDeviceKindNone);
    EXPECT_TRUE(second.m_Name.empty());
    // The empty set is what the removal left in slot 0; the swap brought it here.
    EXPECT_EQ(second.m_Bindings, BindingSet{});
    EXPECT_EQ(second.m_Index, 1);
    m_Settings.SetControllerTypeQuery(nullptr);
}

TEST_F(ControllerSettingsTest, DefaultBindingsByKindAndIndex)
{
    struct Case {
        int kind;
        int index;
        bool keyboardSlot;
        BindingSet expected;
    };
    // Cases that expect kCustomKeys are those where the call must change nothing. No device is
    // registered in this test, so the arguments alone choose the set, not the kind stored in the
    // slot.
    const Case cases[] = {
        {kKeyboard, 0, true, ControllerSettings::kDefaultKeysPlayer1},
        {kKeyboard, 1, true, ControllerSettings::kDefaultKeysPlayer2},
        {kDirectInputPad, 0, false, ControllerSettings::kDefaultDirectInputPad},
        {kXInputPad, 1, false, ControllerSettings::kDefaultXInputPad},
        {C::kDeviceKindNone, 0, true, kCustomKeys},
        {C::kDeviceKindNone, 0, false, kCustomKeys},
        {kKeyboard, 2, true, kCustomKeys}, // no such slot
    };
    for (const Case& c : cases) {
        // Fills all four slots again before each case, so defaults left by the case before cannot
        // pass for a result.
        for (int i = 0; i < 2; ++i) {
            m_Settings.SetKeyboardBindings(i, kCustomKeys);
            m_Settings.SetPadBindings(i, kCustomKeys);
        }
        m_Settings.SetDefaultBindings(c.kind, c.index);
        // Index 2 has no slot to read, so slot 1 is checked instead, which would show a call that
        // clamped the index.
        const int slot = std::min(c.index, 1);
        const BindingSet actual =
            c.keyboardSlot ? m_Settings.GetKeyboardSlot(slot).m_Bindings : m_Settings.GetPadSlot(slot).m_Bindings;
        EXPECT_EQ(actual, c.expected) << "kind " << c.kind << " index " << c.index;
    }
}

TEST_F(ControllerSettingsTest, RecordPartsPackBindingsBigEndian)
{
    const BindingSet& keys = ControllerSettings::kDefaultKeysPlayer1;
    // The first binding of a part goes into the top byte: 0xC8, 0xD0, 0xCB, 0xCD give 0xC8D0CBCD.
    // The values are compared unsigned because a record holds a signed 32-bit number.
    const std::uint32_t expected[] = {0xC8D0CBCD, 0x390E0809, 0x0A0B1916, 0x18170000, 0};
    for (int part = 1; part <= 5; ++part) {
        EXPECT_EQ(static_cast<std::uint32_t>(ControllerSettings::PackPart(keys, part)), expected[part - 1]) << part;
    }
    EXPECT_LT(ControllerSettings::PackPart(keys, 1), 0) << "a top byte of 0x80 or more is negative";
    // Part 5 has fewer bindings than the other parts; its top byte stays zero, hence 0x00FFFFFF
    // and not 0xFFFFFFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(ControllerSettings::PackPart(ControllerSettings::kDefaultXInputPad, 5)),
              0xFFFFFFu);

    BindingSet unpacked{};
    for (int part = 1; part <= 5; ++part) {
        // A call fills in just the bindings of its own part, so it takes all five to rebuild the
        // set from zeros.
        ControllerSettings::UnpackPart(ControllerSettings::PackPart(kCustomKeys, part), part, unpacked);
    }
    EXPECT_EQ(unpacked, kCustomKeys);
}

TEST_F(ControllerSettingsTest, PadNamesAreNarrowedForRecordNames)
{
    struct Case {
        std::u16string name;
        std::string narrowed;
    };
    // The first Japanese character is stored as bytes 0x42 0x30, so with "bc" the non-zero bytes
    // are 0x42 0x30 0x62 0x63. The name has three characters, so the result stops after three
    // bytes: "B0b". For U+0100 the low byte is zero and drops out, leaving 0x01.
    const Case cases[] = {
        {u"Xbox One Controller", "Xbox One Contro"},
        {u"xinput", "xinput"},
        {u"", ""},
        // UTF-16 bytes little-endian without the zero bytes, at most as many
        // as the name has characters.
        {u"\u3042bc", "B0b"},
        {u"\u0100", "\x01"},
        {u"\u00e9t\u00e9", "\xe9t\xe9"},
    };
    for (const Case& c : cases) EXPECT_EQ(ControllerSettings::NarrowPadName(c.name), c.narrowed);
    EXPECT_EQ(ControllerSettings::MakePadRecordName(u"xinput", 0, 3), "xinput_p03");
    EXPECT_EQ(ControllerSettings::MakeKeyboardRecordName(1, 5), "keyboard_p1_5");
}

TEST_F(ControllerSettingsTest, FirstStartWritesTheDefaultsInTheCurrentForm)
{
    RegisterKeyboard();
    ASSERT_TRUE(m_Settings.RequestLoad());
    EXPECT_TRUE(m_Settings.IsBusy());
    // A missing file leads to a save, so the defaults are on disk after the first start. The load
    // step is not listed because the list begins after the first frame.
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{ControllerSettings::kStepApply, ControllerSettings::kStepSave,
                                                ControllerSettings::kStepFinish, ControllerSettings::kStepIdle}));
    EXPECT_FALSE(m_Settings.IsFileRead()) << "there was no file to read";

    // "enc2" and the records of both keyboards (keyboard_p0_1 = 0xC8D0CBCD,
    // ..., keyboard_p1_5 = 0) and the end record, scrambled with TESTKEY1.
    const Bytes golden = FromHex(
        "31283665242f265a332f2f3b0822571f555665675f5a6f48a195bda70c070e32"
        "1b070713301a4f074e6e7d7f777287608d7e8bbe141ff60ae31fffebd8f2a72f"
        "a78695978f8a9f788a979695fcf7dee2cbf7d7c3c0ea9fd7989eadafa7a2b790"
        "b4a6a2afc4cfc6fad3cfcfdbe8c2f7fff1b6c5c7bfbacfa8ccbecdcfaca7aed2"
        "bba7a7b390baeee7edcedddfd7d2e7c0d6e6d4c4b4bf96aa83bf9f8bb892c68f"
        "c6e6f5f7efea00d8e3f0ed129c9771826a97746c5f8a21b73efe0e10080318f0"
        "382b37387b6e599a726e6c444763195e11172628201b30092d1f011e43464173"
        "5a46445c6f5b7146082f3e403833482145374648147e02644d3f4e5048435831"
        "55475658504b6039a24f5e60");
    // A record takes 24 bytes: ten keyboard records and the end record make 264, and with the tag
    // 268.
    ASSERT_EQ(golden.size(), 4u + 11 * 24);
    EXPECT_EQ(ReadStoredFile(), golden);
    EXPECT_EQ(Scrambled(golden, Form::kCurrent), PlainFile(kDefaultKeyboards));
}

TEST_F(ControllerSettingsTest, AStoredFileIsAppliedWithoutASave)
{
    const auto records = BothKeyboards(kCustomKeys, ControllerSettings::kDefaultKeysPlayer2);
    StoreFile(Scrambled(PlainFile(records), Form::kCurrent));
    const Bytes before = ReadStoredFile();
    RegisterKeyboard();
    ASSERT_TRUE(m_Settings.RequestLoad());
    // The missing kStepSave is the real evidence that nothing was saved; writing the same records
    // again would give the same bytes, so the comparison at the end could not tell.
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{ControllerSettings::kStepApply, ControllerSettings::kStepFinish,
                                                ControllerSettings::kStepIdle}));
    EXPECT_TRUE(m_Settings.IsFileRead());
    EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, kCustomKeys);
    EXPECT_EQ(m_Settings.GetKeyboardSlot(1).m_Bindings, ControllerSettings::kDefaultKeysPlayer2);
    EXPECT_EQ(ReadStoredFile(), before);
}

TEST_F(ControllerSettingsTest, UnregisteredSlotsAreNotTouchedByALoad)
{
    StoreFile(Scrambled(PlainFile(BothKeyboards(kCustomKeys, kCustomKeys)), Form::kCurrent));
    // No keyboard is registered here, so the load finds matching records but no device to give
    // them to.
    ASSERT_TRUE(m_Settings.RequestLoad());
    RunUntilIdle();
    EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, ControllerSettings::kDefaultKeysPlayer1);
}

TEST_F(ControllerSettingsTest, ASaveKeepsTheRecordsOfOtherNames)
{
    std::map<std::string, std::int32_t> records = KeyboardRecords(0, kCustomKeys);
    records["Arcade Stick_p11"] = 0x01020304;
    records["volume"] = 7;
    StoreFile(Scrambled(PlainFile(records), Form::kCurrent));

    RegisterKeyboard();
    m_Settings.SetKeyboardBindings(1, kCustomKeys);
    // A save starts from the records already on disk and replaces those of registered devices. No
    // load is requested first, so player 0's stored custom keys give way to the defaults in slot
    // 0, and player 1's missing records are added.
    ASSERT_TRUE(m_Settings.RequestSave());
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{ControllerSettings::kStepFinish, ControllerSettings::kStepIdle}));

    std::map<std::string, std::int32_t> expected = BothKeyboards(ControllerSettings::kDefaultKeysPlayer1, kCustomKeys);
    expected["Arcade Stick_p11"] = 0x01020304;
    expected["volume"] = 7;
    EXPECT_EQ(ReadStoredRecords(), (KeyValueMap::Map(expected.begin(), expected.end())));
}

TEST_F(ControllerSettingsTest, ALegacyFileIsReadAndRewrittenInTheCurrentFormOnTheNextSave)
{
    // Legacy files have no tag and end with "ZZZZZ_TERM".
    Bytes legacy;
    for (const auto& [name, value] : BothKeyboards(kCustomKeys, ControllerSettings::kDefaultKeysPlayer2)) {
        const Bytes record = Record(name, value);
        legacy.insert(legacy.end(), record.begin(), record.end());
    }
    // The terminator has to be appended by hand: in map order its capital letters would put it
    // before the keyboard records.
    legacy = Join({legacy, Record("legacy_extra", -5), Record("ZZZZZ_TERM", 255)});
    StoreFile(Scrambled(legacy, Form::kLegacy));

    RegisterKeyboard();
    ASSERT_TRUE(m_Settings.RequestLoad());
    // The settings recognise the legacy form by themselves. Loading it causes no save, so the old
    // file stays until one is requested.
    EXPECT_EQ(RunUntilIdle(), (std::vector<int>{ControllerSettings::kStepApply, ControllerSettings::kStepFinish,
                                                ControllerSettings::kStepIdle}));
    EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, kCustomKeys);

    ASSERT_TRUE(m_Settings.RequestSave());
    RunUntilIdle();
    std::map<std::string, std::int32_t> expected = BothKeyboards(kCustomKeys, ControllerSettings::kDefaultKeysPlayer2);
    // The unknown record is carried over into the new form with its negative value, but
    // "ZZZZZ_TERM" is not, as it marks the end and is no setting.
    expected["legacy_extra"] = -5;
    EXPECT_EQ(Scrambled(ReadStoredFile(), Form::kCurrent), PlainFile(expected));
}

TEST_F(ControllerSettingsTest, AKeyboardSetWithoutAnEssentialBindingIsReplacedAndSaved)
{
    struct Case {
        int binding;
        bool replaced;
    };
    const Case cases[] = {
        {C::kBindingUp, true},        {C::kBindingDown, true},      {C::kBindingLeft, true},
        {C::kBindingRight, true},     {C::kBindingStart, true},     {C::kBindingLightKick, true},
        {C::kBindingHeavyKick, true}, {C::kBindingSelect, false},   {C::kBindingLightPunch, false},
        {C::kBindingKeyRecord, false},
    };
    RegisterKeyboard();
    for (const Case& c : cases) {
        BindingSet stored = kCustomKeys;
        // Zero stands for a binding without a key. Just this one is cleared, so the result depends
        // on whether the binding is an essential one.
        stored[static_cast<std::size_t>(c.binding)] = 0;
        StoreFile(Scrambled(PlainFile(BothKeyboards(stored, kCustomKeys)), Form::kCurrent));
        // Starts from a set that is neither of the two possible results, so the check below cannot
        // pass on bindings left from the case before.
        m_Settings.SetKeyboardBindings(0, ControllerSettings::kDefaultKeysPlayer2);

        ASSERT_TRUE(m_Settings.RequestLoad());
        const std::vector<int> steps = RunUntilIdle();
        EXPECT_EQ(steps.size(), c.replaced ? 4u : 3u) << c.binding;
        // One missing essential binding replaces the whole set with the player's defaults; the
        // other stored keys are not kept. Where nothing is replaced, the stored zero stays.
        const BindingSet expected = c.replaced ? ControllerSettings::kDefaultKeysPlayer1 : stored;
        EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, expected) << c.binding;
        const KeyValueMap::Map records = ReadStoredRecords();
        EXPECT_EQ(records.at("keyboard_p0_1"), ControllerSettings::PackPart(expected, 1)) << c.binding;
        EXPECT_EQ(records.at("keyboard_p0_2"), ControllerSettings::PackPart(expected, 2)) << c.binding;
        EXPECT_EQ(records.at("keyboard_p0_3"), ControllerSettings::PackPart(expected, 3)) << c.binding;
    }
}

TEST_F(ControllerSettingsTest, AMissingPadRecordGivesThePadItsDefaultsAndASave)
{
    m_Settings.RegisterDevice(kDirectInputPad, 0, u"Arcade Stick");
    m_Settings.SetPadBindings(0, kCustomKeys);
    StoreFile(Scrambled(PlainFile({{"volume", 1}}), Form::kCurrent));
    ASSERT_TRUE(m_Settings.RequestLoad());
    // Four steps mean that a save was made. The file can be read, but it has no records under this
    // pad's name, so the bindings set above are replaced by the pad's defaults.
    EXPECT_EQ(RunUntilIdle().size(), 4u);
    EXPECT_EQ(m_Settings.GetPadSlot(0).m_Bindings, ControllerSettings::kDefaultDirectInputPad);
    EXPECT_EQ(ReadStoredRecords().at("Arcade Stick_p05"), 0xFFFFFF);
}

TEST_F(ControllerSettingsTest, DamagedFilesGiveTheDefaultsALogLineAndAreRewritten)
{
    const Bytes records = Join({Record("keyboard_p0_1", ControllerSettings::PackPart(kCustomKeys, 1)),
                                Record("keyboard_p0_2", ControllerSettings::PackPart(kCustomKeys, 2))});
    const Bytes tag = {'e', 'n', 'c', '2'};
    struct Case {
        const char* what;
        Bytes stored;
        const char* logged;
    };
    // The ten trailing bytes are less than one 24-byte record, while the second case stops exactly
    // at the end of a record. A name of 20 characters fills its field and leaves no place for a
    // terminator. The last three cases fail before any record is read.
    const Case cases[] = {
        {"cut short", Scrambled(Join({tag, records, Bytes(10, 'k')}), Form::kCurrent), "cut short"},
        {"no end record", Scrambled(Join({tag, records}), Form::kCurrent), "no end record"},
        {"unterminated name",
         Scrambled(Join({tag, Record(std::string(20, 'n'), 1), records, EndRecord()}), Form::kCurrent),
         "no terminator"},
        {"in neither form", Bytes(100, 0xA5), "damaged"},
        {"shorter than the tag", Bytes(2, 0x31), "damaged"},
        {"too large", Bytes(ControllerSettings::kMaxFileSize + 1, 0), "more than"},
    };
    RegisterKeyboard();
    for (const Case& c : cases) {
        StoreFile(c.stored);
        // With custom keys in the slot, the defaults expected below have to come from handling the
        // damage.
        m_Settings.SetKeyboardBindings(0, kCustomKeys);
        // A new log for each case keeps a line from an earlier case from satisfying the checks.
        tarn_test::CapturingLog log;

        ASSERT_TRUE(m_Settings.RequestLoad()) << c.what;
        EXPECT_EQ(RunUntilIdle().size(), 4u) << c.what << ": load, apply, save, finish";
        EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, ControllerSettings::kDefaultKeysPlayer1) << c.what;
        EXPECT_TRUE(log.Contains(c.logged)) << c.what;
        EXPECT_TRUE(log.Contains("ControllerSettings")) << c.what;
        EXPECT_EQ(Scrambled(ReadStoredFile(), Form::kCurrent), PlainFile(kDefaultKeyboards)) << c.what;
    }
}

TEST_F(ControllerSettingsTest, DamagedFileIsKeptBesideTheNewOneWithOneLine)
{
    const fs::path kept = GetFilePath().parent_path() / "input.config.damaged";
    RegisterKeyboard();
    // One file fails on its content and the other on its size. The oversized one must be kept
    // whole too, although it is too large to be loaded.
    for (const Bytes& damaged : {Bytes(100, 0xA5), Bytes(ControllerSettings::kMaxFileSize + 1, 0)}) {
        SCOPED_TRACE(damaged.size());
        // An older copy is replaced.
        fs::create_directories(kept.parent_path());
        std::ofstream(kept, std::ios::binary) << "older copy";
        StoreFile(damaged);
        tarn_test::CapturingLog log;
        ASSERT_TRUE(m_Settings.RequestLoad());
        RunUntilIdle();

        std::ifstream file(kept, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), damaged);
        EXPECT_EQ(Scrambled(ReadStoredFile(), Form::kCurrent), PlainFile(kDefaultKeyboards));
        const std::vector<std::string> lines = log.GetLines();
        const auto damagedLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("tarn/input.config is damaged") != std::string::npos;
        });
        // The damage is reported once per load, although the same run also keeps a copy and saves
        // the defaults.
        EXPECT_EQ(damagedLines, 1) << log.GetText();
        EXPECT_TRUE(log.Contains("kept as tarn/input.config.damaged, default bindings used")) << log.GetText();
    }
}

TEST_F(ControllerSettingsTest, ARequestWhileTheMachineIsBusyIsRefused)
{
    RegisterKeyboard();
    ASSERT_TRUE(m_Settings.RequestSave());
    EXPECT_FALSE(m_Settings.RequestLoad());
    EXPECT_FALSE(m_Settings.RequestSave());
    // The step is set by the request, before any frame has run, and the two refused requests leave
    // it alone.
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepSave);

    RunFrame();
    // The file is written in this frame, but the machine stays busy for one more.
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepFinish);
    EXPECT_FALSE(m_Settings.RequestLoad()) << "busy until the finish step";
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepFinish);
    RunFrame();
    EXPECT_FALSE(m_Settings.IsBusy());
    EXPECT_FALSE(ReadStoredFile().empty()) << "the refused load did not stop the save";

    EXPECT_TRUE(m_Settings.RequestLoad());
    EXPECT_EQ(m_Settings.GetStep(), ControllerSettings::kStepLoad);
}

TEST_F(ControllerSettingsTest, AFailedWriteKeepsTheBindingsAndEndsTheRequest)
{
    fs::create_directories(GetFilePath()); // a folder where the file should be
    RegisterKeyboard();
    m_Settings.SetKeyboardBindings(0, kCustomKeys);
    // The storage's failure line is of the log's storage category only, and
    // standard output, where the player reads the program's lines, has none.
    tarn_test::CapturingLog log;
    // With the mask on this one category, the exact comparison below shows that both lines belong
    // to it. The second half of the test inverts the mask to show that they appear under no other.
    log.SetMask(halde::kLogCategoryStorage);
    ASSERT_TRUE(m_Settings.RequestSave());
    testing::internal::CaptureStdout();
    RunUntilIdle();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.GetText(), "Occurred Error in ControllerSettings::SaveData()\n"
                             "SteamRemoteStorage()->FileWrite() failed. Quota reached or filename is invalid.\n");
    EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, kCustomKeys);
    EXPECT_FALSE(m_Settings.IsBusy());

    log.Clear();
    log.SetMask(~std::uint32_t{halde::kLogCategoryStorage});
    ASSERT_TRUE(m_Settings.RequestSave());
    RunUntilIdle();
    EXPECT_FALSE(log.Contains("Occurred Error")) << log.GetText();
}

// A settings file the system will not let us open (its folder is a file
// here; to root, a folder without permissions would read like any other) is
// named with the reason; the defaults are used and nothing is written over it.
TEST_F(ControllerSettingsTest, UnreadableFileIsNamedAndNotSavedOver)
{
    const fs::path folder = GetFilePath().parent_path();
    // Puts a plain file where the folder should be, so opening tarn/input.config below it fails
    // with "Not a directory". That is not the same as a missing file, after which the defaults
    // would be saved.
    std::ofstream(folder, std::ios::binary) << "mine";
    RegisterKeyboard();
    tarn_test::CapturingLog log;
    ASSERT_TRUE(m_Settings.RequestLoad());
    RunUntilIdle();
    EXPECT_EQ(m_Settings.GetKeyboardSlot(0).m_Bindings, ControllerSettings::kDefaultKeysPlayer1);
    // The refusal to save has to outlast the load: this separate request ends normally, but writes
    // nothing.
    ASSERT_TRUE(m_Settings.RequestSave());
    RunUntilIdle();
    EXPECT_FALSE(m_Settings.IsBusy());

    const std::vector<std::string> lines = log.GetLines();
    // Compares whole lines with prefix and line end, and expects exactly one, although a load and
    // a save both ran.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "> ControllerSettings: cannot read tarn/input.config: Not a directory; defaults used\n"),
              1)
        << log.GetText();
    EXPECT_TRUE(log.Contains("tarn/input.config could not be read; the bindings are not saved over it"))
        << log.GetText();
    std::ifstream file(folder, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "mine");
}

TEST(ProgramControllerSettingsTest, RunsOnTheProgramsRendererListFive)
{
    // The instance is fetched before the hooks are counted, so its hook is in place by then. The
    // count of 1 also shows that fetching it again adds no second hook.
    ControllerSettings& settings = ControllerSettings::GetInstance();
    EXPECT_EQ(&settings, &ControllerSettings::GetInstance());
    EXPECT_EQ(Renderer::GetInstance().CountHooks(Renderer::kHookEndOfFrame), 1);
}

} // namespace
} // namespace application
