// dll_check.h - vorpcheck's check of one archive (vorpcheck/check/) on
// tovkit.dll bound at run time, for win32_bench: the check's own source,
// compiled in a namespace whose tov_vorp* names are pointers to the DLL's
// functions.  Unqualified calls in the check find those pointers before the
// global declarations of tovkit.h, so the shipped sequence runs unchanged
// against the shipped DLL, not against the library's objects linked in.
//
// Include once, after tovkit.h, and bind every pointer before the first
// check (win32_bench's LoadDll does, by the ordinals of tovkit.def).
#ifndef TOV_BENCH_DLL_CHECK_H
#define TOV_BENCH_DLL_CHECK_H

#include <atomic> // before the namespace: the check's header includes it too

#include "tovkit.h"

namespace dllcheck
{

decltype(&::tov_vorpOpenFileArchiveA) tov_vorpOpenFileArchiveA;
decltype(&::tov_vorpCloseArchive) tov_vorpCloseArchive;
decltype(&::tov_vorpGetEntryCount) tov_vorpGetEntryCount;
decltype(&::tov_vorpGetLastError) tov_vorpGetLastError;
decltype(&::tov_vorpOpenEntryByIndexA) tov_vorpOpenEntryByIndexA;
decltype(&::tov_vorpOpenEntryByNameA) tov_vorpOpenEntryByNameA;
decltype(&::tov_vorpDecompressEntry) tov_vorpDecompressEntry;
decltype(&::tov_vorpCloseEntry) tov_vorpCloseEntry;

#include "vorpcheck/check/archive_check.cpp"

} // namespace dllcheck

#endif
