#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/FileContentsBase.h"
#include "app/io/FileLoaderBase.h"
#include "app/ui/GFxMovieDef.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// A movie definition of the UI kit together with the bytes of the script file
// that was requested: the path names the movie's ".lua" script, and the movie
// itself is the same path with ".gfx" in place of ".lua".
class GFx_MovieData final : public FileContentsBase {
public:
    static constexpr ContentTypeToken kContentType = "GFx_MovieData";
    // How the UI kit's loader is asked for the movie.
    static constexpr unsigned kLoadFlags = 0x62;

    class Loader;

    GFx_MovieData(halde::HdRefCountablePtr<GFxMovieDef> movie, std::vector<std::uint8_t> script) noexcept
        : m_Movie(std::move(movie)), m_Script(std::move(script))
    {
    }

    GFxMovieDef* GetMovie() const noexcept { return m_Movie.Get(); }
    std::string_view GetScriptText() const noexcept
    {
        return {reinterpret_cast<const char*>(m_Script.data()), m_Script.size()};
    }

    // The movie path of a script path: the first ".lua" becomes ".gfx", the
    // rest stays. Empty when the path has no ".lua".
    static std::string ToMoviePath(std::string_view scriptPath);

private:
    halde::HdRefCountablePtr<GFxMovieDef> m_Movie;
    std::vector<std::uint8_t> m_Script;
};

// Reads the whole script file, then asks the UI kit's loader for the movie.
// The load fails when the script is not read whole, the path has no ".lua",
// or no movie comes back.
class GFx_MovieData::Loader final : public FileLoader<GFx_MovieData> {
public:
    halde::HdRefCountablePtr<FileContentsBase> Load(GFile& file) override;
};

} // namespace application
