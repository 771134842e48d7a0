#pragma once

// Marks a type that archives only ever write in place, never through a
// pointer: no class information and no object tracking go into the archive,
// and Boost calls its serialize directly instead of looking the class up in
// the archive's tables. Use at global scope, after the type's declaration;
// every file that archives the type must see it (the type's own header).

#include <boost/serialization/level.hpp>
#include <boost/serialization/tracking.hpp>

#define HD_ARCHIVE_PLAIN(T)                                                         \
    BOOST_CLASS_IMPLEMENTATION(T, boost::serialization::object_serializable)        \
    BOOST_CLASS_TRACKING(T, boost::serialization::track_never)
