// zlib_member.h - the peers' side of a whole-archive pass: one member of
// zip_walk.h's walker extracted by zlib (raw inflate, the stream reused
// through inflateReset) or copied, and checked against its CRC-32.
#ifndef TOV_BENCH_ZLIB_MEMBER_H
#define TOV_BENCH_ZLIB_MEMBER_H

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "zip_walk.h"

namespace zlibmember
{

// Raw inflate of a whole member into out (room for its u bytes); true when
// the stream ended exactly there.  z was set up by inflateInit2(-MAX_WBITS).
inline bool Inflate(z_stream &z, const zipwalk::Member &m, uint8_t *out)
{
    inflateReset(&z);
    z.next_in = const_cast<Bytef *>(m.data);
    z.avail_in = m.compressed;
    z.next_out = out;
    z.avail_out = m.uncompressed;
    return inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 0;
}

// The member's u bytes into out, stored ones copied; true when they decode
// and their CRC-32 is the recorded one.
inline bool Extract(z_stream &z, const zipwalk::Member &m, uint8_t *out)
{
    if (m.method == 0)
        std::memcpy(out, m.data, m.uncompressed);
    else if (!Inflate(z, m, out))
        return false;
    return crc32(0, out, m.uncompressed) == m.crc;
}

} // namespace zlibmember

#endif
