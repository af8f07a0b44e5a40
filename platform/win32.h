/*
 * win32.h - the Win32 interface as tovkit and vorpcheck use it.
 *
 * On Windows this is the system's own <windows.h>.  Elsewhere it is our own
 * small layer (platform/native/), written from what our code expects of each
 * call: the same names, arguments and results, for the calls we make and
 * nothing more.  No other file knows which operating system runs below.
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
#include "native/threads.h"
#endif

#endif
