/*
 * console.cpp - standard handles, terminals and Ctrl-C, natively.
 *
 * A standard handle is a file (file.h) over descriptor 0, 1 or 2, so that
 * ReadFile and WriteFile take it; closing it leaves the descriptor open.
 *
 * Ctrl-C: SIGINT's handler only writes a byte into a pipe; a thread of the
 * layer reads it and calls the program's handlers there, as Windows calls
 * them on a thread of their own, where they may take locks and signal
 * events.
 */
#include "console.h"

#include "file.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tov::native
{
namespace
{

BOOL CloseStandardFile(Object *object)
{
    (void)object;
    return TRUE;
}

constinit File standardFiles[3] = {
    {{ObjectMagic, ObjectType::File, CloseStandardFile, nullptr}, 0},
    {{ObjectMagic, ObjectType::File, CloseStandardFile, nullptr}, 1},
    {{ObjectMagic, ObjectType::File, CloseStandardFile, nullptr}, 2},
};

} // namespace
} // namespace tov::native

using namespace tov::native;

HANDLE GetStdHandle(DWORD which)
{
    const DWORD index = STD_INPUT_HANDLE - which; /* 0, 1, 2 */
    if (index > 2) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return &standardFiles[index].object;
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode)
{
    auto file = reinterpret_cast<File *>(ObjectFromHandle(console, ObjectType::File));
    if (file == nullptr || !isatty(file->fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (mode != nullptr)
        *mode = 0;
    return TRUE;
}

/* ---- Ctrl-C --------------------------------------------------------------- */

namespace
{

constexpr int CtrlHandlerLimit = 8;

pthread_mutex_t ctrlLock = PTHREAD_MUTEX_INITIALIZER;
constinit PHANDLER_ROUTINE ctrlHandlers[CtrlHandlerLimit] = {};
constinit int ctrlHandlerCount = 0; /* under ctrlLock */
constinit int ctrlPipe[2] = {-1, -1};
constinit bool ctrlStarted = false; /* under ctrlLock */

void OnInterruptSignal(int signal)
{
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    /* The thread may be slow to read; a full pipe already holds an
     * interrupt. */
    const ssize_t written = write(ctrlPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void *CtrlThread(void *unused)
{
    (void)unused;
    for (;;) {
        char byte;
        const ssize_t got = read(ctrlPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return nullptr;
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

bool StartCtrlThread()
{
    if (pipe(ctrlPipe) != 0)
        return false;
    pthread_attr_t attributes;
    pthread_t thread;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const int failed = pthread_create(&thread, &attributes, CtrlThread, nullptr);
    pthread_attr_destroy(&attributes);
    if (failed) {
        close(ctrlPipe[0]);
        close(ctrlPipe[1]);
        ctrlPipe[0] = ctrlPipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    return true;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add)
{
    BOOL ok = FALSE;
    if (routine == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pthread_mutex_lock(&ctrlLock);
    if (add) {
        if (!ctrlStarted)
            ctrlStarted = StartCtrlThread();
        if (ctrlStarted && ctrlHandlerCount < CtrlHandlerLimit) {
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
