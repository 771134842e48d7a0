/*
 * Builds the glyph cache from the manager's settings on the first request and notes missing font
 * names, answering true only the first time a name is given.
 */
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/GlyphCache.h"

namespace middleware::uikit {

FontCacheManager::FontCacheManager() noexcept : State(kStateFontCacheManager) {}

FontCacheManager::~FontCacheManager() = default;

GlyphCache& FontCacheManager::GetGlyphCache()
{
    if (!m_GlyphCache) {
        GlyphCache::Config config;
        // The settings are capped while still unsigned, so a huge value cannot become a negative
        // int: 5000 becomes 4096. They are read only when the cache is built.
        config.m_TextureWidth = static_cast<int>(std::min(m_Config.m_TextureWidth, 4096u));
        config.m_TextureHeight = static_cast<int>(std::min(m_Config.m_TextureHeight, 4096u));
        config.m_MaxTextures = static_cast<int>(std::min(m_Config.m_MaxNumTextures, 64u));
        config.m_MaxSlotHeight = static_cast<int>(std::min(m_Config.m_MaxSlotHeight, 4096u));
        config.m_Padding = static_cast<int>(std::min(m_Config.m_SlotPadding, 16u));
        m_GlyphCache = std::make_unique<GlyphCache>(config);
    }
    return *m_GlyphCache;
}

bool FontCacheManager::NoteMissingFont(const std::string& name)
{
    std::lock_guard lock(m_MissingMutex);
    return m_MissingFonts.insert(name).second;
}

} // namespace middleware::uikit
