#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "halde/HdAtomicInt.h"
#include "halde/HdRecursiveLock.h"
#include "halde/HdRefCountable.h"
#include "halde/SmallObject.h"

namespace application::pcsdata_detail {

// The textures of one sprite container with their pages still in file form
// (raw, or zlib streams). Filled once by the container reader on an I/O
// thread, read-only afterwards; shared with the texture resources that
// decode the pages into device textures.
class TexTable final : public halde::HdRefCountable<TexTable, halde::HdAtomicInt>, public halde::SmallObject {
public:
    // Compressed pages are fed to zlib in pieces of this size.
    static constexpr std::size_t kInflateWindowSize = 32 * 1024;

    struct Entry {
        std::uint32_t m_PixelFormat = 0;
        int m_ColourFormat = 0;         // the device's colour format index
        std::uint32_t m_SizeExponent = 0;
        int m_Size = 0;                 // S texels a side, 2^size exponent
        std::uint32_t m_GridExponent = 0;
        bool m_FlgCompressed = false;
        std::vector<std::vector<std::uint8_t>> m_Pages;

        std::size_t GetRawPageSize() const;
        int GetPageCount() const { return static_cast<int>(m_Pages.size()); }
    };

    void AppendEntry(Entry entry);
    void Clear();

    int GetEntryCount() const { return static_cast<int>(m_Entries.size()); }
    const Entry& GetEntry(int index) const { return m_Entries[static_cast<std::size_t>(index)]; }

    // Decodes one page into a buffer of the entry's raw page size: raw pages
    // are copied; compressed ones are inflated until the buffer is full, the
    // stream ends or zlib reports a problem, leaving the rest of the buffer
    // as it was. A page index out of range decodes nothing. Returns the
    // number of bytes written from the buffer's start. Safe on several
    // threads at once.
    static std::size_t DecodePage(const Entry& entry, int page, std::uint8_t* buffer);

private:
    halde::HdRecursiveLock m_Lock;
    std::vector<Entry> m_Entries;
};

} // namespace application::pcsdata_detail
