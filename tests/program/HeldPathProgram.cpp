// Built into tarn_held_path: the program as it is (its own main and every
// library), with one test-only change: resolving a path whose last
// component is "held-for-ever.lua" never returns, as a native call into a
// hung file system or driver would not. A script that runs
// dofile('held-for-ever.lua') holds its thread in native code, where no
// script limit can end it; the line kHeldLine on standard error says it is
// held.

// The C library's checked inline realpath would stand in the way of this
// file's own definition.
#undef _FORTIFY_SOURCE
#include <cstdlib>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeldName = "held-for-ever.lua";
constexpr std::string_view kHeldLine = "> held-for-ever: the thread is held\n";

bool IsHeld(const char* path)
{
    if (!path) return false;
    const std::string_view text(path);
    if (!text.ends_with(kHeldName)) return false;
    return text.size() == kHeldName.size() || text[text.size() - kHeldName.size() - 1] == '/';
}

} // namespace

// The file opener resolves every path before it opens it (to keep files
// inside the data folder); this definition takes the place of the C
// library's, which every other path still reaches.
extern "C" char* realpath(const char* __restrict path, char* __restrict resolved) noexcept
{
    if (IsHeld(path)) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kHeldLine.data(), kHeldLine.size());
        // Signals (the quit request) may be handled on this thread; it goes
        // on waiting after each.
        for (;;) ::pause();
    }
    using Realpath = char* (*)(const char*, char*);
    static const auto next = reinterpret_cast<Realpath>(::dlsym(RTLD_NEXT, "realpath"));
    return next ? next(path, resolved) : nullptr;
}
