// Page faults handled inside the memory access: exception 14, a nested run of
// the loop on the fault core, and the access completing afterwards. A
// stand-in single-step core plays the guest's handler.
#include <gtest/gtest.h>

#include <string>

#include "flags.h"
#include "loop_machine.h"

namespace {

constexpr uint32_t DIR = 0x10000;
constexpr uint32_t TABLE = 0x11000;
constexpr uint32_t MISSING = 0x300;  // linear page 300h starts not present

int32_t OuterCore() {
    CPU_SliceCycles = 0;
    return 0;
}

CpuState before_access;
int handler_steps = 0;

void Boot() {
    loopmachine::Boot(4, OuterCore);
    CPU_SetSegReal(SEG_CS, 0x1000);
    CPU_State.eip = 0x0123;
    MEM_PhysStoreDword(DIR, TABLE | 0x07);
    for (uint32_t i = 0; i < 1024; i++) MEM_PhysStoreDword(TABLE + 4 * i, (i << 12) | 0x07);
    MEM_PhysStoreDword(TABLE + MISSING * 4, 0);
    PAGING_LoadCr3(DIR);
    PAGING_SetEnabled(true);
    handler_steps = 0;
}

// The guest's handler: two instructions, the second maps the page and
// returns to the faulting point.
int32_t HandlerCore() {
    EXPECT_EQ(CPU_CoreFunction, PAGING_FaultCore);
    EXPECT_EQ(CPU_SliceCycles, 1);
    EXPECT_EQ(PAGING_State.cr2, (MISSING << 12) | 0x10);
    EXPECT_EQ(PAGING_State.fault_count, 1u);
    FLAGS_Deferred = DeferredFlags{9, 9, 9, 9, 9};
    CPU_SliceCycles--;
    if (++handler_steps == 2) {
        MEM_PhysStoreDword(TABLE + MISSING * 4, (0x250u << 12) | 0x07);
        CPU_State = before_access;  // IRET back to the faulting instruction
    }
    return 0;
}

TEST(PageFault, HandlerRunsNestedThenAccessCompletes) {
    Boot();
    MEM_PhysStoreDword(0x250010, 0x13572468);
    PAGING_FaultStepCore = HandlerCore;
    FLAGS_Deferred = DeferredFlags{1, 2, 3, 4, 5};
    before_access = CPU_State;
    EXPECT_EQ(MEM_LoadDword((MISSING << 12) | 0x10), 0x13572468u);
    EXPECT_EQ(handler_steps, 2);
    EXPECT_EQ(FLAGS_Deferred.var1, 1u);
    EXPECT_EQ(FLAGS_Deferred.type, 4u);
    EXPECT_EQ(FLAGS_Deferred.oldcf, 5u);
    EXPECT_EQ(CPU_CoreFunction, OuterCore);
    EXPECT_EQ(PAGING_State.fault_count, 0u);
    EXPECT_EQ(MEM_PhysLoadDword(TABLE + MISSING * 4) & 0x60, 0x60u);
    EXPECT_EQ(MEM_PhysLoadDword(DIR) & 0x60, 0x60u);
    PAGING_FaultStepCore = nullptr;
}

// A handler that returns without mapping the page.
int32_t ForgetfulCore() {
    CPU_SliceCycles--;
    if (++handler_steps == 3) CPU_State = before_access;
    return 0;
}

TEST(PageFault, HandlerThatLeavesThePageMissingIsFatal) {
    Boot();
    PAGING_FaultStepCore = ForgetfulCore;
    before_access = CPU_State;
    std::string message;
    try {
        MEM_StoreByte(MISSING << 12, 1);
    } catch (const char* m) {
        message = m;
    }
    EXPECT_NE(message.find("Pagefault didn't correct page"), std::string::npos) << message;
    EXPECT_EQ(handler_steps, 3);
    PAGING_FaultStepCore = nullptr;
}

// A handler that faults again and again nests until the queue is full.
int32_t RecursiveCore() {
    CPU_SliceCycles--;
    MEM_LoadByte((MISSING << 12) + PAGING_State.fault_count);
    return 0;
}

TEST(PageFault, NestingIsBounded) {
    Boot();
    PAGING_FaultStepCore = RecursiveCore;
    std::string message;
    try {
        MEM_LoadByte(MISSING << 12);
    } catch (const char* m) {
        message = m;
    }
    EXPECT_NE(message.find("nested page faults"), std::string::npos) << message;
    EXPECT_EQ(PAGING_State.fault_count, PAGING_FAULT_QUEUE);
    PAGING_FaultStepCore = nullptr;
}

TEST(PageFault, FaultCoreWithoutFaultIsFatal) {
    Boot();
    PAGING_FaultStepCore = OuterCore;
    std::string message;
    try {
        PAGING_FaultCore();
    } catch (const char* m) {
        message = m;
    }
    EXPECT_NE(message.find("PF Core without PF"), std::string::npos);
    PAGING_FaultStepCore = nullptr;
}

}  // namespace
