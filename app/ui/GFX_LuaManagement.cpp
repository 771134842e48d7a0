/*
 * Loads Lua files on demand and runs each into a table of its own under GFX in the main Lua state.
 * AttachLuaTable enters the name in m_Tables and starts a FileContainer, which polls its load from
 * the renderer's hooks and hands the text to InstallTable. The entry's container pointer and
 * failed flag together hold the name's state: a set pointer means loading, and neither set means
 * installed. Prepare has to come before AttachLuaTable, or the name is marked failed at once.
 */
#include "app/ui/GFX_LuaManagement.h"

#include "app/core/RendererHook.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/ScriptFatalExit.h"
#include "halde/HdDebuggerLog.h"

namespace application {

// The load of one table's file: polled after drawing (hook list 4),
// deleted at shutdown (list 8). It owns itself.
class GFX_LuaManagement::FileContainer final : public RendererHook {
public:
    FileContainer(std::string name, std::string path, Renderer& renderer)
        : m_Name(std::move(name)), m_Path(std::move(path)), m_Renderer(&renderer)
    {
        m_Load = FileContentsRegistry::GetInstance().Load<FileData>(m_Path);
        JoinRendererList(renderer, Renderer::kHookAfterDraw);
        JoinRendererList(renderer, Renderer::kHookShutdown);
    }
    // Runs however the container ends. After an install the entry no longer points here, so the
    // call changes nothing; after a failed load or at shutdown it still does, and the name becomes
    // failed.
    ~FileContainer() override { GFX_LuaManagement::GetInstance().OnContainerEnd(m_Name, *this); }

    void OnRendererEvent(int code) override
    {
        if (code == Renderer::kHookShutdown) {
            // No member may be touched after this, hence the return.
            delete this;
            return;
        }
        halde::HdRefCountablePtr<FileData> contents;
        m_Load.Poll(contents);
        if (contents) {
            GFX_LuaManagement::GetInstance().InstallTable(m_Name, m_Path, contents->GetText());
            // Comes before the delete because it needs m_Renderer.
            ScriptFatalExit::RequestIfRecorded(*m_Renderer);
            delete this;
        } else if (m_Load.GetState() == kPollStateFailed) {
            halde::DebugLogPrintf("> GFX_LuaManagement: cannot load %s\n", m_Path.c_str());
            delete this;
        }
    }

private:
    std::string m_Name;
    std::string m_Path;
    Renderer* m_Renderer;
    FileContentsRef m_Load;
};

// ---------------------------------------------------------------------------

GFX_LuaManagement& GFX_LuaManagement::GetInstance()
{
    static GFX_LuaManagement instance;
    return instance;
}

GFX_LuaManagement::~GFX_LuaManagement()
{
    // The main state closes with the program: the tables are forgotten
    // without touching it.
    while (!m_Tables.empty()) {
        FileContainer* container = m_Tables.begin()->second.m_Container;
        m_Tables.erase(m_Tables.begin());
        delete container;
    }
}

void GFX_LuaManagement::Prepare(LuaState& mainState)
{
    if (!m_LuaState) m_LuaState = halde::HdRefCountablePtr<LuaState>(&mainState);
}

void GFX_LuaManagement::AttachLuaTable(const std::string& name, const std::string& file)
{
    AttachLuaTable(name, file, Renderer::GetInstance());
}

void GFX_LuaManagement::AttachLuaTable(const std::string& name, const std::string& file, Renderer& renderer)
{
    // A failed name counts as existing too, so another attempt needs RemoveLuaTable first.
    if (m_Tables.count(name) != 0) return;
    Entry& entry = m_Tables[name];
    const std::string path = kFolder + file;
    // Nothing loads before the device exists, nor without a state to
    // install into.
    if (!renderer.GetDevice() || !m_LuaState) {
        entry.m_FlgFailed = true;
        halde::DebugLogPrintf("> GFX_LuaManagement: cannot load %s\n", path.c_str());
        return;
    }
    entry.m_Container = new FileContainer(name, path, renderer);
}

void GFX_LuaManagement::RemoveLuaTable(const std::string& name)
{
    const auto entry = m_Tables.find(name);
    if (entry != m_Tables.end()) Remove(entry);
}

void GFX_LuaManagement::RemoveLuaTable()
{
    while (!m_Tables.empty()) Remove(m_Tables.begin());
}

void GFX_LuaManagement::Remove(std::map<std::string, Entry>::iterator entry)
{
    // A copy, because erasing the entry destroys the key that the Lua code below still needs.
    const std::string name = entry->first;
    FileContainer* container = entry->second.m_Container;
    const bool installed = !container && !entry->second.m_FlgFailed;
    // The entry goes before the container, whose destructor calls OnContainerEnd: that then finds
    // no such name and marks nothing.
    m_Tables.erase(entry);
    // Deleting the container abandons its load.
    delete container;
    // A name that was loading or failed never had its table put into GFX, so there is nothing to
    // clear.
    if (!installed || !m_LuaState) return;
    CallLuaProtected(m_LuaState->GetState(), [&](lua_State* state) {
        lua_getglobal(state, "GFX");
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, name.c_str());
        if (lua_isnil(state, -1)) return;
        lua_pushnil(state);
        // With nil on top of the stack, the old value is at -2 and GFX at -3.
        lua_setfield(state, -3, name.c_str());
    });
}

bool GFX_LuaManagement::IsReadyLuaTable(const std::string& name) const
{
    const auto entry = m_Tables.find(name);
    return entry != m_Tables.end() && !entry->second.m_Container && !entry->second.m_FlgFailed;
}

bool GFX_LuaManagement::IsReadyLuaTable() const
{
    // A single failed name keeps the answer false until it is removed.
    for (const auto& [name, entry] : m_Tables) {
        if (entry.m_Container || entry.m_FlgFailed) return false;
    }
    return true;
}

bool GFX_LuaManagement::IsExistLuaTable(const std::string& name) const { return m_Tables.count(name) != 0; }

void GFX_LuaManagement::InstallTable(const std::string& name, const std::string& path, std::string_view text)
{
    const auto entry = m_Tables.find(name);
    // When the state has been released, the entry keeps its container pointer, so the delete that
    // follows in OnRendererEvent turns the name failed.
    if (entry == m_Tables.end() || !m_LuaState) return;
    // From here the name counts as installed, before the file has run; a Lua error in the file
    // does not set it back.
    entry->second.m_Container = nullptr;
    entry->second.m_FlgFailed = false;
    LuaState& main = *m_LuaState;
    const std::string chunkName = "@" + path;
    CallLuaProtected(main.GetState(), [&](lua_State* state) {
        lua_getglobal(state, "GFX");
        if (!lua_istable(state, -1)) luaL_error(state, "GFX is not a table");
        const int gfx = lua_gettop(state);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setfield(state, gfx, name.c_str());
        const int table = lua_gettop(state);
        // LoadBuffer has reported a compile error; raising it makes it fatal
        // like any error of the file.
        if (main.LoadBuffer(text.data(), text.size(), chunkName.c_str()) != 0) {
            lua_error(state);
        }
        // The file's global reads and writes go to the new table. That table has no metatable, so
        // the file does not see the main state's globals, GFX included.
        lua_pushvalue(state, table);
        lua_setfenv(state, -2);
        lua_call(state, 0, 0);
    });
}

void GFX_LuaManagement::OnContainerEnd(const std::string& name, const FileContainer& container)
{
    const auto entry = m_Tables.find(name);
    if (entry == m_Tables.end() || entry->second.m_Container != &container) return;
    entry->second.m_Container = nullptr;
    entry->second.m_FlgFailed = true;
}

} // namespace application
