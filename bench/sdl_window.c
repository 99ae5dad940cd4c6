/* The anchor of the start-up comparison in bench/road_vs_readers.sh: a minimal SDL2 program that
 * opens one 800x600 window, paints it one colour through its window surface and presents it
 * (like the program's desktop backend, without an accelerated window surface); prints the
 * milliseconds from QUILLET_ROAD_T0 (the script's clock just before the start, in nanoseconds
 * since the epoch) until the picture was presented ("panel_ms=") and the processor time the
 * process had used by then ("cpu_ms=", a line of its own), then ends. */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    const char *t0 = getenv("QUILLET_ROAD_T0");
    /* The window's pixels are painted in memory and put on the screen as they are, as the
     * program's desktop backend does: no accelerated (OpenGL) window surface. */
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window *w = SDL_CreateWindow("anchor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, SDL_WINDOW_SHOWN);
    SDL_Surface *s = w ? SDL_GetWindowSurface(w) : NULL;
    if (!s)
        return 1;
    SDL_FillRect(s, NULL, SDL_MapRGB(s->format, 0xcc, 0xcc, 0xcc));
    SDL_UpdateWindowSurface(w);
    SDL_Event e;
    while (SDL_PollEvent(&e))
        ;
    struct timespec now, cpu;
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    if (t0) {
        printf("panel_ms=%.1f\n", ((double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6) - atof(t0) / 1e6);
        printf("cpu_ms=%.1f\n", (double)cpu.tv_sec * 1e3 + (double)cpu.tv_nsec / 1e6);
    }
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
