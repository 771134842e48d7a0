/*
 * Takes a value through Boost.Serialization's binary, text and XML archives and back. A typed test
 * names a kind, and saving and loading must use the same one. The XML output can also be scanned
 * for the item's direct members.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

namespace battle_test {

// The three archive kinds of battle snapshots, for typed tests.
struct BinaryArchive {
    using Out = boost::archive::binary_oarchive;
    using In = boost::archive::binary_iarchive;
};
struct TextArchive {
    using Out = boost::archive::text_oarchive;
    using In = boost::archive::text_iarchive;
};
struct XmlArchive {
    using Out = boost::archive::xml_oarchive;
    using In = boost::archive::xml_iarchive;
};

template <class Kind, class T>
std::string SaveArchive(const T& value)
{
    std::ostringstream stream;
    {
        // The inner block ends the archive before the stream is read, because an XML archive
        // writes its closing tag in its destructor.
        typename Kind::Out archive(stream);
        archive << boost::serialization::make_nvp("value", value);
    }
    return stream.str();
}

template <class Kind, class T>
void LoadArchive(const std::string& bytes, T& value)
{
    std::istringstream stream(bytes);
    typename Kind::In archive(stream);
    archive >> boost::serialization::make_nvp("value", value);
}

// The names of the elements directly inside the XML archive's top item
// "value", in document order.
inline std::vector<std::string> XmlMemberNames(const std::string& xml)
{
    std::vector<std::string> names;
    int depth = 0; // 1 inside <boost_serialization>, 2 inside <value>
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        // The XML declaration and the doctype have no closing tag, so counting them would shift
        // the depth.
        if (xml.compare(at, 2, "<?") == 0 || xml.compare(at, 2, "<!") == 0) continue;
        const std::size_t end = xml.find('>', at);
        if (end == std::string::npos) break;
        if (xml[at + 1] == '/') {
            --depth;
            continue;
        }
        const std::size_t nameEnd = xml.find_first_of(" />", at + 1);
        if (depth == 2) names.push_back(xml.substr(at + 1, nameEnd - at - 1));
        // A self-closing element leaves the depth alone. For <value><a><b/></a></value> inside the
        // root, a is met at depth 2 and listed, while b is met at depth 3 and skipped.
        if (xml[end - 1] != '/') ++depth;
    }
    return names;
}

} // namespace battle_test
