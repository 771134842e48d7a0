#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "halde/HdRefCountablePtr.h"
#include "middleware/lua/ScriptLimits.h"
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
    // Loading a movie may use this much memory; the instructions and time of
    // a whole load are those of one script run (middleware::lua::ScriptLimits).
    static constexpr std::size_t kMaxLoadMemory = 64 * 1024 * 1024;
    // Geometry limits: a size or point must fit twips in 16 bits.
    static constexpr double kMaxCoordinate = 1638.35;
    // A shape's points are its mesh's vertices, numbered by 16-bit indices.
    static constexpr int kMaxShapePoints = 65536;
    // A gradient's stops are two vertices each in the same 16-bit mesh; far
    // more than any drawing needs.
    static constexpr int kMaxGradientStops = 256;
    // Display trees: the deepest nesting (the root is at depth 1), and the
    // display objects of one load, a movie and its imports together, as
    // many as the kit's 16-bit indices number. Every walk of a tree relies
    // on these bounds.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 65536;
    // What the description copies out of the script, in bytes (objects,
    // strings, keys, points, colours), for one load: a table or string
    // the script reuses costs its Lua memory once but its copy every time.
    static constexpr std::size_t kMaxDescriptionBytes = 64u * 1024 * 1024;
    // The entries of one movie's import list, and the distinct movie files
    // of one load (the movie and every import it reaches).
    static constexpr int kMaxImports = 64;
    static constexpr int kMaxMoviesPerLoad = 64;

    // What one load (a movie and every import it reaches) has spent: its
    // files' scripts and the reading of their descriptions share one
    // instruction budget and one wall-clock bound.
    struct LoadBudget {
        int m_Nodes = 0;
        std::size_t m_DescriptionBytes = 0;
        middleware::lua::SharedBudget m_Script;
    };

    // Loads an imported movie (the path already built), or null.
    using ImportLoader = std::function<halde::HdRefCountablePtr<MovieDef>(const std::string& path)>;

    // budget is shared by every movie of one load; null gives the movie a
    // budget of its own.
    MovieReader(std::string path, Log* log, UrlBuilder* urlBuilder, ImportLoader importLoader,
                LoadBudget* budget = nullptr);

    // The movie of text, or null after its log line.
    std::unique_ptr<MovieData> Read(const std::string& text);

    // Writes the log line of a movie that could not be loaded.
    static void LogBadFile(Log* log, const std::string& path, const std::string& field, const std::string& problem);

private:
    std::string m_Path;
    Log* m_Log;
    UrlBuilder* m_UrlBuilder;
    ImportLoader m_ImportLoader;
    LoadBudget m_OwnBudget;
    LoadBudget* m_Budget;
};

} // namespace middleware::uikit
