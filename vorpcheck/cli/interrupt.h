/*
 * interrupt.h - vorpcheck-cli's interrupt: Ctrl-C, or a write to standard
 * output that failed, stops the walk and the workers.
 */
#ifndef VORPCHECK_CLI_INTERRUPT_H
#define VORPCHECK_CLI_INTERRUPT_H

#include <atomic>
#include <stdint.h>

namespace vorpcheck
{

/* Installs the control handler; false when it could not be (Ctrl-C then
 * still ends the process, only less politely). */
[[nodiscard]] bool CatchControlC();
void ReleaseControlC();

/* Whether the run is to stop: after a Ctrl-C or a failed write. */
[[nodiscard]] bool Interrupted();
/* Whether a Ctrl-C came (the summary says the run was interrupted). */
[[nodiscard]] bool ControlC();
/* Stops the run without a Ctrl-C: standard output failed. */
void Interrupt();
/* The interrupt as the per-archive test reads it: nonzero once set. */
[[nodiscard]] const std::atomic<int32_t> *InterruptWord();

} // namespace vorpcheck

#endif
