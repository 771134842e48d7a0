#include "app/io/FileData.h"

#include <cstdint>
#include <limits>

namespace application {

halde::HdRefCountablePtr<FileContentsBase> FileData::Loader::Load(GFile& file)
{
    // The whole-file read is sized by the 32-bit length; a file whose true
    // length does not fit would be read short or as a huge request, so it
    // fails instead.
    const std::int64_t length = file.LGetLength();
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max()) return nullptr;
    const std::int32_t count = file.GetLength();
    std::vector<std::uint8_t> bytes;
    ReadAll(file, count, bytes);
    if (bytes.size() != static_cast<std::size_t>(count)) return nullptr;
    return halde::MakeRefCounted<FileData>(std::move(bytes));
}

} // namespace application
