/*
 * win32.h - the Win32 interface as tovkit and vorpcheck use it.
 *
 * On Windows this is the system's own <windows.h>.  Elsewhere it is our own
 * small layer (platform/native/), written from what our code expects of each
 * call: the same names, arguments and results, for the calls we make and
 * nothing more.  No other file knows which operating system runs below.
 *
 * The native layer, a header and a source per job (the headers included
 * here declare the calls; the others are the layer's own):
 *   base.h       types, constants, error codes; errors.cpp: the last error
 *   handles.h    CloseHandle, WaitForSingleObject (handles.cpp), through the
 *                functions each object carries (object.h)
 *   memory.h     the process heap (heap.cpp), committed regions (virtual.cpp)
 *   module.h     module loading (module.cpp)
 *   events.h     events (events.cpp)
 *   threads.h    threads and critical sections (threads.cpp)
 *   system.h     processor count, page size, tick count (system.cpp)
 *   format.h     wsprintfA (format.cpp)
 *   console.h    standard handles, terminals, Ctrl-C (console.cpp)
 *   files.h      file handles (files.cpp), GetFileAttributesA (attributes.cpp)
 *   find.h       directory listings (find.cpp)
 * and, private to the layer: object.h (the object behind a handle), file.h
 * (the file record), errors.h (errno as an error code), paths.h (Windows
 * paths resolved as Linux paths, paths.cpp) and attributes.h (what a file's
 * mode, extended attribute and times report, attributes.cpp).
 */
#ifndef TOV_PLATFORM_WIN32_H
#define TOV_PLATFORM_WIN32_H

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include "native/base.h"
#include "native/console.h"
#include "native/events.h"
#include "native/files.h"
#include "native/find.h"
#include "native/format.h"
#include "native/handles.h"
#include "native/memory.h"
#include "native/module.h"
#include "native/system.h"
#include "native/threads.h"
#endif

#endif
