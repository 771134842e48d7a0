// The bundled game keeps the player's progress: it reads "TARN/progress.bin"
// at boot, and every finished match adds one use of each fighter and saves
// the file at once. On the headless harness with the program's stores in an
// empty user folder.

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "SaveTestSupport.h"
#include "app/input/KeyValueMap.h"
#include "app/progress/GameProgress.h"
#include "app/save/OwnerSetting.h"
#include "app/io/SaveScrambler.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

using save_test::Bytes;
using tarn_test::HeadlessHarness;

std::filesystem::path ProgressPath(const tarn_test::ScopedTarnHome& home)
{
    return home.GetPath() / "TARN" / "progress.bin";
}

// An earlier run's file: the brawler used 41 times, the kicker 7 times,
// gallery item 2 open.
void WriteEarlierProgress(const tarn_test::ScopedTarnHome& home)
{
    KeyValueMap map;
    map.At("LocalUseChar_0") = 41;
    map.At("LocalUseChar_1") = 7;
    map.At("GalleryOpen_0") = 0x20000000;
    Bytes bytes(GameProgress::kFileSize, 0);
    KeyValueMap::SaveRecords(map, bytes);
    bytes.resize(GameProgress::kFileSize);
    SaveScrambler::GetProgramScrambler().Scramble(bytes);
    save_test::WriteFile(ProgressPath(home), bytes);
}

std::int32_t StoredValue(const tarn_test::ScopedTarnHome& home, const char* name)
{
    Bytes bytes = save_test::ReadFile(ProgressPath(home));
    SaveScrambler::GetProgramScrambler().Unscramble(bytes, GameProgress::kFileName);
    KeyValueMap map;
    KeyValueMap::LoadRecords(map, bytes.data(), bytes.size());
    const auto found = map.Find(name);
    return found == map.End() ? -1 : found->second;
}

TEST(DemoProgressTest, ProgressIsReadAtBootAndAFinishedMatchCountsBothFightersAndSaves)
{
    tarn_test::ScopedTarnHome home;
    tarn_test::CapturingLog log;
    WriteEarlierProgress(home);
    HeadlessHarness harness(TARN_DATA_DIR);
    ASSERT_TRUE(harness.BootScriptHostWithin(60));
    auto node = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    tarn_test::MakeFakeDevicesTheUsers(*node);

    const char* const earlier = "GameProgress.LocalUsedCharacter(0) == 41 and GameProgress.LocalUsedCharacter(1) == 7 "
                                "and GameProgress.GalleryOpenVisual(2)";
    for (int frame = 0; frame < 300 && !HeadlessHarness::AskGame(earlier); ++frame) harness.StepFrame();
    ASSERT_TRUE(HeadlessHarness::AskGame(earlier)) << "the boot reads the file";

    // Short rounds against the computer: the match ends within a few
    // hundred frames a round, by knock-outs or time-overs.
    OwnerSetting::GetInstance().AssignBattleRoundTime(2);
    ASSERT_TRUE(harness.StartBundledBattleWithin(300));
    for (int frame = 0; frame < 6000 && !log.Contains("lua:match "); ++frame) harness.StepFrame();
    ASSERT_TRUE(log.Contains("lua:match ")) << "the match ends";

    EXPECT_TRUE(HeadlessHarness::AskGame(
        "GameProgress.LocalUsedCharacter(0) == 42 and GameProgress.LocalUsedCharacter(1) == 8"));
    EXPECT_EQ(StoredValue(home, "LocalUseChar_0"), 42);
    EXPECT_EQ(StoredValue(home, "LocalUseChar_1"), 8);
    EXPECT_EQ(StoredValue(home, "GalleryOpen_0"), 0x20000000) << "the rest of the record is kept";
}

} // namespace
} // namespace application
