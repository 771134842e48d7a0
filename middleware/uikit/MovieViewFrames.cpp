/*
 * Moves a movie's timelines forward and runs the scripts tied to them. Advance turns elapsed
 * seconds into whole frames, and each frame steps the sprites, then runs pending frame actions,
 * then the onEnterFrame handlers. Stepping and jumping both rebuild a sprite's child list through
 * ApplyTimeline and only mark its actions as pending, so scripts run later, outside the tree
 * change. Removed nodes may outlive their place in the tree through other references, which is why
 * the passes test the removed flag.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "middleware/uikit/ImageLoader.h"
#include "middleware/uikit/KitState.h"
#include "middleware/uikit/MovieView.h"
#include "middleware/uikit/Translator.h"

namespace middleware::uikit {

namespace {

// Frames due within this much of a whole frame count as whole.
constexpr double kFrameTolerance = 1e-4;

// Needs at least one key, sorted by frame. Frames outside the keys hold the nearest end value;
// between two keys the value is linear: with keys 1 -> 0 and 11 -> 100, frame 4 gives t = 0.3 and
// the value 30.
double Interpolate(const std::vector<KeyValue>& keys, int frame)
{
    if (frame <= keys.front().m_Frame) return keys.front().m_Value;
    if (frame >= keys.back().m_Frame) return keys.back().m_Value;
    // The two returns above leave frame strictly inside the range, so next is neither begin nor
    // end and both neighbours exist.
    const auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                       [](int f, const KeyValue& key) { return f < key.m_Frame; });
    const KeyValue& a = *(next - 1);
    const KeyValue& b = *next;
    if (b.m_Frame == a.m_Frame) return b.m_Value;
    const double t = static_cast<double>(frame - a.m_Frame) / static_cast<double>(b.m_Frame - a.m_Frame);
    return a.m_Value + (b.m_Value - a.m_Value) * t;
}

} // namespace

void MovieView::Advance(float seconds, unsigned catchup)
{
    if (!CheckGameThread("Advance")) return;
    // Scripts may drop the program's last reference meanwhile.
    const halde::HdRefCountablePtr<MovieView> self(this);
    // A panic abandons the rest of this Advance. Frames still due are not made up later, because
    // the clock is charged before they run.
    try {
        AdvanceFrames(seconds, catchup);
    } catch (const kit_detail::KitPanic& panic) {
        RecoverFromPanic(panic);
    }
}

void MovieView::AdvanceFrames(float seconds, unsigned catchup)
{
    KitState::GetInstance().RunPendingReleases();
    // One outermost call: the frames' scripts share the budget.
    const middleware::lua::ScriptRun run(KitState::GetInstance().GetLua());
    m_FlgLooped = false;
    if (!m_FlgStarted) {
        // Set before the scripts run, so a start that fails is not repeated by the next Advance.
        m_FlgStarted = true;
        StartScriptsProtected();
        RunPendingActions();
        RunEnterFrame();
    } else {
        RunPendingActions();
    }
    double due = static_cast<double>(seconds) * m_Def->GetFrameRate();
    // Written as a negation so that NaN, like negative time, counts as zero.
    if (!(due > 0.0)) due = 0.0;
    m_FrameClock += due;
    // At 30 frames a second, 0.25 seconds makes 7.5 frames: whole is 7 and 0.5 stays on the clock.
    // With catchup 2 only 3 frames run and the other 4 are lost. The tolerance can round up, as
    // 0.99995 counts as 1, hence the clamp of the remainder at zero.
    const double whole = std::floor(m_FrameClock + kFrameTolerance);
    m_FrameClock = std::max(0.0, m_FrameClock - whole);
    const double allowed = 1.0 + static_cast<double>(catchup);
    const auto frames = static_cast<unsigned long long>(std::min(whole, allowed));
    for (unsigned long long i = 0; i < frames; ++i) RunFrame();
}

void MovieView::RunFrame()
{
    StepSprites(*m_Root);
    RunPendingActions();
    RunEnterFrame();
}

void MovieView::StepSprites(DisplayNode& node)
{
    if (node.m_FlgRemoved) return;
    // A fresh sprite stays on its first frame until RunEnterFrame clears the flag, so that frame
    // is not skipped.
    if (node.IsSprite() && !node.m_FlgFresh && node.m_FlgPlaying && node.m_Def->m_FrameCount > 1) {
        if (++node.m_CurrentFrame > node.m_Def->m_FrameCount) {
            node.m_CurrentFrame = 1;
            if (&node == m_Root.Get()) m_FlgLooped = true;
        }
        ApplyTimeline(node);
        node.m_FlgActionsPending = true;
    }
    // Copied after ApplyTimeline, so the walk follows the new child list, and the references keep
    // the children alive during it.
    const std::vector<halde::HdRefCountablePtr<DisplayNode>> children = node.m_Children;
    for (const auto& child : children) StepSprites(*child);
}

// Parents come before their children. The list is a snapshot holding references: scripts may
// change the tree while a caller loops over it, and nodes made meanwhile wait for the next pass.
void MovieView::CollectPreOrder(DisplayNode& node, std::vector<halde::HdRefCountablePtr<DisplayNode>>& nodes)
{
    nodes.emplace_back(&node);
    for (const auto& child : node.m_Children) CollectPreOrder(*child, nodes);
}

void MovieView::RunPendingActions()
{
    if (m_ActionsRef == LUA_NOREF) return;
    lua_State* state = KitState::GetInstance().GetLua();
    const int top = lua_gettop(state);
    std::vector<halde::HdRefCountablePtr<DisplayNode>> nodes;
    CollectPreOrder(*m_Root, nodes);
    for (const auto& node : nodes) {
        if (node->m_FlgRemoved || !node->IsSprite() || !node->m_FlgActionsPending) continue;
        // Cleared before the call, so an action that jumps its own sprite marks it again and the
        // new frame's action runs in the next pass, not in this one.
        node->m_FlgActionsPending = false;
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_ActionsRef);
        lua_rawgeti(state, -1, node->m_Def->m_Index);
        if (lua_istable(state, -1)) {
            lua_rawgeti(state, -1, node->m_CurrentFrame);
            if (lua_isfunction(state, -1)) {
                clip_detail::PushClip(state, *node);
                CallProtected(state, 1, 0);
            }
        }
        // Drops the tables and whatever the call left, so each node starts from the same stack
        // height.
        lua_settop(state, top);
    }
}

void MovieView::RunEnterFrame()
{
    lua_State* state = KitState::GetInstance().GetLua();
    const int top = lua_gettop(state);
    std::vector<halde::HdRefCountablePtr<DisplayNode>> nodes;
    CollectPreOrder(*m_Root, nodes);
    for (const auto& node : nodes) {
        // The frame has shown the objects made in it: they step from now on.
        node->m_FlgFresh = false;
        if (node->m_FlgRemoved || node->m_VariablesRef == LUA_NOREF) continue;
        clip_detail::PushVariables(state, *node, false);
        lua_getfield(state, -1, "onEnterFrame");
        if (lua_isfunction(state, -1)) {
            clip_detail::PushClip(state, *node);
            CallProtected(state, 1, 0);
        }
        lua_settop(state, top);
    }
}

void MovieView::GotoFrame(unsigned frame)
{
    if (!CheckGameThread("GotoFrame")) return;
    const int last = m_Root->m_Def->m_FrameCount;
    // Converts to the 1-based frames used inside and clamps: with 10 frames, 3 becomes 4, while 9
    // and anything above become 10. Comparing before adding keeps huge values from overflowing.
    GotoSpriteFrame(*m_Root, frame >= static_cast<unsigned>(last) ? last : static_cast<int>(frame) + 1,
                    m_Root->m_FlgPlaying);
}

// Takes a 1-based frame and does not clamp it. The actions are marked even when the sprite already
// stands on that frame.
void MovieView::GotoSpriteFrame(DisplayNode& sprite, int frame, bool play)
{
    if (sprite.m_FlgRemoved) return;
    sprite.m_FlgPlaying = play;
    sprite.m_CurrentFrame = frame;
    ApplyTimeline(sprite);
    sprite.m_FlgActionsPending = true;
}

// Children are matched by definition, so one present in both the old and the new frame keeps its
// node and state. With m_From 3 and m_To 5, a child is made at 3, kept through 5 and removed at 6;
// a later return makes a new node.
void MovieView::ApplyTimeline(DisplayNode& sprite)
{
    const int frame = sprite.m_CurrentFrame;
    // The placed child of each definition (a sprite may have thousands).
    std::unordered_map<const DisplayDef*, DisplayNode*> existing;
    for (const auto& child : sprite.m_Children) {
        if (!child->m_FlgRemoved) existing.emplace(child->m_Def, child.Get());
    }
    // Built aside in definition order, because existing holds plain pointers that the old child
    // list must keep alive until the loop ends.
    std::vector<halde::HdRefCountablePtr<DisplayNode>> placed;
    for (const auto& childDef : sprite.m_Def->m_Children) {
        const auto found = existing.find(childDef.get());
        DisplayNode* current = found == existing.end() ? nullptr : found->second;
        const bool present = childDef->m_From <= frame && frame <= childDef->m_To;
        if (present && current) {
            ApplyKeys(*current, frame);
            placed.emplace_back(current);
        } else if (present) {
            halde::HdRefCountablePtr<DisplayNode> child = MakeNode(*childDef, &sprite);
            ApplyKeys(*child, frame);
            placed.push_back(std::move(child));
        } else if (current) {
            RemoveNode(*current);
        }
    }
    sprite.m_Children = std::move(placed);
}

halde::HdRefCountablePtr<DisplayNode> MovieView::MakeNode(const DisplayDef& def, DisplayNode* parent)
{
    auto node = halde::MakeRefCounted<DisplayNode>(def, *this, parent);
    if (def.m_Kind == DisplayDef::kText) TranslateText(node->m_Text);
    if (def.m_Kind == DisplayDef::kBitmap && !def.m_Url.empty()) LoadNodeImage(*node, def.m_Url);
    // Fills the new sprite at its current frame, which calls MakeNode again for nested children.
    if (def.m_Kind == DisplayDef::kSprite) ApplyTimeline(*node);
    return node;
}

void MovieView::TranslateText(std::string& text) const
{
    Translator* translator = m_Def->GetServices().m_Translator.Get();
    if (text.size() < 2 || text[0] != '@' || !translator) return;
    std::string translated;
    // Translates into a separate string, so a key without a translation leaves the text as it was,
    // "@" included.
    if (translator->Translate(text.c_str() + 1, translated)) text = std::move(translated);
}

void MovieView::ApplyKeys(DisplayNode& node, int parentFrame)
{
    for (int k = 0; k < kKeyedPropertyCount; ++k) {
        const std::vector<KeyValue>& keys = node.m_Def->m_Keys[k];
        // A property set by a script is no longer driven by its keys. The empty check also meets
        // Interpolate's need for a key.
        if (keys.empty() || node.m_FlgScriptSet[k]) continue;
        node.m_Properties.m_Values[k] = Interpolate(keys, parentFrame);
    }
}

// Marks the whole subtree, since scripts or a running pass may still hold any node in it.
// Resetting the reference keeps it from being released twice.
void MovieView::RemoveNode(DisplayNode& node)
{
    node.m_FlgRemoved = true;
    if (node.m_VariablesRef != LUA_NOREF) {
        // Its handlers may hold clips of other nodes: let them go now.
        luaL_unref(KitState::GetInstance().GetLua(), LUA_REGISTRYINDEX, node.m_VariablesRef);
        node.m_VariablesRef = LUA_NOREF;
    }
    for (const auto& child : node.m_Children) RemoveNode(*child);
    node.m_Children.clear();
}

} // namespace middleware::uikit
