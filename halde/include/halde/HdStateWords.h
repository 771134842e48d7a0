#pragma once

#include <cstdint>

namespace halde {

// Render state travels as packed words whose layouts are fixed here; draw
// methods make them and the device keeps the last word of each kind, so a
// request equal to the kept word costs nothing.

// Compare functions of the depth, alpha and stencil tests.
enum HdCompare : int {
    kCompareAlways = 0,
    kCompareNever = 1,
    kCompareEqual = 2,
    kCompareNotEqual = 3,
    kCompareLess = 4,
    kCompareLessEqual = 5,
    kCompareGreater = 6,
    kCompareGreaterEqual = 7,
};

enum HdStencilOp : int {
    kStencilKeep = 0,
    kStencilZero = 1,
    kStencilReplace = 2,
    kStencilIncrementSaturate = 3,
    kStencilDecrementSaturate = 4,
    kStencilInvert = 5,
};

enum HdBlendFactor : int {
    kBlendOne = 0,
    kBlendZero = 1,
    kBlendSourceColour = 2,
    kBlendSourceAlpha = 3,
    kBlendInverseSourceColour = 4,
    kBlendInverseSourceAlpha = 5,
    kBlendDestinationColour = 6,
    kBlendDestinationAlpha = 7,
    kBlendInverseDestinationColour = 8,
    kBlendInverseDestinationAlpha = 9,
};

enum HdBlendOp : int {
    kBlendOpAdd = 0,
    kBlendOpSubtract = 1,
    kBlendOpReverseSubtract = 2,
    kBlendOpMinimum = 3,
    kBlendOpMaximum = 4,
};

enum HdTextureFilter : int {
    kFilterPoint = 0,
    kFilterLinear = 1,
};

enum HdTextureAddress : int {
    kAddressWrap = 0,
    kAddressMirror = 1,
    kAddressClamp = 2,
    kAddressBorder = 3,
};

namespace statewords_detail {

// A signed bit field of width bits starting at bit first.
constexpr int SignedField(std::uint32_t word, int first, int width)
{
    const std::uint32_t raw = (word >> first) & ((1u << width) - 1u);
    const std::uint32_t sign = 1u << (width - 1);
    return static_cast<int>(raw ^ sign) - static_cast<int>(sign);
}

constexpr std::uint32_t Field(int value, int first, int width)
{
    return (static_cast<std::uint32_t>(value) & ((1u << width) - 1u)) << first;
}

} // namespace statewords_detail

// Depth-stencil word, 64 bits. Low half: bits 0-2 depth compare, 3-5 alpha
// test compare (0 = alpha test off), 6-8 stencil compare, 9-11 stencil-fail
// op, 12-14 depth-fail op, 15-17 pass op, 18-29 the same four fields for back
// faces. High half: byte 0 stencil reference, byte 1 stencil mask, byte 2
// alpha reference.
struct HdDepthStencilWord {
    std::uint64_t m_Word = 0;

    constexpr std::uint32_t Low() const { return static_cast<std::uint32_t>(m_Word); }
    constexpr std::uint32_t High() const { return static_cast<std::uint32_t>(m_Word >> 32); }

    constexpr int GetDepthCompare() const { return Low() & 7; }
    constexpr int GetAlphaCompare() const { return (Low() >> 3) & 7; }
    constexpr int GetStencilCompare() const { return (Low() >> 6) & 7; }
    constexpr int GetStencilFail() const { return (Low() >> 9) & 7; }
    constexpr int GetDepthFail() const { return (Low() >> 12) & 7; }
    constexpr int GetStencilPass() const { return (Low() >> 15) & 7; }
    constexpr int GetBackStencilCompare() const { return (Low() >> 18) & 7; }
    constexpr int GetBackStencilFail() const { return (Low() >> 21) & 7; }
    constexpr int GetBackDepthFail() const { return (Low() >> 24) & 7; }
    constexpr int GetBackStencilPass() const { return (Low() >> 27) & 7; }
    constexpr std::uint8_t GetStencilRef() const { return static_cast<std::uint8_t>(High()); }
    constexpr std::uint8_t GetStencilMask() const { return static_cast<std::uint8_t>(High() >> 8); }
    constexpr std::uint8_t GetAlphaRef() const { return static_cast<std::uint8_t>(High() >> 16); }

    constexpr bool IsAlphaTestOn() const { return GetAlphaCompare() != 0; }
    // The stencil test is on when any field of bits 6-8, 12-20 or 24-29 is
    // set; the fail operations alone do not switch it on.
    constexpr bool IsStencilOn() const { return (Low() & 0x3F1FF1C0u) != 0; }

    static constexpr HdDepthStencilWord Make(int depthCompare, int alphaCompare = 0, std::uint8_t alphaRef = 0)
    {
        return {statewords_detail::Field(depthCompare, 0, 3) | statewords_detail::Field(alphaCompare, 3, 3) |
                (static_cast<std::uint64_t>(alphaRef) << 48)};
    }
    // Adds the stencil fields of front faces (and back faces, when given).
    constexpr HdDepthStencilWord WithStencil(int compare, int fail, int depthFail, int pass, std::uint8_t ref,
                                             std::uint8_t mask) const
    {
        std::uint64_t word = m_Word & ~((std::uint64_t{0xFFFF} << 32) | 0x3FFC0u);
        word |= statewords_detail::Field(compare, 6, 3) | statewords_detail::Field(fail, 9, 3) |
                statewords_detail::Field(depthFail, 12, 3) | statewords_detail::Field(pass, 15, 3);
        word |= (static_cast<std::uint64_t>(ref) << 32) | (static_cast<std::uint64_t>(mask) << 40);
        return {word};
    }
    constexpr HdDepthStencilWord WithBackStencil(int compare, int fail, int depthFail, int pass) const
    {
        std::uint64_t word = m_Word & ~std::uint64_t{0x3FFC0000u};
        word |= statewords_detail::Field(compare, 18, 3) | statewords_detail::Field(fail, 21, 3) |
                statewords_detail::Field(depthFail, 24, 3) | statewords_detail::Field(pass, 27, 3);
        return {word};
    }
    friend constexpr bool operator==(const HdDepthStencilWord&, const HdDepthStencilWord&) = default;
};

// Blend word, 32 bits of signed fields: bits 0-4 source factor, 5-9
// destination factor, 10-15 operation, 16-20 alpha source factor, 21-25
// alpha destination factor, 26-31 alpha operation.
struct HdBlendWord {
    std::uint32_t m_Word = 0x200020;

    constexpr int GetSource() const { return statewords_detail::SignedField(m_Word, 0, 5); }
    constexpr int GetDestination() const { return statewords_detail::SignedField(m_Word, 5, 5); }
    constexpr int GetOp() const { return statewords_detail::SignedField(m_Word, 10, 6); }
    constexpr int GetAlphaSource() const { return statewords_detail::SignedField(m_Word, 16, 5); }
    constexpr int GetAlphaDestination() const { return statewords_detail::SignedField(m_Word, 21, 5); }
    constexpr int GetAlphaOp() const { return statewords_detail::SignedField(m_Word, 26, 6); }

    // Factors one and zero with add, subtract or maximum, for colour and
    // alpha alike, write the source unchanged: these three words switch
    // blending off.
    constexpr bool IsOff() const { return m_Word == 0x200020u || m_Word == 0x4200420u || m_Word == 0x10201020u; }

    static constexpr HdBlendWord Make(int source, int destination, int op, int alphaSource, int alphaDestination,
                                      int alphaOp)
    {
        using statewords_detail::Field;
        return {Field(source, 0, 5) | Field(destination, 5, 5) | Field(op, 10, 6) | Field(alphaSource, 16, 5) |
                Field(alphaDestination, 21, 5) | Field(alphaOp, 26, 6)};
    }
    static constexpr HdBlendWord Make(int source, int destination, int op)
    {
        return Make(source, destination, op, source, destination, op);
    }
    friend constexpr bool operator==(const HdBlendWord&, const HdBlendWord&) = default;
};

// Colour-write word: bits 0-3 the channels written (red, green, blue,
// alpha), bit 4 depth writes.
enum HdColourWriteBits : std::uint32_t {
    kWriteRed = 1,
    kWriteGreen = 2,
    kWriteBlue = 4,
    kWriteAlpha = 8,
    kWriteDepth = 16,
};

// Sampler word, 32 bits of signed 4-bit fields: bits 0-3 magnification
// filter, 4-7 minification filter, 8-11 U, 12-15 V and 16-19 W addressing.
struct HdSamplerWord {
    std::uint32_t m_Word = 0x22210;

    constexpr int GetMagFilter() const { return statewords_detail::SignedField(m_Word, 0, 4); }
    constexpr int GetMinFilter() const { return statewords_detail::SignedField(m_Word, 4, 4); }
    constexpr int GetAddressU() const { return statewords_detail::SignedField(m_Word, 8, 4); }
    constexpr int GetAddressV() const { return statewords_detail::SignedField(m_Word, 12, 4); }
    constexpr int GetAddressW() const { return statewords_detail::SignedField(m_Word, 16, 4); }

    static constexpr HdSamplerWord Make(int magFilter, int minFilter, int addressU, int addressV, int addressW)
    {
        using statewords_detail::Field;
        return {Field(magFilter, 0, 4) | Field(minFilter, 4, 4) | Field(addressU, 8, 4) | Field(addressV, 12, 4) |
                Field(addressW, 16, 4)};
    }
    friend constexpr bool operator==(const HdSamplerWord&, const HdSamplerWord&) = default;
};

inline constexpr std::uint64_t kDefaultDepthStencilWord = 0;
inline constexpr std::uint32_t kDefaultBlendWord = 0x200020;      // blending off
inline constexpr std::uint32_t kDefaultColourWriteWord = 31;      // all channels and depth
inline constexpr std::uint32_t kDefaultSamplerWord = 0x22210;     // point mag, linear min, clamp
inline constexpr std::uint32_t kFrameCopySamplerWord = 0x33311;   // linear, border (black)

static_assert(HdBlendWord{kDefaultBlendWord}.IsOff());
static_assert(HdBlendWord::Make(kBlendOne, kBlendZero, kBlendOpAdd).m_Word == kDefaultBlendWord);
static_assert(HdBlendWord::Make(kBlendOne, kBlendZero, kBlendOpSubtract).m_Word == 0x4200420u);
static_assert(HdBlendWord::Make(kBlendOne, kBlendZero, kBlendOpMaximum).m_Word == 0x10201020u);
static_assert(HdSamplerWord::Make(kFilterPoint, kFilterLinear, kAddressClamp, kAddressClamp, kAddressClamp).m_Word ==
              kDefaultSamplerWord);
static_assert(HdSamplerWord::Make(kFilterLinear, kFilterLinear, kAddressBorder, kAddressBorder, kAddressBorder).m_Word ==
              kFrameCopySamplerWord);

} // namespace halde
