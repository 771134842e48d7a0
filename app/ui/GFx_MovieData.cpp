/*
 * Loads a script file together with the movie that shares its path, and yields either both or
 * null.
 */
#include "app/ui/GFx_MovieData.h"

#include <limits>

#include "app/ui/GFxLoader.h"

namespace application {

std::string GFx_MovieData::ToMoviePath(std::string_view scriptPath)
{
    // The first ".lua" is replaced wherever it stands: "ui/menu.lua" gives "ui/menu.gfx".
    const std::size_t at = scriptPath.find(".lua");
    if (at == std::string_view::npos) return {};
    std::string moviePath(scriptPath);
    moviePath.replace(at, 4, ".gfx");
    return moviePath;
}

halde::HdRefCountablePtr<FileContentsBase> GFx_MovieData::Loader::Load(GFile& file)
{
    const std::int64_t length = file.LGetLength();
    // Checked on the 64-bit length, so that the 32-bit count below cannot be a truncated one.
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) return nullptr;
    const std::int32_t count = file.GetLength();
    std::vector<std::uint8_t> script;
    ReadAll(file, count, script);
    // A short read fails the load before any movie is created.
    if (script.size() != static_cast<std::size_t>(count)) return nullptr;

    const std::string moviePath = ToMoviePath(file.GetFilePath());
    if (moviePath.empty()) return nullptr;
    halde::HdRefCountablePtr<GFxMovieDef> movie = GetGFxLoader().CreateMovie(moviePath, kLoadFlags);
    if (!movie) return nullptr;
    return halde::MakeRefCounted<GFx_MovieData>(std::move(movie), std::move(script));
}

} // namespace application
