/*
 * Makes, loads and shares banks by name, and makes objects from a loaded bank. Get either finds a
 * living bank through the registry's proxies or creates one together with a LoadChecker, which
 * polls after each drawn frame until the files and the collision table are in. The checker then
 * calls Load, which runs the script and only at its end reports the bank as loaded; until then
 * CreateObject hands out empty lists. Bank, registry and checker share one proxy, which the bank's
 * destructor clears, so neither of the other two keeps a bank alive or reaches a dead one.
 */
#include "app/anim/AnimObjBank.h"

#include <memory>
#include <string_view>

#include "app/anim/AnimObj.h"
#include "app/anim/AnimObjHook.h"
#include "app/anim/AnimObjList.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"

namespace application {

AnimObjBank::Registry& AnimObjBank::GetRegistry()
{
    static Registry registry;
    return registry;
}

halde::HdRefCountablePtr<AnimObjBank> AnimObjBank::Get(const std::string& name, bool deferredTextures)
{
    Registry& registry = GetRegistry();
    auto found = registry.find(name);
    // An entry whose bank has died is still found but its proxy gives null, so the code falls
    // through and the assignment below replaces the stale proxy.
    if (found != registry.end() && found->second->GetBank()) {
        return halde::HdRefCountablePtr<AnimObjBank>(found->second->GetBank());
    }
    auto bank = halde::MakeRefCounted<AnimObjBank>(name);
    // The checker owns itself from here on.
    new LoadChecker(*bank, deferredTextures);
    registry[name] = bank->m_Proxy;
    return bank;
}

AnimObjBank::AnimObjBank(std::string name)
    : m_Proxy(halde::MakeRefCounted<WeakProxy>()), m_Name(std::move(name)), m_LuaState(LuaState::Create())
{
    m_Proxy->m_Bank = this;
}

AnimObjBank::~AnimObjBank()
{
    // Cleared before the members go, so that a registry lookup or a waiting checker sees null from
    // here on.
    m_Proxy->m_Bank = nullptr;
    m_SpriteData.Reset();
    m_LuaState.Reset();
    m_LoadState.Complete();
    LeaveRendererLists();
}

void AnimObjBank::Load(const FileData& script, halde::HdRefCountablePtr<PCSFileData> sprites)
{
    m_SpriteData = std::move(sprites);
    // The name can be looked up here because the checker calls Load only once the collision table
    // is loaded.
    m_CollisionBank = CollisionEngine::GetInstance().GetBankSpecifier(m_Name.c_str());
    lua_State* L = m_LuaState->GetState();
    const std::string_view text = script.GetText();
    // Messages name the file: "fighter/00.lua:12: ...".
    const std::string chunkName = "@" + m_Name + ".lua";
    m_LuaState->DoBuffer(text.data(), text.size(), chunkName.c_str());
    lua_getglobal(L, "objects");
    if (lua_istable(L, -1)) {
        // luaL_ref pops the table and keeps it in the Lua registry, so HasObject still reaches it
        // if the script later assigns something else to the global.
        m_ObjectsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        lua_pop(L, 1);
    }
    if (m_Name == kCommonEffectBankName) MarkGreenActions();
    lua_settop(L, 0);
    // A full collection clears what running the script left behind, before the small steps per
    // frame take over.
    m_LuaState->StepCollector(LUA_GCCOLLECT, 0);
    JoinRendererList(Renderer::kHookAfterDraw);
    // Comes last because IsLoaded turns true here, and CreateObject relies on the sprites, the
    // collision bank and the objects reference being set.
    if (PseudoFileLoadState::Entity* state = m_LoadState.GetEntity()) state->Finish(kPollStateLoaded);
}

void AnimObjBank::MarkFailed()
{
    if (PseudoFileLoadState::Entity* state = m_LoadState.GetEntity()) state->Finish(kPollStateFailed);
}

void AnimObjBank::MarkGreenActions()
{
    static constexpr std::string_view kGreen = "緑";
    lua_State* L = m_LuaState->GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "actions");
    if (lua_istable(L, -1)) {
        const int actions = lua_gettop(L);
        const int count = static_cast<int>(lua_objlen(L, actions));
        // Bits of actions from 512 on would lie beyond the set: ignored.
        for (int i = 1; i <= count && i < kGreenActionLimit; ++i) {
            lua_rawgeti(L, actions, i);
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "name");
                std::size_t length = 0;
                const char* name = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
                // The search compares bytes, so a script's names match only if they are stored in
                // the same encoding as this literal.
                if (name && std::string_view(name, length).find(kGreen) != std::string_view::npos) {
                    m_GreenActions.set(static_cast<std::size_t>(i));
                }
            }
            // Drops the action and, if it was read, its name, so the stack is equally high at the
            // start of each round.
            lua_settop(L, actions);
        }
    }
    lua_settop(L, top);
}

bool AnimObjBank::IsGreenAction(int action) const noexcept
{
    // The range is tested first because bitset::test throws for a position outside the set.
    return action >= 0 && action < kGreenActionLimit && m_GreenActions.test(static_cast<std::size_t>(action));
}

int AnimObjBank::GetLoadState() const
{
    PseudoFileLoadState::Entity* state = m_LoadState.GetEntity();
    return state ? state->GetState() : kPollStateLoaded;
}

halde::HdRefCountablePtr<AnimObjList> AnimObjBank::CreateObject(halde::HdRefCountablePtr<AnimObjList>& list,
                                                                halde::HdRefCountablePtr<AnimObjHook> hook,
                                                                const char* name, bool makeSoundObject)
{
    list = halde::MakeRefCounted<AnimObjList>();
    if (IsLoaded()) {
        // An unknown name is no error: the object is still made, only without a description.
        const char* described = (name && HasObject(name)) ? name : nullptr;
        auto* object = new AnimObj(*this, std::move(hook), described, makeSoundObject);
        list->PushBack(*object);
    }
    return list;
}

bool AnimObjBank::HasObject(const char* name) const
{
    if (m_ObjectsRef == LUA_NOREF || !name) return false;
    lua_State* L = m_LuaState->GetState();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectsRef);
    lua_getfield(L, -1, name);
    const bool found = lua_istable(L, -1);
    lua_pop(L, 2);
    return found;
}

void AnimObjBank::OnRendererEvent(int code)
{
    if (code != Renderer::kHookAfterDraw) return;
    // A step that fails is recorded as a fatal script error, which the
    // script host acts on after its next step.
    m_LuaState->StepCollector(LUA_GCSTEP, 1);
    // A manual step can set the automatic collector going again, so the stop has to follow each
    // step.
    lua_gc(m_LuaState->GetState(), LUA_GCSTOP, 0);
}

// ---------------------------------------------------------------------------
// Load checker

AnimObjBank::LoadChecker::LoadChecker(AnimObjBank& bank, bool deferredTextures) : m_Bank(bank.m_Proxy)
{
    FileContentsRegistry& registry = FileContentsRegistry::GetInstance();
    m_ScriptLoad = registry.Load<FileData>(bank.GetName() + ".lua");
    std::unique_ptr<FileLoaderBase> spriteLoader;
    if (deferredTextures) {
        spriteLoader = std::make_unique<PCSFileData::DeferredTextureLoader>();
    } else {
        spriteLoader = std::make_unique<PCSFileData::Loader>();
    }
    m_SpriteLoad = registry.Request(bank.GetName() + ".pcs", std::move(spriteLoader));
    JoinRendererList(Renderer::kHookAfterDraw);
    JoinRendererList(Renderer::kHookShutdown);
}

void AnimObjBank::LoadChecker::OnRendererEvent(int code)
{
    if (code == Renderer::kHookShutdown) {
        delete this;
        return;
    }
    if (code != Renderer::kHookAfterDraw) return;
    AnimObjBank* bank = m_Bank->GetBank();
    if (!bank) {
        delete this;
        return;
    }
    const int scriptState = m_ScriptLoad.GetState();
    const int spriteState = m_SpriteLoad.GetState();
    // While the collision table is still missing, two finished loads are left unpolled and the
    // checker tries again after the next frame.
    if (CollisionEngine::GetInstance().IsLoaded() && scriptState == kPollStateLoaded &&
        spriteState == kPollStateLoaded) {
        halde::HdRefCountablePtr<FileData> script;
        halde::HdRefCountablePtr<PCSFileData> sprites;
        m_ScriptLoad.Poll(script);
        m_SpriteLoad.Poll(sprites);
        // A load can count as finished and still yield no contents of the wanted type; the bank
        // then fails like one with a missing file.
        if (script && sprites) {
            bank->Load(*script, std::move(sprites));
        } else {
            bank->MarkFailed();
        }
        delete this;
        return;
    }
    // One failed load is enough; the other is not waited for.
    if (scriptState == kPollStateFailed || spriteState == kPollStateFailed) {
        bank->MarkFailed();
        delete this;
    }
}

} // namespace application
