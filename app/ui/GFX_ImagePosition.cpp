#include "app/ui/GFX_ImagePosition.h"

#include <string>

#include "app/io/FileData.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaProtectedCall.h"

namespace application {

// Loads the file, runs it once loaded (polled after drawing) and deletes
// itself; a file that does not load waits for the shutdown.
class GFX_ImagePosition::LuaCodeContainer final : public LuaCodeContainerBase {
public:
    explicit LuaCodeContainer(GFX_ImagePosition& owner)
        : LuaCodeContainerBase(kPath, Renderer::kHookAfterDraw), m_Owner(&owner)
    {
    }
    ~LuaCodeContainer() override { m_Owner->m_Container = nullptr; }

protected:
    void Install(const FileData& contents) override
    {
        const std::string_view text = contents.GetText();
        m_Owner->Install(text.data(), text.size());
    }

private:
    GFX_ImagePosition* m_Owner;
};

// ---------------------------------------------------------------------------

GFX_ImagePosition& GFX_ImagePosition::GetInstance()
{
    static GFX_ImagePosition instance;
    return instance;
}

GFX_ImagePosition::~GFX_ImagePosition() { ReleaseLuaState(); }

void GFX_ImagePosition::ReleaseLuaState() noexcept
{
    if (m_LuaState && m_TableRef >= 0) luaL_unref(m_LuaState->GetState(), LUA_REGISTRYINDEX, m_TableRef);
    m_TableRef = kNoTable;
    m_LuaState.Reset();
}

void GFX_ImagePosition::Prepare(LuaState& mainState, Renderer& renderer)
{
    if (!m_LuaState) m_LuaState = halde::HdRefCountablePtr<LuaState>(&mainState);
    if (IsReady() || m_Container) return;
    m_Container = LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this);
}

void GFX_ImagePosition::Install(const char* text, std::size_t size)
{
    if (!m_LuaState) return;
    LuaState& main = *m_LuaState;
    const std::string chunkName = std::string("@") + kPath;
    CallLuaProtected(main.GetState(), [&](lua_State* state) {
        lua_newtable(state);
        lua_pushvalue(state, -1);
        m_TableRef = luaL_ref(state, LUA_REGISTRYINDEX);
        const int table = lua_gettop(state);
        // LoadBuffer has reported a compile error; raising it makes it fatal
        // like any error of the file.
        if (main.LoadBuffer(text, size, chunkName.c_str()) != 0) lua_error(state);
        lua_pushvalue(state, table);
        lua_setfenv(state, -2);
        lua_call(state, 0, 0);
    });
}

} // namespace application
