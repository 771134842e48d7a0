#pragma once

#include <cstdint>

namespace application::platform {

// The key code of an SDL scancode, in the numbering that stored key bindings
// and key names use: the PC keyboard's set-1 scan code, with 0x80 added for
// the keys that send an 0xE0 prefix (the arrows, Right Ctrl, Numpad Enter...).
// 0 for a scancode without one (0 is never a key).
std::uint8_t GetKeyCodeOfScancode(int scancode) noexcept;

} // namespace application::platform
