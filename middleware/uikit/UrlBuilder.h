#pragma once

#include <string>

#include "middleware/uikit/State.h"

namespace middleware::uikit {

// Turns the file names a movie names into paths for the file opener (state
// kind 11).
class UrlBuilder : public State {
public:
    static constexpr int kStateKind = kStateUrlBuilder;

    // What a file name is for.
    enum FileUse : int { kUseImport = 1, kUseLoadImage = 2 };

    struct LocationInfo {
        FileUse m_Use = kUseImport;
        std::string m_FileName;
        // The folder of the movie that names the file, with its trailing "/"
        // (empty for a movie in the current folder).
        std::string m_ParentPath;
    };

    UrlBuilder() noexcept : State(kStateKind) {}

    // The kit's default: a name with a scheme ("x://") or an absolute path
    // stays as it is; any other name is taken relative to the parent path.
    virtual std::string BuildUrl(const LocationInfo& location);

    // The folder part of path, with its trailing "/".
    static std::string GetParentPath(const std::string& path);
};

} // namespace middleware::uikit
