/*
 * tester.h - vorpcheck's two windows: their message tables and handlers,
 * and the Win32 display through which a test run reaches them.
 */
#ifndef VORPCHECK_TESTER_H
#define VORPCHECK_TESTER_H

#include "display.h"
#include "vorpcheck/dialog/dialog.h"

namespace vorpcheck
{

/* Main window (template IDD_MAIN). */
extern const MessagePair MainMessageTable[];
LRESULT CALLBACK OnMainInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OnMainCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OnMainNcDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Progress window (template IDD_PROGRESS). */
extern const MessagePair ProgressMessageTable[];
LRESULT CALLBACK OnProgressCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OnFilesFound(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK OnArchivesTested(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Both windows: WM_CLOSE destroys the window. */
LRESULT CALLBACK OnCloseWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* The window operations of a test run, made with the Win32 calls. */
extern const TestDisplay Win32Display;

} // namespace vorpcheck

#endif
