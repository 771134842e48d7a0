/*
 * Proxies that outlive their generator return null, because the destructor clears the pointer.
 */
#include "app/collision/HitEffectGenerator.h"

namespace application {

HitEffectGenerator::HitEffectGenerator() : m_Proxy(halde::MakeRefCounted<WeakProxy>(this)) {}

HitEffectGenerator::~HitEffectGenerator() { m_Proxy->m_Generator = nullptr; }

} // namespace application
