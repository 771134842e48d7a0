#pragma once

namespace application {

// The owner settings (the operator's menu of an arcade cabinet). Only the
// values that start-up and the frame loop read are here so far; the names in
// quotes are their keys in the saved profile.
class OwnerSetting {
public:
    static constexpr int kDefaultLanguage = 1; // English
    static constexpr int kDefaultFrameRate = 1;
    static constexpr int kDefaultDisplayMode = 2; // exclusive full screen
    static constexpr int kDefaultResolution = 5;  // 1280x720

    static OwnerSetting& GetInstance();

    OwnerSetting(const OwnerSetting&) = delete;
    OwnerSetting& operator=(const OwnerSetting&) = delete;

    // "language": the game's language index (0 Japanese, 1 English, ...).
    int GetLanguage() const noexcept { return m_Language; }
    void SetLanguage(int language) noexcept { m_Language = language; }

    // The second copy of the language, the one ResetToDefaults restores:
    // the language is the client's choice, not an operator setting.
    int GetDefaultLanguage() const noexcept { return m_DefaultLanguage; }
    void SetDefaultLanguage(int language) noexcept { m_DefaultLanguage = language; }

    // "frameRate": non-zero keeps a fixed rate (every frame is presented);
    // zero lets the frame loop skip presentation when frames run late.
    int GetFrameRate() const noexcept { return m_FrameRate; }
    void SetFrameRate(int frameRate) noexcept { m_FrameRate = frameRate; }

    // "displayMode": 0 framed window, 1 borderless window over the whole
    // screen, 2 exclusive full screen.
    int GetDisplayMode() const noexcept { return m_DisplayMode; }
    void SetDisplayMode(int displayMode) noexcept { m_DisplayMode = displayMode; }

    // "Resolution": a display-size number 1 to 11 (GetDisplayModeSize).
    int GetResolution() const noexcept { return m_Resolution; }
    void SetResolution(int resolution) noexcept { m_Resolution = resolution; }

    // Every setting back to its default; the language to its second copy.
    void ResetToDefaults() noexcept;

private:
    OwnerSetting() = default;

    int m_Language = kDefaultLanguage;
    int m_DefaultLanguage = kDefaultLanguage;
    int m_FrameRate = kDefaultFrameRate;
    int m_DisplayMode = kDefaultDisplayMode;
    int m_Resolution = kDefaultResolution;
};

} // namespace application
