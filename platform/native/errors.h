/*
 * errors.h - Linux's errors as Win32 error codes; private to the layer
 * (win32.h does not include it).
 */
#ifndef TOV_PLATFORM_NATIVE_ERRORS_H
#define TOV_PLATFORM_NATIVE_ERRORS_H

#include "base.h"

namespace tov::native
{

/* The code Windows gives where a file call fails with errno error. */
DWORD ErrorFromErrno(int error);

} // namespace tov::native

#endif
