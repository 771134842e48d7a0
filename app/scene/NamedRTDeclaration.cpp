/*
 * Copies the size, formats, clear values, keep-contents flag and scale limit of a feature into a
 * declaration, under a name and index that the caller supplies.
 */
#include "app/scene/NamedRTDeclaration.h"

namespace application {

NamedRTDeclaration NamedRTDeclaration::FromFeature(const std::string& name, const RTFeature& feature,
                                                   std::int32_t index)
{
    NamedRTDeclaration declaration;
    declaration.m_Name = name;
    // Not feature.m_FeatureId, which also counts features that were never declared: the third
    // feature made can be the first one declared and get index 1.
    declaration.m_Index = index;
    declaration.m_Width = feature.m_Width;
    declaration.m_Height = feature.m_Height;
    declaration.m_SurfaceCount = feature.m_SurfaceCount;
    declaration.m_PixelFormat = feature.m_PixelFormat;
    declaration.m_DepthFormat = feature.m_DepthFormat;
    declaration.m_ClearColour = feature.m_ClearColour;
    declaration.m_ClearDepth = feature.m_ClearDepth;
    declaration.m_ClearStencil = feature.m_ClearStencil;
    declaration.m_ClearFlags = feature.m_ClearFlags;
    declaration.m_FlgKeepContents = feature.m_FlgKeepContents;
    declaration.m_ScaleLimit = feature.m_ScaleLimit;
    return declaration;
}

} // namespace application
