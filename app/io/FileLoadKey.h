#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace application {

// Names a class of loaded contents. Each contents class declares one as
// kContentType (its own name, a literal with static storage), so tokens are
// unique per class, comparable and the same on every run.
using ContentTypeToken = std::string_view;

// What a load is shared by: the path exactly as requested (compared byte-wise,
// case-sensitive, not normalised) and the content type. Ordered by path, then
// by content type.
struct FileLoadKey {
    std::string m_Path;
    ContentTypeToken m_ContentType;

    friend auto operator<=>(const FileLoadKey&, const FileLoadKey&) = default;
    friend bool operator==(const FileLoadKey&, const FileLoadKey&) = default;
};

// The states of a load as pollers see them. The numbers are part of the
// interface: callers compare them.
enum PollState : int {
    kPollStateQueued = 1,  // the loader waits in the I/O queue
    kPollStateLoading = 2, // an I/O thread runs the loader
    kPollStateLoaded = 3,  // contents are available
    kPollStateFailed = 4,  // failed or abandoned; final
};

} // namespace application
