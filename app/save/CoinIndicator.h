#pragma once

namespace application {

// The front-panel coin and credit indicator. So far only the two switches
// that the storage obeys: automatic saving (start-up reads it before it
// preloads the profile; with it off nothing is read or written) and replay
// saving. Both are on from the start.
class CoinIndicator {
public:
    static CoinIndicator& GetInstance();

    CoinIndicator(const CoinIndicator&) = delete;
    CoinIndicator& operator=(const CoinIndicator&) = delete;

    bool IsAutoSave() const noexcept { return m_FlgAutoSave; }
    void SetAutoSave(bool autoSave) noexcept { m_FlgAutoSave = autoSave; }
    bool IsSaveReplay() const noexcept { return m_FlgSaveReplay; }
    void SetSaveReplay(bool saveReplay) noexcept { m_FlgSaveReplay = saveReplay; }

private:
    CoinIndicator() = default;

    bool m_FlgAutoSave = true;
    bool m_FlgSaveReplay = true;
};

} // namespace application
