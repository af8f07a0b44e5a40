/*
 * hash.cpp - two 31-bit hashes over byte ranges, and the byte-shift
 * scrambling of texts.
 *
 * The scrambling is no encryption: it shifts every byte by one built-in
 * offset and anyone can undo it.
 */
#include "tovkit/internal.h"

#ifndef TOV_SCRAMBLE_OFFSET
#error "TOV_SCRAMBLE_OFFSET (the scrambling's byte offset) is set by the build"
#endif
static_assert(TOV_SCRAMBLE_OFFSET >= 1 && TOV_SCRAMBLE_OFFSET <= 255,
              "the scrambling offset must be a nonzero byte");

namespace tov
{
namespace
{

constexpr uint8_t ScrambleOffset = TOV_SCRAMBLE_OFFSET;

/* a-z to A-Z; every other byte to itself. */
struct ByteMap {
    uint8_t to[256];
};

constexpr ByteMap UpperCaseMapOf()
{
    ByteMap map{};
    for (unsigned byte = 0; byte < 256; byte++)
        map.to[byte] = static_cast<uint8_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte);
    return map;
}

constexpr ByteMap UpperCaseMap = UpperCaseMapOf();
/* a, z, A, and the neighbours of both ranges (@ [ ` {), and a byte above 0x7F */
static_assert(UpperCaseMap.to[0x61] == 0x41 && UpperCaseMap.to[0x7A] == 0x5A);
static_assert(UpperCaseMap.to[0x41] == 0x41 && UpperCaseMap.to[0x40] == 0x40 &&
              UpperCaseMap.to[0x5B] == 0x5B && UpperCaseMap.to[0x60] == 0x60 &&
              UpperCaseMap.to[0x7B] == 0x7B && UpperCaseMap.to[0xE9] == 0xE9);

enum class Shift {
    Scramble,  /* subtract the offset */
    Unscramble /* add it back */
};

/* Only the source's terminator ends the text: a byte that the shift turns
 * into 0 is written as 0 and the bytes after it follow. */
void ShiftText(Shift direction, char *dest, const char *src)
{
    const uint8_t addend = direction == Shift::Unscramble ? ScrambleOffset : 256 - ScrambleOffset;
    if (src == nullptr || dest == nullptr)
        return;
    auto s = reinterpret_cast<const uint8_t *>(src);
    auto d = reinterpret_cast<uint8_t *>(dest);
    for (; *s != 0; s++, d++)
        *d = static_cast<uint8_t>(*s + addend);
    *d = 0;
}

} // namespace
} // namespace tov

using namespace tov;

/* h = h ^ (h << 3) ^ byte, from the last byte back to the first. */
uint32_t TOVAPI tov_CreateHash32(const void *data, uint32_t length)
{
    const auto p = static_cast<const uint8_t *>(data);
    uint32_t h = 0;

    while (length != 0) {
        length--;
        h ^= (h << 3) ^ p[length];
    }
    return h & 0x7FFFFFFFu;
}

uint32_t TOVAPI tov_CreateHash32i(const void *data, uint32_t length)
{
    const auto p = static_cast<const uint8_t *>(data);
    uint32_t h = 0;

    while (length != 0) {
        length--;
        h ^= (h << 3) ^ UpperCaseMap.to[p[length]];
    }
    return h & 0x7FFFFFFFu;
}

void TOVAPI tov_EncryptStringA(char *dest, const char *src)
{
    ShiftText(Shift::Scramble, dest, src);
}

void TOVAPI tov_DecryptStringA(char *dest, const char *src)
{
    ShiftText(Shift::Unscramble, dest, src);
}
