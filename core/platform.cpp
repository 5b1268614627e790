// Run-time library opening: nothing to do where SDL is linked at build time.
#include "platform.h"

bool PLATFORM_OpenLibraries() { return true; }

void PLATFORM_CloseLibraries() {}
