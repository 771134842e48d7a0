#include "middleware/sound/SoundPath.h"

#include <cstdio>
#include <memory>

namespace middleware::sound {

bool IsConfinedRelativePath(std::string_view path)
{
    if (path.empty() || path.size() > kMaxRelativePathLength) return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

FileReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return FileReadStatus::kNotFound;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return FileReadStatus::kReadError;
    const long size = std::ftell(file.get());
    if (size < 0) return FileReadStatus::kReadError;
    if (static_cast<unsigned long>(size) > maxBytes) return FileReadStatus::kTooLarge;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return FileReadStatus::kReadError;
    bytes.resize(static_cast<std::size_t>(size));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        bytes.clear();
        return FileReadStatus::kReadError;
    }
    return FileReadStatus::kOk;
}

} // namespace middleware::sound
