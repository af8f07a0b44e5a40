// The two 31-bit hashes and the byte-shift scrambling, through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tovkit.h"

namespace
{

uint32_t Hash(const std::string &s)
{
    return tov_CreateHash32(s.data(), static_cast<uint32_t>(s.size()));
}

uint32_t HashFolded(const std::string &s)
{
    return tov_CreateHash32i(s.data(), static_cast<uint32_t>(s.size()));
}

TEST(Hash32, KnownValues)
{
    struct {
        const char *text;
        uint32_t plain, folded;
    } cases[] = {
        {"a", 97, 65},    {"ab", 787, 531},    {"ba", 779, 523},    {"AB", 531, 531},
        {"Ab", 819, 531}, {"abc", 7088, 4752}, {"ABC", 4752, 4752},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Hash(c.text), c.plain) << c.text;
        EXPECT_EQ(HashFolded(c.text), c.folded) << c.text;
    }
}

TEST(Hash32, SingleBytesShowTheCaseMap)
{
    // A single byte hashes to itself, so the folded form shows the map.
    for (int b = 0; b < 256; b++) {
        const uint8_t byte = static_cast<uint8_t>(b);
        const uint32_t folded = b >= 'a' && b <= 'z' ? b - 0x20 : b;
        EXPECT_EQ(tov_CreateHash32(&byte, 1), static_cast<uint32_t>(b));
        EXPECT_EQ(tov_CreateHash32i(&byte, 1), folded) << b;
    }
}

TEST(Hash32, ResultsKeepBit31ClearAndFoldingIgnoresAsciiCase)
{
    std::mt19937 random(11);
    for (int round = 0; round < 500; round++) {
        std::string text(1 + random() % 40, ' ');
        for (char &c : text)
            c = static_cast<char>(random());
        std::string upper = text;
        for (char &c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 0x20);
        EXPECT_EQ(Hash(text) >> 31, 0u);
        EXPECT_EQ(HashFolded(text) >> 31, 0u);
        EXPECT_EQ(HashFolded(text), Hash(upper));
    }
    EXPECT_EQ(tov_CreateHash32("x", 0), 0u);
    EXPECT_EQ(tov_CreateHash32i("x", 0), 0u);
}

// The built-in offset K, read off the scrambling of the byte 1.
uint8_t ScrambleOffset()
{
    char out[2];
    tov_EncryptStringA(out, "\x01");
    return static_cast<uint8_t>(1 - static_cast<uint8_t>(out[0]));
}

TEST(Scrambling, ShiftsEveryByteByTheOffsetAndBack)
{
    const uint8_t k = ScrambleOffset();
    ASSERT_NE(k, 0);
    std::string all;
    for (int b = 1; b < 256; b++)
        if (b != k)
            all.push_back(static_cast<char>(b));
    std::vector<char> scrambled(all.size() + 1, '#'), back(all.size() + 1, '#');
    tov_EncryptStringA(scrambled.data(), all.c_str());
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(static_cast<uint8_t>(scrambled[i]), static_cast<uint8_t>(all[i] - k)) << i;
    EXPECT_EQ(scrambled[all.size()], 0);
    tov_DecryptStringA(back.data(), scrambled.data());
    EXPECT_EQ(std::string(back.data()), all);

    char inPlace[] = "D:\\dir\\a.zip";
    tov_EncryptStringA(inPlace, inPlace);
    EXPECT_STRNE(inPlace, "D:\\dir\\a.zip");
    tov_DecryptStringA(inPlace, inPlace);
    EXPECT_STREQ(inPlace, "D:\\dir\\a.zip");
}

TEST(Scrambling, AByteShiftedToZeroDoesNotEndTheText)
{
    const uint8_t k = ScrambleOffset();
    const char source[] = {'a', 'b', static_cast<char>(k), 'c', 'd', 0};
    char out[8];
    std::memset(out, '#', sizeof out);
    tov_EncryptStringA(out, source);
    const char expected[] = {static_cast<char>('a' - k),
                             static_cast<char>('b' - k),
                             0,
                             static_cast<char>('c' - k),
                             static_cast<char>('d' - k),
                             0,
                             '#'};
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
    char back[8];
    tov_DecryptStringA(back, out);
    EXPECT_STREQ(back, "ab"); // only the bytes before the zero come back

    const char unscrambledToZero[] = {'x', static_cast<char>(256 - k), 'y', 0};
    std::memset(out, '#', sizeof out);
    tov_DecryptStringA(out, unscrambledToZero);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(static_cast<uint8_t>(out[2]), static_cast<uint8_t>('y' + k));
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], '#');
}

TEST(Scrambling, EmptyAndNullTexts)
{
    char out[4] = {'#', '#', '#', '#'};
    tov_EncryptStringA(out, "");
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], '#');
    out[0] = '#';
    tov_DecryptStringA(out, "");
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], '#');

    char keep[4] = "abc";
    tov_EncryptStringA(keep, nullptr);
    tov_DecryptStringA(keep, nullptr);
    EXPECT_STREQ(keep, "abc");
    tov_EncryptStringA(nullptr, "abc");
    tov_DecryptStringA(nullptr, "abc");
}

} // namespace
