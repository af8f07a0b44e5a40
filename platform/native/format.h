/*
 * format.h - number formatting, natively: wsprintfA.
 */
#ifndef TOV_PLATFORM_NATIVE_FORMAT_H
#define TOV_PLATFORM_NATIVE_FORMAT_H

#include "base.h"

extern "C" {
/* Only the conversions our programs use: "%lu" (a DWORD) and "%%".  Returns
 * the length written, terminator excluded.  Like the system's, it writes at
 * most 1024 bytes. */
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
}

#endif
