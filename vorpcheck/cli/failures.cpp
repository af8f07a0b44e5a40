/*
 * failures.cpp - the failing entries of one archive in two growable heap
 * blocks of the library, and the verifier's verdict folded from them.
 */
#include "failures.h"

#include "text/text.h"

namespace vorpcheck
{

/* Room for one more of size bytes in a block of capacity used ones: the
 * block doubles, so n failures cost O(n) copies in all. */
static bool Reserve(void **block, uint32_t *capacity, uint32_t used, uint32_t more, uint32_t unit)
{
    if (used + more <= *capacity)
        return true;
    uint64_t wanted = (uint64_t)*capacity * 2u;
    if (wanted < (uint64_t)used + more)
        wanted = (uint64_t)used + more;
    if (wanted < 16)
        wanted = 16;
    if (wanted * unit > 0x7FFFFFFFu)
        return false;
    void *grown = *block == nullptr ? tov_AllocMemory((uint32_t)(wanted * unit))
                                    : tov_ReAllocMemory(*block, (uint32_t)(wanted * unit));
    if (grown == nullptr)
        return false;
    *block = grown;
    *capacity = (uint32_t)wanted;
    return true;
}

static uint32_t AddName(FailureList *list, const char *name, uint32_t length)
{
    if (!Reserve((void **)&list->names, &list->namesCapacity, list->namesUsed, length + 1, 1)) {
        list->incomplete = true;
        return NoName;
    }
    uint32_t offset = list->namesUsed;
    for (uint32_t i = 0; i < length; i++)
        list->names[offset + i] = name[i];
    list->names[offset + length] = '\0';
    list->namesUsed += length + 1;
    return offset;
}

void CollectFailure(void *user, const FailedEntry &failure)
{
    FailureList *list = (FailureList *)user;
    if (!Reserve((void **)&list->records, &list->capacity, list->count, 1,
                 (uint32_t)sizeof(FailureRecord))) {
        list->incomplete = true;
        return;
    }
    uint32_t name = failure.name != nullptr
                        ? AddName(list, failure.name, tov::TextLength(failure.name))
                        : NoName;
    uint32_t length = failure.name != nullptr ? tov::TextLength(failure.name) : 0;
    list->records[list->count++] = FailureRecord{(uint64_t)failure.position,
                                                 failure.code,
                                                 failure.step,
                                                 Check::Read,
                                                 0,
                                                 name,
                                                 length,
                                                 0,
                                                 NoName,
                                                 0};
}

void CollectVerifiedFailure(void *user, const Failure &failure)
{
    FailureList *list = (FailureList *)user;
    if (!Reserve((void **)&list->records, &list->capacity, list->count, 1,
                 (uint32_t)sizeof(FailureRecord))) {
        list->incomplete = true;
        return;
    }
    uint32_t name = failure.name != nullptr
                        ? AddName(list, (const char *)failure.name, failure.nameLength)
                        : NoName;
    uint32_t outer = NoName;
    if (failure.depth != 0 && failure.outer != nullptr) {
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < failure.depth; i++)
            bytes += 4 + (uint64_t)failure.outer[i].length;
        if (bytes < 0x7FFFFFFFu && Reserve((void **)&list->names, &list->namesCapacity,
                                           list->namesUsed, (uint32_t)bytes + 1, 1)) {
            outer = list->namesUsed;
            char *at = list->names + outer;
            for (uint32_t i = 0; i < failure.depth; i++) {
                const uint32_t length = failure.outer[i].length;
                for (uint32_t b = 0; b < 4; b++)
                    *at++ = (char)(length >> (8 * b));
                for (uint32_t b = 0; b < length; b++)
                    *at++ = (char)failure.outer[i].name[b];
            }
            *at = '\0';
            list->namesUsed += (uint32_t)bytes + 1;
        } else {
            list->incomplete = true;
        }
    }
    list->records[list->count++] = FailureRecord{failure.position,
                                                 failure.code,
                                                 FailedStep::OpenByPosition,
                                                 failure.check,
                                                 failure.detail,
                                                 name,
                                                 name != NoName ? failure.nameLength : 0,
                                                 outer != NoName ? failure.depth : 0,
                                                 outer,
                                                 failure.order};
}

/* The bytes of a record's outer names. */
static uint32_t OuterBytes(const FailureList &list, const FailureRecord &record)
{
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < record.depth; i++) {
        const unsigned char *at = (const unsigned char *)list.names + record.outer + bytes;
        bytes += 4 + (at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24);
    }
    return bytes;
}

const char *FailureOuterName(const FailureList &list, const FailureRecord &record, uint32_t index,
                             uint32_t *length)
{
    *length = 0;
    if (record.outer == NoName || index >= record.depth)
        return nullptr;
    uint32_t offset = record.outer;
    for (uint32_t i = 0;; i++) {
        const unsigned char *at = (const unsigned char *)list.names + offset;
        const uint32_t part = at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
        if (i == index) {
            *length = part;
            return list.names + offset + 4;
        }
        offset += 4 + part;
    }
}

void MoveFailures(FailureList *to, FailureList *from)
{
    to->incomplete = to->incomplete || from->incomplete;
    if (!Reserve((void **)&to->records, &to->capacity, to->count, from->count,
                 (uint32_t)sizeof(FailureRecord))) {
        to->incomplete = true;
    } else {
        for (uint32_t i = 0; i < from->count; i++) {
            FailureRecord record = from->records[i];
            if (record.name != NoName) {
                record.name = AddName(to, from->names + record.name, record.nameLength);
                if (record.name == NoName)
                    record.nameLength = 0;
            }
            if (record.outer != NoName) {
                const uint32_t bytes = OuterBytes(*from, record);
                record.outer = AddName(to, from->names + record.outer, bytes);
                if (record.outer == NoName)
                    record.depth = 0;
            }
            to->records[to->count++] = record;
        }
    }
    ReleaseFailures(from);
}

/* The order of the records: by position, then (the verifier's, several at
 * one position) by check and detail. */
static bool Before(const FailureRecord &a, const FailureRecord &b)
{
    if (a.position != b.position)
        return a.position < b.position;
    if (a.order != b.order)
        return a.order < b.order;
    if (a.check != b.check)
        return a.check < b.check;
    return a.detail < b.detail;
}

/* Heapsort: the chunks of one archive come in any order. */
static void SiftDown(FailureRecord *records, uint32_t root, uint32_t count)
{
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && Before(records[child], records[child + 1]))
            child++;
        if (!Before(records[root], records[child]))
            return;
        FailureRecord swap = records[root];
        records[root] = records[child];
        records[child] = swap;
        root = child;
    }
}

void SortFailures(FailureList *list)
{
    FailureRecord *records = list->records;
    uint32_t count = list->count;
    for (uint32_t i = count / 2; i-- > 0;)
        SiftDown(records, i, count);
    for (uint32_t end = count; end-- > 1;) {
        FailureRecord swap = records[0];
        records[0] = records[end];
        records[end] = swap;
        SiftDown(records, 0, end);
    }
}

bool RenameFailure(FailureList *list, uint32_t index, const char *name, uint32_t length)
{
    uint32_t offset = AddName(list, name, length);
    if (offset == NoName)
        return false;
    list->records[index].name = offset;
    list->records[index].nameLength = length;
    return true;
}

const char *FailureName(const FailureList &list, const FailureRecord &record)
{
    return record.name != NoName ? list.names + record.name : "";
}

void ReleaseFailures(FailureList *list)
{
    if (list->records != nullptr)
        tov_FreeMemory(list->records);
    if (list->names != nullptr)
        tov_FreeMemory(list->names);
    *list = FailureList{nullptr, 0, 0, nullptr, 0, 0, false};
}

/* ---- A verifier's verdict ------------------------------------------------ */

/* Whether (verdict, position, check) decides over what decision holds. */
static bool Decides(const Decision &decision, Verdict verdict, uint64_t position, Check check)
{
    if (VerdictRank(verdict) != VerdictRank(decision.verdict))
        return VerdictRank(verdict) > VerdictRank(decision.verdict);
    if (decision.status == 0)
        return true;
    if (position != decision.position)
        return position < decision.position;
    return check < decision.check;
}

void Decide(Decision *decision, const Failure &failure)
{
    Verdict verdict = CheckVerdict(failure.check);
    if (failure.check == Check::Memory)
        decision->noMemory = true;
    if (verdict == Verdict::Sound || !Decides(*decision, verdict, failure.position, failure.check))
        return;
    decision->verdict = verdict;
    decision->check = failure.check;
    decision->status = failure.code;
    decision->position = failure.position;
}

void MergeDecision(Decision *decision, const Decision &other)
{
    decision->noMemory = decision->noMemory || other.noMemory;
    if (other.status != 0 && Decides(*decision, other.verdict, other.position, other.check)) {
        bool noMemory = decision->noMemory;
        *decision = other;
        decision->noMemory = noMemory;
    }
}

void SinkVerifiedFailure(void *user, const Failure &failure)
{
    VerifiedSink *sink = (VerifiedSink *)user;
    Decide(&sink->decision, failure);
    if (sink->list != nullptr)
        CollectVerifiedFailure(sink->list, failure);
}

} // namespace vorpcheck
