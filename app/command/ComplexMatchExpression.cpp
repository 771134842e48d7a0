/*
 * Joins child conditions into one by AND or OR and answers the tests by asking the children.
 * AddChild fills the group and also settles the step kind, by which MatchSequence chooses between
 * hold, rapid-fire and plain matching. Without children an OR group holds at no frame and an AND
 * group at every frame.
 */
#include "app/command/ComplexMatchExpression.h"

#include <algorithm>

namespace application::command_table_detail {

void ComplexMatchExpression::AddChild(std::unique_ptr<MatchExpression> child)
{
    // The last hold or rapid child added decides the kind; a plain child leaves it as it was. So
    // the order of the calls matters.
    if (child->IsHoldStep()) {
        m_Kind = Kind::kHold;
    } else if (child->IsWeakRapidStep()) {
        m_Kind = Kind::kWeakRapid;
    } else if (child->IsStrongRapidStep()) {
        m_Kind = Kind::kStrongRapid;
    }
    m_Children.push_back(std::move(child));
}

bool ComplexMatchExpression::Test(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const
{
    const auto passes = [&](const std::unique_ptr<MatchExpression>& child) {
        return child->Test(history, mirror, frame);
    };
    return m_FlgOr ? std::any_of(m_Children.begin(), m_Children.end(), passes)
                   : std::all_of(m_Children.begin(), m_Children.end(), passes);
}

bool ComplexMatchExpression::TestHeldButtons(const AvatarOpHistory& history, bool mirror, std::uint32_t frame) const
{
    // A simple child that is no button press answers false, which fails an AND group.
    const auto passes = [&](const std::unique_ptr<MatchExpression>& child) {
        return child->TestHeldButtons(history, mirror, frame);
    };
    return m_FlgOr ? std::any_of(m_Children.begin(), m_Children.end(), passes)
                   : std::all_of(m_Children.begin(), m_Children.end(), passes);
}

bool ComplexMatchExpression::IsButtonPress() const
{
    return std::any_of(m_Children.begin(), m_Children.end(),
                       [](const std::unique_ptr<MatchExpression>& child) { return child->IsButtonPress(); });
}

std::uint32_t ComplexMatchExpression::GetInputMask() const
{
    if (m_Children.empty()) return 0;
    if (m_FlgOr) return m_Children.front()->GetInputMask();
    std::uint32_t mask = 0;
    // For 2, 3 and p this gives 0x40 | 0x80 | 0x10000 = 0x100C0, which the diagonal rule cuts to
    // 0x10080.
    for (const std::unique_ptr<MatchExpression>& child : m_Children) mask |= child->GetInputMask();
    // A diagonal wins over the straight directions the other children play.
    if (mask & kDiagonalBits) mask &= kButtonBits | kDiagonalBits;
    return mask;
}

} // namespace application::command_table_detail
