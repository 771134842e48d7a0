#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace application {

// The fighters' palette store. Start-up builds it; its palettes are loaded
// later, and its ready mark is set once every palette has arrived.
class PlayerClut {
public:
    class ResourcePoller;

    static constexpr int kCharacterCount = 38;
    static constexpr int kMaskPartCount = 24;
    static constexpr int kMaxMaskPaletteIndex = 255;

    static PlayerClut& GetInstance();

    PlayerClut(const PlayerClut&) = delete;
    PlayerClut& operator=(const PlayerClut&) = delete;
    ~PlayerClut();

    // Makes the poller that loads the palettes, the first time only.
    void Prepare();
    bool IsReady() const noexcept { return m_FlgReady; }
    // The alternative slot of (character 0..37, colour 0..9) holds other
    // contents than the stock slot. No palette is loaded yet, so none does.
    bool HasAlternativePalette(std::int32_t character, std::int32_t colour) const noexcept;
    void MarkReady() noexcept { m_FlgReady = true; }

    // The customize mask palettes: per character and mask part, a list of
    // palette indexes. A character outside 0..37, a part outside 0..23 or
    // an index outside 0..255 is refused with a log line (the table would
    // grow to any size a script names).
    void SetCustomizeMaskPalette(std::int32_t character, std::int32_t part, std::int32_t index);
    void ClearCustomizeMaskPalette() { m_CustomizeMaskPalette.clear(); }
    const std::vector<std::vector<std::vector<std::int32_t>>>& GetCustomizeMaskPalette() const noexcept
    {
        return m_CustomizeMaskPalette;
    }

private:
    PlayerClut();

    bool m_FlgReady = false;
    std::unique_ptr<ResourcePoller> m_Poller;
    std::vector<std::vector<std::vector<std::int32_t>>> m_CustomizeMaskPalette;
};

} // namespace application
