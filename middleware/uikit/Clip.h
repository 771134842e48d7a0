#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lua5.1/lua.hpp>

#include "halde/HdRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/uikit/ImageInfo.h"
#include "middleware/uikit/MovieData.h"
#include "middleware/uikit/StyledText.h"

namespace middleware::uikit {

class MovieView;

// One placed display object of a movie view. Game thread only. Removed
// objects stay alive while a script's clip handle or a frame walk holds
// them, and then do nothing.
class DisplayNode : public halde::HdRefCountable<DisplayNode> {
public:
    DisplayNode(const DisplayDef& def, MovieView& view, DisplayNode* parent);
    ~DisplayNode() override;

    const DisplayDef& GetDef() const noexcept { return *m_Def; }
    bool IsSprite() const noexcept { return m_Def->m_Kind == DisplayDef::kSprite; }
    // The first child of name, or null.
    DisplayNode* FindChild(const char* name) const;

    const DisplayDef* m_Def;
    MovieView* m_View;
    DisplayNode* m_Parent;
    std::string m_Name;
    DisplayProperties m_Properties;
    // Set by scripts since the node was made: the timeline's keys no longer
    // move these.
    bool m_FlgScriptSet[kKeyedPropertyCount] = {};
    std::vector<halde::HdRefCountablePtr<DisplayNode>> m_Children;

    // Sprites: the current frame (1-based) and whether it plays.
    int m_CurrentFrame = 1;
    bool m_FlgPlaying = true;
    // Made since the last frame ran: it shows its first frame before it steps.
    bool m_FlgFresh = true;
    // Its current frame's actions are still to run.
    bool m_FlgActionsPending = true;
    bool m_FlgRemoved = false;

    // Text fields.
    std::string m_Text;
    bool m_FlgHtml = false;
    std::uint32_t m_TextColor = 0;
    // The text as last shown (translated, parsed) and what it was made from.
    struct ShownText {
        bool m_FlgMade = false;
        std::string m_Source;
        bool m_FlgHtml = false;
        std::uint32_t m_Color = 0;
        StyledText m_Text;
    };
    mutable ShownText m_Shown;
    // Bitmaps: the image once one is known, and the url it came from.
    halde::HdRefCountablePtr<ImageInfo> m_Image;
    std::string m_ImageUrl;

    // The registry reference of the script variables table, or LUA_NOREF.
    int m_VariablesRef = LUA_NOREF;
};

namespace clip_detail {

// Registers the clip handle type in the kit state: a typed userdata with a
// locked metatable.
void RegisterClipType(lua_State* state);
// Pushes the one clip handle of node.
void PushClip(lua_State* state, DisplayNode& node);
// The node of the clip handle at index, or null for anything else.
DisplayNode* ToNode(lua_State* state, int index);
// Pushes the node's variables table, made when create is true; otherwise
// pushes nil when it has none.
void PushVariables(lua_State* state, DisplayNode& node, bool create);

} // namespace clip_detail

} // namespace middleware::uikit
