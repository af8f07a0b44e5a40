/*
 * handles.cpp - handles, natively: each call is passed to the functions the
 * object behind the handle carries (object.h).
 */
#include "handles.h"

#include "object.h"

namespace tov::native
{

Object *ObjectFromHandle(HANDLE handle, ObjectType type)
{
    auto object = static_cast<Object *>(handle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (object->magic != ObjectMagic || object->type != type)
        return nullptr;
    return object;
}

namespace
{

/* The live object behind a handle of any type, or null. */
Object *LiveObject(HANDLE handle)
{
    auto object = static_cast<Object *>(handle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || object->magic != ObjectMagic)
        return nullptr;
    return object;
}

} // namespace
} // namespace tov::native

using namespace tov::native;

BOOL CloseHandle(HANDLE handle)
{
    Object *object = LiveObject(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->magic = 0;
    return object->close(object);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Object *object = LiveObject(handle);
    if (object == nullptr || object->wait == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->wait(object, milliseconds);
}
