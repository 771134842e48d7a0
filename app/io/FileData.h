#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/io/FileContentsBase.h"
#include "app/io/FileLoaderBase.h"

namespace application {

// The bytes of a whole file (scripts, shaders, captions, ...).
class FileData final : public FileContentsBase {
public:
    static constexpr ContentTypeToken kContentType = "FileData";

    class Loader;

    explicit FileData(std::vector<std::uint8_t> bytes) noexcept : m_Bytes(std::move(bytes)) {}

    const std::vector<std::uint8_t>& GetBytes() const noexcept { return m_Bytes; }
    const std::uint8_t* GetData() const noexcept { return m_Bytes.data(); }
    std::size_t GetSize() const noexcept { return m_Bytes.size(); }
    // The bytes as characters, for script text; no terminator is added.
    std::string_view GetText() const noexcept
    {
        return {reinterpret_cast<const char*>(m_Bytes.data()), m_Bytes.size()};
    }

private:
    std::vector<std::uint8_t> m_Bytes;
};

// Reads the whole file; the load fails unless every byte of the length
// measured at open arrives.
class FileData::Loader final : public FileLoader<FileData> {
public:
    halde::HdRefCountablePtr<FileContentsBase> Load(GFile& file) override;
};

} // namespace application
