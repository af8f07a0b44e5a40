/*
 * crc32.h - the constant tables behind tov_CreateCrc32.
 */
#ifndef TOV_ALGORITHMS_CRC32_H
#define TOV_ALGORITHMS_CRC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Table 0 entry n: the CRC register after byte n has been shifted through
 * it.  Table k entry n: table k-1 entry n followed by one more zero byte, so
 * that one lookup in each table advances the register by four bytes. */
extern const uint32_t Crc32Tables[4][256];

#ifdef __cplusplus
}
#endif

#endif
