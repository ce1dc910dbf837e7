// dova-crashbox <caption> <message>: shows the crash message of the main program
// in a box of its own (the crashed program has ended or is ending and can show
// nothing itself). Without a display the message goes to standard error.
#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dova-crashbox <caption> <message>\n");
        return 2;
    }
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, argv[1], argv[2], nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n(no box: %s)\n", argv[1], argv[2], SDL_GetError());
        return 1;
    }
    return 0;
}
