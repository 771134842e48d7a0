#pragma once

#include <cstdint>
#include <mutex>

namespace application {

class OskContext;

// States of a network interface. The socket layer sets 0, 1, 9, 4, 6, 8 and
// -1; the online device also reads 2 and 3 as coming up and 5 and 7 as
// going down.
inline constexpr std::int32_t kOskIfStateNone = 0;
inline constexpr std::int32_t kOskIfStateRegistered = 1;
inline constexpr std::int32_t kOskIfStateStarting = 9;
inline constexpr std::int32_t kOskIfStateUp = 4;
inline constexpr std::int32_t kOskIfStateDown = 6;
inline constexpr std::int32_t kOskIfStateTerminated = 8;
inline constexpr std::int32_t kOskIfStateError = -1;

// The kind the online device registers its interface with, and the value
// oskIfStart stores; both are only kept.
inline constexpr std::int32_t kOskIfKindOnlineDevice = 7;
inline constexpr std::int32_t kOskIfStartValue = 8000;

// Error codes of interfaces and sockets.
inline constexpr std::int32_t kOskErrorNotAllowed = -10001;  // operation refused in the current state
inline constexpr std::int32_t kOskErrorNotLoggedOn = -20006; // the user is not logged on

// A network interface record; the online device embeds one. Every field is
// read and written under m_Lock.
struct OskInterface {
    std::int32_t m_State = kOskIfStateNone;
    std::int32_t m_PreviousState = kOskIfStateNone;
    std::int32_t m_Kind = 0;
    std::int32_t m_StartValue = 0;
    std::int32_t m_ErrorCode = 0;
    std::mutex m_Lock;
};

// The interface operations. Each refuses a state it does not allow with
// error code -10001 and state -1. The forms without a stack act on the
// program's stack.
bool oskIfInit(OskContext& context, OskInterface* dev, std::int32_t kind);
bool oskIfInit(OskInterface* dev, std::int32_t kind);
bool oskIfStart(OskContext& context, OskInterface* dev);
bool oskIfStart(OskInterface* dev);
bool oskIfUp(OskContext& context, OskInterface* dev);
bool oskIfUp(OskInterface* dev);
bool oskIfDown(OskContext& context, OskInterface* dev);
bool oskIfDown(OskInterface* dev);
bool oskIfTerm(OskContext& context, OskInterface* dev);
bool oskIfTerm(OskInterface* dev);

} // namespace application
