#pragma once

// The archive form of the engine math types: one serialize body per type,
// the same for Boost's binary, text and XML archives, saving and loading.
// Item names appear only in the XML form. Each type is written in place only
// (no class information, never tracked, version 0, not polymorphic).
//
// A matrix is archived as Boost's array form of float[4][4]: a count of
// rows, then each row as a count and its four floats. Loading a count above
// 4 throws Boost's array_size_too_short; a smaller count loads only that
// many rows or elements and leaves the rest unchanged.

#include <boost/serialization/nvp.hpp>
#include "halde/HdArchivePlain.h"

#include "halde/HdMatrix4.h"
#include "halde/HdPoint3.h"
#include "halde/HdVector3.h"
#include "halde/HdVector4.h"

namespace boost::serialization {

template <class Archive>
void serialize(Archive& archive, halde::platform::Vector3Impl& vector, const unsigned int /*version*/)
{
    archive& make_nvp("x", vector.x);
    archive& make_nvp("y", vector.y);
    archive& make_nvp("z", vector.z);
}

template <class Archive>
void serialize(Archive& archive, halde::platform::Vector4Impl& vector, const unsigned int /*version*/)
{
    archive& make_nvp("x", vector.x);
    archive& make_nvp("y", vector.y);
    archive& make_nvp("z", vector.z);
    archive& make_nvp("w", vector.w);
}

template <class Archive>
void serialize(Archive& archive, halde::platform::Matrix4Impl& matrix, const unsigned int /*version*/)
{
    archive& make_nvp("m", matrix.m);
}

template <class Archive>
void serialize(Archive& archive, halde::HdVector3& vector, const unsigned int /*version*/)
{
    archive& make_nvp("m_Impl", vector.m_Impl);
}

template <class Archive>
void serialize(Archive& archive, halde::HdPoint3& point, const unsigned int /*version*/)
{
    archive& make_nvp("m_Vec", point.m_Vec);
}

template <class Archive>
void serialize(Archive& archive, halde::HdVector4& vector, const unsigned int /*version*/)
{
    archive& make_nvp("m_Impl", vector.m_Impl);
}

template <class Archive>
void serialize(Archive& archive, halde::HdMatrix4& matrix, const unsigned int /*version*/)
{
    archive& make_nvp("m_Impl", matrix.m_Impl);
}

} // namespace boost::serialization

HD_ARCHIVE_PLAIN(halde::platform::Vector3Impl)
HD_ARCHIVE_PLAIN(halde::platform::Vector4Impl)
HD_ARCHIVE_PLAIN(halde::platform::Matrix4Impl)
HD_ARCHIVE_PLAIN(halde::HdVector3)
HD_ARCHIVE_PLAIN(halde::HdPoint3)
HD_ARCHIVE_PLAIN(halde::HdVector4)
HD_ARCHIVE_PLAIN(halde::HdMatrix4)
