#include "app/scriptlib/MainLuaLibraries.h"

#include <array>

#include "app/battle/BattlerNode.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/figure/CongratulationsNode.h"
#include "app/figure/GfxCharaSelNode.h"
#include "app/figure/GfxCustomizeNode.h"
#include "app/online/transport/OskDevice.h"
#include "app/save/BookKeeping.h"
#include "app/scene/SceneManager.h"
#include "app/scene/TestModeNode.h"
#include "app/scriptlib/BookKeepingLibrary.h"
#include "app/scriptlib/GameProgressLibrary.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/scriptlib/HostLuaLibraries.h"
#include "app/scriptlib/OwnerSettingLibrary.h"
#include "app/scriptlib/ReplayLibrary.h"
#include "app/scriptlib/TarnLibrary.h"
#include "app/stage/BgRootNode.h"
#include "app/ui/FadePaneNode.h"
#include "app/ui/GfxNode.h"
#include "app/ui/RTCopyNode.h"
#include "app/video/VideoNode.h"

namespace application {

namespace {

// Node types become constructors of the SceneConfig table. Every subsystem's
// node types are registered here, explicitly, just before the table is
// published: a registration from a static initialiser could be dropped by
// the static linker with the object file that holds it.
void RegisterSceneNodeTypes()
{
    TestModeNode::RegisterNodeType();
    BattlerNode::RegisterNodeType();
    BgRootNode::RegisterNodeType();
    RTCopyNode::RegisterNodeType();
    GfxNode::RegisterNodeType();
    FadePaneNode::RegisterNodeType();
    VideoNode::RegisterNodeType();
    GfxCharaSelNode::RegisterNodeType();
    GfxCustomizeNode::RegisterNodeType();
    CongratulationsNode::RegisterNodeType();
    RegisterGfxNodeGameLibrary();
}

// Publishes SceneConfig and starts booting the scene configuration. The
// scene manager serves the host whose environment attached it to the
// renderer; a host on a scripted environment (tests) has no scene manager.
void RegisterSceneConfig(LuaState& state, GameScripter&)
{
    SceneManager& manager = SceneManager::GetInstance();
    if (!manager.IsAttached()) return;
    RegisterSceneNodeTypes();
    manager.RegisterLuaApi(state);
}

// The battle's functions and the round clock's step; the player port (and
// the battle profile ahead of it) is made here when nothing needed it
// before.
void RegisterBattle(LuaState& state, GameScripter&)
{
    PlayerPort::GetInstance();
    BattleProfile::RegisterLuaLibrary(state);
}

// AnimTest and the fighter parameters; the player port is made here when
// nothing needed it before.
void RegisterPlayer(LuaState& state, GameScripter&) { PlayerPort::RegisterLuaLibrary(state); }

void RegisterOwnerSetting(LuaState& state, GameScripter&) { LuaOwnerSetting_Register(state); }

void RegisterGameProgress(LuaState& state, GameScripter&) { RegisterGameProgressLibrary(state); }

// The statistics exist before their library is registered.
void RegisterBookKeeping(LuaState& state, GameScripter&)
{
    BookKeeping::GetInstance();
    RegisterBookKeepingLibrary(state);
}

// The online device (built here when nothing needed it before) registers
// the scripts' Online table.
void RegisterOnline(LuaState& state, GameScripter&) { OskDevice::GetInstance().RegisterLuaLibrary(state); }

void RegisterReplay(LuaState& state, GameScripter&) { RegisterReplayLibrary(state); }

void RegisterGameDebug(LuaState& state, GameScripter&) { RegisterGameDebugLibrary(state); }
void RegisterTarn(LuaState& state, GameScripter& host) { TARN_Register(host, state); }
void RegisterGfx(LuaState& state, GameScripter&) { RegisterGfxLibrary(state); }
void RegisterWwise(LuaState& state, GameScripter&) { RegisterWwiseLibrary(state); }
void RegisterVideo(LuaState& state, GameScripter&) { RegisterVideoLibrary(state); }

// One line per library, in the host's order.
constexpr std::array kMainLuaLibraries = {
    MainLuaLibrary{"SceneConfig", &RegisterSceneConfig},
    MainLuaLibrary{"Battle", &RegisterBattle},
    MainLuaLibrary{"OwnerSetting", &RegisterOwnerSetting},
    MainLuaLibrary{"GameProgress", &RegisterGameProgress},
    MainLuaLibrary{"Player", &RegisterPlayer},
    MainLuaLibrary{"BookKeeping", &RegisterBookKeeping},
    MainLuaLibrary{"Online", &RegisterOnline},
    MainLuaLibrary{"Replay", &RegisterReplay},
    MainLuaLibrary{"GameDebug", &RegisterGameDebug},
    MainLuaLibrary{"TARN", &RegisterTarn},
    MainLuaLibrary{"GFX", &RegisterGfx},
    MainLuaLibrary{"Wwise", &RegisterWwise},
    MainLuaLibrary{"Video", &RegisterVideo},
};

} // namespace

std::span<const MainLuaLibrary> GetMainLuaLibraries() noexcept { return kMainLuaLibraries; }

} // namespace application
