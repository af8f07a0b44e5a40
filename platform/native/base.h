/*
 * base.h - types, constants and calls of our native Win32 layer.
 *
 * Handles are addresses of self-describing objects (NativeObject below), so
 * any copy of this layer - the one inside libtovkit.so or one linked into a
 * program - can close a handle another copy made.  The layer keeps no global
 * tables for the same reason.
 */
#ifndef TOV_PLATFORM_NATIVE_BASE_H
#define TOV_PLATFORM_NATIVE_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef char CHAR;
typedef uint32_t ULONG;
typedef void *PVOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef DWORD *LPDWORD;
typedef size_t SIZE_T;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef void *HANDLE;
typedef void *HMODULE;
typedef void *HINSTANCE;
typedef intptr_t(WINAPI *FARPROC)(void);

#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAX_PATH 260

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* Kernel objects behind handles. */
enum NativeObjectType {
    NativeObjectFile = 1,
    NativeObjectFind = 2,
    NativeObjectEvent = 3,
    NativeObjectThread = 4
};
typedef struct NativeObject {
    uint32_t magic; /* NATIVE_OBJECT_MAGIC while alive */
    uint32_t type;  /* NativeObjectType */
    /* Releases what the object holds and the object itself. */
    BOOL (*close)(struct NativeObject *object);
} NativeObject;
constexpr uint32_t NATIVE_OBJECT_MAGIC = 0x4A424F4Eu;
/* The object behind a handle, or null when the handle is not one of type. */
NativeObject *NativeObjectFromHandle(HANDLE handle, uint32_t type);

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

void SetLastError(DWORD error);
DWORD GetLastError(void);
BOOL CloseHandle(HANDLE handle);

/* Process heap. */
#define HEAP_ZERO_MEMORY 0x00000008u
typedef enum { HeapCompatibilityInformation = 0 } HEAP_INFORMATION_CLASS;
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);
BOOL HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS infoClass, LPVOID info, SIZE_T length);

/* Virtual memory: a zero-filled, writable region of exactly the size asked,
 * released as a whole.  Natively it comes from the C heap (so a caller
 * outside the library may release it with free()). */
#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_RELEASE 0x00008000u
#define PAGE_READWRITE 0x04u
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

/* Modules. */
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
BOOL DisableThreadLibraryCalls(HMODULE module);

#ifdef __cplusplus
}
#endif

#endif
