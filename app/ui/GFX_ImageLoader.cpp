#include "app/ui/GFX_ImageLoader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/ui/GFX_ImageManagement.h"
#include "app/ui/GImageInfoNamedRt.h"

namespace application {

namespace {

// The names being looked up on this thread. An image movie's export may
// itself be a "scheme://name" bitmap, which asks this loader again; a name
// asked for again during its own lookup finds nothing instead of recursing
// without end.
thread_local std::vector<std::string> t_NamesInLookup;

class LookupScope {
public:
    explicit LookupScope(const std::string& name) { t_NamesInLookup.push_back(name); }
    ~LookupScope() { t_NamesInLookup.pop_back(); }
    LookupScope(const LookupScope&) = delete;
    LookupScope& operator=(const LookupScope&) = delete;
};

} // namespace

halde::HdRefCountablePtr<middleware::uikit::ImageInfo> GFX_ImageLoader::LoadImage(const char* url)
{
    const char* separator = url ? std::strstr(url, "://") : nullptr;
    if (!separator) return nullptr;
    const std::string name(separator + 3);
    if (std::find(t_NamesInLookup.begin(), t_NamesInLookup.end(), name) != t_NamesInLookup.end()) return nullptr;
    const LookupScope scope(name);
    for (const auto& [path, movie] : GFX_ImageManagement::GetInstance().GetMovies()) {
        if (!movie) continue;
        if (const auto resource = movie->GetResource(name)) {
            return halde::HdRefCountablePtr<middleware::uikit::ImageInfo>(resource->GetImageInfo());
        }
    }
    return GImageInfoNamedRt::CreateForImageName(name);
}

} // namespace application
