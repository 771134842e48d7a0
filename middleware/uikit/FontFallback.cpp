#include "middleware/uikit/FontFallback.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(TARN_HAS_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace middleware::uikit {

namespace {

#if defined(TARN_HAS_FONTCONFIG)
// Fontconfig's configuration and caches, read on first use and released
// when the process ends.
bool InitFontconfig()
{
    // The static runs this once even when threads arrive together, and FcFini is registered only
    // if FcInit succeeded.
    static const bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

// The files fontconfig sorts first for the pattern (best match first), at
// most `count`. Fontconfig's default configuration is loaded once.
std::vector<std::string> MatchFiles(FcPattern* pattern, std::size_t count)
{
    std::vector<std::string> files;
    // A null pattern gives an empty list. Any other pattern is destroyed below, so the caller must
    // not use it afterwards.
    if (!pattern) return files;
    // FcFontSort expects a pattern already completed by both substitutions.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    if (sorted) {
        for (int i = 0; i < sorted->nfont && files.size() < count; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file) {
                // The string belongs to the font set, so it is copied before the set is destroyed.
                files.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    return files;
}
#endif

// The faces sorted after these many candidates rarely help.
constexpr std::size_t kCandidateCount = 4;

// Glyph index 0 is the font's missing-character glyph.
bool HasGlyph(const FontFace& face, char32_t codePoint) { return face.GetCharGlyph(codePoint).m_GlyphIndex != 0; }

} // namespace

FontFallback& FontFallback::GetInstance()
{
    // Never destroyed: faces may still be drawn while the process ends.
    static FontFallback* instance = new FontFallback();
    return *instance;
}

std::vector<std::string> FontFallback::DefaultFileCandidates()
{
#if defined(TARN_HAS_FONTCONFIG)
    if (!InitFontconfig()) return {};
    return MatchFiles(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:scalable=true")), kCandidateCount);
#else
    return {};
#endif
}

std::vector<std::string> FontFallback::CharFileCandidates(char32_t codePoint)
{
#if defined(TARN_HAS_FONTCONFIG)
    if (!InitFontconfig()) return {};
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:scalable=true"));
    FcCharSet* chars = FcCharSetCreate();
    if (pattern && chars && FcCharSetAddChar(chars, static_cast<FcChar32>(codePoint))) {
        FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    }
    // The pattern holds its own reference to the set, so this one can go before the match.
    if (chars) FcCharSetDestroy(chars);
    return MatchFiles(pattern, kCandidateCount);
#else
    (void)codePoint;
    return {};
#endif
}

halde::HdRefCountablePtr<FontFace> FontFallback::LoadLocked(const std::string& path, std::string& reason)
{
    // The caller must already hold m_Mutex, which is not recursive. A path that failed before
    // returns null with its stored reason and is not read again.
    const auto known = m_ByFile.find(path);
    if (known != m_ByFile.end()) {
        if (!known->second) reason = m_FailureReasons[path];
        return known->second;
    }
    halde::HdRefCountablePtr<FontFace> face;
    std::error_code error;
    // The size is checked before reading, so an oversized file never fills memory; exactly 64 MiB
    // still passes.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        reason = "cannot be read";
    } else if (size > kMaxFileSize) {
        reason = "is larger than 64 MiB";
    } else {
        std::ifstream file(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that did not open has its fail bit set without the end bit, and is caught here.
        if (!file.good() && !file.eof()) {
            reason = "cannot be read";
        } else {
            face = FontFace::Load(std::move(bytes), reason, path);
        }
    }
    m_ByFile[path] = face;
    if (!face) m_FailureReasons[path] = reason;
    return face;
}

halde::HdRefCountablePtr<FontFace> FontFallback::GetDefaultFace()
{
    std::lock_guard lock(m_Mutex);
    if (m_FlgDefaultTried) return m_Default;
    m_FlgDefaultTried = true;
    for (const std::string& path : DefaultFileCandidates()) {
        std::string reason;
        // A failed load assigns null, so m_Default stays null when no candidate works.
        if ((m_Default = LoadLocked(path, reason))) break;
    }
    return m_Default;
}

halde::HdRefCountablePtr<FontFace> FontFallback::FindFaceFor(char32_t codePoint)
{
    std::lock_guard lock(m_Mutex);
    const auto known = m_ByChar.find(codePoint);
    if (known != m_ByChar.end()) return known->second;
    halde::HdRefCountablePtr<FontFace> found;
    // A face loaded already serves most characters of a script.
    for (const auto& [path, face] : m_ByFile) {
        // m_ByFile is ordered by path, so the first path with the glyph wins, whatever fontconfig
        // would rank best. Files that failed are null and skipped.
        if (face && HasGlyph(*face, codePoint)) {
            m_ByChar.emplace(codePoint, face);
            return face;
        }
    }
    for (const std::string& path : CharFileCandidates(codePoint)) {
        std::string reason;
        const halde::HdRefCountablePtr<FontFace> face = LoadLocked(path, reason);
        // Fontconfig sorts by closeness, so a candidate may still lack the character.
        if (face && HasGlyph(*face, codePoint)) {
            found = face;
            break;
        }
    }
    // A null result is stored too, which spares a repeated search each time the character is
    // drawn.
    m_ByChar.emplace(codePoint, found);
    return found;
}

} // namespace middleware::uikit
