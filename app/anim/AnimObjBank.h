#pragma once

#include <bitset>
#include <map>
#include <string>

#include "app/collision/CollisionEngine.h"
#include "app/core/RendererHook.h"
#include "app/io/FileContentsRef.h"
#include "app/io/PCSFileData.h"
#include "app/io/PseudoFileLoadState.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"

namespace application {

class AnimObjHook;
class AnimObjList;
class FileData;

// One kind of figure: a Lua script describing actions, moves, variables and
// named objects, and a sprite container with the images the actions show.
// Banks are shared by name while they live: every request for a name while
// its bank lives gets the same bank. A bank loads its two files in the
// background and, once both are in (and the collision table is read), runs
// its script in a Lua state of its own, in which all its objects' script
// calls happen. From then on that state collects garbage only in one small
// step per frame, after drawing, never in the middle of the frame's script
// calls. Game thread only; the file loads run on the I/O threads.
class AnimObjBank final : public halde::HdRefCountable<AnimObjBank, int>,
                          public RendererHook,
                          public halde::SmallObject {
public:
    class LoadChecker;

    // A record pointing at a bank while it lives; the registry holds these,
    // so it never keeps a bank alive.
    class WeakProxy final : public halde::HdRefCountable<WeakProxy, int>, public halde::SmallObject {
    public:
        AnimObjBank* GetBank() const noexcept { return m_Bank; }

    private:
        friend class AnimObjBank;
        AnimObjBank* m_Bank = nullptr;
    };

    using Registry = std::map<std::string, halde::HdRefCountablePtr<WeakProxy>>;

    // The bank of common hit effects, whose green actions owners ask about.
    static constexpr const char* kCommonEffectBankName = "fighter/common_fx";
    // Actions 1 to 511 of the common-effect bank can be green.
    static constexpr int kGreenActionLimit = 512;

    // The living bank of that name, or a new one whose two loads start now.
    // With deferredTextures its sprite container makes its textures only
    // when they are first drawn.
    static halde::HdRefCountablePtr<AnimObjBank> Get(const std::string& name, bool deferredTextures);
    // Name to bank, built on first use and never emptied; entries of dead
    // banks are replaced at the next request of their name.
    static Registry& GetRegistry();

    explicit AnimObjBank(std::string name);
    ~AnimObjBank() override;

    // Runs the script in the bank's state (a script error is logged and the
    // bank loads with what the script set before it), keeps the sprite
    // data, and marks the bank loaded.
    void Load(const FileData& script, halde::HdRefCountablePtr<PCSFileData> sprites);
    // A load is missing: no objects can ever be made by this bank.
    void MarkFailed();

    // Stores a new list in `list` and returns it: with one new object while
    // the bank is loaded, empty otherwise (the caller tries again later).
    // The object gets its description when `name` names a table of
    // `objects`. A script error in the object's first behaviour throws
    // LuaUnprotectedError.
    halde::HdRefCountablePtr<AnimObjList> CreateObject(halde::HdRefCountablePtr<AnimObjList>& list,
                                                       halde::HdRefCountablePtr<AnimObjHook> hook, const char* name,
                                                       bool makeSoundObject);
    bool HasObject(const char* name) const;
    // Whether the common-effect bank's action has "緑" in its name; false
    // from 512 on.
    bool IsGreenAction(int action) const noexcept;

    // 1 while loading, 3 loaded, 4 failed.
    int GetLoadState() const;
    bool IsLoaded() const { return GetLoadState() == kPollStateLoaded; }
    // A holder of the load state for the owner's pollable set.
    FileContentsRef MakeLoadStateRef() const { return m_LoadState.MakeRef(); }

    const std::string& GetName() const noexcept { return m_Name; }
    LuaState& GetLuaState() const noexcept { return *m_LuaState; }
    PCSFileData* GetSpriteData() const noexcept { return m_SpriteData.Get(); }
    const CollisionEngine::RectParamSpecifier& GetCollisionBank() const noexcept { return m_CollisionBank; }
    int GetObjectsRef() const noexcept { return m_ObjectsRef; }
    const halde::HdRefCountablePtr<WeakProxy>& GetProxy() const noexcept { return m_Proxy; }

    // Hook code 4 once loaded: one incremental collection step of size 1,
    // then the automatic collector stays stopped.
    void OnRendererEvent(int code) override;

private:
    void MarkGreenActions();

    halde::HdRefCountablePtr<WeakProxy> m_Proxy;
    std::string m_Name;
    // Finished as loaded when the bank dies still loading, so pollers stop.
    PseudoFileLoadState m_LoadState;
    halde::HdRefCountablePtr<LuaState> m_LuaState;
    halde::HdRefCountablePtr<PCSFileData> m_SpriteData;
    CollisionEngine::RectParamSpecifier m_CollisionBank;
    int m_ObjectsRef = LUA_NOREF;
    std::bitset<kGreenActionLimit> m_GreenActions;
};

// Waits after drawing (hook code 4) for the bank's two loads and the
// collision table, hands the files to the bank and deletes itself; also
// deletes itself at shutdown (code 8) or when the bank is gone.
class AnimObjBank::LoadChecker final : public RendererHook, public halde::SmallObject {
public:
    LoadChecker(AnimObjBank& bank, bool deferredTextures);
    void OnRendererEvent(int code) override;

private:
    halde::HdRefCountablePtr<WeakProxy> m_Bank;
    FileContentsRef m_ScriptLoad;
    FileContentsRef m_SpriteLoad;
};

} // namespace application
