#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/FontFace.h"

namespace middleware::uikit {

// The system's faces that stand in where a movie's own font cannot draw: a
// font file that cannot be loaded takes the system's sans-serif face, and a
// character that a movie's face has no glyph for (Japanese in a Latin face)
// is drawn in a face that has one. The faces are found through fontconfig
// where the program was built with it (without it there are none), loaded
// once each and kept for the process. Called from the loading threads and
// the game thread.
class FontFallback {
public:
    // Font files larger than this are not read.
    static constexpr std::uintmax_t kMaxFileSize = 64u * 1024u * 1024u;

    static FontFallback& GetInstance();

    // The system's sans-serif face, or null when there is none that loads.
    halde::HdRefCountablePtr<FontFace> GetDefaultFace();
    // A face with a glyph for the character, or null. Each character is
    // looked up once. Game thread (it asks the faces for their glyphs).
    halde::HdRefCountablePtr<FontFace> FindFaceFor(char32_t codePoint);

private:
    FontFallback() = default;

    static std::vector<std::string> DefaultFileCandidates();
    static std::vector<std::string> CharFileCandidates(char32_t codePoint);
    // The face of a font file, loaded once; null (with the reason) when the
    // file cannot be read or holds no scalable face. Under the lock.
    halde::HdRefCountablePtr<FontFace> LoadLocked(const std::string& path, std::string& reason);

    std::mutex m_Mutex;
    bool m_FlgDefaultTried = false;
    halde::HdRefCountablePtr<FontFace> m_Default;
    // Null for a file that failed.
    std::map<std::string, halde::HdRefCountablePtr<FontFace>> m_ByFile;
    std::map<std::string, std::string> m_FailureReasons;
    std::unordered_map<char32_t, halde::HdRefCountablePtr<FontFace>> m_ByChar;
};

} // namespace middleware::uikit
