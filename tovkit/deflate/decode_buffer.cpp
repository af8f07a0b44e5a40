/*
 * decode_buffer.cpp - DecodeDeflate: one complete raw DEFLATE stream into a
 * buffer of fixed size, in one call, with its scratch from the library's
 * heap.  Apart from the rest of the decoder so that the state machine, the
 * fast loop, the tables and the builder link without that heap (the
 * tovkit_inflate library).  There is no window: a match may only reach
 * back to the first byte of the output.
 */
#include "tovkit/core/scope_exit.h"
#include "tovkit/deflate/deflate.h"

namespace tov
{

int32_t detail::DecodeDeflate(const uint8_t *input, int32_t inputLength, uint8_t *output,
                              int32_t capacity)
{
    /* Scratch blocks: the table space and the code lengths of dynamic blocks.
     * Neither is zero-filled, as nothing reads an entry before writing it:
     *   - lengths: ReadDynamicHeader clears the 19 code-length code lengths
     *     and stores those sent before building from them; ReadCodeLengths
     *     stores all litCount + distCount lengths (a repeat of the previous
     *     one needs one stored) before the two builds read exactly those.
     *     The counts after them are cleared before each count.
     *   - tableSpace: a build that succeeds has written every entry of its
     *     root level and of each sub-table it links, in either layout: a
     *     complete code fills each with its codes, an incomplete one (a lone
     *     code, or no distance code) has a root level alone, filled invalid
     *     first.  (The root level's doubling copies carry the entries left
     *     to longer codes along unwritten; those codes' sub-table links then
     *     write them.)  A failed build fails the stream, so no lookup
     *     follows it.  Every lookup, the fast loop's lookups ahead included,
     *     indexes a root level by at most its width of bits or a linked
     *     sub-table by at most its width, so it lands on a written entry;
     *     after the end of a block a lookup ahead still reads that block's
     *     complete tables. */
    auto *tableSpace =
        static_cast<CodeEntry *>(AllocScratch(TableBlockEntries * sizeof(CodeEntry)));
    ScopeExit freeTableSpace{[&] { tov_FreeMemory(tableSpace); }};
    auto *lengths = static_cast<uint32_t *>(
        AllocScratch((LengthListEntries + LengthCountEntries) * sizeof(uint32_t)));
    ScopeExit freeLengths{[&] { tov_FreeMemory(lengths); }};
    if (tableSpace == nullptr || lengths == nullptr || inputLength < 0 || capacity < 0)
        return -2;

    MachineState m;
    __builtin_memset(&m, 0, sizeof m);
    m.s.inPos = input;
    m.s.inLeft = inputLength;
    m.s.outPos = output;
    m.s.outLeft = capacity;
    m.s.fixedLitTable = FixedLiteralTable.entries;
    m.s.fixedDistTable = FixedDistanceTable.entries;
    m.step = DecoderStep::BlockHeader;
    if (RunDecoder(&m, tableSpace, lengths, output, false, true) != MachineStop::Finished)
        return -2;
    return capacity - m.s.outLeft;
}

} // namespace tov
