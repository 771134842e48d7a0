/*
 * Checks the byte form of a peer hello in both directions: one test encodes a hello and reads it
 * back, the other damages a good encoding in one way per case and expects Decode to refuse it and
 * name the fault.
 */
#include "middleware/client/PeerHello.h"

#include "middleware/client/ClientIdentity.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::client {
namespace {

TEST(PeerHelloTest, HelloReadsBackWithItsIdAndName)
{
    const PeerHello hello{PeerHello::Kind::Answer, MakeUserId(0x01020304), "Ren"};
    const std::vector<std::uint8_t> bytes = hello.Encode();
    // The header takes 15 bytes: magic at 0, version at 4, kind at 5, the eight-byte id at 6 and
    // the name's length at 14. "Ren" adds 3.
    ASSERT_EQ(bytes.size(), 15u + 3u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TNPH");
    EXPECT_EQ(bytes[6], 0x04) << "the id is little-endian";
    std::string error;
    const std::optional<PeerHello> read = PeerHello::Decode(bytes, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->m_Kind, PeerHello::Kind::Answer);
    EXPECT_EQ(read->m_UserId, hello.m_UserId);
    EXPECT_EQ(read->m_PersonaName, "Ren");
}

TEST(PeerHelloTest, MalformedHellosAreRefusedWithTheirFault)
{
    const std::vector<std::uint8_t> good = PeerHello{PeerHello::Kind::Hello, MakeUserId(9), "Ann"}.Encode();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* fault;
    };
    auto changed = [&](std::size_t offset, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    std::vector<std::uint8_t> longer = good;
    longer.push_back('x');
    // The length byte agrees with the 64 name bytes present, so only the limit on the name can
    // cause the refusal.
    std::vector<std::uint8_t> longName(15 + 64, 'a');
    std::copy(good.begin(), good.begin() + 14, longName.begin());
    longName[14] = 64;
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"header cut", {good.begin(), good.begin() + 14}, "too short"},
        {"magic", changed(0, 'X'), "magic"},
        {"version", changed(4, 2), "version 2"},
        {"kind", changed(5, 3), "kind 3"},
        {"name longer than its length", longer, "wrong length"},
        {"name length beyond the data", changed(14, 4), "wrong length"},
        {"name of 64 bytes", longName, "wrong length"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(PeerHello::Decode(c.bytes, error)) << c.name;
        // Looks for a part of the message, so its other wording may change.
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
    }
}

} // namespace
} // namespace middleware::client
