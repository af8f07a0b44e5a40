// zlib as an oracle for the DEFLATE decoder: raw streams (no header, no
// check value), and sample data of several kinds.  Native builds only.
#ifndef TESTS_SUPPORT_DEFLATE_ORACLE_H
#define TESTS_SUPPORT_DEFLATE_ORACLE_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace deflate_test
{

using Bytes = std::vector<uint8_t>;

inline Bytes ZlibCompress(const Bytes &data, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        return {};
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<uint8_t *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : Bytes{};
}

struct ZlibResult {
    bool ok = false;     // the final block ended within capacity
    Bytes bytes;         // what it produced
    std::string message; // zlib's reason when it failed
};

inline ZlibResult ZlibInflate(const uint8_t *stream, size_t length, size_t capacity)
{
    ZlibResult result;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return result;
    result.bytes.resize(capacity + 1); // one spare byte so zlib never sees a null buffer
    z.next_in = const_cast<uint8_t *>(stream);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = result.bytes.data();
    z.avail_out = static_cast<uInt>(capacity);
    int rc = inflate(&z, Z_FINISH);
    result.ok = rc == Z_STREAM_END;
    if (z.msg)
        result.message = z.msg;
    result.bytes.resize(z.total_out);
    inflateEnd(&z);
    return result;
}

inline Bytes ReadFile(const std::string &path, size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    Bytes data;
    data.resize(limit);
    file.read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(limit));
    data.resize(static_cast<size_t>(file.gcount()));
    return data;
}

// Text of words from a small vocabulary: what a dictionary or log looks like
// when the machine has none.
inline Bytes MadeUpText(size_t size, uint32_t seed)
{
    static const char *const words[] = {"the ",      "archive ", "entry ", "of ",
                                        "DEFLATE ",  "block ",   "code\n", "length ",
                                        "distance ", "table, ",  "zip. "};
    std::mt19937 random(seed);
    Bytes text;
    while (text.size() < size) {
        const char *word = words[random() % (sizeof words / sizeof *words)];
        text.insert(text.end(), word, word + std::strlen(word));
    }
    text.resize(size);
    return text;
}

inline Bytes RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto &b : data)
        b = static_cast<uint8_t>(random());
    return data;
}

struct Sample {
    std::string name;
    Bytes data;
};

// Real files where the machine has them, stand-ins where it does not, each
// cut to at most limit bytes.
inline std::vector<Sample> Samples(size_t limit)
{
    std::vector<Sample> samples;
    auto real = [&](const char *name, std::initializer_list<const char *> paths, Bytes fallback) {
        for (const char *path : paths) {
            Bytes data = ReadFile(path, limit);
            if (data.size() > 4096) {
                samples.push_back({name, data});
                return;
            }
        }
        samples.push_back({name, fallback});
    };
    real("text", {"/usr/share/dict/words", "/usr/share/common-licenses/GPL-3"},
         MadeUpText(limit, 1));
    real("binary", {"/proc/self/exe"}, RandomBytes(limit / 4, 2));
    Bytes runs;
    for (size_t i = 0; runs.size() < limit; i++)
        runs.insert(runs.end(), 1 + (i * 7919) % 3000, static_cast<uint8_t>(i % 5));
    runs.resize(limit);
    samples.push_back({"runs", runs});
    samples.push_back({"random", RandomBytes(limit, 3)});
    samples.push_back({"compressed", ZlibCompress(MadeUpText(limit * 3, 4), 9)});
    samples.push_back({"made-up text", MadeUpText(limit, 5)});
    return samples;
}

} // namespace deflate_test

#endif
