// Host libraries that some hosts open at run time before anything else runs.
// On this host SDL is linked when the program is built, so both steps do
// nothing; a host that loads its libraries at run time does it here.
#pragma once

// False when a library the program needs is missing (the caller then ends
// the program with a message).
bool PLATFORM_OpenLibraries();
void PLATFORM_CloseLibraries();
