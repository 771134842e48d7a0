#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/io/FileContentsRef.h"
#include "app/io/FileData.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/TextFilter.h"

namespace application {

// The captions of one movie: a Lua script beside it ("video/NAME_LANG.lua")
// run in a sandboxed state of its own, with a global `Scene` (text) and a
// global table `Caption` of entries
//
//   { StartTime = 1.5, EndTime = 3, Size = 24, PosX = 100, PosY = 600,
//     Red = 255, Green = 255, Blue = 255, ID = "LINE_1" }
//
// Each frame of the movie, the entries whose span holds the position (both
// ends included) are the lines to show, each with the text path it is to be
// translated from. A script whose file is missing is never installed: the
// movie plays without captions. A script error is reported and stops the
// program in order. Game thread only.
class MovieCaptions {
public:
    static constexpr const char* kPathPrefix = "Translator.trans_table.MOVIE.Contents.";
    static constexpr const char* kFaceName = "$font_movie";

    // One caption to draw this frame.
    struct Line {
        std::string m_TextPath;
        int m_X = 0;
        int m_Y = 0;
        int m_Size = 0;
        std::uint32_t m_Colour = 0; // A, R, G, B from the top byte
    };

    // name: the movie's; path: the caption file's data path, whose load has
    // been requested.
    MovieCaptions(std::string name, std::string path, FileContentsRef scriptLoad);

    const std::string& GetName() const noexcept { return m_Name; }
    const std::string& GetPath() const noexcept { return m_Path; }
    const std::string& GetPathPrefix() const noexcept { return m_PathPrefix; }

    // The script's file is still queued or being read.
    bool IsLoadPending() const;
    // Takes the file once it has arrived (loaded from then on); a failed
    // load marks nothing.
    void PollLoad();
    bool IsLoaded() const noexcept { return m_FlgLoaded; }
    bool IsInstalled() const noexcept { return m_FlgInstalled; }

    // Runs the script as chunk "@" + its path and builds the text-path
    // prefix from `Scene`. Once loaded; once.
    void Install();
    // The entries to show at t seconds of the movie (none at 0), in the
    // table's order.
    std::vector<Line> CollectLines(double t) const;
    // Queues this frame's captions on the screen-text drawer, each text
    // looked up by its path in the translator (not while the game is paused:
    // the drawer refuses them then).
    void Draw(double t);

private:
    std::string m_Name;
    std::string m_Path;
    std::string m_PathPrefix;
    halde::HdRefCountablePtr<LuaState> m_LuaState;
    FileContentsRef m_ScriptLoad;
    halde::HdRefCountablePtr<FileData> m_Script;
    bool m_FlgLoaded = false;
    bool m_FlgInstalled = false;
    // The kit's default filter: no blur, no shadow.
    middleware::uikit::TextFilter m_TextFilter;
};

} // namespace application
