#pragma once

namespace application {

// The fighters' palette store. Start-up builds it; its palettes are loaded
// later, and its ready mark is set once every palette has arrived.
class PlayerClut {
public:
    static PlayerClut& GetInstance();

    PlayerClut(const PlayerClut&) = delete;
    PlayerClut& operator=(const PlayerClut&) = delete;

    bool IsReady() const noexcept { return m_FlgReady; }

private:
    PlayerClut() = default;

    bool m_FlgReady = false;
};

} // namespace application
