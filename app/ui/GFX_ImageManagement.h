#pragma once

#include <string>

namespace application {

// The UI images that scripts load by name for the movies. The images come
// with the UI kit's image loader; until then no name is known, so nothing
// loads and every named image reads as not loaded. Game thread only.
class GFX_ImageManagement {
public:
    static GFX_ImageManagement& GetInstance();

    GFX_ImageManagement(const GFX_ImageManagement&) = delete;
    GFX_ImageManagement& operator=(const GFX_ImageManagement&) = delete;

    // Starts loading the image unless the name is already known.
    void Load(const std::string&) {}
    void Unload(const std::string&) {}
    void UnloadAll() {}
    // The name is known and its image is loaded.
    bool IsLoaded(const std::string&) const { return false; }
    // Every known image is loaded.
    bool AreAllLoaded() const { return true; }

private:
    GFX_ImageManagement() = default;
};

} // namespace application
