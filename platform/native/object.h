/*
 * object.h - the objects behind handles; private to the layer (win32.h does
 * not include it).
 *
 * A handle is the address of a self-describing object, so any copy of this
 * layer - the one inside libtovkit.so or one linked into a program - can
 * close or wait on a handle another copy made: the object carries the
 * functions that do it.  The layer keeps no global tables for the same
 * reason.
 */
#ifndef TOV_PLATFORM_NATIVE_OBJECT_H
#define TOV_PLATFORM_NATIVE_OBJECT_H

#include "base.h"

namespace tov::native
{

enum class ObjectType : uint32_t { File = 1, Find = 2, Event = 3, Thread = 4 };

constexpr uint32_t ObjectMagic = 0x4A424F4Eu;

struct Object {
    uint32_t magic; /* ObjectMagic while alive; CloseHandle clears it */
    ObjectType type;
    /* Releases what the object holds and the object itself. */
    BOOL (*close)(Object *object);
    /* WaitForSingleObject's answer for the object, or null for an object
     * that cannot be waited on. */
    DWORD (*wait)(Object *object, DWORD milliseconds);
};

/* The live object behind a handle, or null when the handle is not one of
 * type. */
Object *ObjectFromHandle(HANDLE handle, ObjectType type);

} // namespace tov::native

#endif
