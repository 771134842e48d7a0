/*
 * Turns the short text that describes a vertex format into device vertex elements, walking it pair
 * by pair while a running byte count serves as the next element's offset and, at the end, as the
 * vertex size.
 */
#include "app/scene/DrawMethodDeclaration.h"

namespace application {

namespace {

constexpr int kMaxPositionPairs = 1;
constexpr int kMaxTexCoordPairs = 8;
constexpr int kMaxColourPairs = 2; // n and u together

// The element kind of a float element of 2, 3 or 4 components; -1 otherwise.
int GetFloatKind(char digit)
{
    switch (digit) {
    case '2': return halde::kVertexFloat2;
    case '3': return halde::kVertexFloat3;
    case '4': return halde::kVertexFloat4;
    default: return -1;
    }
}

} // namespace

bool DrawMethodDeclaration::ParseVertexLayout(std::string_view layout, std::vector<halde::HdVertexElement>& elements,
                                              std::int32_t& vertexSize)
{
    elements.clear();
    vertexSize = 0;
    if (layout.size() % 2 != 0) return false;
    int positions = 0;
    int texCoords = 0;
    int colours = 0;
    for (std::size_t at = 0; at < layout.size(); at += 2) {
        const char letter = layout[at];
        const char digit = layout[at + 1];
        int kind = -1;
        int semantic = 0;
        // A letter past its limit matches no branch and leaves kind at -1, just as an unsupported
        // digit does, so both are rejected by the one test after the branches.
        if (letter == 'p' && positions < kMaxPositionPairs) {
            kind = GetFloatKind(digit);
            semantic = halde::kSemanticPosition;
            ++positions;
        } else if (letter == 't' && texCoords < kMaxTexCoordPairs) {
            kind = GetFloatKind(digit);
            semantic = halde::kSemanticTexCoord0 + texCoords;
            ++texCoords;
        } else if ((letter == 'n' || letter == 'u') && colours < kMaxColourPairs && digit == '4') {
            kind = letter == 'n' ? halde::kVertexUByte4Normalised : halde::kVertexUByte4;
            semantic = halde::kSemanticColour0 + colours;
            ++colours;
        }
        if (kind < 0) return false;
        // The offset is stored before it grows: "p3n4t2" gives offsets 0, 12 and 16 and size 24.
        // The pair limits keep the largest layout at 16 + 8 * 16 + 2 * 4 = 152 bytes, so each
        // offset fits in 8 bits.
        elements.push_back({static_cast<std::uint8_t>(vertexSize), static_cast<std::uint8_t>(kind),
                            static_cast<std::uint8_t>(semantic), 0});
        vertexSize += halde::GetVertexElementSize(kind);
    }
    return true;
}

} // namespace application
