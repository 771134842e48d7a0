#pragma once

namespace application {

// Installs the fonts the UI movies use. Start-up only builds it; fonts are
// installed once the UI kit exists.
class GFX_FontInstaller {
public:
    static GFX_FontInstaller& GetInstance();

    GFX_FontInstaller(const GFX_FontInstaller&) = delete;
    GFX_FontInstaller& operator=(const GFX_FontInstaller&) = delete;

private:
    GFX_FontInstaller() = default;
};

} // namespace application
