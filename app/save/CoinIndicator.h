#pragma once

namespace application {

// The front-panel coin and credit indicator. So far only its auto-save
// switch, which start-up reads before it preloads the profile.
class CoinIndicator {
public:
    static CoinIndicator& GetInstance();

    CoinIndicator(const CoinIndicator&) = delete;
    CoinIndicator& operator=(const CoinIndicator&) = delete;

    bool IsAutoSave() const noexcept { return m_FlgAutoSave; }
    void SetAutoSave(bool autoSave) noexcept { m_FlgAutoSave = autoSave; }

private:
    CoinIndicator() = default;

    bool m_FlgAutoSave = true;
};

} // namespace application
