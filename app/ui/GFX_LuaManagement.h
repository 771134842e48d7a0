#pragma once

#include <string>

namespace application {

// The UI script tables: files under "ui/lua_files/" loaded into global
// tables of the main state for the movies. The tables come with the UI kit;
// until then no name is known and nothing loads. Game thread only.
class GFX_LuaManagement {
public:
    static GFX_LuaManagement& GetInstance();

    GFX_LuaManagement(const GFX_LuaManagement&) = delete;
    GFX_LuaManagement& operator=(const GFX_LuaManagement&) = delete;

    // Loads the file into the global table of that name unless the name is
    // known.
    void AttachLuaTable(const std::string&, const std::string&) {}
    // Removes that table (or cancels its load).
    void RemoveLuaTable(const std::string&) {}
    void RemoveAllLuaTables() {}
    // The name is known and its load has finished.
    bool IsReady(const std::string&) const { return false; }
    // No known table is still loading.
    bool AreAllReady() const { return true; }
    bool IsKnown(const std::string&) const { return false; }

private:
    GFX_LuaManagement() = default;
};

} // namespace application
