// The session layer's functions: each finds its context by the selector
// and runs the operation on it; the forms without a stack act on the
// program's stack.

#include "app/online/transport/OskMatchImpl.h"

#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchMessage.h"
#include "app/online/transport/OskSocket.h"

#include <array>
#include <cstring>

namespace application {

namespace msg = OskMatchMessage;

namespace {

// Null for a selector that names no context; FromSelector has then logged it, so callers just
// return their failure value.
OskMatchImpl* Select(OskContext& stack, int selector)
{
    return OskMatchImpl::FromSelector(stack, selector);
}

// A user message with the payload, to every client of the main context.
constexpr std::size_t kRawDataMessageBytes = msg::kHeaderSize + OskMatchImpl::kRawDataPayloadSize;
// SendRawData can take the unreliable path, so header and payload together are held to the
// datagram limit at compile time.
static_assert(kRawDataMessageBytes <= kOskMaxUnreliableBytes, "an unreliable user message fits one datagram");

// Builds the message in a local buffer because SendMsg writes the sender, frame counter and
// session value into it. The result counts payload bytes only, without the header, or is -1 when a
// send fails or no client is reached.
std::int32_t SendRawData(OskContext& stack, OskMatchRawPayload payload, middleware::client::PeerDelivery delivery)
{
    std::array<std::uint8_t, kRawDataMessageBytes> message{};
    msg::WriteHeader(message, msg::kTypeUser);
    std::memcpy(message.data() + msg::kHeaderSize, payload.data(), payload.size());
    if (OskMatchImpl::GetMain(stack).SendMsg(stack, -1, message, delivery) < 0) return -1;
    return static_cast<std::int32_t>(payload.size());
}

} // namespace

bool oskMatchInit(OskContext& stack, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr && context->Init(stack);
}

bool oskMatchInit(int selector)
{
    return oskMatchInit(OskContext::GetInstance(), selector);
}

bool oskMatchSetMinDelay(OskContext& stack, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr && context->SetMinDelay(stack);
}

bool oskMatchSetMinDelay(int selector)
{
    return oskMatchSetMinDelay(OskContext::GetInstance(), selector);
}

// Connect checks the socket and the client index, so a bad one puts the context in the error
// state, whereas an unknown selector changes no context.
bool oskMatchConnect(OskContext& stack, OskSocket* s, int localClientIndex, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr && context->Connect(stack, s, localClientIndex);
}

bool oskMatchConnect(OskSocket* s, int localClientIndex, int selector)
{
    return oskMatchConnect(OskContext::GetInstance(), s, localClientIndex, selector);
}

// Start, stop, end of stop and the delay act on the main context alone, so they take no selector
// and have no lookup that could fail.
bool oskMatchStart(OskContext& stack)
{
    return OskMatchImpl::GetMain(stack).Start(stack);
}

bool oskMatchStart()
{
    return oskMatchStart(OskContext::GetInstance());
}

bool oskMatchStop(OskContext& stack)
{
    return OskMatchImpl::GetMain(stack).Stop(stack);
}

bool oskMatchStop()
{
    return oskMatchStop(OskContext::GetInstance());
}

// Ends a pending stop at once, without the wait for every client's agreement that oskMatchPoll
// carries out.
bool oskMatchEndStop(OskContext& stack)
{
    return OskMatchImpl::GetMain(stack).EndStop(stack);
}

bool oskMatchClose(OskContext& stack, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr && context->Close(stack);
}

bool oskMatchClose(int selector)
{
    return oskMatchClose(OskContext::GetInstance(), selector);
}

// Needs a context fresh from init or one that has finished closing: after oskMatchClose, an
// oskMatchPoll must run before this is allowed.
bool oskMatchTerm(OskContext& stack, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr && context->Term(stack);
}

bool oskMatchTerm(int selector)
{
    return oskMatchTerm(OskContext::GetInstance(), selector);
}

// For an unknown selector the error state is returned and *subState is left unwritten.
std::int32_t oskMatchPoll(OskContext& stack, std::int32_t* subState, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr ? context->Poll(stack, subState) : OSK_MATCH_NSS_ERROR;
}

std::int32_t oskMatchPoll(std::int32_t* subState, int selector)
{
    return oskMatchPoll(OskContext::GetInstance(), subState, selector);
}

bool oskMatchSetDelay(OskContext& stack, std::int32_t frames)
{
    return OskMatchImpl::GetMain(stack).SetDelay(stack, frames);
}

bool oskMatchSetDelay(std::int32_t frames)
{
    return oskMatchSetDelay(OskContext::GetInstance(), frames);
}

// Reading has a side effect: unless the context is ready, in a match or stopped, with no sub
// state, it goes to the error state.
std::int32_t oskMatchGetDelay(OskContext& stack)
{
    return OskMatchImpl::GetMain(stack).ReadDelay(stack);
}

std::int32_t oskMatchGetDelay()
{
    return oskMatchGetDelay(OskContext::GetInstance());
}

std::int32_t oskMatchSendRawData(OskContext& stack, OskMatchRawPayload payload)
{
    return SendRawData(stack, payload, middleware::client::PeerDelivery::Reliable);
}

std::int32_t oskMatchSendRawDataUnreliable(OskContext& stack, OskMatchRawPayload payload)
{
    return SendRawData(stack, payload, middleware::client::PeerDelivery::Unreliable);
}

std::int32_t oskMatchSendRawData(OskMatchRawPayload payload)
{
    return oskMatchSendRawData(OskContext::GetInstance(), payload);
}

// bufferSize is a byte, so a call can offer at most 255 bytes. An unknown selector gives -1.
std::int32_t oskMatchRecvRawData(OskContext& stack, void* buffer, std::uint8_t bufferSize, int* sender, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr ? context->RecvRawData(stack, buffer, bufferSize, sender) : -1;
}

std::int32_t oskMatchRecvRawData(void* buffer, std::uint8_t bufferSize, int* sender, int selector)
{
    return oskMatchRecvRawData(OskContext::GetInstance(), buffer, bufferSize, sender, selector);
}

// The message must begin with the layer's header: SendMsg overwrites the sender, frame counter and
// session value in the caller's own buffer.
std::int32_t oskMatchSendMsg(OskContext& stack, int destination, std::span<std::uint8_t> message, int selector)
{
    OskMatchImpl* context = Select(stack, selector);
    return context != nullptr ? context->SendMsg(stack, destination, message) : -1;
}

std::int32_t oskMatchSendMsg(int destination, std::span<std::uint8_t> message, int selector)
{
    return oskMatchSendMsg(OskContext::GetInstance(), destination, message, selector);
}

} // namespace application
