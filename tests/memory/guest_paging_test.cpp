// Paging driven by a guest program in protected mode: identity map,
// accessed and dirty bits, INVLPG, and a page fault handled by the guest
// inside the faulting access (a nested run of the emulation loop).
#include <gtest/gtest.h>

#include "../cpu/cores.h"
#include "mainloop.h"

namespace {

uint32_t clock_ms = 0;
uint32_t Ticks() { return clock_ms; }
void Delay(uint32_t ms) { clock_ms += ms; }

class GuestPaging : public HarnessCores {};

TEST_P(GuestPaging, IdentityMapInvlpgAndPageFault) {
    HARNESS_Setup(16);
    // The page fault's nested run goes through the emulation loop.
    MAIN_SetHostTime(Ticks, Delay);
    MAIN_TicksOwed = 0;
    MAIN_LastHostTicks = 0;
    MAIN_InstallLoop(MAIN_RunSlices);
    ASSERT_TRUE(HARNESS_LoadCom("mem_paging"));
    try {
        ASSERT_TRUE(HARNESS_RunUntilHalt());
    } catch (const char* message) {
        FAIL() << message;
    }
    EXPECT_EQ(reg_edx(), 0x600du);
    EXPECT_EQ(reg_eax(), 0u) << "first failed check";
    EXPECT_EQ(reg_ebx(), 12u) << "checks made";
    EXPECT_FALSE(PAGING_Enabled());
    EXPECT_EQ(PAGING_State.fault_count, 0u);
    EXPECT_EQ(PAGING_State.cr2, 0x300010u);
}

HARNESS_ON_EVERY_CORE(GuestPaging);

}  // namespace
