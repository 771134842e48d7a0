#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/command/MatchExpression.h"

namespace application::command_table_detail {

// A group of conditions: all of them ("(...)" and a step of several
// conditions) or any one ("<...>"). Owns its children.
class ComplexMatchExpression final : public MatchExpression {
public:
    // Which step kind the group answers; taken from its children as they
    // are added.
    enum class Kind {
        kNone,
        kHold,
        kWeakRapid,
        kStrongRapid,
    };

    explicit ComplexMatchExpression(bool any) noexcept : m_FlgOr(any) {}

    // Appends a child; a hold, weak rapid or strong rapid child (tested in
    // that order) makes that the group's kind.
    void AddChild(std::unique_ptr<MatchExpression> child);

    bool IsOr() const noexcept { return m_FlgOr; }
    Kind GetKind() const noexcept { return m_Kind; }
    const std::vector<std::unique_ptr<MatchExpression>>& GetChildren() const noexcept { return m_Children; }

    bool Test(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const override;
    bool TestHeldButtons(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const override;
    bool IsHoldStep() const override { return m_Kind == Kind::kHold; }
    bool IsWeakRapidStep() const override { return m_Kind == Kind::kWeakRapid; }
    bool IsStrongRapidStep() const override { return m_Kind == Kind::kStrongRapid; }
    bool IsButtonPress() const override;
    std::uint32_t GetInputMask() const override;

private:
    bool m_FlgOr;
    Kind m_Kind = Kind::kNone;
    std::vector<std::unique_ptr<MatchExpression>> m_Children;
};

} // namespace application::command_table_detail
