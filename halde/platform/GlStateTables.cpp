/*
 * Turns small state-word field values into OpenGL enums by indexing constant tables. The position
 * of an entry is the encoding of its field, so reordering a table changes what existing state
 * words mean.
 */
#include "halde/platform/GlStateTables.h"

#include <iterator>

namespace halde::platform::gl_detail {

namespace {

// The bound comes from the array type, so a table can grow without a change here. With the eight
// compare functions, index 7 gives GL_GEQUAL, while 8 or -1 falls back to entry 0, GL_ALWAYS.
template <class T, std::size_t N>
T Lookup(const T (&table)[N], int index)
{
    return index >= 0 && index < static_cast<int>(N) ? table[index] : table[0];
}

// The same numbering drives the alpha-test switch in GlslSource.cpp, for example 1 for never and 7
// for greater or equal; change both together.
const GLenum kCompare[] = {GL_ALWAYS, GL_NEVER, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};
const GLenum kStencilOp[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
const GLenum kBlendFactor[] = {GL_ONE,
                               GL_ZERO,
                               GL_SRC_COLOR,
                               GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_COLOR,
                               GL_ONE_MINUS_SRC_ALPHA,
                               GL_DST_COLOR,
                               GL_DST_ALPHA,
                               GL_ONE_MINUS_DST_COLOR,
                               GL_ONE_MINUS_DST_ALPHA};
const GLenum kBlendEquation[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
const GLint kFilter[] = {GL_NEAREST, GL_LINEAR};
const GLint kAddress[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};

} // namespace

GLenum GetCompareFunction(int compare) { return Lookup(kCompare, compare); }
GLenum GetStencilOperation(int operation) { return Lookup(kStencilOp, operation); }
GLenum GetBlendFactor(int factor) { return Lookup(kBlendFactor, factor); }
GLenum GetBlendEquation(int operation) { return Lookup(kBlendEquation, operation); }
GLint GetMagFilter(int filter) { return Lookup(kFilter, filter); }
GLint GetMinFilter(int filter) { return Lookup(kFilter, filter); }
GLint GetAddressMode(int address) { return Lookup(kAddress, address); }

} // namespace halde::platform::gl_detail
