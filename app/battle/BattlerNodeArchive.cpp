// The archive form of the battle node in battle snapshots, instantiated for
// Boost's binary, text and XML archive pairs. Names appear only in the XML
// form; version 0 and Boost's default class traits throughout. Nothing here
// catches: a malformed archive throws out of the load.

#include "app/battle/BattlerNodeArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>

#include "app/anim/AnimObjArchive.h"
#include "app/anim/AnimObjList.h"
#include "app/anim/AnimObjLoadIndex.h"
#include "halde/HdArchivePlain.h"
#include "halde/HdArchiveRefusal.h"
#include "halde/HdBinaryBlockOArchive.h"
#include "halde/HdCheckedBinaryIArchive.h"

using boost::serialization::make_nvp;

namespace application {

namespace {

// The node's two sides as Boost archives a plain array of two: the count,
// then each element as "item". The sides cannot be copied, so the form is
// written out here rather than through a copy.
class PlayerArrayRecord {
public:
    explicit PlayerArrayRecord(BattlerNode& node) : m_Node(&node) {}

    template <class Archive>
    void save(Archive& archive, unsigned int /*version*/) const
    {
        const boost::serialization::collection_size_type count(BattlerNode::kSideCount);
        archive << make_nvp("count", count);
        for (int side = 0; side < BattlerNode::kSideCount; ++side) {
            archive << make_nvp("item", m_Node->GetPlayer(side));
        }
    }

    template <class Archive>
    void load(Archive& archive, unsigned int /*version*/)
    {
        boost::serialization::collection_size_type count;
        archive >> make_nvp("count", count);
        if (static_cast<std::size_t>(count) > static_cast<std::size_t>(BattlerNode::kSideCount)) {
            throw halde::HdArchiveRefusal(boost::archive::archive_exception::array_size_too_short,
                                          "array count above its size");
        }
        for (int side = 0; side < static_cast<int>(count); ++side) {
            archive >> make_nvp("item", m_Node->GetPlayer(side));
        }
    }

    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    BattlerNode* m_Node;
};

} // namespace
} // namespace application

// A plain array carries no class information of its own.
HD_ARCHIVE_PLAIN(application::PlayerArrayRecord)

namespace application {

template <class Archive>
void serialize(Archive& archive, BattlerNode::Player& player, unsigned int /*version*/)
{
    archive& make_nvp("anim_list", *player.anim_list);
}

template <class Archive>
void serialize(Archive& archive, BattlerNode& node, unsigned int /*version*/)
{
    // Objects made again on load draw an identity before the stored one
    // replaces it: from the battle's source, never the program-wide one.
    const AnimObjIdentity::ScopedInstall identity(node.GetIdentity());
    PlayerArrayRecord players(node);
    if constexpr (Archive::is_loading::value) {
        AnimObjList& side0 = *node.GetPlayer(0).anim_list;
        AnimObjList& side1 = *node.GetPlayer(1).anim_list;
        // One index over both sides: a stored object is found wherever it
        // lives now, and a maker in the other side's list without a search.
        AnimObjLoadIndex index;
        index.Add(side0);
        index.Add(side1);
        {
            const AnimObjLoadIndex::ScopedInstall installed(index);
            archive& make_nvp("m_Player", players);
        }
        index.DeleteUnloadedMadeObjects(side0);
        index.DeleteUnloadedMadeObjects(side1);
        AnimObjList::ShakeoutCollisionGroup(side0, side1);
    } else {
        archive& make_nvp("m_Player", players);
    }
}

#define TARN_BATTLER_NODE_ARCHIVE(Archive)                                                \
    template void serialize(Archive&, BattlerNode::Player&, unsigned int); \
    template void serialize(Archive&, BattlerNode&, unsigned int);

TARN_BATTLER_NODE_ARCHIVE(boost::archive::binary_oarchive)
TARN_BATTLER_NODE_ARCHIVE(halde::HdBinaryBlockOArchive)
TARN_BATTLER_NODE_ARCHIVE(boost::archive::binary_iarchive)
TARN_BATTLER_NODE_ARCHIVE(halde::HdCheckedBinaryIArchive)
TARN_BATTLER_NODE_ARCHIVE(boost::archive::text_oarchive)
TARN_BATTLER_NODE_ARCHIVE(boost::archive::text_iarchive)
TARN_BATTLER_NODE_ARCHIVE(boost::archive::xml_oarchive)
TARN_BATTLER_NODE_ARCHIVE(boost::archive::xml_iarchive)

#undef TARN_BATTLER_NODE_ARCHIVE

} // namespace application
