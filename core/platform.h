// Host libraries that some hosts open at run time before anything else runs,
// and the host stack. On this host SDL is linked when the program is built,
// so the library steps do nothing; a host that loads its libraries at run
// time does it here.
#pragma once
#include <cstddef>

// False when a library the program needs is missing (the caller then ends
// the program with a message).
bool PLATFORM_OpenLibraries();
void PLATFORM_CloseLibraries();

// Bytes of host stack left below the caller on the emulation thread;
// SIZE_MAX when the host cannot tell.
size_t PLATFORM_StackLeft();
