/*
 * console.h - what a console program asks of the system, natively: the
 * standard handles (written with WriteFile), whether one is a terminal
 * (GetConsoleMode), and Ctrl-C (SetConsoleCtrlHandler).
 */
#ifndef TOV_PLATFORM_NATIVE_CONSOLE_H
#define TOV_PLATFORM_NATIVE_CONSOLE_H

#include "base.h"

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

constexpr DWORD CTRL_C_EVENT = 0u;
using PHANDLER_ROUTINE = BOOL(WINAPI *)(DWORD controlType);

extern "C" {
/* The handle of standard input, output or error: a file handle that
 * ReadFile and WriteFile take.  INVALID_HANDLE_VALUE for any other value. */
HANDLE GetStdHandle(DWORD which);
/* TRUE, with a mode of 0, when the handle is a terminal; else FALSE. */
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);

/* Adds (add TRUE) or removes a handler of Ctrl-C (SIGINT).  As on Windows a
 * handler runs on a thread of its own, the last added first; when none
 * returns TRUE the process ends as an interrupt would end it.  A null
 * routine is not supported. */
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);
}

#endif
