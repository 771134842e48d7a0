/*
 * Turns palette files into textures on demand and paints the brightness patterns. Prepare makes a
 * poller, which later calls Deliver; that step vets each file, stores it under a flat slot number
 * and raises the ready flag. The getters build a new texture from the slot's file at each call,
 * and BuildCustomizePalette goes on to edit such a texture through a lock, guided by the mask
 * table. The patterns run apart from this, created and refilled by Renderer events. An empty slot
 * or an absent device yields the null texture object.
 */
#include "app/battle/common/PlayerClut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/battle/common/PlayerClutResourcePoller.h"
#include "app/io/FileContentsRegistry.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdDevice.h"
#include "halde/HdDeviceTypes.h"
#include "halde/HdStateWords.h"
#include "halde/platform/DeviceBase.h"
#include "halde/platform/ImageDecoder.h"
#include "halde/platform/NullResourceFactory.h"

namespace application {

namespace {

using halde::platform::TextureBase;
using halde::platform::TextureLevelData;

// Palettes are looked up texel by texel: no filtering between entries.
constexpr std::uint32_t kPaletteSamplerWord =
    halde::HdSamplerWord::Make(halde::kFilterPoint, halde::kFilterPoint, halde::kAddressClamp, halde::kAddressClamp,
                               halde::kAddressClamp)
        .m_Word;
// The patterns tile across the figure.
constexpr std::uint32_t kPatternSamplerWord =
    halde::HdSamplerWord::Make(halde::kFilterLinear, halde::kFilterLinear, halde::kAddressWrap, halde::kAddressWrap,
                               halde::kAddressWrap)
        .m_Word;
// Larger files are no palette of ours.
constexpr int kMaxDecodedDimension = 4096;

halde::platform::TexturePtr NullTexture() { return halde::platform::NullResourceFactoryBase::GetInstance().NullTexture(); }

int ClampCharacter(int character) { return character < 0 || character >= PlayerClut::kCharacterCount ? 0 : character; }

// Maps a pair to its place in the flat arrays, ten colours to a character. The colour wraps as
// unsigned, so a negative one still lands in 0..9: (2, 13) gives 2 * 10 + 3 = 23, and colour -1
// becomes 4294967295 % 10 = 5.
std::size_t PaletteSlot(int character, int colour)
{
    return static_cast<std::size_t>(ClampCharacter(character) * PlayerClut::kColourCount +
                                    static_cast<int>(static_cast<unsigned>(colour) % PlayerClut::kColourCount));
}

bool IsEntryFormat(int format) { return format == halde::kColourFormatARGB8 || format == halde::kColourFormatNone; }

std::uint8_t AddClamped(std::uint8_t channel, int shift)
{
    // Adding as int keeps the sum from wrapping at a byte: 250 + 20 gives 255, and 10 - 30 gives
    // 0.
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(channel) + shift, 0, 255));
}

// Copies the colour's alpha and adds the shift to its red, green and blue.
void WriteShifted(std::uint8_t* target, const std::uint8_t* colour, int shift)
{
    // Both pointers may name the same entry, since each channel is read before it is written. A
    // null from LockedEntries::At makes the call do nothing.
    if (!target || !colour) return;
    for (int c = 0; c < 3; ++c) target[c] = AddClamped(colour[c], shift);
    target[3] = colour[3];
}

void CopyEntry(std::uint8_t* target, const std::uint8_t* source)
{
    if (target && source) std::copy_n(source, 4, target);
}

// Holds a texture's levels locked for one scope.
class ScopedLock {
public:
    explicit ScopedLock(TextureBase& texture) : m_Texture(texture), m_FlgLocked(texture.Lock()) {}
    ~ScopedLock()
    {
        if (m_FlgLocked) m_Texture.Unlock();
    }
    // A copy would unlock the same texture a second time.
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    bool IsLocked() const noexcept { return m_FlgLocked; }
    TextureLevelData GetLevel() const { return m_Texture.GetLevelData(0); }

private:
    TextureBase& m_Texture;
    bool m_FlgLocked;
};

// The 32-bit entries (bytes B, G, R, A) of a locked level 0. An entry outside
// the texture's rows, its width or the level's pitch is none, and a texture of
// another format has no entries: the files are outside data.
class LockedEntries {
public:
    explicit LockedEntries(TextureBase& texture) : m_Lock(texture)
    {
        const TextureLevelData level = m_Lock.GetLevel();
        // On each of these failures m_Data stays null, so IsUsable is false and At returns null
        // for every entry. The lock is a member and lasts as long as this object, not just for the
        // constructor.
        if (!m_Lock.IsLocked() || !level.m_Data || !IsEntryFormat(texture.GetFormat())) return;
        m_Data = static_cast<std::uint8_t*>(level.m_Data);
        m_Pitch = level.m_Pitch;
        // The smaller count wins, so At cannot run past a row: a pitch of 1024 bytes carries at
        // most 1024 / 4 = 256 entries, whatever width the texture states.
        m_Width = std::min(texture.GetWidth(), m_Pitch / 4);
        m_Rows = texture.GetHeight();
    }
    bool IsUsable() const noexcept { return m_Data != nullptr; }
    std::uint8_t* At(int row, int x) const
    {
        if (!m_Data || row < 0 || row >= m_Rows || x < 0 || x >= m_Width) return nullptr;
        return m_Data + static_cast<std::ptrdiff_t>(row) * m_Pitch + static_cast<std::ptrdiff_t>(x) * 4;
    }

private:
    ScopedLock m_Lock;
    std::uint8_t* m_Data = nullptr;
    int m_Pitch = 0;
    int m_Width = 0;
    int m_Rows = 0;
};

// The brightness of pattern texture `index` at column x of w and row y of h,
// in single precision (the patterns are only looked at, never simulated).
float PatternValue(int index, float a, float s)
{
    constexpr float kPi = 3.14159265f;
    // The caller runs a down the rows and s across the columns, each from 0 up to but not
    // including pi. Every multiplier of a and s is even, so each wave completes whole cycles and
    // opposite edges meet when the texture tiles: in case 0, 12s covers 12 pi, which is six
    // cycles. Keep new multipliers even.
    switch (index) {
    case 0:
        return (std::sin(4.0f * a) + std::sin(12.0f * s)) * 0.25f + 0.5f;
    case 1: {
        const float w = std::cos(4.0f * s) * 0.5f + std::sin(6.0f * s) * 0.5f + std::cos(4.0f * a) * 0.5f +
                        std::sin(6.0f * a) * 0.5f;
        // Four terms of at most 0.5 keep |w| within 2, so v stays in 0..1. Squaring darkens the
        // middle tones: 0.5 becomes 0.25.
        const float v = 1.0f - std::fabs(w) * 0.5f;
        return v * v;
    }
    case 2:
        return (std::sin(2.0f * a) + std::sin(96.0f * s)) * 0.25f + 0.5f;
    case 3: {
        const float w = std::sin(10.0f * s) * 0.5f + std::cos(14.0f * s) * 0.5f + std::sin(14.0f * a) * 0.5f +
                        std::cos(22.0f * a) * 0.5f;
        return std::fabs(w) * 0.5f;
    }
    default:
        return std::cos(10.0f * s + (kPi / 2.0f) * std::sin(12.0f * a) + (kPi / 6.0f) * std::sin(18.0f * a)) * 0.5f +
               0.5f;
    }
}

void FillPattern(TextureBase& texture, int index)
{
    constexpr float kPi = 3.14159265f;
    ScopedLock lock(texture);
    if (!lock.IsLocked()) return;
    const TextureLevelData level = lock.GetLevel();
    if (!level.m_Data) return;
    const int width = texture.GetWidth();
    const int height = texture.GetHeight();
    for (int y = 0; y < height; ++y) {
        const float a = kPi * static_cast<float>(y) / static_cast<float>(height);
        // Rows lie m_Pitch bytes apart, which need not equal the width; each texel is one
        // luminance byte.
        auto* row = static_cast<std::uint8_t*>(level.m_Data) + static_cast<std::ptrdiff_t>(y) * level.m_Pitch;
        for (int x = 0; x < width; ++x) {
            const float s = kPi * static_cast<float>(x) / static_cast<float>(width);
            // The clamp catches rounding that strays past 0 or 1, because converting a float
            // outside the byte's range is undefined. The cast below drops the fraction: 0.5 * 255
            // = 127.5 is stored as 127.
            const float v = std::clamp(PatternValue(index, a, s), 0.0f, 1.0f);
            row[x] = static_cast<std::uint8_t>(v * 255.0f);
        }
    }
}

} // namespace

PlayerClut& PlayerClut::GetInstance()
{
    static PlayerClut* const instance = [] {
        // The Renderer and the file registry outlive the store.
        Renderer& renderer = Renderer::GetInstance();
        FileContentsRegistry::GetInstance();
        static PlayerClut store(renderer);
        return &store;
    }();
    return *instance;
}

PlayerClut::PlayerClut(Renderer& renderer) : m_Renderer(&renderer)
{
    // With the null texture in each slot, FillPatternTextures and users of GetPatternTexture can
    // dereference a slot before the game thread has started.
    m_PatternTextures.fill(NullTexture());
    JoinRendererList(renderer, Renderer::kHookGameThreadStart);
    JoinRendererList(renderer, Renderer::kHookAfterReset);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

// Defaulted here because the header only forward-declares ResourcePoller, and unique_ptr needs the
// complete type to delete it.
PlayerClut::~PlayerClut() = default;

void PlayerClut::Prepare()
{
    if (m_FlgLoadStarted) return;
    m_FlgLoadStarted = true;
    m_Poller = std::make_unique<ResourcePoller>(*this, *m_Renderer);
    // A poller made without a device has joined no event list and would wait for ever, so it goes
    // at once. m_FlgLoadStarted stays set, so nothing tries again and IsReady stays false.
    if (!m_Poller->IsLoading()) m_Poller.reset();
}

// The poller calls this from its own event handler and is destroyed by it, so it must not touch
// its members afterwards.
void PlayerClut::DropPoller() { m_Poller.reset(); }

halde::platform::TexturePtr PlayerClut::CreatePaletteTexture(const FileDataPtr& file) const
{
    halde::HdDevice* device = m_Renderer->GetDevice();
    if (!file || !device || !device->HasImpl()) return NullTexture();
    return device->GetImpl()->CreateTextureFromMemory(file->GetData(), file->GetSize(), kPaletteSamplerWord);
}

halde::platform::TexturePtr PlayerClut::GetPaletteTexture(int character, int colour) const
{
    return CreatePaletteTexture(m_StockPalettes[PaletteSlot(character, colour)]);
}

halde::platform::TexturePtr PlayerClut::GetAlternativePaletteTexture(int character, int colour) const
{
    return CreatePaletteTexture(m_AlternativePalettes[PaletteSlot(character, colour)]);
}

bool PlayerClut::HasAlternativePalette(int character, int colour) const
{
    // Checked here because PaletteSlot would fold a bad id or colour onto a valid slot and answer
    // for another palette.
    if (character < 0 || character >= kCharacterCount || colour < 0 || colour >= kColourCount) return false;
    const std::size_t slot = PaletteSlot(character, colour);
    // Deliver puts the stock pointer in both slots when there is no alternative file, so a
    // difference means a file of its own. Before delivery both are empty and the answer is false.
    return m_AlternativePalettes[slot] != m_StockPalettes[slot];
}

halde::platform::TexturePtr PlayerClut::BuildCustomizePalette(int character, const std::vector<std::uint32_t>& sets,
                                                              int selectedPart, int selectedShift,
                                                              int otherShift) const
{
    character = ClampCharacter(character);
    TexturePtr result = CreatePaletteTexture(m_StockPalettes[PaletteSlot(character, 0)]);
    if (result->IsNull() || result->GetWidth() < kPaletteWidth || result->GetHeight() < kPaletteRows) return result;

    // The shift still owed to each row 0 entry. Entries recoloured below are set to 0, having had
    // their shift already, so the last pass does not brighten them twice.
    std::array<int, kPaletteWidth> shifts;
    shifts.fill(otherShift);
    const auto characterSlot = static_cast<std::size_t>(character);
    const std::size_t maskParts =
        characterSlot < m_CustomizeMaskPalette.size() ? m_CustomizeMaskPalette[characterSlot].size() : 0;
    for (int part = 0; part < kMaskPartCount; ++part) {
        const FileDataPtr& image = m_CustomizeImages[characterSlot * kMaskPartCount + static_cast<std::size_t>(part)];
        const auto partSlot = static_cast<std::size_t>(part);
        // The first part without an image, a valid set number or a mask list ends the loop, so
        // later parts keep their stock colours too. With three values in `sets`, parts from 3
        // upwards are not looked at.
        if (!image || partSlot >= sets.size() || sets[partSlot] >= kColourSetCount || partSlot >= maskParts) break;
        const int set = static_cast<int>(sets[partSlot]);

        TexturePtr source = CreatePaletteTexture(image);
        std::array<std::array<std::uint8_t, 4>, kColourSetSize> colours{};
        {
            const LockedEntries entries(*source);
            if (!entries.IsUsable() || source->GetWidth() < kCustomizeImageWidth) break;
            // An odd set starts with its last colour.
            const bool rotated = set % 2 != 0;
            for (int k = 0; k < kColourSetSize; ++k) {
                // Set 3 starts at x = 24 and is rotated, so k = 0 reads x = 31, k = 1 reads 24 and
                // k = 7 reads 30. Set 2 reads 16 to 23 in order.
                const int x = set * kColourSetSize + (rotated ? (k + kColourSetSize - 1) % kColourSetSize : k);
                CopyEntry(colours[static_cast<std::size_t>(k)].data(), entries.At(0, x));
            }
        }

        const LockedEntries entries(*result);
        if (!entries.IsUsable()) break;
        const int shift = part == selectedPart ? selectedShift : otherShift;
        const std::vector<std::int32_t>& mask = m_CustomizeMaskPalette[characterSlot][partSlot];
        // Row 0 is finished for the whole mask before the shade rows are made, because these copy
        // from other row 0 entries. SetCustomizeMaskPalette keeps i in 0..255, so `shifts` is not
        // overrun. A repeated index is harmless: the colour comes from the source set again, not
        // from the entry.
        for (const std::int32_t i : mask) {
            shifts[static_cast<std::size_t>(i)] = 0;
            const int j = i & 15;
            // In each group of 16, entries 0 to 7 take colours 0 to 7, entries 8 to 14 take 1 to 7
            // and entry 15 takes 0. For i = 42, j is 10 and the pick is (42 & 7) + 1 = 3.
            const int pick = j < 8 ? j : j < 15 ? (i & 7) + 1 : 0;
            WriteShifted(entries.At(0, i), colours[static_cast<std::size_t>(pick)].data(), shift);
        }
        for (const std::int32_t i : mask) {
            const int g = i & ~15;
            const int j = i & 15;
            std::uint8_t* row0 = entries.At(0, i);
            // A mask of six entries or fewer, and entries 7, 14 and 15 of a group, get no separate
            // shades: rows 1 and 2 repeat row 0. Otherwise each half of the group borrows two of
            // its own row 0 entries: i = 34 (g = 32, j = 2) takes 35 and 38, i = 42 takes 42 and
            // 45. In a larger mask j = 0 matches no branch, and its shade rows stay as the stock
            // file has them.
            if (mask.size() <= 6 || j == 7 || j >= 14) {
                CopyEntry(entries.At(1, i), row0);
                CopyEntry(entries.At(2, i), row0);
            } else if (j >= 1 && j <= 6) {
                CopyEntry(entries.At(1, i), entries.At(0, g + 3));
                CopyEntry(entries.At(2, i), entries.At(0, g + 6));
            } else if (j >= 8) {
                CopyEntry(entries.At(1, i), entries.At(0, g + 10));
                CopyEntry(entries.At(2, i), entries.At(0, g + 13));
            }
        }
    }

    // Applies otherShift to the row 0 entries that no mask covered, in place; their shade rows are
    // left alone.
    if (otherShift != 0) {
        const LockedEntries entries(*result);
        for (int i = 0; i < kPaletteWidth; ++i) {
            const int shift = shifts[static_cast<std::size_t>(i)];
            if (shift == 0) continue;
            std::uint8_t* entry = entries.At(0, i);
            WriteShifted(entry, entry, shift);
        }
    }
    return result;
}

void PlayerClut::SetCustomizeMaskPalette(std::int32_t character, std::int32_t part, std::int32_t index)
{
    if (character < 0 || character >= kCharacterCount || part < 0 || part >= kMaskPartCount || index < 0 ||
        index > kMaxMaskPaletteIndex) {
        halde::DebugLogPrintf("> PlayerClut: SetCustomizeMaskPalette: %d %d %d out of range; ignored\n", character,
                              part, index);
        return;
    }
    const auto characterSlot = static_cast<std::size_t>(character);
    const auto partSlot = static_cast<std::size_t>(part);
    // The table grows only as far as the highest character and part named so far, so readers must
    // check both sizes before indexing, as BuildCustomizePalette does. Duplicates are kept and
    // count towards its limit of six entries.
    if (m_CustomizeMaskPalette.size() <= characterSlot) m_CustomizeMaskPalette.resize(characterSlot + 1);
    auto& parts = m_CustomizeMaskPalette[characterSlot];
    if (parts.size() <= partSlot) parts.resize(partSlot + 1);
    parts[partSlot].push_back(index);
}

const halde::platform::TexturePtr& PlayerClut::GetPatternTexture(int index) const
{
    return m_PatternTextures[static_cast<std::size_t>(std::clamp(index, 0, kPatternTextureCount - 1))];
}

void PlayerClut::OnRendererEvent(int code)
{
    switch (code) {
    case Renderer::kHookGameThreadStart:
        CreatePatternTextures();
        FillPatternTextures();
        break;
    case Renderer::kHookAfterReset:
        // A reset keeps the texture objects and only writes their texels again.
        FillPatternTextures();
        break;
    case Renderer::kHookShutdown:
        m_PatternTextures.fill(NullTexture());
        break;
    default:
        break;
    }
}

void PlayerClut::CreatePatternTextures()
{
    halde::HdDevice* device = m_Renderer->GetDevice();
    // Without a device the slots keep the null texture, which FillPatternTextures skips.
    if (!device || !device->HasImpl()) return;
    for (TexturePtr& texture : m_PatternTextures) {
        texture = device->GetImpl()->CreateDynamicTexture(kPatternTextureSize, kPatternTextureSize,
                                                          halde::kColourFormatL8, kPatternSamplerWord, false);
    }
}

void PlayerClut::FillPatternTextures()
{
    for (int index = 0; index < kPatternTextureCount; ++index) {
        TextureBase& texture = *m_PatternTextures[static_cast<std::size_t>(index)];
        if (!texture.IsNull()) FillPattern(texture, index);
    }
}

namespace {

// A decoded palette must hold 256 32-bit entries in each of its three rows, a
// customisation image the 31 colour sets of its row 0; anything less, or an
// image of one byte per pixel (a greyscale file), would be read past its end.
bool IsUsable(const PlayerClut::FileDataPtr& file, int minWidth, int minHeight)
{
    // The whole image is decoded just to learn its format and size, and the result is then
    // dropped; the store keeps the file's bytes. The file must not be null here, which Check
    // ensures.
    const std::optional<halde::platform::DecodedImage> image =
        halde::platform::DecodeImage(file->GetData(), file->GetSize(), kMaxDecodedDimension);
    return image && IsEntryFormat(image->m_ColourFormat) && image->m_Width >= minWidth &&
           image->m_Height >= minHeight;
}

// Keeps a delivered file only when it is usable; says so when it is not.
void Check(PlayerClut::FileDataPtr& file, const std::string& path, int minWidth, int minHeight, int& loaded)
{
    if (!file) return;
    if (IsUsable(file, minWidth, minHeight)) {
        ++loaded;
        return;
    }
    halde::DebugLogPrintf("> PlayerClut: %s is not a 32-bit colour image of at least %d by %d entries; ignored\n",
                          path.c_str(), minWidth, minHeight);
    // Clearing the caller's slot makes a rejected file look like a missing one, so Deliver falls
    // back to stock for a bad alternative as well.
    file.Reset();
}

} // namespace

void PlayerClut::Deliver(std::array<FileDataPtr, kPaletteSlotCount>& stock,
                         std::array<FileDataPtr, kPaletteSlotCount>& alternative,
                         std::array<FileDataPtr, kCustomizeSlotCount>& customize)
{
    int loaded = 0;
    for (int id = 0; id < kCharacterCount; ++id) {
        for (int colour = 0; colour < kColourCount; ++colour) {
            // Must agree with PaletteSlot, which reads these arrays: id 3, colour 7 is slot 37.
            const auto slot = static_cast<std::size_t>(id * kColourCount + colour);
            Check(stock[slot], ResourcePoller::MakePalettePath(id, colour, false), kPaletteWidth, kPaletteRows, loaded);
            Check(alternative[slot], ResourcePoller::MakePalettePath(id, colour, true), kPaletteWidth, kPaletteRows,
                  loaded);
            m_StockPalettes[slot] = stock[slot];
            // Without a file of its own an alternative colour is the stock one.
            m_AlternativePalettes[slot] = alternative[slot] ? alternative[slot] : stock[slot];
        }
        for (int part = 0; part < kMaskPartCount; ++part) {
            const auto slot = static_cast<std::size_t>(id * kMaskPartCount + part);
            Check(customize[slot], ResourcePoller::MakeCustomizePath(id, part), kCustomizeImageWidth, 1, loaded);
            m_CustomizeImages[slot] = customize[slot];
        }
    }
    halde::DebugLogPrintf("> PlayerClut: %d palette and customisation files loaded\n", loaded);
    // Raised even when files were missing or rejected: ready means that loading is over, not that
    // each slot is filled.
    m_FlgReady = true;
}

} // namespace application
