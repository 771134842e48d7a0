#pragma once

#include <functional>
#include <memory>
#include <string>

#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/MovieData.h"

namespace middleware::uikit {

class Log;
class UrlBuilder;

// Reads one movie file: runs its text in a throw-away sandboxed Lua state
// and checks the description it returns, field by field. Any fault makes the
// whole file bad, with one log line naming the file, the field and the fault.
class MovieReader {
public:
    // The largest movie file.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;
    // Loading a movie may use this much memory and these many instructions.
    static constexpr std::size_t kMaxLoadMemory = 64 * 1024 * 1024;
    // Geometry limits: a size or point must fit twips in 16 bits.
    static constexpr double kMaxCoordinate = 1638.35;
    // A shape's points are its mesh's vertices, numbered by 16-bit indices.
    static constexpr int kMaxShapePoints = 65536;

    // Loads an imported movie (the path already built), or null.
    using ImportLoader = std::function<halde::HdRefCountablePtr<MovieDef>(const std::string& path)>;

    MovieReader(std::string path, Log* log, UrlBuilder* urlBuilder, ImportLoader importLoader);

    // The movie of text, or null after its log line.
    std::unique_ptr<MovieData> Read(const std::string& text);

    // Writes the log line of a movie that could not be loaded.
    static void LogBadFile(Log* log, const std::string& path, const std::string& field, const std::string& problem);

private:
    std::string m_Path;
    Log* m_Log;
    UrlBuilder* m_UrlBuilder;
    ImportLoader m_ImportLoader;
};

} // namespace middleware::uikit
