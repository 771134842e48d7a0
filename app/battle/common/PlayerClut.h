#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/io/FileData.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/platform/TextureBase.h"

namespace application {

// The fighters' palette store: the stock and alternative palette files of
// the 38 characters, the customisation images that custom colours are built
// from, the mask table that says which palette entries a customisable part
// recolours, and five procedural luminance textures that the fighter
// shaders sample. The files are loaded once, on a script's request, by a
// resource poller that hands them over when every load has settled.
//
// Palette textures are at least 256 entries wide and 3 rows high: row 0 the
// palette proper, rows 1 and 2 shade rows. Locked, an entry is the 32-bit
// ARGB word of the device layout (bytes B, G, R, A). Customisation images
// hold 31 colour sets of 8 colours in row 0, set s at x = 8s .. 8s + 7.
// Game thread only.
class PlayerClut final : public RendererHook {
public:
    class ResourcePoller;

    static constexpr int kCharacterCount = 38;
    static constexpr int kColourCount = 10;
    static constexpr int kMaskPartCount = 24;
    static constexpr int kMaxMaskPaletteIndex = 255;
    static constexpr int kPaletteSlotCount = kCharacterCount * kColourCount;
    static constexpr int kCustomizeSlotCount = kCharacterCount * kMaskPartCount;
    static constexpr int kPaletteWidth = 256;
    static constexpr int kPaletteRows = 3;
    static constexpr int kColourSetCount = 31;
    static constexpr int kColourSetSize = 8;
    static constexpr int kCustomizeImageWidth = kColourSetCount * kColourSetSize;
    static constexpr int kPatternTextureCount = 5;
    static constexpr int kPatternTextureSize = 256;

    using TexturePtr = halde::platform::TexturePtr;
    using FileDataPtr = halde::HdRefCountablePtr<FileData>;
    using MaskTable = std::vector<std::vector<std::vector<std::int32_t>>>;

    // The program's store, on the program's Renderer.
    static PlayerClut& GetInstance();

    // A store on the given Renderer (the program has one; tests make their
    // own). Joins the lists of codes 1, 6 and 8 for the pattern textures.
    explicit PlayerClut(Renderer& renderer);
    ~PlayerClut() override;

    // Once per store: starts the loads. Later calls do nothing, even after
    // a failed load.
    void Prepare();
    bool IsLoadStarted() const noexcept { return m_FlgLoadStarted; }
    bool IsReady() const noexcept { return m_FlgReady; }

    // A new texture of the palette file of (character, colour): an id
    // outside 0..37 reads as 0, the colour is taken modulo 10; the null
    // texture when the slot is empty or no device exists.
    TexturePtr GetPaletteTexture(int character, int colour) const;
    TexturePtr GetAlternativePaletteTexture(int character, int colour) const;
    // The alternative slot holds its own file. False for an id outside
    // 0..37 or a colour outside 0..9.
    bool HasAlternativePalette(int character, int colour) const;
    // Stock colour 0 recoloured part by part with the colour sets chosen by
    // `sets` (one per part) and the mask table; the selected part is
    // brightened by selectedShift, the others by otherShift.
    TexturePtr BuildCustomizePalette(int character, const std::vector<std::uint32_t>& sets, int selectedPart,
                                     int selectedShift, int otherShift) const;

    // Appends a palette index to the mask list of (character, part). A
    // character outside 0..37, a part outside 0..23 or an index outside
    // 0..255 is ignored with a log line (the table would grow to any size a
    // script names, and the index would write past the palette).
    void SetCustomizeMaskPalette(std::int32_t character, std::int32_t part, std::int32_t index);
    void ClearCustomizeMaskPalettes() { m_CustomizeMaskPalette.clear(); }
    const MaskTable& GetCustomizeMaskPalette() const noexcept { return m_CustomizeMaskPalette; }

    // Pattern texture 0..4 (the null texture before the game thread starts).
    const TexturePtr& GetPatternTexture(int index) const;

    void OnRendererEvent(int code) override;

private:
    friend class ResourcePoller;

    // The poller's delivery: every slot at once, then the ready flag.
    void Deliver(std::array<FileDataPtr, kPaletteSlotCount>& stock,
                 std::array<FileDataPtr, kPaletteSlotCount>& alternative,
                 std::array<FileDataPtr, kCustomizeSlotCount>& customize);
    void DropPoller();
    TexturePtr CreatePaletteTexture(const FileDataPtr& file) const;
    void CreatePatternTextures();
    void FillPatternTextures();

    Renderer* m_Renderer;
    std::array<FileDataPtr, kPaletteSlotCount> m_StockPalettes;
    std::array<FileDataPtr, kPaletteSlotCount> m_AlternativePalettes;
    std::array<FileDataPtr, kCustomizeSlotCount> m_CustomizeImages;
    std::array<TexturePtr, kPatternTextureCount> m_PatternTextures;
    std::unique_ptr<ResourcePoller> m_Poller;
    bool m_FlgLoadStarted = false;
    bool m_FlgReady = false;
    MaskTable m_CustomizeMaskPalette;
};

} // namespace application
