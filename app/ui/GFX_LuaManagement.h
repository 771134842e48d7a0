#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class Renderer;

// The named UI tables: Lua files under "ui/lua_files/" that scripts attach
// on demand. Each file runs with a fresh table as its environment, and that
// table becomes GFX.<name> in the main state, so the menus read its globals
// as GFX.<name>.<key>.
//
// A name is absent, loading, installed or failed. A file that cannot be
// loaded (or any file attached before the renderer has a device) leaves its
// name failed: it exists but never becomes ready, and says so once on the
// debug log. A Lua error while a file runs is reported and fatal (the host
// stops the program in order). Game thread only.
class GFX_LuaManagement {
public:
    class FileContainer;

    static constexpr const char* kFolder = "ui/lua_files/";

    static GFX_LuaManagement& GetInstance();

    GFX_LuaManagement(const GFX_LuaManagement&) = delete;
    GFX_LuaManagement& operator=(const GFX_LuaManagement&) = delete;

    // The main state the tables go into; set once, later calls keep it.
    void Prepare(LuaState& mainState);
    // Lets go of the main state at shutdown, before it closes; the names
    // stay and nothing installs any more.
    void ReleaseLuaState() noexcept { m_LuaState.Reset(); }

    // Starts loading "ui/lua_files/<file>" into GFX.<name> unless the name
    // exists (the second file name is then ignored). Polled by the
    // renderer's hook list 4.
    void AttachLuaTable(const std::string& name, const std::string& file);
    void AttachLuaTable(const std::string& name, const std::string& file, Renderer& renderer);
    // Abandons a load, or sets GFX.<name> to nil when it is not nil yet,
    // and forgets the name.
    void RemoveLuaTable(const std::string& name);
    // The same for every name.
    void RemoveLuaTable();
    // The name is installed.
    bool IsReadyLuaTable(const std::string& name) const;
    // Every name is installed (true when there is none).
    bool IsReadyLuaTable() const;
    // The name is loading, installed or failed.
    bool IsExistLuaTable(const std::string& name) const;

    // Runs a loaded file into GFX.<name>, unless the name was removed while
    // it loaded. The chunk is named "@" + path.
    void InstallTable(const std::string& name, const std::string& path, std::string_view text);

private:
    struct Entry {
        // Set while the file loads.
        FileContainer* m_Container = nullptr;
        bool m_FlgFailed = false;
    };

    GFX_LuaManagement() = default;
    ~GFX_LuaManagement();

    friend class FileContainer;
    // A container ends: a load that did not install leaves its name failed.
    void OnContainerEnd(const std::string& name, const FileContainer& container);
    void Remove(std::map<std::string, Entry>::iterator entry);

    halde::HdRefCountablePtr<LuaState> m_LuaState;
    std::map<std::string, Entry> m_Tables;
};

} // namespace application
