// Callback round trip with the normal core: a guest program far-called
// through CALLBACK_RunFarCall (the emulation loop, the stop stub) issues
// INT 60h, reaching a host service that reports through the carry flag of
// the interrupt frame, then executes FE 38 FF FF, an unregistered callback
// number, which raises exception 6 in the guest.
#include <gtest/gtest.h>

#include "../cpu/cores.h"
#include "mainloop.h"

namespace {

uint32_t clock_ms = 0;
uint32_t Ticks() { return clock_ms; }
void Delay(uint32_t ms) { clock_ms += ms; }

int service_calls = 0;
uint32_t Service() {
    service_calls++;
    if (service_calls == 1) {
        EXPECT_EQ(reg_ax(), 0x1234);
        set_ax(0xbeef);
        CALLBACK_SetFrameCF(1);
    } else {
        CALLBACK_SetFrameCF(0);
    }
    return 0;
}

uint8_t Byte(uint32_t offset) { return MEM_LoadByte(HARNESS_Linear(HARNESS_SEGMENT, offset)); }
uint16_t Word(uint32_t offset) { return MEM_LoadWord(HARNESS_Linear(HARNESS_SEGMENT, offset)); }

class GuestCallback : public HarnessCores {};

TEST_P(GuestCallback, InterruptReportsCarryAndBadNumberRaisesInvalidOpcode) {
    HARNESS_Setup(4);
    ASSERT_TRUE(HARNESS_LoadCom("mem_callback"));
    clock_ms = 0;
    MAIN_SetHostTime(Ticks, Delay);
    MAIN_TicksOwed = 0;
    MAIN_LastHostTicks = 0;
    MAIN_InstallLoop(MAIN_RunSlices);

    const uint32_t number = CALLBACK_AllocateHandler();
    ASSERT_TRUE(CALLBACK_Setup(number, Service, CB_IRET, "Test INT 60h"));
    MEM_StoreDword(0x60 * 4, (uint32_t{CALLBACK_SEGMENT} << 16) | (CALLBACK_STUB_SIZE * number));

    // The host's own caller sits at 2222:3333 and gets its CS:IP back.
    CPU_SetSegReal(SEG_CS, 0x2222);
    CPU_State.eip = 0x3333;
    CALLBACK_RunFarCall(HARNESS_SEGMENT, HARNESS_OFFSET);

    EXPECT_EQ(CPU_Selector(SEG_CS), 0x2222);
    EXPECT_EQ(CPU_State.eip, 0x3333u);
    EXPECT_EQ(reg_sp(), 0xfffe);
    EXPECT_EQ(service_calls, 2);
    EXPECT_EQ(Byte(0x104), 1) << "CF from the frame after the first INT 60h";
    EXPECT_EQ(Byte(0x105), 1) << "CF cleared by the second INT 60h";
    EXPECT_EQ(Word(0x106), 0xbeef);
    EXPECT_EQ(Word(0x108), 1) << "exception 6 entries";
    EXPECT_EQ(Word(0x10a), Word(0x10e)) << "IP of exception 6 at the opcode";
    EXPECT_EQ(Word(0x10c), HARNESS_SEGMENT);
    EXPECT_EQ(Byte(0x110), 1) << "the program ran on after the handler";
}

TEST_P(GuestCallback, EveryUnregisteredNumberFaults) {
    // FE /7 with any ModRM of reg field 7 and numbers without a handler.
    const uint16_t numbers[] = {0x0000, 0x0004, 0x03ff, 0x0400, 0x8000, 0xffff};
    const uint8_t modrms[] = {0x38, 0x7f, 0xbf, 0xff};
    for (uint16_t n : numbers) {
        for (uint8_t modrm : modrms) {
            HARNESS_Setup(2);
            // 1000:0100: FE modrm n n ; HLT. Exception 6 handler at 1000:0200: HLT.
            HARNESS_Poke(HARNESS_Linear(0x1000, 0x100),
                         {0xfe, modrm, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0xf4});
            HARNESS_Poke(HARNESS_Linear(0x1000, 0x200), {0xf4});
            MEM_StoreDword(6 * 4, 0x10000200);
            for (SegIndex s : {SEG_CS, SEG_SS, SEG_DS, SEG_ES}) CPU_SetSegReal(s, 0x1000);
            CPU_State.eip = 0x100;
            reg_esp() = 0xfffe;
            ASSERT_TRUE(HARNESS_RunUntilHalt(100));
            EXPECT_EQ(CPU_State.eip, 0x201u) << n << " " << int(modrm);
            EXPECT_EQ(MEM_LoadWord(HARNESS_Linear(0x1000, 0xfffe - 6)), 0x100) << "pushed IP";
        }
    }
}

HARNESS_ON_EVERY_CORE(GuestCallback);

}  // namespace
