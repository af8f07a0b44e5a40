// DecodeDeflate on small hand-made streams: each row one edge of the
// format or of the decoder's rules.  The streams come from
// tests/support/deflate_streams.py, which checks them against zlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast_loop_env.h"
#include "support/deflate_fixtures.h"
#include "tovkit/internal.h"

namespace
{

using deflate_test::Bytes;
using deflate_test::FromHex;

struct Decoded {
    int32_t result;
    std::string text;
};

Decoded Decode(const Bytes &stream, int32_t capacity)
{
    std::vector<uint8_t> output(static_cast<size_t>(capacity) + 1, 0xA5);
    int32_t result = tov::DecodeDeflate({stream.data(), static_cast<uint32_t>(stream.size())},
                                        {output.data(), static_cast<uint32_t>(capacity)});
    EXPECT_EQ(output[static_cast<size_t>(capacity)], 0xA5) << "wrote past the capacity";
    std::string text;
    if (result > 0)
        text.assign(output.begin(), output.begin() + result);
    return {result, text};
}

struct StreamCase {
    const char *what;
    const char *hex;
    int32_t capacity;
    int32_t result;       // -2 for failure
    std::string expected; // the bytes on success
};

const std::string a11(11, 'a');
const std::string a259(259, 'a');

// "fixed" is a block of compression type 1, "stored" of type 0, "dynamic"
// of type 2; "+ pad" marks 12 zero bytes after the stream, so the decoder
// meets the symbol in the fast loop when the room allows it.
const StreamCase cases[] = {
    {"fixed: end of block only, no room", "0300", 0, 0, ""},
    {"fixed: end of block only, room to spare", "0300", 100, 0, ""},
    {"stored: 'hello'", "010500FAFF68656C6C6F", 5, 5, "hello"},
    {"stored: 'hello', one byte short of room", "010500FAFF68656C6C6F", 4, -2, ""},
    {"stored: NLEN not the complement of LEN", "010500FAFE68656C6C6F", 5, -2, ""},
    {"stored: LEN beyond the input", "010600F9FF68656C6C6F", 6, -2, ""},
    {"block type 3", "0700", 10, -2, ""},
    {"empty input", "", 10, -2, ""},
    {"fixed: 'a', match 10 at distance 1", "4B440000", 11, 11, a11},
    {"fixed: 'a', match 10 at distance 1, one byte short", "4B440000", 10, -2, ""},
    {"fixed: 'a', match 10 at distance 2 (before the output)", "4B444000", 100, -2, ""},
    {"fixed: 'ab', match 3 at distance 2 (the first byte)", "4B4C024200", 5, 5, "ababa"},
    {"fixed: 'a', match 258 at distance 1, exact room", "4B1C0500", 259, 259, a259},
    {"fixed: 'a', match 258 at distance 1, one byte short", "4B1C0500", 258, -2, ""},
    {"stored 'xy' (not final), then fixed 'b'", "000200FDFF78794B0200", 3, 3, "xyb"},
    {"fixed 'b' (not final), then stored 'xy'", "4A02040200FDFF7879", 3, 3, "bxy"},
    {"fixed: 'a', symbol 286 + pad, fast loop", "4B1C0300000000000000000000000000", 1000, -2, ""},
    {"fixed: 'a', symbol 286 + pad, step by step", "4B1C0300000000000000000000000000", 100, -2, ""},
    {"fixed: 'a', symbol 286, input ends", "4B1C03", 1000, -2, ""},
    {"fixed: 'a', symbol 287 + pad, fast loop", "4B1C0700000000000000000000000000", 1000, -2, ""},
    {"fixed: 'a', symbol 287 + pad, step by step", "4B1C0700000000000000000000000000", 100, -2, ""},
    {"fixed: 'a', distance 30 + pad, fast loop", "4B043E00000000000000000000000000", 1000, -2, ""},
    {"fixed: 'a', distance 30 + pad, step by step", "4B043E00000000000000000000000000", 100, -2,
     ""},
    {"fixed: 'a', distance 31 + pad, fast loop", "4B047E00000000000000000000000000", 1000, -2, ""},
    {"fixed: 'a', distance 31 + pad, step by step", "4B047E00000000000000000000000000", 100, -2,
     ""},
    {"fixed: 'a', distance 2 + pad, fast loop", "4B044200000000000000000000000000", 1000, -2, ""},
    {"fixed: 'a', distance 2 + pad, step by step", "4B044200000000000000000000000000", 100, -2, ""},
    // Dynamic blocks share one code-length code (0..15 in 5 bits, 16 in 2,
    // 17 and 18 in 3) and, unless told, the literal/length code a b (2
    // bits), c, end of block, 257, 258 (3 bits) with distances 0 and 1.
    {"dynamic: 'abc', match 3 at distance 2", "15E1B5B56DDBB66DDBDA9A52F6DF879C738C982D", 6, 6,
     "abcbcb"},
    {"dynamic: HLIT 30", "F5E1B5B56DDBB66DDBDA9A52F6DF879C738C05", 10, -2, ""},
    {"dynamic: HDIST 30", "15FEB5B56DDBB66DDBDA9A52F6DF879C738C05", 10, -2, ""},
    {"dynamic: first code length is a repeat (16)", "15E1B5B56DDBB66DDB82AD2965FF7DC839C758", 10,
     -2, ""},
    {"dynamic: 18 runs past the last length", "15E1B5B56DDBB66DDBDA9A52F6DF879CB30105", 10, -2, ""},
    {"dynamic: 18 runs from literal/length into distance lengths",
     "65E4B5B56DDBB66DDBDA9A52F6DF879CB30531629802", 7, 7, "abcaabc"},
    {"dynamic: no distance codes, literals only", "15E0B5B56DDBB66DDBDA9A52F6DF879C73C002", 2, 2,
     "ab"},
    {"dynamic: no distance codes, a length code", "15E0B5B56DDBB66DDBDA9A52F6DF879C736005", 10, -2,
     ""},
    {"dynamic: one distance code of 1 bit", "15E0B5B56DDBB66DDBDA9A52F6DF879C73E40A", 5, 5,
     "aaaaa"},
    {"dynamic: one distance code of 2 bits (zlib refuses it)",
     "15E1B5B56DDBB66DDBDA9A52F6DF879C7348780A", 6, 6, "ababab"},
    {"dynamic: over-subscribed literal/length code", "15E1B5B56DDBB66DDBDA9A524EFEDB90738EF1", 10,
     -2, ""},
    {"dynamic: incomplete literal/length code", "15E1B5B56DDBB66DDBDA9A52F6DF879C438C05", 10, -2,
     ""},
    // The largest complete codes: 852 literal/length and 592 distance
    // entries; 'a', match 3 at distance 1.
    {"dynamic: tables of 852 + 592 entries",
     "EDFDB5B56DDBB66DDBAEB5D65A6BADB5D65A6BADB5D65A6BADB5D65A6BADB5D65A6BADB5D65A6BADB5D65A6B"
     "ADB5D6DA7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE7BEFB4F7DE7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE"
     "7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE7BEFBDF7DEFB9C73CE39E79C73CE39E79C73CE39E79C73CE39E79C73CE"
     "39E7DC7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE7BEFBDF7DE7BEFBDF7DEF7DE7BEFC5FCDE7BEFBDF7"
     "DE7BEFBDF7DE7BEFBDF7DEFF31E5DA7BEF7D8C31C618638C31C65CFBDCF77F03",
     4, 4, "aaaa"},
};

TEST(DecodeDeflateStreams, HandMade)
{
    for (const auto &c : cases) {
        Decoded decoded = Decode(FromHex(c.hex), c.capacity);
        EXPECT_EQ(decoded.result, c.result) << c.what;
        EXPECT_EQ(decoded.text, c.expected) << c.what;
    }
}

// A valid stream decodes the same into more room and with bytes after it,
// and fails wherever it is cut short.
TEST(DecodeDeflateStreams, RoomTrailingBytesAndTruncation)
{
    std::vector<std::pair<std::string, Bytes>> valid;
    for (const auto &c : cases)
        if (c.result >= 0)
            valid.push_back({c.what, FromHex(c.hex)});
    valid.push_back({"medium text", deflate_test::MediumStream()});
    for (const auto &[what, stream] : valid) {
        Decoded reference = Decode(stream, 10000);
        ASSERT_GE(reference.result, 0) << what;
        EXPECT_EQ(Decode(stream, reference.result).text, reference.text) << what;
        Bytes padded = stream;
        padded.insert(padded.end(), {0x00, 0xFF, 0x07});
        EXPECT_EQ(Decode(padded, reference.result).text, reference.text) << what;
        for (size_t cut = 0; cut < stream.size(); cut++)
            EXPECT_EQ(Decode(Bytes(stream.begin(), stream.begin() + cut), 10000).result, -2)
                << what << " cut at " << cut;
    }
}

TEST(DecodeDeflateStreams, MediumStreamAtEveryCapacity)
{
    Bytes stream = deflate_test::MediumStream();
    Decoded full = Decode(stream, 10000);
    ASSERT_EQ(full.result, deflate_test::MediumLength);
    EXPECT_EQ(full.text.substr(0, 40), "0: the archive entry of block 0 holds co");
    for (int32_t capacity = 0; capacity < full.result; capacity += 1 + capacity / 50)
        EXPECT_EQ(Decode(stream, capacity).result, -2) << capacity;
}

} // namespace
