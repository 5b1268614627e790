// Callbacks: the handler table, number allocation, the stubs in the callback
// area and the reserved stop, idle and default-interrupt callbacks.
#include "callback.h"

#include <cstring>
#include <memory>
#include <vector>

#include "memory.h"
#include "support.h"

// A slot has three states: CALLBACK_IllegalHandler means free, null means reserved but not set up,
// anything else is callable. Before CALLBACK_Init the slots are null, so an allocation finds none
// free and ends in SYSTEM_Fatal.
CallbackFunction CALLBACK_Handlers[CALLBACK_MAX];
uint32_t CALLBACK_StopNumber, CALLBACK_IdleNumber, CALLBACK_DefaultIntNumber;

namespace {

const char* descriptions[CALLBACK_MAX];
// Every copy ever made: a set-up keeps the earlier copies, which callers may
// still hold.
std::vector<std::unique_ptr<char[]>> description_store;

constexpr uint8_t OP_CALLBACK_0 = 0xfe, OP_CALLBACK_1 = 0x38;
constexpr uint8_t OP_RETF = 0xcb, OP_IRET = 0xcf, OP_STI = 0xfb, OP_NOP = 0x90, OP_INT = 0xcd;

uint32_t StubAddress(uint32_t number) { return CALLBACK_BASE + CALLBACK_STUB_SIZE * number; }

// FEh 38h nn nn at address; returns the address after it.
uint32_t WriteCallbackOpcode(uint32_t address, uint32_t number) {
    MEM_PhysStoreByte(address, OP_CALLBACK_0);
    MEM_PhysStoreByte(address + 1, OP_CALLBACK_1);
    MEM_PhysStoreWord(address + 2, static_cast<uint16_t>(number));
    return address + 4;
}

// The characters sit in their own heap blocks, so the pointers in descriptions stay valid when
// description_store grows and moves its elements.
void StoreName(uint32_t number, const char* text) {
    if (!text) {
        descriptions[number] = nullptr;
        return;
    }
    const size_t length = std::strlen(text);
    description_store.push_back(std::make_unique<char[]>(length + 1));
    std::memcpy(description_store.back().get(), text, length + 1);
    descriptions[number] = description_store.back().get();
}

}  // namespace

uint32_t CALLBACK_IllegalHandler() { SYSTEM_Fatal("Illegal CallBack Called"); }
uint32_t CALLBACK_ReturnStop() { return 1; }
uint32_t CALLBACK_ReturnContinue() { return 0; }

// Hands out the lowest free number, starting at 1, so 0 is never allocated. Writing null at once
// keeps a second call from returning the same number before CALLBACK_Setup has run.
uint32_t CALLBACK_AllocateHandler() {
    for (uint32_t number = 1; number < CALLBACK_MAX; number++) {
        if (CALLBACK_Handlers[number] == CALLBACK_IllegalHandler) {
            CALLBACK_Handlers[number] = nullptr;
            return number;
        }
    }
    SYSTEM_Fatal("CALLBACK:Can't allocate handler.");
}

// Returns false for a number out of range. An illegal type throws from SYSTEM_Fatal before the
// handler and the name are stored, so the slot keeps its earlier state.
bool CALLBACK_Setup(uint32_t number, CallbackFunction handler, uint32_t type, const char* text) {
    if (number >= CALLBACK_MAX) return false;
    uint32_t address = StubAddress(number);
    switch (type) {
        case CB_RETF:
            address = WriteCallbackOpcode(address, number);
            MEM_PhysStoreByte(address, OP_RETF);
            break;
        case CB_IRET:
            address = WriteCallbackOpcode(address, number);
            MEM_PhysStoreByte(address, OP_IRET);
            break;
        case CB_IRET_STI:
            // STI takes the first byte and moves the rest up by one: FBh, FEh, 38h, the number's
            // two bytes, CFh. This stub needs 6 bytes, the other two types 5.
            MEM_PhysStoreByte(address, OP_STI);
            address = WriteCallbackOpcode(address + 1, number);
            MEM_PhysStoreByte(address, OP_IRET);
            break;
        default:
            SYSTEM_Fatal("CALLBACK:Setup:Illegal type %u", type);
    }
    CALLBACK_Handlers[number] = handler;
    StoreName(number, text);
    return true;
}

const char* CALLBACK_GetDescription(uint32_t number) {
    return number < CALLBACK_MAX ? descriptions[number] : nullptr;
}

bool CALLBACK_IsRegistered(uint32_t number) {
    return number < CALLBACK_MAX && CALLBACK_Handlers[number] &&
           CALLBACK_Handlers[number] != CALLBACK_IllegalHandler;
}

// A reserved slot without a handler is treated like a free one: both end in SYSTEM_Fatal instead
// of a call through null.
uint32_t CALLBACK_Run(uint32_t number) {
    if (!CALLBACK_IsRegistered(number)) return CALLBACK_IllegalHandler();
    return CALLBACK_Handlers[number]();
}

void CALLBACK_Init(Section*) {
    // Must come before the allocations below, which look for this marker. Starting from a fresh
    // table they yield 1 for stop, 2 for idle and 3 for the default interrupt.
    for (CallbackFunction& handler : CALLBACK_Handlers) handler = CALLBACK_IllegalHandler;
    for (const char*& text : descriptions) text = nullptr;

    // The stubs are ROM to the guest; the physical stores below still work.
    MEM_SetPageHandlers(CALLBACK_BASE >> 12, 5, &MEM_RomHandler);

    CALLBACK_StopNumber = CALLBACK_AllocateHandler();
    CALLBACK_Handlers[CALLBACK_StopNumber] = CALLBACK_ReturnStop;
    WriteCallbackOpcode(StubAddress(CALLBACK_StopNumber), CALLBACK_StopNumber);

    CALLBACK_IdleNumber = CALLBACK_AllocateHandler();
    CALLBACK_Handlers[CALLBACK_IdleNumber] = CALLBACK_ReturnStop;
    // The callback opcode follows the 12 NOPs at offset 12, so the idle stub fills 16 bytes.
    for (uint32_t i = 0; i < 12; i++) MEM_PhysStoreByte(StubAddress(CALLBACK_IdleNumber) + i, OP_NOP);
    WriteCallbackOpcode(StubAddress(CALLBACK_IdleNumber) + 12, CALLBACK_IdleNumber);

    CALLBACK_DefaultIntNumber = CALLBACK_AllocateHandler();
    CALLBACK_Setup(CALLBACK_DefaultIntNumber, CALLBACK_ReturnContinue, CB_IRET, nullptr);
    // A real-mode vector as one dword: segment in the high word, offset in the low word.
    const uint32_t vector = (static_cast<uint32_t>(CALLBACK_SEGMENT) << 16) |
                            (CALLBACK_STUB_SIZE * CALLBACK_DefaultIntNumber);
    for (uint32_t i = 0; i < 0x40; i++) MEM_PhysStoreDword(i * 4, vector);
    MEM_PhysStoreDword(0x5c * 4, vector);
    MEM_PhysStoreDword(0x67 * 4, vector);

    // One entry per vector, as used by CALLBACK_RunInterrupt: CDh, the vector, then the stop
    // opcode at offset 2. The interrupt handler's IRET returns to that opcode, which ends the
    // nested run.
    for (uint32_t i = 0; i < 256; i++) {
        const uint32_t address = CALLBACK_INT_STUBS + CALLBACK_INT_STUB_SIZE * i;
        MEM_PhysStoreByte(address, OP_INT);
        MEM_PhysStoreByte(address + 1, static_cast<uint8_t>(i));
        WriteCallbackOpcode(address + 2, CALLBACK_StopNumber);
    }
}
