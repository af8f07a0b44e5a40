// A minimal central directory walker for the benchmark peers (zlib,
// libdeflate): no sort, no names, no ZIP64.  Shared by the native and the
// win32 whole-archive benchmarks, so that both walk alike; it reads the
// format itself and needs nothing of the library.
#ifndef TOV_BENCH_ZIP_WALK_H
#define TOV_BENCH_ZIP_WALK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zipwalk
{

struct Member {
    const uint8_t *data; // first data byte
    uint16_t method;     // 0 stored, 8 DEFLATE
    uint32_t crc, compressed, uncompressed;
};

inline uint32_t Le16(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t Le32(const uint8_t *p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

// Stored and DEFLATE members whose data lies inside the archive; false when
// the archive is outside what the walker reads (other methods, encryption).
inline bool Members(const std::string &archive, std::vector<Member> &out)
{
    constexpr size_t kEnd = 22, kCentral = 46, kLocal = 30, kSearch = 4096;
    auto *bytes = reinterpret_cast<const uint8_t *>(archive.data());
    size_t size = archive.size();
    out.clear();
    if (size < kEnd)
        return false;
    size_t end = size - kEnd;
    size_t limit = size >= kSearch ? size - kSearch : 0;
    while (Le32(bytes + end) != 0x06054B50u) {
        if (end == limit)
            return false;
        end--;
    }
    uint32_t count = Le16(bytes + end + 10);
    size_t at = Le32(bytes + end + 16);
    for (uint32_t i = 0; i < count; i++) {
        if (at + kCentral > size || Le32(bytes + at) != 0x02014B50u)
            return false;
        const uint8_t *h = bytes + at;
        size_t local = Le32(h + 42);
        if (local + kLocal > size)
            return false;
        const uint8_t *l = bytes + local;
        size_t data = local + kLocal + Le16(l + 26) + Le16(l + 28);
        Member m{bytes + data, uint16_t(Le16(h + 10)), Le32(h + 16), Le32(h + 20), Le32(h + 24)};
        if ((m.method != 0 && m.method != 8) || (Le16(h + 8) & 1) ||
            data + (m.method == 0 ? m.uncompressed : m.compressed) > size)
            return false;
        out.push_back(m);
        at += kCentral + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
    }
    return true;
}

} // namespace zipwalk

#endif
