#include "app/stage/BgStageConfig.h"

#include <memory>

#include "app/onlinebase/OnlineMatching.h"
#include "app/save/OwnerSetting.h"
#include "app/script/LuaState.h"
#include "app/script/LuaTypedUserdata.h"
#include "app/stage/BgObjectsNode.h"
#include "app/stage/BgPanelNode.h"
#include "app/stage/BgRootNode.h"
#include "app/stage/BgScrollGroupNode.h"
#include "app/stage/BgScrollNode.h"

namespace application {

namespace {

using bg_node_detail::BgNodeBase;
using bg_node_detail::BgObjectsNode;
using bg_node_detail::BgPanelNode;
using bg_node_detail::BgScrollGroupNode;
using bg_node_detail::BgScrollNode;

// The payload of a box.
struct BgNodeBox {
    BgNodeBase* m_Node;
};

// The payload of the root's handle.
struct BgRootBox {
    BgRootNode* m_Root;
};

BgRootNode& GetRoot(LuaStack& stack)
{
    return *static_cast<BgRootBox*>(lua_touserdata(stack.GetState(), lua_upvalueindex(1)))->m_Root;
}

// The box at index when it is one of that type (empty or not), else null.
BgNodeBox* TestBox(LuaStack& stack, int index, const char* typeName)
{
    return static_cast<BgNodeBox*>(
        LuaTypedUserdata::TestFullUserdata(stack.GetState(), index, LUA_REGISTRYINDEX, typeName));
}

// Takes the node out of the box at index when it is a full box of that type.
template <class Node>
std::unique_ptr<Node> TakeBoxed(LuaStack& stack, int index, const char* typeName)
{
    BgNodeBox* box = TestBox(stack, index, typeName);
    if (!box || !box->m_Node) return nullptr;
    std::unique_ptr<Node> node(static_cast<Node*>(box->m_Node));
    box->m_Node = nullptr;
    return node;
}

// Pushes the node in a new box of its type; the box owns it from now on.
void PushBoxed(LuaStack& stack, std::unique_ptr<BgNodeBase> node, const char* typeName)
{
    lua_State* state = stack.GetState();
    auto* box = static_cast<BgNodeBox*>(LuaTypedUserdata::NewUserdata(state, LUA_REGISTRYINDEX, typeName,
                                                                      sizeof(BgNodeBox),
                                                                      &BgStageConfig::DeleteBoxedBgNode));
    box->m_Node = node.release();
}

// The constructors first cut their arguments to the table t; n is its length
// (0 when t is no table).
int CutToTable(LuaStack& stack)
{
    lua_settop(stack.GetState(), 1);
    return lua_istable(stack.GetState(), 1) ? static_cast<int>(lua_objlen(stack.GetState(), 1)) : 0;
}

// Pushes t[i].
int PushEntry(LuaStack& stack, int i)
{
    lua_pushinteger(stack.GetState(), i);
    lua_gettable(stack.GetState(), 1);
    return lua_gettop(stack.GetState());
}

int DoNothing(LuaStack&) { return 0; }

int Index(LuaStack& stack)
{
    stack.PushNativeFunction(&DoNothing);
    return 1;
}

// Image{...} and Object{...} only mark their records.
int ReturnRecord(LuaStack& stack)
{
    lua_settop(stack.GetState(), 1);
    return 1;
}

int BattleField(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    lua_settop(state, 1);
    if (!lua_istable(state, 1)) return 0;
    BgRootNode& root = GetRoot(stack);
    lua_getfield(state, 1, "BG");
    if (auto group = TakeBoxed<BgScrollGroupNode>(stack, -1, BgStageConfig::kScrollGroupType)) {
        group->SetLayer(BgNodeBase::kLayerBackground);
        root.AttachChild(std::move(group));
    }
    lua_getfield(state, 1, "FG");
    if (auto group = TakeBoxed<BgScrollGroupNode>(stack, -1, BgStageConfig::kScrollGroupType)) {
        group->SetLayer(BgNodeBase::kLayerForeground);
        root.AttachChild(std::move(group));
        root.m_FlgNeedsForeground = true;
    }
    return 0;
}

int Scrolls(LuaStack& stack)
{
    const int count = CutToTable(stack);
    if (count < 1) return 1;
    auto group = std::make_unique<BgScrollGroupNode>();
    bool adopted = false;
    for (int i = 1; i <= count; ++i) {
        if (auto scroll = TakeBoxed<BgScrollNode>(stack, PushEntry(stack, i), BgStageConfig::kScrollType)) {
            group->AttachChild(std::move(scroll));
            adopted = true;
        }
        lua_pop(stack.GetState(), 1);
    }
    if (!adopted) return 1;
    PushBoxed(stack, std::move(group), BgStageConfig::kScrollGroupType);
    return 1;
}

int Scroll(LuaStack& stack)
{
    const int count = CutToTable(stack);
    if (count < 1) return 1;
    auto scroll = std::make_unique<BgScrollNode>();
    if (scroll->ReadConfig(stack, 1)) GetRoot(stack).m_FlgUsesCaptureScreen = true;
    bool adopted = false;
    for (int i = 1; i <= count; ++i) {
        const int entry = PushEntry(stack, i);
        std::unique_ptr<SceneNode> child = TakeBoxed<BgPanelNode>(stack, entry, BgStageConfig::kPanelType);
        if (!child) child = TakeBoxed<BgObjectsNode>(stack, entry, BgStageConfig::kObjectsType);
        if (child) {
            scroll->AttachChild(std::move(child));
            adopted = true;
        }
        lua_pop(stack.GetState(), 1);
    }
    if (!adopted) return 1;
    PushBoxed(stack, std::move(scroll), BgStageConfig::kScrollType);
    return 1;
}

int Panel(LuaStack& stack)
{
    BgRootNode& root = GetRoot(stack);
    const bool builds = BgStageConfig::UseSimpleBattleStage() != root.m_FlgPanelSeen;
    root.m_FlgPanelSeen = true;
    if (!builds) {
        // Not a node, and not a hole that would cut the enclosing array.
        lua_pushboolean(stack.GetState(), false);
        return 1;
    }
    if (CutToTable(stack) < 1) return 1;
    auto panel = std::make_unique<BgPanelNode>(halde::HdRefCountablePtr<PCSFileData>(root.GetStageSprites()));
    panel->ReadConfig(stack, 1);
    PushBoxed(stack, std::move(panel), BgStageConfig::kPanelType);
    return 1;
}

int Objects(LuaStack& stack)
{
    if (BgStageConfig::UseSimpleBattleStage()) return 0;
    if (CutToTable(stack) < 1) return 1;
    auto objects = std::make_unique<BgObjectsNode>();
    objects->ReadConfig(stack, 1, GetRoot(stack));
    PushBoxed(stack, std::move(objects), BgStageConfig::kObjectsType);
    return 1;
}

// Sets the global name to a closure of the function over the root's handle
// on the top of the stack.
void SetConstructor(LuaState& state, const char* name, LuaNativeFunction* function)
{
    lua_State* lua = state.GetState();
    lua_pushvalue(lua, -1);
    state.PushNativeFunction(function, 1);
    lua_setfield(lua, LUA_GLOBALSINDEX, name);
}

} // namespace

void BgStageConfig::Install(LuaState& state, BgRootNode& root)
{
    lua_State* lua = state.GetState();
    // A full userdata of its own type without a finalizer: no box's __gc
    // takes it, and no script can turn it into another pointer.
    auto* handle = static_cast<BgRootBox*>(
        LuaTypedUserdata::NewUserdata(lua, LUA_REGISTRYINDEX, kRootType, sizeof(BgRootBox)));
    handle->m_Root = &root;
    lua_pushvalue(lua, -1);
    lua_rawseti(lua, LUA_GLOBALSINDEX, 1);
    SetConstructor(state, "BattleField", &BattleField);
    SetConstructor(state, "Scrolls", &Scrolls);
    SetConstructor(state, "Scroll", &Scroll);
    SetConstructor(state, "Panel", &Panel);
    SetConstructor(state, "Image", &ReturnRecord);
    SetConstructor(state, "Objects", &Objects);
    SetConstructor(state, "Object", &ReturnRecord);
    lua_pop(lua, 1);
    state.PushNativeFunction(&Index);
    lua_setfield(lua, LUA_GLOBALSINDEX, "__index");
    lua_pushboolean(lua, true);
    lua_setfield(lua, LUA_GLOBALSINDEX, "True");
    lua_pushvalue(lua, LUA_GLOBALSINDEX);
    lua_setmetatable(lua, LUA_GLOBALSINDEX);
}

bool BgStageConfig::UseSimpleBattleStage()
{
    if (OwnerSetting::GetInstance().GetBGRenderMethod() == 0) return true;
    const OnlineMatching& online = GetOnlineMatching();
    if (online.IsRankMatchRoom() && online.IsBusy()) return false;
    return online.GetRoomMemberCount() != 0;
}

int BgStageConfig::DeleteBoxedBgNode(lua_State* state)
{
    auto* box = static_cast<BgNodeBox*>(lua_touserdata(state, 1));
    if (box->m_Node) {
        BgNodeBase* node = box->m_Node;
        box->m_Node = nullptr;
        delete node;
    }
    return 0;
}

} // namespace application
