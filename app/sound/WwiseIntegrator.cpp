#include "app/sound/WwiseIntegrator.h"

#include "halde/HdDebuggerLog.h"
#include "middleware/sound/SoundEngine.h"

namespace application {

namespace SoundEngine = middleware::sound::SoundEngine;

WwiseIntegrator& WwiseIntegrator::GetInstance()
{
    static WwiseIntegrator instance;
    return instance;
}

bool WwiseIntegrator::Init(halde::HdDevice* device, std::string programFolder)
{
    m_Device = device;
    m_ProgramFolder = std::move(programFolder);
    if (!SoundEngine::Initialize()) {
        halde::DebugLogPrintf("> WwiseIntegrator: Init: the sound engine did not start\n");
        return false;
    }
    return true;
}

void WwiseIntegrator::Term()
{
    SoundEngine::Terminate();
    m_Device = nullptr;
}

bool WwiseIntegrator::IsInitialised() const
{
    return SoundEngine::IsInitialized();
}

} // namespace application
