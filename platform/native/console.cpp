/*
 * console.cpp - standard handles, terminals, Ctrl-C, the processor count,
 * critical sections and file attributes, natively.
 *
 * A standard handle is a file handle over descriptor 0, 1 or 2, laid out as
 * files.cpp lays out the handles of CreateFileA (the object, then the
 * descriptor), so that ReadFile and WriteFile take it; closing it leaves the
 * descriptor open.
 *
 * Ctrl-C: SIGINT's handler only writes a byte into a pipe; a thread of the
 * layer reads it and calls the program's handlers there, as Windows calls
 * them on a thread of their own, where they may take locks and signal
 * events.
 */
#include "console.h"

#include "files.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct NativeStandardFile {
    NativeObject object;
    int fd;
} NativeStandardFile;

static BOOL CloseStandardFile(NativeObject *object)
{
    (void)object;
    return TRUE;
}

static constinit NativeStandardFile standardFiles[3] = {
    {{NATIVE_OBJECT_MAGIC, NativeObjectFile, CloseStandardFile}, 0},
    {{NATIVE_OBJECT_MAGIC, NativeObjectFile, CloseStandardFile}, 1},
    {{NATIVE_OBJECT_MAGIC, NativeObjectFile, CloseStandardFile}, 2},
};

HANDLE GetStdHandle(DWORD which)
{
    DWORD index = STD_INPUT_HANDLE - which; /* 0, 1, 2 */
    if (index > 2) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return &standardFiles[index].object;
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode)
{
    NativeStandardFile *file =
        (NativeStandardFile *)NativeObjectFromHandle(console, NativeObjectFile);
    if (file == NULL || !isatty(file->fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (mode != NULL)
        *mode = 0;
    return TRUE;
}

/* ---- Ctrl-C --------------------------------------------------------------- */

#define CTRL_HANDLER_LIMIT 8

static pthread_mutex_t ctrlLock = PTHREAD_MUTEX_INITIALIZER;
static constinit PHANDLER_ROUTINE ctrlHandlers[CTRL_HANDLER_LIMIT] = {};
static constinit int ctrlHandlerCount = 0; /* under ctrlLock */
static constinit int ctrlPipe[2] = {-1, -1};
static constinit bool ctrlStarted = false; /* under ctrlLock */

static void OnInterruptSignal(int signal)
{
    int saved = errno;
    char byte = (char)signal;
    /* The thread may be slow to read; a full pipe already holds an
     * interrupt. */
    ssize_t written = write(ctrlPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

static void *CtrlThread(void *unused)
{
    (void)unused;
    for (;;) {
        char byte;
        ssize_t got = read(ctrlPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return NULL;
        BOOL handled = FALSE;
        pthread_mutex_lock(&ctrlLock);
        for (int i = ctrlHandlerCount - 1; i >= 0 && !handled; i--)
            handled = ctrlHandlers[i](CTRL_C_EVENT);
        pthread_mutex_unlock(&ctrlLock);
        if (!handled) {
            /* Nobody took it: end as the interrupt itself would. */
            signal(SIGINT, SIG_DFL);
            kill(getpid(), SIGINT);
        }
    }
}

static BOOL StartCtrlThread(void)
{
    struct sigaction action = {};
    pthread_attr_t attributes;
    pthread_t thread;
    int failed;

    if (pipe(ctrlPipe) != 0)
        return FALSE;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    failed = pthread_create(&thread, &attributes, CtrlThread, NULL);
    pthread_attr_destroy(&attributes);
    if (failed) {
        close(ctrlPipe[0]);
        close(ctrlPipe[1]);
        ctrlPipe[0] = ctrlPipe[1] = -1;
        return FALSE;
    }
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, NULL);
    return TRUE;
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add)
{
    BOOL ok = FALSE;
    if (routine == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pthread_mutex_lock(&ctrlLock);
    if (add) {
        if (!ctrlStarted)
            ctrlStarted = StartCtrlThread();
        if (ctrlStarted && ctrlHandlerCount < CTRL_HANDLER_LIMIT) {
            ctrlHandlers[ctrlHandlerCount++] = routine;
            ok = TRUE;
        }
    } else {
        for (int i = ctrlHandlerCount - 1; i >= 0 && !ok; i--) {
            if (ctrlHandlers[i] != routine)
                continue;
            for (int j = i; j + 1 < ctrlHandlerCount; j++)
                ctrlHandlers[j] = ctrlHandlers[j + 1];
            ctrlHandlerCount--;
            ok = TRUE;
        }
    }
    pthread_mutex_unlock(&ctrlLock);
    if (!ok)
        SetLastError(add ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return ok;
}

/* ---- Processors ------------------------------------------------------------ */

void GetSystemInfo(LPSYSTEM_INFO info)
{
    cpu_set_t set;
    long count = 0;

    *info = SYSTEM_INFO{};
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        count = CPU_COUNT(&set);
    if (count <= 0)
        count = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = count > 0 ? (DWORD)count : 1;
    info->dwPageSize = (DWORD)sysconf(_SC_PAGESIZE);
    info->dwAllocationGranularity = 65536;
}

/* ---- Critical sections --------------------------------------------------- */

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::storage),
              "a mutex fits a critical section");

static pthread_mutex_t *SectionMutex(LPCRITICAL_SECTION section)
{
    return reinterpret_cast<pthread_mutex_t *>(section->storage);
}

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_init(SectionMutex(section), NULL);
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_lock(SectionMutex(section));
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(SectionMutex(section));
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(SectionMutex(section));
}

/* ---- Attributes ------------------------------------------------------------ */

DWORD GetFileAttributesA(LPCSTR name)
{
    char path[PATH_MAX];
    struct stat info;
    DWORD error = NativeResolvePath(name, path, sizeof path);

    if (error == 0 && stat(path, &info) != 0)
        error = errno == ENOENT    ? ERROR_FILE_NOT_FOUND
                : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                : errno == EACCES  ? ERROR_ACCESS_DENIED
                                   : ERROR_GEN_FAILURE;
    if (error != 0) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
