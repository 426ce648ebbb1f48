/* The unified-log bridge: plain C functions over the systemd journal. A handle stands for one
   subsystem and category; when no journal is reachable every handle reports itself disabled
   and emitting does nothing. */
#ifndef PARVEX_DIAGNOSTICS_JOURNAL_H
#define PARVEX_DIAGNOSTICS_JOURNAL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct parvex_diagnostics_journal parvex_diagnostics_journal;

/* Both texts are copied. Never returns NULL. */
parvex_diagnostics_journal* parvex_diagnostics_journal_create(const char* subsystem,
                                                              const char* category);
/* Codes: 0 error, 1 warning, 2 info, anything else debug. */
bool parvex_diagnostics_journal_enabled(const parvex_diagnostics_journal* handle, int32_t code);
/* Writes `text` with the subsystem, category and event name as journal fields. */
void parvex_diagnostics_journal_emit(const parvex_diagnostics_journal* handle, int32_t code,
                                     const char* event, const char* text);
void parvex_diagnostics_journal_release(parvex_diagnostics_journal* handle);

#ifdef __cplusplus
}
#endif

#endif
