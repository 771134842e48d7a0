/*
 * Compares the caller's thread id with the one captured during this program's static
 * initialisation.
 */
#include "app/core/MainThread.h"

#include <thread>

namespace application {

namespace {

const std::thread::id g_MainThreadId = std::this_thread::get_id();

} // namespace

bool IsMainThread() noexcept { return std::this_thread::get_id() == g_MainThreadId; }

} // namespace application
