/*
 * Writes log text by its explicit length to standard error, flushing each time.
 */
#include "halde/platform/DebuggerLogImpl.h"

#include <cstdio>

namespace halde::platform {

void DebuggerLogImpl::Write(std::string_view utf8Text)
{
    std::fwrite(utf8Text.data(), 1, utf8Text.size(), stderr);
    std::fflush(stderr);
}

} // namespace halde::platform
