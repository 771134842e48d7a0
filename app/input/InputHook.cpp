/*
 * Gives a hook its own link in a root's list; deleting the link with the hook unlinks it.
 */
#include "app/input/InputHook.h"

#include "app/input/InputRoot.h"

namespace application {

InputHook::InputHook() : InputHook(InputRoot::GetInstance()) {}

InputHook::InputHook(InputRoot& root) : m_Link(std::make_unique<Link>(*this)) { root.LinkHook(*m_Link); }

InputHook::~InputHook() = default;

} // namespace application
