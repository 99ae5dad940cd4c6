/* The one way the library ends the process itself (a refused settings file, WM_QUIT while a
 * window waits for a lock): the graphics caches are given back first, then the process ends
 * with the status asked for. */
#ifndef QUILLET_ENDPROGRAM_H
#define QUILLET_ENDPROGRAM_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((noreturn)) void EndProgram(int status);

#ifdef __cplusplus
}
#endif

#endif
