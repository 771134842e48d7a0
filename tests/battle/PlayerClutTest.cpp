// The palette store on the program's Renderer with a fake device: palette
// and customisation fixtures are written to a temporary data folder, loaded
// through the file registry by the store's resource poller, and read back
// from the textures the store makes.
#include "app/battle/common/PlayerClut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/battle/common/PlayerClutResourcePoller.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/GFxFileOpenerAkStream.h"
#include "app/io/IOJobQueue.h"
#include "halde/HdDevice.h"
#include "halde/HdThread.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeDevice.h"
#include "tools/png/PngImage.h"

namespace application {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TexturePtr = halde::platform::TexturePtr;

// Palette entry i of row r of a fixture palette, as R, G, B, A: its
// character and colour in blue, so every file differs.
std::array<std::uint8_t, 4> FixtureEntry(int tag, int i, int row)
{
    // Green gives the row (10, 50, 90 for rows 0 to 2) and red the column, so a wrong entry shows
    // in the values where it was read from.
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(40 * row + 10),
            static_cast<std::uint8_t>(tag), 255};
}

// Customisation colour at x of a fixture image: x in red, the part in green.
std::array<std::uint8_t, 4> CustomizeColour(int part, int x)
{
    // Alpha 200 sets these colours apart from palette entries, which have 255. Column 33 of part 0
    // is 33, 0, 77, 200.
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(8 * part), 77, 200};
}

// Gives each test its own temporary folder as the current directory, so the relative paths of the
// resource poller lead to the files the test wrote. The renderer and file registry are singletons
// that outlive the test, so the destructor has to undo what the constructor set.
class PlayerClutTest : public ::testing::Test {
protected:
    PlayerClutTest()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn-clut-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs the mutable
        // buffer. A constructor cannot use the ASSERT macros, hence the abort.
        if (!mkdtemp(pattern.data())) std::abort();
        m_Folder = pattern;
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder);
        FileContentsRegistry::GetInstance().SetFileOpener(
            GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
        auto device = std::make_unique<tarn_test::FakeDevice>();
        m_Device = device.get();
        Renderer::GetInstance().SetDevice(std::make_unique<halde::HdDevice>(std::move(device)));
    }
    ~PlayerClutTest() override
    {
        // The store goes first, while the renderer it was built on still has its device.
        m_Store.reset();
        Renderer::GetInstance().Shutdown().reset();
        FileContentsRegistry::GetInstance().SetFileOpener(nullptr);
        std::error_code error;
        // The old directory comes back before the folder is removed, so the process is not left
        // standing in a deleted one. The error_code overloads keep a failure from throwing out of
        // the destructor.
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }

    // Calls colour row by row from the left and appends four bytes for each pixel. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void WriteImage(const std::string& path, int width, int height,
                    const std::function<std::array<std::uint8_t, 4>(int x, int y)>& colour)
    {
        PngImage image;
        image.m_Width = width;
        image.m_Height = height;
        image.m_Layout = PngImage::Layout::kRgba;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto c = colour(x, y);
                image.m_Pixels.insert(image.m_Pixels.end(), c.begin(), c.end());
            }
        }
        std::filesystem::create_directories(m_Folder / std::filesystem::path(path).parent_path());
        std::string error;
        ASSERT_TRUE(PngImage::Save((m_Folder / path).string(), image, error)) << error;
    }
    // A greyscale file of the right size: one byte per entry once decoded.
    void WriteGreyImage(const std::string& path, int width, int height)
    {
        PngImage image;
        image.m_Width = width;
        image.m_Height = height;
        image.m_Layout = PngImage::Layout::kGrey;
        // One byte per pixel: 256 by 3 makes 768 bytes, where the RGBA layout would have 3072.
        image.m_Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x80);
        std::filesystem::create_directories(m_Folder / std::filesystem::path(path).parent_path());
        std::string error;
        ASSERT_TRUE(PngImage::Save((m_Folder / path).string(), image, error)) << error;
    }
    // The default 256 by 3 is the smallest size the store accepts; the tests of refused files pass
    // smaller values.
    void WritePalette(int id, int colour, bool alternative, int tag, int width = 256, int rows = 3)
    {
        WriteImage(PlayerClut::ResourcePoller::MakePalettePath(id, colour, alternative), width, rows,
                   [tag](int x, int y) { return FixtureEntry(tag, x, y); });
    }
    // The default width of 248 holds 31 sets of eight colours, so set 30 ends at column 247.
    void WriteCustomizeImage(int id, int part, int width = 248)
    {
        WriteImage(PlayerClut::ResourcePoller::MakeCustomizePath(id, part), width, 1,
                   [part](int x, int) { return CustomizeColour(part, x); });
    }

    // Prepares the store and runs frames until it has its files.
    void Load()
    {
        // Fixture files have to be written before this call, because a file that is absent when
        // the jobs run leaves its slot empty. Masks can be set afterwards.
        m_Store = std::make_unique<PlayerClut>(Renderer::GetInstance());
        m_Store->Prepare();
        halde::HdThread caller;
        IOJobQueue& queue = IOJobQueue::GetInstance();
        while (queue.GetQueuedCount() > 0) queue.RunOne(caller);
        Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
        Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
        ASSERT_TRUE(m_Store->IsReady());
    }

    // The bytes of level 0 of a texture, row by row (B, G, R, A entries).
    static Bytes ReadTexture(const TexturePtr& texture)
    {
        // A null texture or a failed lock gives no bytes. Two missing textures therefore compare
        // equal, so a test that compares textures should also check the size or an entry of one of
        // them.
        if (!texture || texture->IsNull() || !texture->Lock()) return {};
        const halde::platform::TextureLevelData level = texture->GetLevelData(0);
        Bytes bytes;
        const auto* data = static_cast<const std::uint8_t*>(level.m_Data);
        const std::size_t rowBytes = static_cast<std::size_t>(texture->GetWidth()) * 4;
        // Rows are copied one at a time because the pitch may be larger than the row; the result
        // is packed without gaps, which EntryOf relies on.
        for (int y = 0; y < texture->GetHeight(); ++y) {
            bytes.insert(bytes.end(), data + static_cast<std::size_t>(y) * level.m_Pitch,
                         data + static_cast<std::size_t>(y) * level.m_Pitch + rowBytes);
        }
        texture->Unlock();
        return bytes;
    }
    // One entry of a palette texture's bytes as R, G, B, A.
    static std::array<int, 4> EntryOf(const Bytes& bytes, int row, int i)
    {
        // Assumes a texture 256 entries wide and checks no bounds, so the bytes must not be empty.
        // Entry 0x20 of row 1 starts at (256 + 32) * 4 = 1152.
        const std::size_t at = (static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(i)) * 4;
        return {bytes[at + 2], bytes[at + 1], bytes[at], bytes[at + 3]};
    }
    // Models the store's brightness shift: the three colours are clamped to 0 to 255 and alpha is
    // left alone. Green 10 with a shift of -20 becomes 0, not 246.
    static std::array<int, 4> Expected(const std::array<std::uint8_t, 4>& c, int shift = 0)
    {
        const auto add = [shift](int v) { return std::clamp(v + shift, 0, 255); };
        return {add(c[0]), add(c[1]), add(c[2]), c[3]};
    }

    std::filesystem::path m_Folder;
    std::filesystem::path m_Previous;
    tarn_test::FakeDevice* m_Device = nullptr;
    std::unique_ptr<PlayerClut> m_Store;
};

TEST_F(PlayerClutTest, ColourIsTakenModuloTenAndIdsOutsideTheRangeReadAsZero)
{
    WritePalette(2, 3, false, 23);
    WritePalette(0, 0, false, 100);
    Load();
    const Bytes colour3 = ReadTexture(m_Store->GetPaletteTexture(2, 3));
    // Stops the test on a missing palette before EntryOf indexes into the bytes.
    ASSERT_EQ(colour3.size(), 256u * 3 * 4);
    EXPECT_EQ(EntryOf(colour3, 0, 9), Expected(FixtureEntry(23, 9, 0)));
    EXPECT_EQ(ReadTexture(m_Store->GetPaletteTexture(2, 13)), colour3);
    EXPECT_EQ(ReadTexture(m_Store->GetPaletteTexture(40, 0)), ReadTexture(m_Store->GetPaletteTexture(0, 0)));
    // Both rules at once: id -1 reads as 0 and colour 10 as 0.
    EXPECT_EQ(ReadTexture(m_Store->GetPaletteTexture(-1, 10)), ReadTexture(m_Store->GetPaletteTexture(0, 0)));
    // A missing file gives the null texture; every call a new texture.
    EXPECT_TRUE(m_Store->GetPaletteTexture(2, 4)->IsNull());
    // Both temporaries live until the comparison is done, so the second texture cannot take over
    // the first one's address.
    EXPECT_NE(m_Store->GetPaletteTexture(2, 3).Get(), m_Store->GetPaletteTexture(2, 3).Get());
}

TEST_F(PlayerClutTest, AlternativeColourWithoutItsFileSharesTheStockPalette)
{
    // Colour 4 has just the stock file, colour 5 has both. The tags 35 and 135 end up in blue and
    // tell which of the two was read.
    WritePalette(3, 4, false, 34);
    WritePalette(3, 5, false, 35);
    WritePalette(3, 5, true, 135);
    // Character 2 has no alternative set: its file is not even looked for.
    WritePalette(2, 0, false, 20);
    WritePalette(2, 0, true, 120);
    Load();
    EXPECT_EQ(ReadTexture(m_Store->GetAlternativePaletteTexture(3, 4)), ReadTexture(m_Store->GetPaletteTexture(3, 4)));
    EXPECT_FALSE(m_Store->HasAlternativePalette(3, 4));
    EXPECT_TRUE(m_Store->HasAlternativePalette(3, 5));
    EXPECT_EQ(EntryOf(ReadTexture(m_Store->GetAlternativePaletteTexture(3, 5)), 0, 1),
              Expected(FixtureEntry(135, 1, 0)));
    EXPECT_FALSE(m_Store->HasAlternativePalette(2, 0));
    // Neither file: both empty, no alternative.
    EXPECT_FALSE(m_Store->HasAlternativePalette(3, 6));
    EXPECT_TRUE(m_Store->GetAlternativePaletteTexture(3, 6)->IsNull());
}

TEST_F(PlayerClutTest, StoreIsReadyAfterOneDeliveryAndCountsTheFilesItLoaded)
{
    WritePalette(1, 0, false, 10);
    WriteCustomizeImage(1, 0);
    tarn_test::CapturingLog log;
    m_Store = std::make_unique<PlayerClut>(Renderer::GetInstance());
    Renderer& renderer = Renderer::GetInstance();
    // Hooks are counted relative to this number, since the renderer is shared and may hold others.
    const int frameHooks = renderer.CountHooks(Renderer::kHookFrameStart);
    m_Store->Prepare();
    // The second call must not start another poller, or the files would be loaded and counted
    // twice.
    m_Store->Prepare();
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookFrameStart), frameHooks + 1) << "one poller";
    // A frame that starts before the jobs have run must leave the store waiting.
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_FALSE(m_Store->IsReady()) << "loads still queued";
    halde::HdThread caller;
    while (IOJobQueue::GetInstance().GetQueuedCount() > 0) IOJobQueue::GetInstance().RunOne(caller);
    renderer.CallHooks(Renderer::kHookAfterDraw);
    renderer.CallHooks(Renderer::kHookFrameStart);
    EXPECT_TRUE(m_Store->IsReady());
    EXPECT_EQ(renderer.CountHooks(Renderer::kHookFrameStart), frameHooks) << "the poller has gone";
    // One palette and one customisation image exist; the other files that were looked for are
    // absent and not counted.
    EXPECT_EQ(log.GetText().find("PlayerClut: 2 palette and customisation files loaded") != std::string::npos, true)
        << log.GetText();
}

TEST_F(PlayerClutTest, PreparedWithoutADeviceNothingLoadsAndTheStoreNeverBecomesReady)
{
    // Takes away the device the fixture set up. The destructor calls Shutdown again, so it has to
    // work without one.
    Renderer::GetInstance().Shutdown().reset();
    m_Store = std::make_unique<PlayerClut>(Renderer::GetInstance());
    const int frameHooks = Renderer::GetInstance().CountHooks(Renderer::kHookFrameStart);
    m_Store->Prepare();
    EXPECT_EQ(Renderer::GetInstance().CountHooks(Renderer::kHookFrameStart), frameHooks);
    EXPECT_EQ(IOJobQueue::GetInstance().GetQueuedCount(), 0);
    Renderer::GetInstance().CallHooks(Renderer::kHookFrameStart);
    EXPECT_FALSE(m_Store->IsReady());
    // The attempt is still recorded, so started and ready are separate states: a caller that waits
    // for ready here would wait forever.
    EXPECT_TRUE(m_Store->IsLoadStarted());
}

// --- Custom palettes ---------------------------------------------------------

class PlayerClutCustomizeTest : public PlayerClutTest {
protected:
    // Character 2's stock colour 0 and its customisation images of parts 0
    // to 2; masks are the test's.
    void LoadCharacter(int id = 2)
    {
        WritePalette(id, 0, false, 50);
        for (int part = 0; part < 3; ++part) WriteCustomizeImage(id, part);
        Load();
    }
    // sets[p] is the colour set of part p. The default selectedPart of -1 matches no part, so
    // otherShift applies throughout. The result is empty when the store returns the null texture.
    Bytes Build(int id, const std::vector<std::uint32_t>& sets, int selectedPart = -1, int selectedShift = 0,
                int otherShift = 0)
    {
        return ReadTexture(m_Store->BuildCustomizePalette(id, sets, selectedPart, selectedShift, otherShift));
    }
    // Gives the palette expected when no part was applied. Only row 0 is shifted, so the
    // comparison also checks that shade rows 1 and 2 stay as they were. Stock colour 0 must have
    // loaded, as the loop indexes the bytes without a check.
    Bytes Stock(int id, int shift = 0)
    {
        Bytes bytes = ReadTexture(m_Store->GetPaletteTexture(id, 0));
        for (std::size_t i = 0; i < 256 * 4; i += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                bytes[i + c] = static_cast<std::uint8_t>(std::clamp(bytes[i + c] + shift, 0, 255));
            }
        }
        return bytes;
    }
};

TEST_F(PlayerClutCustomizeTest, SetIndexAbove30StopsAtItsPart)
{
    LoadCharacter();
    m_Store->SetCustomizeMaskPalette(2, 0, 0x21);
    m_Store->SetCustomizeMaskPalette(2, 1, 0x31);
    // Set 0 of part 1 would be valid, so entry 0x31 staying stock shows that the build ended
    // instead of skipping one part.
    EXPECT_EQ(Build(2, {31, 0}), Stock(2)) << "part 0 stops the build, part 1 is not reached";
    EXPECT_EQ(Build(2, {31, 0}, -1, 0, 16), Stock(2, 16)) << "only the other-shift pass";
    // Set 30 is the last one: entry 0x21 takes column 30 * 8 + 1 = 241, inside the 248 columns.
    EXPECT_NE(Build(2, {30, 0}), Stock(2));
}

TEST_F(PlayerClutCustomizeTest, OddSetStartsWithItsLastColour)
{
    LoadCharacter();
    // Entry j of a group takes set colour j (0 to 7).
    for (int i : {0x40, 0x41, 0x47}) m_Store->SetCustomizeMaskPalette(2, 0, i);
    const Bytes even = Build(2, {4});
    EXPECT_EQ(EntryOf(even, 0, 0x40), Expected(CustomizeColour(0, 32)));
    EXPECT_EQ(EntryOf(even, 0, 0x41), Expected(CustomizeColour(0, 33)));
    EXPECT_EQ(EntryOf(even, 0, 0x47), Expected(CustomizeColour(0, 39)));
    // Set 5 starts at column 40, and entry j takes 40 + (j + 7) % 8: entry 0 gets 47, entry 1 gets
    // 40 and entry 7 gets 46. The even set 4 above simply takes 32 + j.
    const Bytes odd = Build(2, {5});
    EXPECT_EQ(EntryOf(odd, 0, 0x40), Expected(CustomizeColour(0, 47)));
    EXPECT_EQ(EntryOf(odd, 0, 0x41), Expected(CustomizeColour(0, 40)));
    EXPECT_EQ(EntryOf(odd, 0, 0x47), Expected(CustomizeColour(0, 46)));
}

TEST_F(PlayerClutCustomizeTest, EntriesAboveSevenOfAGroupReuseTheSetColours)
{
    LoadCharacter();
    for (int i : {0x58, 0x5E, 0x5F}) m_Store->SetCustomizeMaskPalette(2, 0, i);
    const Bytes built = Build(2, {2});
    // From the ninth entry on, the colour is (j + 1) % 8, not j % 8. Set 2 starts at column 16, so
    // entry 8 takes 17, entry 14 takes 23 and entry 15 wraps round to 16.
    EXPECT_EQ(EntryOf(built, 0, 0x58), Expected(CustomizeColour(0, 16 + 1)));
    EXPECT_EQ(EntryOf(built, 0, 0x5E), Expected(CustomizeColour(0, 16 + 7)));
    EXPECT_EQ(EntryOf(built, 0, 0x5F), Expected(CustomizeColour(0, 16 + 0)));
}

TEST_F(PlayerClutCustomizeTest, SevenOrMoreMaskEntriesFillTheShadeRowsFromTheGroup)
{
    LoadCharacter();
    // Part 0: seven entries of group 0x20; part 1: six of group 0x60.
    for (int i : {0x20, 0x21, 0x23, 0x26, 0x27, 0x28, 0x2D}) m_Store->SetCustomizeMaskPalette(2, 0, i);
    for (int i : {0x61, 0x63, 0x66, 0x68, 0x6A, 0x6D}) m_Store->SetCustomizeMaskPalette(2, 1, i);
    const Bytes built = Build(2, {0, 0});
    const Bytes stock = Stock(2);
    EXPECT_EQ(EntryOf(built, 1, 0x20), EntryOf(stock, 1, 0x20)) << "j = 0 keeps its shades";
    // Shades are copied from row 0 after it was recoloured. Entry 0x21 has red 1 in row 0, then
    // red 3 from 0x23 in row 1 and red 6 from 0x26 in row 2.
    EXPECT_EQ(EntryOf(built, 1, 0x21), EntryOf(built, 0, 0x23));
    EXPECT_EQ(EntryOf(built, 2, 0x21), EntryOf(built, 0, 0x26));
    EXPECT_EQ(EntryOf(built, 1, 0x27), EntryOf(built, 0, 0x27));
    EXPECT_EQ(EntryOf(built, 2, 0x27), EntryOf(built, 0, 0x27));
    EXPECT_EQ(EntryOf(built, 1, 0x28), EntryOf(built, 0, 0x2A));
    EXPECT_EQ(EntryOf(built, 2, 0x2D), EntryOf(built, 0, 0x2D));
    // Entry 0x2A is no mask entry: its row 0 is the stock one.
    EXPECT_EQ(EntryOf(built, 1, 0x28), EntryOf(stock, 0, 0x2A));
    // Below seven entries all three rows hold the same colour, for example 1, 8, 77 at 0x61.
    for (int i : {0x61, 0x63, 0x66, 0x68, 0x6A, 0x6D}) {
        EXPECT_EQ(EntryOf(built, 1, i), EntryOf(built, 0, i)) << i;
        EXPECT_EQ(EntryOf(built, 2, i), EntryOf(built, 0, i)) << i;
    }
}

TEST_F(PlayerClutCustomizeTest, SelectedPartTakesItsShiftAndTheRestTheOther)
{
    LoadCharacter();
    m_Store->SetCustomizeMaskPalette(2, 0, 0x10);
    m_Store->SetCustomizeMaskPalette(2, 1, 0x30);
    const Bytes built = Build(2, {0, 0}, 1, 40, -20);
    // Part 0 is not the selected one: 0, 0, 77 becomes 0, 0, 57. The selected part 1 goes from 0,
    // 8, 77 to 40, 48, 117.
    EXPECT_EQ(EntryOf(built, 0, 0x10), Expected(CustomizeColour(0, 0), -20));
    EXPECT_EQ(EntryOf(built, 0, 0x30), Expected(CustomizeColour(1, 0), 40));
    // Every entry outside the masks gets the other shift once.
    EXPECT_EQ(EntryOf(built, 0, 0x11), Expected(FixtureEntry(50, 0x11, 0), -20));
}

TEST_F(PlayerClutCustomizeTest, BossesHaveNoCustomisationImagesSoTheirPaletteIsStockColourZero)
{
    for (const int boss : {25, 26}) {
        WritePalette(boss, 0, false, boss);
        // The image is there on disk and a mask is set below, so only the store's own rule for
        // these ids keeps entry 0x10 stock.
        WriteCustomizeImage(boss, 0);
    }
    Load();
    for (const int boss : {25, 26}) {
        m_Store->SetCustomizeMaskPalette(boss, 0, 0x10);
        EXPECT_EQ(Build(boss, {0}), Stock(boss)) << boss;
        EXPECT_EQ(Build(boss, {0}, -1, 0, 24), Stock(boss, 24)) << boss;
    }
}

// Palettes, customisation images and mask entries that the store cannot
// use change nothing: the file's slot stays empty (with one log line), the
// mask table does not grow, the question has the answer false.
TEST_F(PlayerClutCustomizeTest, UnusableInputsAreIgnored)
{
    WritePalette(4, 0, false, 40, 255, 3);  // narrower than 256
    WritePalette(4, 1, false, 41, 256, 2);  // fewer than 3 rows
    // The extra columns and row do no harm; the sizes are minimums.
    WritePalette(4, 2, false, 42, 300, 4);  // larger is fine
    WritePalette(5, 0, false, 50);
    WriteCustomizeImage(5, 0, 247);         // narrower than 248
    tarn_test::CapturingLog log;
    Load();
    EXPECT_TRUE(m_Store->GetPaletteTexture(4, 0)->IsNull());
    EXPECT_TRUE(m_Store->GetPaletteTexture(4, 1)->IsNull());
    EXPECT_FALSE(m_Store->GetPaletteTexture(4, 2)->IsNull());
    for (const char* file : {"palette/0004_00.png", "palette/0004_01.png", "customize/0005_00.png"}) {
        EXPECT_NE(log.GetText().find(file), std::string::npos) << file << "\n" << log.GetText();
    }
    m_Store->SetCustomizeMaskPalette(5, 0, 0x10);
    EXPECT_EQ(Build(5, {0}), Stock(5)) << "the narrow image stops the build at part 0";

    struct MaskCase {
        int m_Character, m_Part, m_Index;
    };
    // The mask entry just set for character 5 would otherwise make every check for an empty table
    // fail.
    m_Store->ClearCustomizeMaskPalettes();
    // The cases step just outside each range, which is 0 to 37 for characters, 0 to 23 for parts
    // and 0 to 255 for entries. The last one is far outside in two of them.
    for (const MaskCase& c : {MaskCase{-1, 0, 0}, MaskCase{38, 0, 0}, MaskCase{0, -1, 0}, MaskCase{0, 24, 0},
                              MaskCase{0, 0, -1}, MaskCase{0, 0, 256}, MaskCase{100000, 100000, 1}}) {
        m_Store->SetCustomizeMaskPalette(c.m_Character, c.m_Part, c.m_Index);
        EXPECT_TRUE(m_Store->GetCustomizeMaskPalette().empty()) << c.m_Character << " " << c.m_Part << " " << c.m_Index;
    }
    // The highest value of each range is still accepted, and the table then covers characters 0 to
    // 37.
    m_Store->SetCustomizeMaskPalette(37, 23, 255);
    ASSERT_EQ(m_Store->GetCustomizeMaskPalette().size(), 38u);
    EXPECT_EQ(m_Store->GetCustomizeMaskPalette()[37][23], (std::vector<std::int32_t>{255}));

    struct AlternativeCase {
        int m_Character, m_Colour;
    };
    for (const AlternativeCase& c : {AlternativeCase{-1, 0}, AlternativeCase{38, 0}, AlternativeCase{3, -1},
                                     AlternativeCase{3, 10}, AlternativeCase{1000, 1000}}) {
        EXPECT_FALSE(m_Store->HasAlternativePalette(c.m_Character, c.m_Colour)) << c.m_Character << " " << c.m_Colour;
    }
}

// A greyscale palette or customisation image has the sizes but one byte per
// entry: it is refused like a small one, and building from it reads and
// writes nothing past its pixels.
TEST_F(PlayerClutCustomizeTest, GreyscaleFilesAreRefused)
{
    WriteGreyImage(PlayerClut::ResourcePoller::MakePalettePath(6, 0, false), 256, 3);
    WritePalette(7, 0, false, 70);
    WriteGreyImage(PlayerClut::ResourcePoller::MakeCustomizePath(7, 0), 248, 1);
    tarn_test::CapturingLog log;
    Load();
    for (const char* file : {"palette/0006_00.png", "customize/0007_00.png"}) {
        EXPECT_NE(log.GetText().find(file), std::string::npos) << file << "\n" << log.GetText();
    }
    EXPECT_TRUE(m_Store->GetPaletteTexture(6, 0)->IsNull());
    // Entry 255 is the far end of the palette. As the last of its group it takes the first colour
    // of set 30, column 240, which in RGBA starts at byte 960, while the grey image has only 248
    // bytes.
    m_Store->SetCustomizeMaskPalette(6, 0, 255);
    m_Store->SetCustomizeMaskPalette(7, 0, 255);
    // With the stock palette refused there is nothing to build on, so the result is the null
    // texture and reads as no bytes, even with a shift to apply.
    EXPECT_TRUE(Build(6, {30}, -1, 0, 24).empty());
    EXPECT_EQ(Build(7, {30}), Stock(7)) << "the grey image stops the build at part 0";
}

// --- Pattern textures ------------------------------------------------------------

TEST_F(PlayerClutTest, PatternTexturesAreMadeWhenTheGameThreadStartsAndRefilledAfterAReset)
{
    m_Store = std::make_unique<PlayerClut>(Renderer::GetInstance());
    for (int i = 0; i < PlayerClut::kPatternTextureCount; ++i) EXPECT_TRUE(m_Store->GetPatternTexture(i)->IsNull());
    // Passed straight to the store, so no other hook of the renderer runs.
    m_Store->OnRendererEvent(Renderer::kHookGameThreadStart);
    // The value of texture t at column x, row y, as the store computes it.
    const auto expected = [](int t, int x, int y) {
        const float a = 3.14159265f * static_cast<float>(y) / 256.0f;
        const float s = 3.14159265f * static_cast<float>(x) / 256.0f;
        float v = 0.0f;
        if (t == 0) v = (std::sin(4.0f * a) + std::sin(12.0f * s)) * 0.25f + 0.5f;
        if (t == 2) v = (std::sin(2.0f * a) + std::sin(96.0f * s)) * 0.25f + 0.5f;
        // The cast truncates: at column 0, row 0 both sines are 0, and 0.5 * 255 = 127.5 gives
        // 127. Only textures 0 and 2 have a formula here, so the lambda must not be asked about
        // others.
        return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    };
    const auto texel = [this](int t, int x, int y) {
        const TexturePtr& texture = m_Store->GetPatternTexture(t);
        EXPECT_TRUE(texture->Lock());
        const halde::platform::TextureLevelData level = texture->GetLevelData(0);
        // L8 has one byte per texel, so x is added as it is, while y has to go by the pitch, which
        // may exceed 256.
        const int value = static_cast<const std::uint8_t*>(level.m_Data)[y * level.m_Pitch + x];
        texture->Unlock();
        return value;
    };
    for (int t = 0; t < PlayerClut::kPatternTextureCount; ++t) {
        const TexturePtr& texture = m_Store->GetPatternTexture(t);
        ASSERT_FALSE(texture->IsNull());
        EXPECT_EQ(texture->GetWidth(), 256);
        EXPECT_EQ(texture->GetFormat(), halde::kColourFormatL8);
    }
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{17, 200}, std::pair{255, 64}}) {
        EXPECT_EQ(texel(0, x, y), expected(0, x, y)) << x << ", " << y;
        EXPECT_EQ(texel(2, x, y), expected(2, x, y)) << x << ", " << y;
    }

    // A reset leaves dynamic textures empty; list 6 fills them again.
    for (int t = 0; t < PlayerClut::kPatternTextureCount; ++t) {
        const TexturePtr& texture = m_Store->GetPatternTexture(t);
        ASSERT_TRUE(texture->Lock());
        const halde::platform::TextureLevelData level = texture->GetLevelData(0);
        // Zeroes the whole level, padding included, to stand for the lost contents. Without this
        // step the checks after the reset would pass on the old values.
        std::fill_n(static_cast<std::uint8_t*>(level.m_Data), static_cast<std::size_t>(level.m_Pitch) * 256, 0);
        texture->Unlock();
    }
    m_Store->OnRendererEvent(Renderer::kHookAfterReset);
    EXPECT_EQ(texel(0, 17, 200), expected(0, 17, 200));
    EXPECT_EQ(texel(4, 0, 0), 255) << "cos(0) * 0.5 + 0.5";

    // Shutdown drops the textures and brings the slots back to the null textures they held before
    // the game thread started.
    m_Store->OnRendererEvent(Renderer::kHookShutdown);
    for (int i = 0; i < PlayerClut::kPatternTextureCount; ++i) EXPECT_TRUE(m_Store->GetPatternTexture(i)->IsNull());
}

} // namespace
} // namespace application
