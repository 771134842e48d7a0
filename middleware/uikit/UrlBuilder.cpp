/*
 * Joins file names onto movie folders by plain concatenation, which works because GetParentPath
 * keeps the trailing slash: "ui/main.swf" gives "ui/", so "a.png" becomes "ui/a.png".
 */
#include "middleware/uikit/UrlBuilder.h"

namespace middleware::uikit {

std::string UrlBuilder::BuildUrl(const LocationInfo& location)
{
    const std::string& name = location.m_FileName;
    if (name.find("://") != std::string::npos || (!name.empty() && name[0] == '/')) return name;
    return location.m_ParentPath + name;
}

std::string UrlBuilder::GetParentPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace middleware::uikit
