#pragma once

#include <cstdint>

#include "app/io/GFileAkStream.h"
#include "halde/HdRefCountablePtr.h"
#include "middleware/video/MovieSource.h"

namespace application {

// A movie file opened by the program's file opener, which keeps paths inside
// the data folder, as the decoder reads it.
class GFileMovieSource final : public middleware::video::MovieSource {
public:
    explicit GFileMovieSource(halde::HdRefCountablePtr<GFile> file) : m_File(std::move(file)) {}

    std::int64_t Read(std::uint8_t* buffer, std::int64_t count) override;
    bool Seek(std::int64_t offset) override;
    std::int64_t GetSize() const override { return m_File->LGetLength(); }

private:
    halde::HdRefCountablePtr<GFile> m_File;
};

} // namespace application
