/* base.cpp - handles and the thread's last error, natively. */
#include "base.h"

static constinit thread_local DWORD lastError = 0;

void SetLastError(DWORD error) { lastError = error; }

DWORD GetLastError(void) { return lastError; }

NativeObject *NativeObjectFromHandle(HANDLE handle, uint32_t type)
{
    NativeObject *object = (NativeObject *)handle;
    if (handle == NULL || handle == INVALID_HANDLE_VALUE)
        return NULL;
    if (object->magic != NATIVE_OBJECT_MAGIC || object->type != type)
        return NULL;
    return object;
}

BOOL CloseHandle(HANDLE handle)
{
    NativeObject *object = (NativeObject *)handle;
    if (handle == NULL || handle == INVALID_HANDLE_VALUE || object->magic != NATIVE_OBJECT_MAGIC) {
        SetLastError(6); /* ERROR_INVALID_HANDLE */
        return FALSE;
    }
    object->magic = 0;
    return object->close(object);
}
