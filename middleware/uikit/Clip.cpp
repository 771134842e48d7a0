/*
 * Implements display nodes and the Lua handles through which scripts reach them. A handle is a
 * userdata holding one counted pointer to its node; a weak registry table maps node addresses to
 * handles, so a node yields the same handle while scripts keep it. Reads and writes on a handle go
 * through Index and NewIndex, which try the built-in properties first and then the node's own
 * variables table. RegisterClipType must run on a state before PushClip does, as it makes both the
 * metatable and the table of handles.
 */
#include "middleware/uikit/Clip.h"

#include <cstring>
#include <new>

#include "middleware/uikit/KitState.h"
#include "middleware/uikit/KitTypedUserdata.h"
#include "middleware/uikit/MovieView.h"

namespace middleware::uikit {

// Copies what scripts may change and keeps only a pointer to the definition, so def must outlive
// the node.
DisplayNode::DisplayNode(const DisplayDef& def, MovieView& view, DisplayNode* parent)
    : m_Def(&def), m_View(&view), m_Parent(parent), m_Name(def.m_Name), m_Properties(def.m_Properties),
      m_FlgPlaying(def.m_FlgPlaying), m_Text(def.m_Text), m_FlgHtml(def.m_FlgHtml), m_TextColor(def.m_TextColor)
{
}

DisplayNode::~DisplayNode()
{
    // The registry would otherwise keep the variables table, and all it refers to, after the node
    // is gone.
    if (m_VariablesRef != LUA_NOREF) KitState::GetInstance().ReleaseRef(m_VariablesRef);
}

DisplayNode* DisplayNode::FindChild(const char* name) const
{
    for (const auto& child : m_Children) {
        // Removed children are passed over, so a live child is found even when a removed one of
        // the same name precedes it.
        if (!child->m_FlgRemoved && child->m_Name == name) return child.Get();
    }
    return nullptr;
}

namespace clip_detail {

namespace {

constexpr const char* kClipTypeName = "uikit.clip";
constexpr const char* kClipCacheKey = "uikit.clips";

// Clip properties in Flash's units: pixels, percent, degrees.
struct NumberProperty {
    const char* m_Name;
    KeyedProperty m_Property;
    // Script value = stored value * m_Scale: a stored alpha of 0.5 reads as 50, and writing 50
    // stores 0.5.
    double m_Scale;
};
constexpr NumberProperty kNumberProperties[] = {
    {"_x", kKeyX, 1.0},
    {"_y", kKeyY, 1.0},
    {"_xscale", kKeyScaleX, 100.0},
    {"_yscale", kKeyScaleY, 100.0},
    {"_rotation", kKeyRotation, 1.0},
    {"_alpha", kKeyAlpha, 100.0},
};

const NumberProperty* FindNumberProperty(const char* name)
{
    for (const NumberProperty& property : kNumberProperties) {
        if (std::strcmp(property.m_Name, name) == 0) return &property;
    }
    return nullptr;
}

// Returns the node of argument 1, or null when it was removed; callers then do nothing. Anything
// that is not a clip raises a Lua error, which does not return here.
DisplayNode* CheckLiveNode(lua_State* state)
{
    DisplayNode* node = ToNode(state, 1);
    if (!node) luaL_typerror(state, 1, "clip");
    return node->m_FlgRemoved ? nullptr : node;
}

// A frame argument: a number, or a label of the sprite; 0 when neither.
int ReadFrame(lua_State* state, const DisplayNode& node, int index)
{
    // Tests the exact type, so the string "5" is looked up as a label and not taken as frame 5.
    if (lua_type(state, index) == LUA_TNUMBER) {
        const lua_Number frame = lua_tonumber(state, index);
        // Written as a negation so that NaN lands on frame 1 as well. In a sprite of 20 frames, 0
        // gives 1, 3.7 gives 3 and 99 gives 20.
        if (!(frame >= 1.0)) return 1;
        return frame > node.m_Def->m_FrameCount ? node.m_Def->m_FrameCount : static_cast<int>(frame);
    }
    if (lua_type(state, index) == LUA_TSTRING) {
        const auto found = node.m_Def->m_Labels.find(lua_tostring(state, index));
        if (found != node.m_Def->m_Labels.end()) return found->second;
    }
    return 0;
}

int Play(lua_State* state)
{
    if (DisplayNode* node = CheckLiveNode(state)) node->m_FlgPlaying = true;
    return 0;
}

int Stop(lua_State* state)
{
    if (DisplayNode* node = CheckLiveNode(state)) node->m_FlgPlaying = false;
    return 0;
}

int Goto(lua_State* state, bool play)
{
    DisplayNode* node = CheckLiveNode(state);
    if (!node || !node->IsSprite()) return 0;
    const int frame = ReadFrame(state, *node, 2);
    // An unknown label reads as frame 0 and leaves the sprite where it is, its play state
    // included.
    if (frame > 0) node->m_View->GotoSpriteFrame(*node, frame, play);
    return 0;
}

int GotoAndPlay(lua_State* state) { return Goto(state, true); }
int GotoAndStop(lua_State* state) { return Goto(state, false); }

int LoadImage(lua_State* state)
{
    DisplayNode* node = CheckLiveNode(state);
    // Checked before the node is tested, so a missing url is a script error even on a removed clip
    // or one that is not a bitmap.
    const char* url = luaL_checkstring(state, 2);
    if (node && node->GetDef().m_Kind == DisplayDef::kBitmap) node->m_View->LoadNodeImage(*node, url);
    return 0;
}

struct Method {
    const char* m_Name;
    lua_CFunction m_Function;
};
constexpr Method kMethods[] = {
    {"play", &Play}, {"stop", &Stop}, {"gotoAndPlay", &GotoAndPlay}, {"gotoAndStop", &GotoAndStop}, {"loadImage", &LoadImage},
};

// Pushes exactly one value and returns true, or pushes nothing and returns false; Index relies on
// this to go on to its next lookup with an unchanged stack.
bool PushProperty(lua_State* state, DisplayNode& node, const char* name)
{
    if (const NumberProperty* property = FindNumberProperty(name)) {
        lua_pushnumber(state, node.m_Properties.m_Values[property->m_Property] * property->m_Scale);
    } else if (std::strcmp(name, "_visible") == 0) {
        lua_pushboolean(state, node.m_Properties.m_FlgVisible);
    } else if (std::strcmp(name, "_name") == 0) {
        lua_pushstring(state, node.m_Name.c_str());
    } else if (std::strcmp(name, "_currentframe") == 0) {
        lua_pushinteger(state, node.m_CurrentFrame);
    } else if (std::strcmp(name, "_totalframes") == 0) {
        lua_pushinteger(state, node.m_Def->m_FrameCount);
    } else if (node.GetDef().m_Kind == DisplayDef::kText && std::strcmp(name, "text") == 0) {
        lua_pushstring(state, node.m_Text.c_str());
    } else if (node.GetDef().m_Kind == DisplayDef::kText && std::strcmp(name, "htmlText") == 0) {
        lua_pushstring(state, node.m_Text.c_str());
    } else if (node.GetDef().m_Kind == DisplayDef::kText && std::strcmp(name, "textColor") == 0) {
        lua_pushnumber(state, node.m_TextColor);
    } else {
        for (const Method& method : kMethods) {
            if (std::strcmp(method.m_Name, name) == 0) {
                lua_pushcfunction(state, method.m_Function);
                return true;
            }
        }
        return false;
    }
    return true;
}

// Returns true when the name is a built-in one, even if the write is ignored; NewIndex stores a
// script variable only on false.
bool SetProperty(lua_State* state, DisplayNode& node, const char* name, int value)
{
    if (const NumberProperty* property = FindNumberProperty(name)) {
        const lua_Number number = luaL_checknumber(state, value);
        node.m_Properties.m_Values[property->m_Property] = number / property->m_Scale;
        // From here on the script owns this property, and the timeline's keys leave it alone.
        node.m_FlgScriptSet[property->m_Property] = true;
    } else if (std::strcmp(name, "_visible") == 0) {
        node.m_Properties.m_FlgVisible = lua_toboolean(state, value) != 0;
    } else if (std::strcmp(name, "_name") == 0) {
        node.m_Name = luaL_checkstring(state, value);
    } else if (std::strcmp(name, "_currentframe") == 0 || std::strcmp(name, "_totalframes") == 0) {
        // Read-only.
    } else if (node.GetDef().m_Kind == DisplayDef::kText &&
               (std::strcmp(name, "text") == 0 || std::strcmp(name, "htmlText") == 0)) {
        node.m_Text = luaL_checkstring(state, value);
        // Only "text" and "htmlText" reach this point, so the first letter tells them apart.
        node.m_FlgHtml = name[0] == 'h';
        node.m_View->TranslateText(node.m_Text);
    } else if (node.GetDef().m_Kind == DisplayDef::kText && std::strcmp(name, "textColor") == 0) {
        const lua_Number color = luaL_checknumber(state, value);
        // The range test comes before the cast because converting a double that does not fit the
        // integer type is undefined; NaN fails it too and gives 0.
        node.m_TextColor = color >= 0.0 && color <= 0xFFFFFF ? static_cast<std::uint32_t>(color) : 0u;
    } else {
        return false;
    }
    return true;
}

// Looks a key up as property or method, then as script variable, then as child name. A variable
// therefore hides a child of the same name, and neither can hide a built-in name.
int Index(lua_State* state)
{
    DisplayNode* node = CheckLiveNode(state);
    if (!node) return 0;
    // The type test also keeps lua_tostring away from number keys: it would turn the key into a
    // string in place, and the variable lookup below would miss the entry stored under the number.
    if (lua_type(state, 2) == LUA_TSTRING && PushProperty(state, *node, lua_tostring(state, 2))) return 1;
    PushVariables(state, *node, false);
    if (!lua_isnil(state, -1)) {
        lua_pushvalue(state, 2);
        lua_rawget(state, -2);
        if (!lua_isnil(state, -1)) return 1;
    }
    if (lua_type(state, 2) == LUA_TSTRING) {
        if (DisplayNode* child = node->FindChild(lua_tostring(state, 2))) {
            PushClip(state, *child);
            return 1;
        }
    }
    return 0;
}

int NewIndex(lua_State* state)
{
    DisplayNode* node = CheckLiveNode(state);
    if (!node) return 0;
    if (lua_type(state, 2) == LUA_TSTRING && SetProperty(state, *node, lua_tostring(state, 2), 3)) return 0;
    // Nil cannot be a table key; stopping here also avoids making a variables table for nothing.
    if (lua_isnil(state, 2)) luaL_error(state, "a clip variable needs a name");
    PushVariables(state, *node, true);
    lua_pushvalue(state, 2);
    lua_pushvalue(state, 3);
    // Storing nil erases the variable, after which a child of that name can be found again.
    lua_rawset(state, -3);
    return 0;
}

// The finalizer of clip handles: called by the checked __gc for clips only.
int Collect(lua_State* state)
{
    auto** slot = static_cast<DisplayNode**>(lua_touserdata(state, 1));
    // Empties the slot before releasing, so a second finalizer call finds null and the reference
    // is dropped once.
    if (slot && *slot) std::exchange(*slot, nullptr)->Release();
    return 0;
}

int ToString(lua_State* state)
{
    // Uses ToNode and not CheckLiveNode, so a removed clip still prints its name and a wrong
    // argument raises no error.
    DisplayNode* node = ToNode(state, 1);
    lua_pushfstring(state, "clip: %s", node ? node->m_Name.c_str() : "?");
    return 1;
}

} // namespace

void RegisterClipType(lua_State* state)
{
    kit_detail::KitTypedUserdata::NewMetatable(state, kClipTypeName, "clip", &Collect);
    lua_pushcfunction(state, &Index);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, &NewIndex);
    lua_setfield(state, -2, "__newindex");
    lua_pushcfunction(state, &ToString);
    lua_setfield(state, -2, "__tostring");
    lua_pop(state, 1);
    // One handle per node while scripts hold it.
    lua_newtable(state);
    // Weak values let the collector take a handle that no script holds. With strong ones the table
    // would keep the handles, and through their references the nodes, for the life of the state.
    lua_newtable(state);
    lua_pushliteral(state, "v");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_setfield(state, LUA_REGISTRYINDEX, kClipCacheKey);
}

// Leaves one value on the stack, the handle. An entry's address key cannot come to mean another
// node, since the handle in the table holds a reference that keeps its node alive.
void PushClip(lua_State* state, DisplayNode& node)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kClipCacheKey);
    lua_pushlightuserdata(state, &node);
    lua_rawget(state, -2);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        auto** slot = static_cast<DisplayNode**>(lua_newuserdata(state, sizeof(DisplayNode*)));
        *slot = nullptr;
        // The metatable goes on while the slot is still null, and the reference is taken before
        // the pointer is stored, so the finalizer meets either an empty slot or a counted one.
        luaL_getmetatable(state, kClipTypeName);
        lua_setmetatable(state, -2);
        node.AddRef();
        *slot = &node;
        lua_pushlightuserdata(state, &node);
        lua_pushvalue(state, -2);
        // The stack is now table, handle, key, handle, which puts the table at -4.
        lua_rawset(state, -4);
    }
    lua_remove(state, -2);
}

DisplayNode* ToNode(lua_State* state, int index)
{
    auto** slot = static_cast<DisplayNode**>(kit_detail::KitTypedUserdata::Test(state, index, kClipTypeName));
    return slot ? *slot : nullptr;
}

// Pushes one value in every case. The table is made on the first write only, so nodes without
// script variables cost no registry entry.
void PushVariables(lua_State* state, DisplayNode& node, bool create)
{
    if (node.m_VariablesRef == LUA_NOREF) {
        if (!create) {
            lua_pushnil(state);
            return;
        }
        lua_newtable(state);
        // luaL_ref pops the new table, so it is fetched again below like an existing one.
        node.m_VariablesRef = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, node.m_VariablesRef);
}

} // namespace clip_detail

} // namespace middleware::uikit
