#pragma once

#include <array>
#include <string>

#include "app/battle/common/PlayerClut.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FilePollableSet.h"

namespace application {

// Loads every palette and customisation image of the store once and hands
// them over, all at once, at the first frame start after every load has
// settled; then the store drops it. Missing files are normal: their slots
// stay empty. Made without a device it loads nothing and the store never
// becomes ready.
class PlayerClut::ResourcePoller final : public RendererHook {
public:
    ResourcePoller(PlayerClut& store, Renderer& renderer);
    ~ResourcePoller() override;

    // Whether it requested its files (the Renderer had a device).
    bool IsLoading() const noexcept { return m_FlgLoading; }

    // Code 2: the delivery once every load has settled; code 8: gives up.
    void OnRendererEvent(int code) override;

    // "palette/" + the id as 4 upper-case hex digits + "_" + the colour as
    // 2; an alternative palette's id is "1" + 3 digits.
    static std::string MakePalettePath(int id, int colour, bool alternative);
    // "customize/" + the id as 4 hex digits + "_" + the part as 2.
    static std::string MakeCustomizePath(int id, int part);
    // The characters with an alternative colour set.
    static bool HasAlternativeSet(int id);

private:
    FileContentsRef Request(const std::string& path);

    PlayerClut* m_Store;
    std::array<FileContentsRef, kPaletteSlotCount> m_Stock;
    std::array<FileContentsRef, kPaletteSlotCount> m_Alternative;
    std::array<FileContentsRef, kCustomizeSlotCount> m_Customize;
    FilePollableSet m_Loads;
    bool m_FlgLoading = false;
};

} // namespace application
