#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/anim/AnimObjList.h"
#include "app/battle/common/BattleAudienceDispatcher.h"
#include "app/script/ScriptFatalGuard.h"
#include "app/stage/AudienceDrawMethodSelector.h"
#include "app/stage/AudienceDrawParameter.h"
#include "app/stage/AudienceHook.h"
#include "app/stage/BgNodeBase.h"

namespace application {
class BgRootNode;
}

namespace application::bg_node_detail {

// One Object record of an Objects call.
struct BgObjectRecord {
    std::uint32_t m_RoundMask = 0;
    // The object's name in the stage object bank; none when absent.
    std::optional<std::string> m_ID;
    float m_X = 0.0f;
    float m_Y = 0.0f;
    // Only the signs count: negative mirrors the object.
    float m_XZoom = 1.0f;
    float m_YZoom = 1.0f;
    bool m_FlgBlockRapid = false;
    // A blend mode of its own (0..4), or none: the node's parameter.
    std::optional<std::int32_t> m_BlendMode;

    // Reads an Object table at index: APPEARANCE_ROUND, ID (a string), X, Y,
    // XZoom, YZoom (numbers), BLOCK_RAPID (a flag) and blend_mode, read as
    // an option only when it is a string ("undefined" gives none).
    // Argument errors raise Lua errors.
    static BgObjectRecord Read(LuaStack& stack, int index);
};

// The stage's animated objects, above all the audience: objects of the stage
// object bank that react to the battle's audience events. In the audience
// list from construction to destruction.
class BgObjectsNode final : public BgNodeBase, public BattleAudienceDispatcher::Listener {
public:
    static constexpr const char* kTypeName = "BgObjectsNode";
    // The screen-capture entry of an object: this + its ID.
    static constexpr const char* kCapturePrefix = "object.";

    // An empty object list and a default parameter (layer 0, blend 0);
    // joins the end of the audience list.
    BgObjectsNode();
    ~BgObjectsNode() override;

    // Frames of the speed-ups of the round call, the KO call and a combo.
    static constexpr std::int32_t kRoundCallSpeedUpFrames = 180;
    static constexpr std::int32_t kKOCallSpeedUpFrames = 65535;
    static constexpr std::int32_t kComboSpeedUpFrames = 120;
    static constexpr float kSpeedUpScale = 3.0f;

    // Reads an Objects table at index: APPEARANCE_ROUND, then an Object
    // record for each t[1..n] that is a table, in order, handed to
    // AddObject. Argument errors raise Lua errors.
    void ReadConfig(LuaStack& stack, int index, BgRootNode& root);
    // Creates the record's object in the root's stage object bank, placed
    // and mirrored by the record, at the end of the node's objects. An ID
    // the bank lacks, or an object that dies at once, adds nothing. Returns
    // whether it made a capture-screen draw (and then sets the root's flag).
    bool AddObject(const BgObjectRecord& record, BgRootNode& root);
    // A hook on the node's selector with the parameter (the node's default
    // parameter for null), no capture draw and mask word 0.
    halde::HdRefCountablePtr<AudienceHook> CreateHook(halde::HdRefCountablePtr<AudienceDrawParameter> parameter);
    void SetSelector(halde::HdRefCountablePtr<AudienceDrawMethodSelector> selector) noexcept
    {
        m_Selector = std::move(selector);
    }

    // Inherits from the parent, gives the parameters the node's layer and
    // blend mode and the objects the scroll matrix, then sleeps them.
    void Setup(halde::HdDevice* device) override;
    // One frame of the objects with their draws (nothing in a hidden round).
    // Both frame entries run the objects' scripts: a script error stops the
    // program in order (exit code 1), and the node runs no script after it.
    void SubmitDraws(DrawOrderTable& table) override;
    // One frame of the objects without integration or draws.
    void Update() override;
    // Kinds 0 to 5: action events to the objects and the speed-ups.
    void OnAudienceEvent(std::int32_t kind) override;

    // Puts to sleep every object whose mask word, ANDed with the node's
    // rounds, hides the current round.
    void SetRoundSleeping();
    // Posts the event to every object neither dead nor sleeping; a negative
    // number (a name the event table lacks) posts nothing.
    void SetAnimEvent(int event);
    // The step rate (16.16) of every object without BLOCK_RAPID.
    void SetActionStepScale(float factor);

    AnimObjList& GetObjects() const noexcept { return *m_Objects; }
    AudienceDrawParameter& GetDefaultParameter() const noexcept { return *m_DefaultParameter; }

    // Frames left of the audience's speed-up.
    std::int32_t m_SpeedUpTimer = 0;

private:
    // The per-frame work both update forms share.
    void StepObjects();

    halde::HdRefCountablePtr<AnimObjList> m_Objects;
    halde::HdRefCountablePtr<AudienceDrawParameter> m_DefaultParameter;
    halde::HdRefCountablePtr<AudienceDrawMethodSelector> m_Selector;
    // The parameters of objects with a blend mode of their own; they take
    // the node's layer like the default one.
    std::vector<halde::HdRefCountablePtr<AudienceDrawParameter>> m_OwnParameters;
    ScriptFatalGuard m_ScriptGuard;
};

} // namespace application::bg_node_detail
