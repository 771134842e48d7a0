#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "app/online/transport/OskSocketHolder.h"

namespace application {

// Sockets whose owner is done with them while they are still closing. The
// close finishes in the network thread's poll; the list keeps each holder
// (and so its socket in the stack's socket list) until its socket is
// closed, then terminates it and frees the holder. The owner can go on at
// once instead of waiting frames for the close.
class OskSocketReleaseList {
public:
    OskSocketReleaseList() = default;
    // Holders still listed are freed; their holders take the sockets out of
    // the stack's list.
    ~OskSocketReleaseList();
    OskSocketReleaseList(const OskSocketReleaseList&) = delete;
    OskSocketReleaseList& operator=(const OskSocketReleaseList&) = delete;

    void Add(std::unique_ptr<OskSocketHolder> holder);
    // Terminates and frees every listed socket that finished its close
    // (closed, never initialised or failed); answers how many remain.
    std::size_t Step();
    std::size_t GetCount() const;

private:
    mutable std::mutex m_Lock;
    std::vector<std::unique_ptr<OskSocketHolder>> m_Holders; // under m_Lock
};

} // namespace application
