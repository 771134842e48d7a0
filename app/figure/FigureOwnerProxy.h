#pragma once

#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application::figure_detail {

// Lets a figure's hook read the node that shows the figure without owning
// it: the hook holds the proxy, the node sets itself as the owner and
// clears it when it goes. A proxy without owner answers nothing. Game
// thread only.
template <class Node>
class FigureOwnerProxy final : public halde::HdRefCountable<FigureOwnerProxy<Node>, int>, public halde::SmallObject {
public:
    Node* GetOwner() const noexcept { return m_Owner; }
    void SetOwner(Node* owner) noexcept { m_Owner = owner; }

private:
    Node* m_Owner = nullptr;
};

} // namespace application::figure_detail
