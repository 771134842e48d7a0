#pragma once

namespace application {

// Whether the caller runs on the program's main thread: the thread that ran
// the static initialisers, which later becomes the window's message thread.
bool IsMainThread() noexcept;

} // namespace application
