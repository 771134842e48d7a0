// The sprite container reader over any bytes, then every page of a container
// it accepts decoded as the texture fill does.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuietLog.h"
#include "FuzzMemoryFile.h"
#include "app/io/PCSContainerReader.h"
#include "app/io/PCSFileData.h"
#include "halde/HdRefCountablePtr.h"

// Parses the input as a container held in memory and, only if the reader accepts it, takes its
// table and decodes the pages entry by entry into one reused buffer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarn_fuzz::QuietLog();
    using application::pcsdata_detail::PCSContainerReader;
    using application::pcsdata_detail::TexTable;
    auto file = halde::MakeRefCounted<tarn_fuzz::FuzzMemoryFile>("fuzz.pcs", data, size);
    application::PCSFileData::DeferredTextureLoader loader;
    PCSContainerReader reader(*file, loader);
    if (!reader.Read()) return 0;
    const halde::HdRefCountablePtr<TexTable> table = reader.TakeTable();
    std::vector<std::uint8_t> buffer;
    for (int index = 0; index < table->GetEntryCount(); ++index) {
        const TexTable::Entry& entry = table->GetEntry(index);
        // DecodePage gets a bare pointer, so the buffer must be sized from this same entry before
        // its pages are decoded. It is zeroed once per entry, not per page: each later page is
        // decoded over what the one before left.
        buffer.assign(entry.GetRawPageSize(), 0);
        for (int page = 0; page < entry.GetPageCount(); ++page) TexTable::DecodePage(entry, page, buffer.data());
    }
    return 0;
}
