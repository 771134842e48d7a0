/*
 * On destruction the emitter hands its identifier back to the integrator's single instance.
 */
#include "app/sound/WwiseGameObjectImpl.h"

#include "app/sound/WwiseIntegrator.h"

namespace application {

WwiseGameObjectImpl::~WwiseGameObjectImpl() { WwiseIntegrator::GetInstance().FreeGameObjectID(m_ID); }

} // namespace application
