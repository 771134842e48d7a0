#pragma once

#include <optional>

#include "app/replay/ReplayUpload.h"

namespace application {

// Where the replay store takes a downloaded replay from: the online layer's
// ranking browse, which cancels a running download and hands over a
// finished one. The store never waits for a download; it takes a finished
// result or none, and the source keeps nothing once it was taken. Only
// downloads that ParseReplayDownload accepted are handed over.
class ReplayDownloadSource {
public:
    virtual ~ReplayDownloadSource() = default;

    virtual std::optional<ReplayDownload> TakeDownload() = 0;
};

} // namespace application
