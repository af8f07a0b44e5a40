/*
 * base.h - the types, constants and error codes of our native Win32 layer,
 * and the thread's last error.
 *
 * Names are Windows's own, spelled as Windows spells them, since the code
 * above speaks Win32.  Constants are constexpr; the calls keep C linkage, as
 * the system's do, so each has one plain name in every copy of the layer
 * (the one inside libtovkit.so and any linked into a program).
 */
#ifndef TOV_PLATFORM_NATIVE_BASE_H
#define TOV_PLATFORM_NATIVE_BASE_H

#include <stddef.h>
#include <stdint.h>

/* Calling conventions: one convention natively, so they name nothing. */
#define WINAPI
#define CALLBACK
#define APIENTRY

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using CHAR = char;
using ULONG = uint32_t;
using PVOID = void *;
using LPVOID = void *;
using LPCVOID = const void *;
using LPSTR = char *;
using LPCSTR = const char *;
using LPDWORD = DWORD *;
using SIZE_T = size_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using HANDLE = void *;
using HMODULE = void *;
using HINSTANCE = void *;
using FARPROC = intptr_t(WINAPI *)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr int MAX_PATH = 260;
/* A macro: a pointer made from an integer is no constant expression. */
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

/* Accepted by the calls that take them and ignored. */
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

/* System error codes the layer reports through GetLastError. */
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

extern "C" {
void SetLastError(DWORD error);
DWORD GetLastError();
}

#endif
