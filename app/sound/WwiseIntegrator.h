#pragma once

#include <string>

namespace halde {
class HdDevice;
}

namespace application {

// The game's side of the sound engine: start-up and shutdown of the engine,
// and later its banks and game objects.
class WwiseIntegrator {
public:
    static WwiseIntegrator& GetInstance();

    WwiseIntegrator(const WwiseIntegrator&) = delete;
    WwiseIntegrator& operator=(const WwiseIntegrator&) = delete;

    // Starts the sound engine. The program folder ("/" separators, ending in
    // "/") is where the sound banks are looked for. Returns false when the
    // engine did not start.
    bool Init(halde::HdDevice* device, std::string programFolder);

    // Stops the sound engine; called last at shutdown.
    void Term();

    bool IsInitialised() const;

private:
    WwiseIntegrator() = default;

    halde::HdDevice* m_Device = nullptr;
    std::string m_ProgramFolder;
};

} // namespace application
