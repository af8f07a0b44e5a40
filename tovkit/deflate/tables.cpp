/*
 * tables.cpp - constant tables shared by the table builder and the decoder,
 * and the two fixed code tables (constant data: a fixed block builds
 * nothing).
 */
#include "tovkit/deflate/deflate.h"

/* The order in which a dynamic block sends the code-length code's lengths. */
const uint32_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

/* Symbols 257..285 give lengths 3..258; 286 and 287 may not occur. */
const uint32_t LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                 17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                 99, 115, 131, 163, 195, 227, 258, 0,  0};

/* 16 + extra bits; 286 and 287 carry invalid markers (bit 64). */
const uint32_t LengthExtraBits[31] = {16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17,
                                      17, 18, 18, 18, 18, 19, 19, 19, 19, 20, 20,
                                      20, 20, 21, 21, 21, 21, 16, 76, 66};

/* Distance symbols 0..29 give distances 1..32768; 30 and 31 may not occur. */
const uint32_t DistanceBase[32] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};

const uint32_t DistanceExtraBits[32] = {16, 16, 16, 16, 17, 17, 18, 18, 19, 19, 20,
                                        20, 21, 21, 22, 22, 23, 23, 24, 24, 25, 25,
                                        26, 26, 27, 27, 28, 28, 29, 29, 64, 64};

/* The fixed codes of compression type 1: literal/length symbols 0..143 have
 * 8 bits, 144..255 9, 256..279 7, 280..287 8; 32 distance codes of 5 bits.
 * Entries as the builder makes them, except that symbols 286 and 287 carry
 * the plain invalid operation 64. */
#include "tovkit/deflate/fixed_tables.inc"
