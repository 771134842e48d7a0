#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/online/match/OnlineMessageHeader.h"

namespace tarn_test {

// A message between two copies of the game as the program writes its
// header: the tag, `type`, the total size and the addresses (zero, as watch
// data carry, unless given). `size` 0 takes the type's size (the header's
// alone for a number no message uses); the payload is zero.
inline std::vector<std::uint8_t> OnlineMessageBytes(std::uint8_t type, std::size_t size = 0,
                                                    std::uint64_t sender = 0, std::uint64_t receiver = 0)
{
    if (size == 0) {
        const application::OnlineMessageType* entry = application::FindOnlineMessageType(type);
        size = entry != nullptr ? entry->m_Size : application::OnlineMessageHeader::kSize;
    }
    std::vector<std::uint8_t> bytes(size);
    application::OnlineMessageHeader header;
    header.Init(type, static_cast<std::uint16_t>(size));
    header.m_Sender = sender;
    header.m_Receiver = receiver;
    header.Write(bytes);
    return bytes;
}

} // namespace tarn_test
