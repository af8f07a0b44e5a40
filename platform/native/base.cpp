/* base.cpp - handles and the thread's last error, natively. */
#include "base.h"

static constinit thread_local DWORD lastError = 0;

void SetLastError(DWORD error)
{
    lastError = error;
}

DWORD GetLastError(void)
{
    return lastError;
}

NativeObject *NativeObjectFromHandle(HANDLE handle, uint32_t type)
{
    auto object = static_cast<NativeObject *>(handle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (object->magic != NATIVE_OBJECT_MAGIC || object->type != type)
        return nullptr;
    return object;
}

BOOL CloseHandle(HANDLE handle)
{
    auto object = static_cast<NativeObject *>(handle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        object->magic != NATIVE_OBJECT_MAGIC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->magic = 0;
    return object->close(object);
}
