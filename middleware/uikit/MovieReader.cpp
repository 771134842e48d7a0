/*
 * Turns the text of a Lua movie script into a MovieData tree, or logs what is wrong and returns
 * null. Read runs the chunk in a sandbox with a memory limit, where constructor functions tag
 * tables by kind, then parks the result in the registry and lets RunParse walk it with a Parser
 * under lua_cpcall. Faults of the description are thrown as FormatError and come back to Read in
 * the ParseJob. Imports are loaded once the sandbox is gone, and the names taken from them are
 * checked last. Node, byte and script costs are counted in a LoadBudget that a movie and its
 * imports share.
 */
#include "middleware/uikit/MovieReader.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "middleware/uikit/KitSandbox.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieDef.h"
#include "middleware/uikit/UrlBuilder.h"

namespace middleware::uikit {

namespace {

using kit_detail::KitLuaState;

// Registry field of the table that maps each constructor's metatable to its kind name.
// RegisterConstructors fills it and KindOf reads it.
constexpr const char* kKindsKey = "uikit.kinds";
constexpr const char* kConstructorNames[] = {"movie", "sprite", "rect", "shape", "bitmap", "text"};
// ReadCommon stores a name's position in this list as m_Blend, so "multiply" becomes 3. Reordering
// the list would change the meaning of the stored numbers.
constexpr const char* kBlendNames[] = {"none",       "normal", "layer",    "multiply", "screen",
                                       "lighten",    "darken", "difference", "add",    "subtract",
                                       "invert",     "alpha",  "erase",    "overlay",  "hardlight"};
// The position of a name is also the index into m_Values and m_Keys: scale_x is 2 in both. The
// order must therefore match the one the users of those arrays expect.
constexpr const char* kKeyedNames[kKeyedPropertyCount] = {"x", "y", "scale_x", "scale_y", "rotation", "alpha"};
constexpr int kMaxFrames = 65535;

// A fault of the description, thrown inside the reader only.
struct FormatError {
    // The path of the faulty value as Fail joins it, such as root.children[2].x.
    std::string m_Field;
    std::string m_Problem;
};

// The display constructors of the load: each tags its table with the
// metatable of its kind, which scripts can neither read nor replace.
int Construct(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TTABLE);
    // Extra arguments are dropped so that the table is on top again at the end, where returning 1
    // hands it back to the script.
    lua_settop(state, 1);
    // A metatable of whatever origin is refused, so rect(sprite{}) raises an error and a table
    // keeps the kind it got first. The name in the message is the closure's second upvalue.
    if (lua_getmetatable(state, 1)) luaL_error(state, "%s: the table is already a display object", lua_tostring(state, lua_upvalueindex(2)));
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_setmetatable(state, 1);
    return 1;
}

// Makes one metatable per name, enters it as a key in the kinds table, and binds it together with
// the name to a Construct closure. Must run before the chunk, which calls these globals.
void RegisterConstructors(lua_State* state)
{
    lua_newtable(state);
    const int kinds = lua_gettop(state);
    for (const char* name : kConstructorNames) {
        lua_newtable(state);
        // With __metatable set, Lua's getmetatable returns this string and setmetatable raises an
        // error; that is what keeps the tag out of a script's reach.
        lua_pushstring(state, name);
        lua_setfield(state, -2, "__metatable");
        // A second copy is needed because lua_rawset consumes one as its key, while the closure
        // takes the other as its first upvalue.
        lua_pushvalue(state, -1);
        lua_pushstring(state, name);
        lua_rawset(state, kinds);
        lua_pushstring(state, name);
        lua_pushcclosure(state, &Construct, 2);
        lua_setglobal(state, name);
    }
    lua_setfield(state, LUA_REGISTRYINDEX, kKindsKey);
}

// Reads the description from the Lua stack into the movie. Apart from Field, which leaves its
// value pushed, the readers leave the stack as they found it; when Fail throws they do not, and
// Lua discards the leftovers once RunParse returns. One Parser must serve the whole movie, since
// m_Placed and m_ExportReferences collect across exports and root.
class Parser {
public:
    Parser(lua_State* state, MovieData& movie, UrlBuilder* urlBuilder, MovieReader::LoadBudget& budget)
        : m_State(state), m_Movie(movie), m_UrlBuilder(urlBuilder), m_Budget(budget)
    {
    }

    // Counts bytes the description copies out of the script against the
    // load's budget.
    void Spend(std::size_t bytes, const std::string& where, const char* name)
    {
        // Callers charge before they copy, so a description over the limit fails before that
        // memory is taken. The sum lives in the shared budget and is not handed back when a movie
        // fails.
        m_Budget.m_DescriptionBytes += bytes;
        if (m_Budget.m_DescriptionBytes > MovieReader::kMaxDescriptionBytes) {
            Fail(where, name, "the movie and its imports describe more than 64 MiB");
        }
    }

    // The value at index is a display object of kind (the constructor name).
    std::string KindOf(int index)
    {
        // A value that is not a table, or a table without a metatable, has no kind and gives an
        // empty string, which matches no constructor name.
        if (!lua_istable(m_State, index) || !lua_getmetatable(m_State, index)) return {};
        // The metatable itself is the lookup key. The kinds table is slid beneath it, the raw get
        // replaces it with the name, or with nil for a foreign metatable, and the two values left
        // are popped.
        lua_getfield(m_State, LUA_REGISTRYINDEX, kKindsKey);
        lua_insert(m_State, -2);
        lua_rawget(m_State, -2);
        std::string kind = lua_isstring(m_State, -1) ? lua_tostring(m_State, -1) : "";
        lua_pop(m_State, 2);
        return kind;
    }

    // Pushes table[name]; true when it is not nil (nil stays pushed too).
    bool Field(int table, const char* name)
    {
        // The key is pushed before table is used, so table must be an absolute index; a negative
        // one would point one slot off. The raw get runs no metamethods.
        lua_pushstring(m_State, name);
        lua_rawget(m_State, table);
        return !lua_isnil(m_State, -1);
    }

    // The fallback is not checked against low and high, so a caller can pass one outside the range
    // to recognise a missing field, as ReadMovie does with -1 and ReadKeys with 0.
    double Number(int table, const std::string& where, const char* name, double fallback, double low, double high)
    {
        double value = fallback;
        if (Field(table, name)) {
            // The exact type is compared because lua_isnumber would also accept a string such as
            // "12".
            if (lua_type(m_State, -1) != LUA_TNUMBER) Fail(where, name, "not a number");
            value = lua_tonumber(m_State, -1);
            // The finite test is needed for NaN, which compares false with both bounds and would
            // otherwise pass.
            if (!std::isfinite(value) || value < low || value > high) Fail(where, name, "out of range");
        }
        lua_pop(m_State, 1);
        return value;
    }

    int Integer(int table, const std::string& where, const char* name, int fallback, int low, int high)
    {
        // A fraction such as 2.5 is refused, not rounded. The callers' bounds all fit an int, so
        // the cast below cannot overflow.
        const double value = Number(table, where, name, fallback, low, high);
        if (value != std::floor(value)) Fail(where, name, "not a whole number");
        return static_cast<int>(value);
    }

    std::uint32_t Color(int table, const std::string& where, const char* name, std::uint32_t fallback)
    {
        // Accepting at most 0xFFFFFF leaves the top byte zero, which is what lets ReadFill put a
        // stop's alpha there.
        return static_cast<std::uint32_t>(Integer(table, where, name, static_cast<int>(fallback), 0, 0xFFFFFF));
    }

    Twips Size(int table, const std::string& where, const char* name)
    {
        // The wide range here serves to stop NaN and infinity; the limit that matters is applied
        // by ToTwips. A missing size is 0.
        return ToTwips(Number(table, where, name, 0.0, -kHuge, kHuge), where, name);
    }

    static Twips ToTwips(double pixels, const std::string& where, const char* name)
    {
        // Tested in pixels, before scaling, so that lround and the cast work on a bounded value.
        // NaN would slip through this comparison, so callers must have refused it already.
        if (std::fabs(pixels) > MovieReader::kMaxCoordinate) Fail(where, name, "outside +-1638.35 pixels");
        return static_cast<Twips>(std::lround(pixels * kTwipsPerPixel));
    }

    bool Boolean(int table, const std::string& where, const char* name, bool fallback)
    {
        bool value = fallback;
        if (Field(table, name)) {
            // Without the type check lua_toboolean would take the number 0 and the empty string
            // for true.
            if (!lua_isboolean(m_State, -1)) Fail(where, name, "not a boolean");
            value = lua_toboolean(m_State, -1) != 0;
        }
        lua_pop(m_State, 1);
        return value;
    }

    // A missing field and an empty string both come back empty, and the callers treat the two
    // alike.
    std::string String(int table, const std::string& where, const char* name)
    {
        std::string value;
        if (Field(table, name)) {
            // Checking the type first also keeps lua_tolstring from converting a number in place
            // inside the script's stack slot.
            if (lua_type(m_State, -1) != LUA_TSTRING) Fail(where, name, "not a string");
            std::size_t length = 0;
            const char* text = lua_tolstring(m_State, -1, &length);
            Spend(length, where, name);
            value.assign(text, length);
        }
        lua_pop(m_State, 1);
        return value;
    }

    [[noreturn]] static void Fail(const std::string& where, const std::string& name, const std::string& problem)
    {
        // Joins the parts that are not empty: "" and "width" give width, "root" and "" give root,
        // "root" and "x" give root.x. The throw ends the whole read, so no caller handles a
        // half-read value.
        throw FormatError{where.empty() ? name : (name.empty() ? where : where + "." + name), problem};
    }

    void ReadMovie(int movie)
    {
        if (KindOf(movie) != "movie") Fail("", "result", "not a movie{...}");
        // Accepted sizes start at 1, so the fallback of -1 can only mean that the field is absent;
        // the checks after the two reads report that as missing.
        m_Movie.m_Width = static_cast<float>(Number(movie, "", "width", -1.0, 1.0, 16384.0));
        m_Movie.m_Height = static_cast<float>(Number(movie, "", "height", -1.0, 1.0, 16384.0));
        if (m_Movie.m_Width < 1.0f) Fail("", "width", "missing");
        if (m_Movie.m_Height < 1.0f) Fail("", "height", "missing");
        m_Movie.m_FrameRate = static_cast<float>(Number(movie, "", "fps", 60.0, 0.01, 1000.0));
        m_Movie.m_Background = Color(movie, "", "background", 0);
        if (Field(movie, "script") && !lua_isfunction(m_State, -1)) Fail("", "script", "not a function");
        // Only the presence of the function is noted. The function itself belongs to the sandbox's
        // Lua state and goes away with it, while the source text stays in m_Source.
        m_Movie.m_FlgHasScript = lua_isfunction(m_State, -1);
        lua_pop(m_State, 1);
    }

    // The root is read as if it stood in a parent of one frame, so its own from, to and key frames
    // can only be 1. Its children are held to the frame count it declares.
    std::unique_ptr<DisplayDef> ReadRoot(int movie)
    {
        if (!Field(movie, "root")) Fail("", "root", "missing");
        const int root = lua_gettop(m_State);
        if (KindOf(root) != "sprite") Fail("", "root", "not a sprite{...}");
        std::unique_ptr<DisplayDef> node = ReadNode(root, "root", 1, 1);
        lua_pop(m_State, 1);
        return node;
    }

    // Reads one display table and, through ReadSprite, everything below it. The checks for reuse,
    // depth and budget come before the node is allocated, so they bound both the recursion and the
    // memory. parentFrames is the frame count of the sprite that holds the node, and 1 for the
    // root and for exports.
    std::unique_ptr<DisplayDef> ReadNode(int table, const std::string& where, int parentFrames, int depth)
    {
        // A table placed twice would make the tree a graph (or a cycle) that
        // every later walk would follow once per path.
        if (lua_istable(m_State, table) && !m_Placed.insert(lua_topointer(m_State, table)).second) {
            Fail(where, "", "a display object used twice");
        }
        if (depth > MovieReader::kMaxDepth) Fail(where, "", "nested deeper than 64");
        if (++m_Budget.m_Nodes > MovieReader::kMaxNodes) {
            Fail(where, "", "more than 65536 display objects in the movie and its imports");
        }
        Spend(sizeof(DisplayDef), where, "");
        // Each level keeps a few values on the stack.
        if (!lua_checkstack(m_State, 16)) Fail(where, "", "nested too deeply");
        auto node = std::make_unique<DisplayDef>();
        // Numbered before its children are read, so a parent has a lower index than its
        // descendants. Exports are read before the root: with one export and a root of two
        // children the order is export, root, first child, second child.
        node->m_Index = m_Movie.m_NodeCount++;
        const std::string kind = KindOf(table);
        if (kind == "sprite") {
            node->m_Kind = DisplayDef::kSprite;
        } else if (kind == "rect") {
            node->m_Kind = DisplayDef::kRect;
        } else if (kind == "shape") {
            node->m_Kind = DisplayDef::kShape;
        } else if (kind == "bitmap") {
            node->m_Kind = DisplayDef::kBitmap;
        } else if (kind == "text") {
            node->m_Kind = DisplayDef::kText;
        } else {
            // Reached by a plain table, by a value that is no table at all, such as a hole in a
            // children list, and by a movie{...} placed inside another.
            Fail(where, "", "not a display object");
        }
        ReadCommon(table, where, parentFrames, *node);
        switch (node->m_Kind) {
        case DisplayDef::kSprite: ReadSprite(table, where, *node, depth); break;
        case DisplayDef::kRect: ReadRect(table, where, *node); break;
        case DisplayDef::kShape: ReadShape(table, where, *node); break;
        case DisplayDef::kBitmap: ReadBitmap(table, where, *node); break;
        case DisplayDef::kText: ReadText(table, where, *node); break;
        }
        return node;
    }

    void ReadCommon(int table, const std::string& where, int parentFrames, DisplayDef& node)
    {
        node.m_Name = String(table, where, "name");
        DisplayProperties& properties = node.m_Properties;
        for (int k = 0; k < kKeyedPropertyCount; ++k) {
            // The value already in the struct is the fallback, so an absent property keeps the
            // default of DisplayProperties.
            properties.m_Values[k] = Number(table, where, kKeyedNames[k], properties.m_Values[k], -kHuge, kHuge);
        }
        properties.m_FlgVisible = Boolean(table, where, "visible", true);
        ReadChannels(table, where, "color_mul", properties.m_ColorMul, -kHuge, kHuge);
        ReadChannels(table, where, "color_add", properties.m_ColorAdd, -255.0, 255.0);
        if (Field(table, "blend")) {
            // A value that is not a string becomes null and then the end of the list, so it fails
            // as an unknown mode just like a misspelt name.
            const char* name = lua_type(m_State, -1) == LUA_TSTRING ? lua_tostring(m_State, -1) : nullptr;
            const auto* found = name ? std::find_if(std::begin(kBlendNames), std::end(kBlendNames),
                                                    [name](const char* blend) { return std::string(blend) == name; })
                                     : std::end(kBlendNames);
            if (found == std::end(kBlendNames)) Fail(where, "blend", "unknown blend mode");
            properties.m_Blend = static_cast<int>(found - std::begin(kBlendNames));
        }
        lua_pop(m_State, 1);
        node.m_Mask = String(table, where, "mask");
        // Both ends are inclusive frames of the parent. In a parent of 10 frames, from = 3 alone
        // covers frames 3 to 10, while from = 5 with to = 4 is refused.
        node.m_From = Integer(table, where, "from", 1, 1, parentFrames);
        node.m_To = Integer(table, where, "to", parentFrames, 1, parentFrames);
        if (node.m_From > node.m_To) Fail(where, "from", "after to");
        ReadKeys(table, where, parentFrames, node);
    }

    void ReadChannels(int table, const std::string& where, const char* name, float* channels, double low, double high)
    {
        if (Field(table, name)) {
            if (!lua_istable(m_State, -1)) Fail(where, name, "not a table of four numbers");
            const int list = lua_gettop(m_State);
            // A shorter list yields nil and fails the type check; entries past the fourth are
            // ignored. When the field is absent the channels keep their defaults.
            for (int c = 0; c < 4; ++c) {
                lua_rawgeti(m_State, list, c + 1);
                if (lua_type(m_State, -1) != LUA_TNUMBER) Fail(where, name, "not a table of four numbers");
                const double value = lua_tonumber(m_State, -1);
                if (!std::isfinite(value) || value < low || value > high) Fail(where, name, "out of range");
                channels[c] = static_cast<float>(value);
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

    // Splits the script's list of keys into one track per property. A key {frame = 5, x = 10,
    // alpha = 0.5} adds an entry for frame 5 to track 0 and to track 5, and leaves the other four
    // alone.
    void ReadKeys(int table, const std::string& where, int parentFrames, DisplayDef& node)
    {
        if (Field(table, "keys")) {
            if (!lua_istable(m_State, -1)) Fail(where, "keys", "not a table");
            const int keys = lua_gettop(m_State);
            const int count = static_cast<int>(lua_objlen(m_State, keys));
            for (int i = 1; i <= count; ++i) {
                const std::string keyWhere = where + ".keys[" + std::to_string(i) + "]";
                lua_rawgeti(m_State, keys, i);
                if (!lua_istable(m_State, -1)) Fail(keyWhere, "", "not a table");
                const int key = lua_gettop(m_State);
                // Frame 0 lies outside the accepted range, so as a fallback it marks a key without
                // a frame.
                const int frame = Integer(key, keyWhere, "frame", 0, 1, parentFrames);
                if (frame == 0) Fail(keyWhere, "frame", "missing");
                for (int k = 0; k < kKeyedPropertyCount; ++k) {
                    // Probes for the property first, because Number would answer its fallback for
                    // an absent one and so plant a key with the value 0.
                    if (Field(key, kKeyedNames[k])) {
                        lua_pop(m_State, 1);
                        Spend(sizeof(KeyValue), keyWhere, kKeyedNames[k]);
                        node.m_Keys[k].push_back({frame, Number(key, keyWhere, kKeyedNames[k], 0.0, -kHuge, kHuge)});
                    } else {
                        lua_pop(m_State, 1);
                    }
                }
                lua_pop(m_State, 1);
            }
            for (auto& keyed : node.m_Keys) {
                // Puts each track in frame order however the script lists its keys. The sort is
                // stable, so two keys on one frame stay in the order of the script.
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const KeyValue& a, const KeyValue& b) { return a.m_Frame < b.m_Frame; });
            }
        }
        lua_pop(m_State, 1);
    }

    void ReadSprite(int table, const std::string& where, DisplayDef& node, int depth)
    {
        // Read first because the labels, actions and children below are all checked against this
        // count.
        node.m_FrameCount = Integer(table, where, "frames", 1, 1, kMaxFrames);
        node.m_FlgPlaying = Boolean(table, where, "playing", true);
        if (Field(table, "labels")) {
            if (!lua_istable(m_State, -1)) Fail(where, "labels", "not a table");
            const int labels = lua_gettop(m_State);
            lua_pushnil(m_State);
            while (lua_next(m_State, labels) != 0) {
                // A value of another type becomes 0, which the lower bound refuses. NaN fails the
                // comparison with its own floor, and infinity exceeds the frame count.
                const double frame = lua_type(m_State, -1) == LUA_TNUMBER ? lua_tonumber(m_State, -1) : 0.0;
                if (lua_type(m_State, -2) != LUA_TSTRING || frame != std::floor(frame) || frame < 1.0 ||
                    frame > node.m_FrameCount) {
                    Fail(where, "labels", "not a name and a frame of the sprite");
                }
                Spend(lua_objlen(m_State, -2) + sizeof(std::pair<std::string, int>), where, "labels");
                // The key is known to be a string here. That matters because lua_tostring would
                // convert a number key in place and confuse the following lua_next.
                node.m_Labels[lua_tostring(m_State, -2)] = static_cast<int>(frame);
                // Pops the value and leaves the key, from which lua_next goes on to the next
                // entry.
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
        // Actions are checked but not stored, since the functions live in the sandbox. The roles
        // are the reverse of labels: here the frame is the key and the function the value.
        if (Field(table, "actions")) {
            if (!lua_istable(m_State, -1)) Fail(where, "actions", "not a table");
            const int actions = lua_gettop(m_State);
            lua_pushnil(m_State);
            while (lua_next(m_State, actions) != 0) {
                const double frame = lua_type(m_State, -2) == LUA_TNUMBER ? lua_tonumber(m_State, -2) : 0.0;
                if (frame != std::floor(frame) || frame < 1.0 || frame > node.m_FrameCount ||
                    !lua_isfunction(m_State, -1)) {
                    Fail(where, "actions", "not a frame of the sprite and a function");
                }
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
        if (Field(table, "children")) {
            if (!lua_istable(m_State, -1)) Fail(where, "children", "not a table");
            const int children = lua_gettop(m_State);
            const int count = static_cast<int>(lua_objlen(m_State, children));
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(m_State, children, i);
                // The child gets this sprite's frame count as its limit, and an absolute stack
                // index, which Field needs. ReadNode stops the recursion through depth.
                node.m_Children.push_back(ReadNode(lua_gettop(m_State), where + ".children[" + std::to_string(i) + "]",
                                                   node.m_FrameCount, depth + 1));
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
        // A mask names a sibling: another child of that name.
        std::unordered_map<std::string, int> names;
        // Names are counted, not just collected, so that a child can be told apart from another
        // one of the same name.
        for (const auto& child : node.m_Children) ++names[child->m_Name];
        for (const auto& child : node.m_Children) {
            if (child->m_Mask.empty()) continue;
            const auto found = names.find(child->m_Mask);
            // A child does not count as its own sibling. A lone child named "a" with mask "a"
            // gives 1 - 1 = 0 and fails; with a second child named "a" it gives 2 - 1 = 1 and
            // passes.
            const int others = found == names.end() ? 0 : found->second - (child->m_Name == child->m_Mask ? 1 : 0);
            if (others == 0) Fail(where, "children", "mask \"" + child->m_Mask + "\" names no sibling");
        }
    }

    // Reads the plain colour and the optional gradient. Without a gradient field m_Gradient stays
    // empty; a table given for it must hold at least two stops.
    void ReadFill(int table, const std::string& where, DisplayDef& node)
    {
        node.m_Color = Color(table, where, "color", 0);
        if (Field(table, "gradient")) {
            if (!lua_istable(m_State, -1)) Fail(where, "gradient", "not a table");
            const int gradient = lua_gettop(m_State);
            const int count = static_cast<int>(lua_objlen(m_State, gradient));
            if (count < 2) Fail(where, "gradient", "fewer than two stops");
            if (count > MovieReader::kMaxGradientStops) Fail(where, "gradient", "more than 256 stops");
            for (int i = 1; i <= count; ++i) {
                const std::string stopWhere = where + ".gradient[" + std::to_string(i) + "]";
                Spend(sizeof(GradientStop), stopWhere, "");
                lua_rawgeti(m_State, gradient, i);
                if (!lua_istable(m_State, -1)) Fail(stopWhere, "", "not a table");
                const int stop = lua_gettop(m_State);
                // A stop's alpha (0..1, default opaque) goes in the colour's top byte.
                const double alpha = Number(stop, stopWhere, "alpha", 1.0, 0.0, 1.0);
                // Half alpha is 127.5, which lround takes to 128, so a stop of colour 0xFF0000 is
                // stored as 0x80FF0000.
                const auto alphaByte = static_cast<std::uint32_t>(std::lround(alpha * 255.0));
                node.m_Gradient.push_back({static_cast<float>(Number(stop, stopWhere, "pos", 0.0, 0.0, 1.0)),
                                           (alphaByte << 24) | Color(stop, stopWhere, "color", 0)});
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

    void ReadRect(int table, const std::string& where, DisplayDef& node)
    {
        node.m_Width = Size(table, where, "w");
        node.m_Height = Size(table, where, "h");
        ReadFill(table, where, node);
        if (Field(table, "outline")) {
            if (!lua_istable(m_State, -1)) Fail(where, "outline", "not a table");
            const int outline = lua_gettop(m_State);
            // An outline table without a width gets 1. Without an outline table the node keeps the
            // default width it was made with.
            node.m_OutlineWidth = static_cast<float>(Number(outline, where + ".outline", "width", 1.0, 0.0, 255.0));
            node.m_OutlineColor = Color(outline, where + ".outline", "color", 0);
        }
        lua_pop(m_State, 1);
    }

    void ReadShape(int table, const std::string& where, DisplayDef& node)
    {
        if (!Field(table, "points") || !lua_istable(m_State, -1)) Fail(where, "points", "missing");
        const int points = lua_gettop(m_State);
        const int count = static_cast<int>(lua_objlen(m_State, points));
        if (count < 3) Fail(where, "points", "fewer than three points");
        if (count > MovieReader::kMaxShapePoints) Fail(where, "points", "more than 65536 points");
        // Charges for both coordinates of all points at once, before the first is stored.
        Spend(static_cast<std::size_t>(count) * 2 * sizeof(Twips), where, "points");
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(m_State, points, i);
            if (!lua_istable(m_State, -1)) Fail(where, "points", "a point is not {x, y}");
            // Stores the points flat as x0, y0, x1, y1 and so on, the layout IsConvex indexes. The
            // relative index -1 is right in both rounds because each coordinate is popped before
            // the next is fetched.
            for (int c = 1; c <= 2; ++c) {
                lua_rawgeti(m_State, -1, c);
                if (lua_type(m_State, -1) != LUA_TNUMBER) Fail(where, "points", "a point is not {x, y}");
                const double value = lua_tonumber(m_State, -1);
                // ToTwips cannot be left to catch this: NaN is not greater than its limit and
                // would reach lround.
                if (!std::isfinite(value)) Fail(where, "points", "out of range");
                node.m_Points.push_back(ToTwips(value, where, "points"));
                lua_pop(m_State, 1);
            }
            lua_pop(m_State, 1);
        }
        lua_pop(m_State, 1);
        // Tested on the rounded twips, since those are the coordinates the node keeps and rounding
        // can bend a nearly straight side.
        if (!IsConvex(node.m_Points)) Fail(where, "points", "not convex");
        node.m_Color = Color(table, where, "color", 0);
        if (Field(table, "colors")) {
            if (!lua_istable(m_State, -1) || static_cast<int>(lua_objlen(m_State, -1)) != count) {
                Fail(where, "colors", "not one colour per point");
            }
            Spend(static_cast<std::size_t>(count) * sizeof(std::uint32_t), where, "colors");
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(m_State, -1, i);
                // A value that is not a number becomes -1 and fails the lower bound; NaN fails the
                // comparison with its floor.
                const double color = lua_type(m_State, -1) == LUA_TNUMBER ? lua_tonumber(m_State, -1) : -1.0;
                if (color != std::floor(color) || color < 0.0 || color > 0xFFFFFF) Fail(where, "colors", "out of range");
                node.m_PointColors.push_back(static_cast<std::uint32_t>(color));
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

    // A polygon whose turns all go one way and that goes round once.
    static bool IsConvex(const std::vector<Twips>& coordinates)
    {
        const std::size_t count = coordinates.size() / 2;
        int sign = 0;
        // Sum of the signed turns at the corners. The sign test alone is not enough: a
        // five-pointed star drawn in one stroke turns the same way at each point, but by 144
        // degrees five times, which is two full rounds. A square turns 90 degrees four times,
        // which is one.
        double turned = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = (i + 1) % count;
            const std::size_t k = (i + 2) % count;
            // a is the side arriving at corner j and b the side leaving it. Their cross product
            // gives the direction of the turn, and atan2 of cross and dot product gives its signed
            // angle.
            const double ax = coordinates[2 * j] - coordinates[2 * i];
            const double ay = coordinates[2 * j + 1] - coordinates[2 * i + 1];
            const double bx = coordinates[2 * k] - coordinates[2 * j];
            const double by = coordinates[2 * k + 1] - coordinates[2 * j + 1];
            const double cross = ax * by - ay * bx;
            // A point in the middle of a straight side has a zero cross product. It says nothing
            // about the direction, so it neither sets nor contradicts the sign.
            if (cross != 0.0) {
                const int turn = cross > 0.0 ? 1 : -1;
                if (sign != 0 && turn != sign) return false;
                sign = turn;
            }
            turned += std::atan2(cross, ax * bx + ay * by);
        }
        constexpr double kTwoPi = 6.283185307179586;
        // A sign of 0 means that all points lie on one line. The inner fabs accepts either
        // winding, and the tolerance absorbs the rounding of the summed angles.
        return sign != 0 && std::fabs(std::fabs(turned) - kTwoPi) < 1e-3;
    }

    void ReadBitmap(int table, const std::string& where, DisplayDef& node)
    {
        node.m_Width = Size(table, where, "w");
        node.m_Height = Size(table, where, "h");
        node.m_FlgSmooth = Boolean(table, where, "smooth", true);
        node.m_FlgRepeat = Boolean(table, where, "repeat", false);
        const std::string file = String(table, where, "file");
        node.m_Url = String(table, where, "url");
        node.m_Export = String(table, where, "export");
        // Each negation counts as 0 or 1. A bitmap with both file and url gives 2 and one with no
        // source gives 0; both are refused.
        if (!file.empty() + !node.m_Url.empty() + !node.m_Export.empty() != 1) {
            Fail(where, "", "not exactly one of file, url and export");
        }
        if (!node.m_Url.empty() && node.m_Url.find("://") == std::string::npos) Fail(where, "url", "not scheme://name");
        if (!file.empty()) {
            UrlBuilder::LocationInfo location;
            location.m_Use = UrlBuilder::kUseLoadImage;
            location.m_FileName = file;
            // A file is taken relative to the folder of the movie that names it. Without a
            // UrlBuilder the name is kept as written.
            location.m_ParentPath = UrlBuilder::GetParentPath(m_Movie.m_Path);
            node.m_File = m_UrlBuilder ? m_UrlBuilder->BuildUrl(location) : file;
        }
        // The name cannot be checked yet, because it may come from an import and those load after
        // the parse. The place is kept with it so that LoadImports can still report where the
        // reference stands.
        if (!node.m_Export.empty()) m_ExportReferences.emplace_back(where, node.m_Export);
    }

    void ReadText(int table, const std::string& where, DisplayDef& node)
    {
        node.m_Width = Size(table, where, "w");
        node.m_Height = Size(table, where, "h");
        const std::string text = String(table, where, "text");
        const std::string html = String(table, where, "html");
        // An empty string counts as not given, so text = "" beside a filled html passes and the
        // html is used.
        if (!text.empty() && !html.empty()) Fail(where, "html", "given with text");
        node.m_FlgHtml = !html.empty();
        node.m_Text = node.m_FlgHtml ? html : text;
        node.m_Font = String(table, where, "font");
        node.m_FontSize = static_cast<float>(Number(table, where, "size", 12.0, 1.0, 1638.0));
        node.m_TextColor = Color(table, where, "color", 0);
        node.m_Align = String(table, where, "align");
        // An absent align stays empty instead of being replaced by a default; a given one must
        // match one of the four words exactly.
        if (!node.m_Align.empty() && node.m_Align != "left" && node.m_Align != "center" && node.m_Align != "right" &&
            node.m_Align != "justify") {
            Fail(where, "align", "not left, center, right or justify");
        }
    }

    void ReadExports(int movie)
    {
        if (Field(movie, "exports")) {
            if (!lua_istable(m_State, -1)) Fail("", "exports", "not a table");
            const int exports = lua_gettop(m_State);
            lua_pushnil(m_State);
            while (lua_next(m_State, exports) != 0) {
                if (lua_type(m_State, -2) != LUA_TSTRING) Fail("", "exports", "a name is not a string");
                const std::string name = lua_tostring(m_State, -2);
                const std::string where = "exports." + name;
                if (KindOf(lua_gettop(m_State)) != "bitmap") Fail(where, "", "not a bitmap{...}");
                // Exports go through the same ReadNode as the display tree, so they count against
                // the same limits, and one table cannot be both an export and a child.
                auto node = ReadNode(lua_gettop(m_State), where, 1, 1);
                // MovieDef::GetBitmapImage follows an export name a single step, so a chain of
                // exports would end at a node that has no image of its own.
                if (!node->m_Export.empty()) Fail(where, "export", "an export of an export");
                m_Movie.m_Exports[name] = std::move(node);
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

    void ReadFonts(int movie)
    {
        if (Field(movie, "fonts")) {
            if (!lua_istable(m_State, -1)) Fail("", "fonts", "not a table");
            const int fonts = lua_gettop(m_State);
            lua_pushnil(m_State);
            while (lua_next(m_State, fonts) != 0) {
                if (lua_type(m_State, -2) != LUA_TSTRING || !lua_istable(m_State, -1)) {
                    Fail("", "fonts", "not a name and {file = ...}");
                }
                const std::string name = lua_tostring(m_State, -2);
                const std::string file = String(lua_gettop(m_State), "fonts." + name, "file");
                if (file.empty()) Fail("fonts." + name, "file", "missing");
                // Named relative to the movie's folder, as its imports are.
                UrlBuilder::LocationInfo location;
                location.m_Use = UrlBuilder::kUseImport;
                location.m_FileName = file;
                location.m_ParentPath = UrlBuilder::GetParentPath(m_Movie.m_Path);
                // The fonts are stored in the order lua_next yields them, which Lua leaves
                // unspecified, not in the order of the script.
                m_Movie.m_Fonts.push_back({name, m_UrlBuilder ? m_UrlBuilder->BuildUrl(location) : file});
                lua_pop(m_State, 1);
            }
        }
        lua_pop(m_State, 1);
    }

    // The imports' files and the names each brings.
    std::vector<std::pair<std::string, std::vector<std::string>>> ReadImportList(int movie)
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> imports;
        if (Field(movie, "imports")) {
            if (!lua_istable(m_State, -1)) Fail("", "imports", "not a table");
            const int list = lua_gettop(m_State);
            const std::size_t count = lua_objlen(m_State, list);
            // Compared as size_t before the cast to int, so a very long list cannot turn into a
            // small or negative count.
            if (count > static_cast<std::size_t>(MovieReader::kMaxImports)) Fail("", "imports", "more than 64 imports");
            for (int i = 1; i <= static_cast<int>(count); ++i) {
                const std::string where = "imports[" + std::to_string(i) + "]";
                lua_rawgeti(m_State, list, i);
                if (!lua_istable(m_State, -1)) Fail(where, "", "not a table");
                const int entry = lua_gettop(m_State);
                std::pair<std::string, std::vector<std::string>> import;
                import.first = String(entry, where, "file");
                if (import.first.empty()) Fail(where, "file", "missing");
                // The names are optional. An import without them is still loaded and held, but a
                // bitmap of this movie cannot refer to its exports by name.
                if (Field(entry, "names")) {
                    if (!lua_istable(m_State, -1)) Fail(where, "names", "not a table");
                    const int names = static_cast<int>(lua_objlen(m_State, -1));
                    for (int n = 1; n <= names; ++n) {
                        lua_rawgeti(m_State, -1, n);
                        if (lua_type(m_State, -1) != LUA_TSTRING) Fail(where, "names", "a name is not a string");
                        Spend(lua_objlen(m_State, -1) + sizeof(std::string), where, "names");
                        import.second.emplace_back(lua_tostring(m_State, -1));
                        lua_pop(m_State, 1);
                    }
                }
                // Drops the names value, be it a table or nil, together with the entry below it.
                lua_pop(m_State, 2);
                imports.push_back(std::move(import));
            }
        }
        lua_pop(m_State, 1);
        return imports;
    }

    const std::vector<std::pair<std::string, std::string>>& GetExportReferences() const { return m_ExportReferences; }

private:
    // Bound for numbers that have no tighter limit of their own. It is far inside the range of a
    // float, so narrowing such a value stays finite.
    static constexpr double kHuge = 1e15;

    lua_State* m_State;
    MovieData& m_Movie;
    UrlBuilder* m_UrlBuilder;
    MovieReader::LoadBudget& m_Budget;
    // The display tables read so far.
    std::unordered_set<const void*> m_Placed;
    // Where each bitmap{export = ...} is and the name it gives.
    std::vector<std::pair<std::string, std::string>> m_ExportReferences;
};

// Registry field where Read leaves the chunk's result, because lua_cpcall gives the function it
// runs nothing but one pointer.
constexpr const char* kResultKey = "uikit.result";

using ImportList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Carries the input of the parse through lua_cpcall and its outcome back. It lives in Read's frame
// and holds plain C++ strings, so the import list and the error outlast the sandbox.
struct ParseJob {
    MovieData* m_Movie;
    UrlBuilder* m_UrlBuilder;
    MovieReader::LoadBudget* m_Budget;
    // What the movie imports and where its bitmaps name exports, checked
    // once the imports are loaded.
    ImportList m_Imports;
    std::vector<std::pair<std::string, std::string>> m_ExportReferences;
    FormatError m_Error;
    // Needed because RunParse returns normally after a fault of the description, so the status of
    // lua_cpcall does not show it.
    bool m_FlgFailed = false;
};

void Parse(lua_State* state, ParseJob& job)
{
    lua_getfield(state, LUA_REGISTRYINDEX, kResultKey);
    Parser parser(state, *job.m_Movie, job.m_UrlBuilder, *job.m_Budget);
    // lua_cpcall puts the job pointer at index 1 of a fresh stack, so the value just fetched is at
    // index 2.
    const int result = 2;
    // Must come first: it establishes that the result is a tagged movie table, and the readers
    // after it hand the index straight to raw access, which needs a table.
    parser.ReadMovie(result);
    job.m_Imports = parser.ReadImportList(result);
    parser.ReadExports(result);
    parser.ReadFonts(result);
    job.m_Movie->m_Root = parser.ReadRoot(result);
    job.m_ExportReferences = parser.GetExportReferences();
}

// Runs the parse under Lua's protection, so that a memory error of the API
// unwinds here; the description's faults come back in the job.
int RunParse(lua_State* state)
{
    auto* job = static_cast<ParseJob*>(lua_touserdata(state, 1));
    // Turning the exception into a flag lets Read tell a fault of the description, which has a
    // field and a problem to report, from an error raised by Lua itself.
    try {
        Parse(state, *job);
    } catch (const FormatError& error) {
        job->m_Error = error;
        job->m_FlgFailed = true;
    }
    return 0;
}

// Loads the imports (after the movie's own sandbox is gone, so that one
// load holds one sandbox at a time) and checks the names they bring and
// the exports the movie's bitmaps name.
void LoadImports(ParseJob& job, const MovieReader::ImportLoader& importLoader)
{
    MovieData* movie = job.m_Movie;
    // Names listed by the import entries, gathered over all of them and used for the check of
    // export references at the end.
    std::set<std::string> imported;
    for (const auto& [file, names] : job.m_Imports) {
        UrlBuilder::LocationInfo location;
        location.m_Use = UrlBuilder::kUseImport;
        location.m_FileName = file;
        location.m_ParentPath = UrlBuilder::GetParentPath(movie->m_Path);
        const std::string path = job.m_UrlBuilder ? job.m_UrlBuilder->BuildUrl(location) : file;
        halde::HdRefCountablePtr<MovieDef> def = importLoader(path);
        if (!def) Parser::Fail("imports", file, "cannot be loaded");
        for (const std::string& name : names) {
            // Looks at what the import itself declares. A name that the import merely takes from a
            // movie of its own is not found here and must be imported from that movie directly.
            const MovieData& data = def->GetData();
            const bool hasFont = std::any_of(data.m_Fonts.begin(), data.m_Fonts.end(),
                                             [&](const MovieFont& font) { return font.m_Name == name; });
            if (!data.m_Exports.count(name) && !hasFont) Parser::Fail("imports", file, "has no \"" + name + "\"");
            imported.insert(name);
        }
        // One import listed again is held once.
        if (std::find(movie->m_Imports.begin(), movie->m_Imports.end(), def) == movie->m_Imports.end()) {
            movie->m_Imports.push_back(std::move(def));
        }
    }
    for (const auto& [where, name] : job.m_ExportReferences) {
        // The movie's own exports and the names its import entries list both satisfy a reference.
        // An export that exists in an import but was not listed does not.
        if (!movie->m_Exports.count(name) && !imported.count(name)) {
            Parser::Fail(where, "export", "\"" + name + "\" is neither exported nor imported");
        }
    }
}

} // namespace

// A caller that loads an import passes its budget on so that the counts add up over the whole
// load. With a null budget the reader counts in its own member, and m_Budget then points into this
// object.
MovieReader::MovieReader(std::string path, Log* log, UrlBuilder* urlBuilder, ImportLoader importLoader,
                         LoadBudget* budget)
    : m_Path(std::move(path)), m_Log(log), m_UrlBuilder(urlBuilder), m_ImportLoader(std::move(importLoader)),
      m_Budget(budget ? budget : &m_OwnBudget)
{
}

void MovieReader::LogBadFile(Log* log, const std::string& path, const std::string& field, const std::string& problem)
{
    // The message reads like "bad movie menu.lua: root.x: not a number". With a null log the fault
    // shows only in the null result.
    if (log) log->LogMessage(kLogLoadError, "bad movie %s: %s: %s", path.c_str(), field.c_str(), problem.c_str());
}

std::unique_ptr<MovieData> MovieReader::Read(const std::string& text)
{
    // Both refusals come before the text is copied or compiled. The second one is needed because
    // luaL_loadbuffer accepts binary chunks as readily as source.
    if (text.size() > kMaxFileSize) {
        LogBadFile(m_Log, m_Path, "file", "larger than 1 MiB");
        return nullptr;
    }
    if (kit_detail::IsPrecompiledChunk(text.data(), text.size())) {
        LogBadFile(m_Log, m_Path, "file", "precompiled chunk");
        return nullptr;
    }
    auto movie = std::make_unique<MovieData>();
    movie->m_Path = m_Path;
    movie->m_Source = text;
    ParseJob job{movie.get(), m_UrlBuilder, m_Budget, {}, {}, {}, false};
    try {
        // Scoped to this try block, so the sandbox and all values in it are destroyed before the
        // imports load.
        KitLuaState sandbox(kMaxLoadMemory);
        lua_State* state = sandbox.Get();
        // The file's chunk and the reading of its description spend the
        // load's one budget, which the movie and its imports share.
        const middleware::lua::ScriptRun run(state, m_Budget->m_Script);
        // Neither this nor the constructors run under a pcall, so a failed allocation here arrives
        // as the KitPanic caught below, not as a status.
        kit_detail::OpenSafeLibraries(state);
        RegisterConstructors(state);
        // The leading @ tells Lua that the chunk name is a file name, so its messages give the
        // path and the line.
        const std::string chunkName = "@" + m_Path;
        // The chunk runs only if it compiled. One result is requested, so a script that returns
        // nothing leaves nil, which ReadMovie refuses as not a movie.
        if (luaL_loadbuffer(state, text.data(), text.size(), chunkName.c_str()) != 0 ||
            lua_pcall(state, 0, 1, 0) != 0) {
            // A script can raise a value that is not a string, for instance a table; lua_tostring
            // then gives null and the plain word is logged.
            const char* message = lua_tostring(state, -1);
            LogBadFile(m_Log, m_Path, "chunk", message ? message : "error");
            return nullptr;
        }
        lua_setfield(state, LUA_REGISTRYINDEX, kResultKey);
        if (lua_cpcall(state, &RunParse, &job) != 0) {
            LogBadFile(m_Log, m_Path, "file", "out of memory");
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        LogBadFile(m_Log, m_Path, "file", "out of memory");
        return nullptr;
    } catch (const kit_detail::KitPanic& panic) {
        // An error outside the sandbox's protected calls: only its memory
        // can fail there.
        LogBadFile(m_Log, m_Path, "file", std::string("out of memory (") + panic.what() + ")");
        return nullptr;
    }
    // From here on only C++ data is used. A movie that failed to parse does not load its imports.
    if (!job.m_FlgFailed) {
        try {
            LoadImports(job, m_ImportLoader);
        } catch (const FormatError& error) {
            job.m_Error = error;
            job.m_FlgFailed = true;
        }
    }
    // Faults of the parse and of the imports are logged in this one place. The unique_ptr frees
    // the partly filled movie, so a caller gets a complete one or null.
    if (job.m_FlgFailed) {
        LogBadFile(m_Log, m_Path, job.m_Error.m_Field, job.m_Error.m_Problem);
        return nullptr;
    }
    return movie;
}

} // namespace middleware::uikit
