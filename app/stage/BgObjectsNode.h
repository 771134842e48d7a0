#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/anim/AnimObjList.h"
#include "app/battle/BattleAudienceDispatcher.h"
#include "app/stage/AudienceDrawParameter.h"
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

    // Reads an Objects table at index: APPEARANCE_ROUND, then an Object
    // record for each t[1..n] that is a table, in order, handed to
    // AddObject. Argument errors raise Lua errors.
    void ReadConfig(LuaStack& stack, int index, BgRootNode& root);
    // Creates the record's object in the root's stage object bank; returns
    // whether it made a capture-screen draw. No object is made yet.
    bool AddObject(const BgObjectRecord& record, BgRootNode& root);

    void Setup(halde::HdDevice* device) override;
    void SubmitDraws(DrawOrderTable& table) override;
    void Update() override;
    void OnAudienceEvent(std::int32_t kind) override;

    AnimObjList& GetObjects() const noexcept { return *m_Objects; }
    AudienceDrawParameter& GetDefaultParameter() const noexcept { return *m_DefaultParameter; }

    // Frames left of the audience's speed-up.
    std::int32_t m_SpeedUpTimer = 0;

private:
    halde::HdRefCountablePtr<AnimObjList> m_Objects;
    halde::HdRefCountablePtr<AudienceDrawParameter> m_DefaultParameter;
};

} // namespace application::bg_node_detail
