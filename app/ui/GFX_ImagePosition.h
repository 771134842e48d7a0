#pragma once

#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class Renderer;

// The image-position table: "ui/image_position.lua", loaded once with the
// game's resources, runs with a table of its own as its environment, which
// keeps the file's globals (tables of numbers by group) for the menus. The
// resources count as prepared only once the file has run. Game thread only.
class GFX_ImagePosition {
public:
    class LuaCodeContainer;

    static constexpr const char* kPath = "ui/image_position.lua";
    static constexpr int kNoTable = -2;

    static GFX_ImagePosition& GetInstance();

    GFX_ImagePosition(const GFX_ImagePosition&) = delete;
    GFX_ImagePosition& operator=(const GFX_ImagePosition&) = delete;

    // Keeps the main state (once) and starts loading the file, unless it ran
    // or is loading. Without a device nothing loads.
    void Prepare(LuaState& mainState, Renderer& renderer);

    // Lets go of the table and the main state at shutdown, before the state
    // closes.
    void ReleaseLuaState() noexcept;

    // The file has run.
    bool IsReady() const noexcept { return m_TableRef != kNoTable; }
    // The registry reference of the table in the main state; kNoTable until
    // the file has run.
    int GetTableRef() const noexcept { return m_TableRef; }

private:
    GFX_ImagePosition() = default;
    ~GFX_ImagePosition();

    friend class LuaCodeContainer;
    void Install(const char* text, std::size_t size);

    halde::HdRefCountablePtr<LuaState> m_LuaState;
    int m_TableRef = kNoTable;
    LuaCodeContainer* m_Container = nullptr;
};

} // namespace application
