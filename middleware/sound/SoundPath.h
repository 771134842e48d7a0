#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace middleware::sound {

inline constexpr std::size_t kMaxRelativePathLength = 255;

// True for a path that stays inside the folder it is relative to: not empty,
// at most kMaxRelativePathLength bytes, "/"-separated components that are
// neither empty, "." nor "..", no leading "/", no backslash, no control
// characters. Bank names and media paths come from data and must pass.
bool IsConfinedRelativePath(std::string_view path);

enum class FileReadStatus { kOk, kNotFound, kNotRegularFile, kTooLarge, kReadError };

// Reads a whole regular file of at most maxBytes bytes. Anything else (a
// folder, a pipe, a device) is refused without reading: a pipe would block
// the bank thread, and with it Terminate.
FileReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);

} // namespace middleware::sound
