// Run-time library opening (nothing to do where SDL is linked at build time)
// and the host stack's extent.
#include "platform.h"

#include <pthread.h>

#include <cstdint>

bool PLATFORM_OpenLibraries() { return true; }

void PLATFORM_CloseLibraries() {}

size_t PLATFORM_StackLeft() {
    // The lowest address of this thread's stack, looked up once: all
    // emulation runs on one thread.
    static uintptr_t low = [] {
        uintptr_t bottom = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &address, &size) == 0) bottom = reinterpret_cast<uintptr_t>(address);
            pthread_attr_destroy(&attr);
        }
        return bottom;
    }();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (!low || here <= low) return SIZE_MAX;
    return here - low;
}
