#include "app/battle/PlayerClut.h"

#include "app/core/RendererHook.h"
#include "halde/HdDebuggerLog.h"

namespace application {

// Loads the palettes and marks the store ready. The demo data has no
// palettes yet, so the first poll (after the next drawn frame) finds
// everything loaded.
class PlayerClut::ResourcePoller final : public RendererHook {
public:
    explicit ResourcePoller(PlayerClut& store) : m_Store(&store)
    {
        JoinRendererList(Renderer::GetInstance(), Renderer::kHookAfterDraw);
    }

    void OnRendererEvent(int code) override
    {
        if (code != Renderer::kHookAfterDraw) return;
        m_Store->MarkReady();
        LeaveRendererLists();
    }

private:
    PlayerClut* m_Store;
};

PlayerClut::PlayerClut() = default;
PlayerClut::~PlayerClut() = default;

bool PlayerClut::HasAlternativePalette(std::int32_t /*character*/, std::int32_t /*colour*/) const noexcept
{
    return false;
}

PlayerClut& PlayerClut::GetInstance()
{
    static PlayerClut* const instance = [] {
        // The Renderer outlives the store, whose poller leaves its list.
        Renderer::GetInstance();
        static PlayerClut store;
        return &store;
    }();
    return *instance;
}

void PlayerClut::Prepare()
{
    if (!m_Poller) m_Poller = std::make_unique<ResourcePoller>(*this);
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
    if (m_CustomizeMaskPalette.size() <= characterSlot) m_CustomizeMaskPalette.resize(characterSlot + 1);
    auto& parts = m_CustomizeMaskPalette[characterSlot];
    if (parts.size() <= partSlot) parts.resize(partSlot + 1);
    parts[partSlot].push_back(index);
}

} // namespace application
