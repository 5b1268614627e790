// ROM BIOS services and the BIOS data area.
#include "bios.h"

#include <ctime>

#include "callback.h"
#include "cpu.h"
#include "dos_tables.h"
#include "gameport.h"
#include "io.h"
#include "machine.h"
#include "memory.h"
#include "messages.h"
#include "protect.h"
#include "support.h"

namespace {

// Answers the guest's BIOS interrupts with host functions and keeps their state in the BIOS data
// area, where guest programs can read it too. BIOS_Init clears that area, points the interrupt
// vectors at callback stubs and records the ports and memory it finds. From then on the handlers
// take their arguments from the guest's registers and return results there, with success or
// failure in the carry flag of the caller's stack frame. An event wait spans two interrupts: INT
// 15h starts it, and INT 70h counts it down and ends it.
uint16_t extended_size_kb;
// Zero means that no table exists yet; BIOS_Init resets it so that the next request allocates a
// new one.
uint16_t config_table_segment;

// Port 70h selects the register that port 71h then reads or writes, so each access sends its own
// index first.
uint8_t CmosRead(uint8_t index) {
    IO_WriteB(0x70, index);
    return IO_ReadB(0x71);
}

void CmosWrite(uint8_t index, uint8_t value) {
    IO_WriteB(0x70, index);
    IO_WriteB(0x71, value);
}

// Keeps the last two decimal digits, one per nibble: 59 gives 59h, and 123 gives 23h.
uint8_t ToBcd(uint32_t value) {
    return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Reads the 24-bit base of a 286-style descriptor, low byte first, so the address stays below 16
// MB.
uint32_t Read24(uint32_t address) {
    return MEM_LoadByte(address) | (MEM_LoadByte(address + 1) << 8) | (MEM_LoadByte(address + 2) << 16);
}

uint16_t ConfigTableSegment() {
    if (!config_table_segment) {
        config_table_segment = DOS_TableAlloc(1);
        static const uint8_t table[10] = {0x08, 0x00, 0xFC, 0x00, 0x01, 0x70, 0x40, 0x00, 0x00, 0x00};
        for (uint32_t i = 0; i < sizeof(table); ++i) MEM_StoreByte(config_table_segment * 16u + i, table[i]);
    }
    return config_table_segment;
}

void SwitchToProtectedMode() {
    // ES:SI holds the caller's descriptor table, BH and BL the new interrupt bases.
    uint32_t table = CPU_State.seg_base[SEG_ES] + reg_si();
    // 10h starts initialisation of a cascaded controller without a fourth command word, so exactly
    // two data writes follow: the vector base, then the cascade word.
    IO_WriteB(0x20, 0x10);
    IO_WriteB(0x21, reg_bh());
    IO_WriteB(0x21, 0);
    IO_WriteB(0xA0, 0x10);
    IO_WriteB(0xA1, reg_bl());
    IO_WriteB(0xA1, 0);
    MEM_SetA20(true);
    // Each table entry has its limit at +0 and its base at +2. Both registers must be loaded
    // before the selectors below, which are looked up in the new GDT.
    CPU_LoadGdtr(MEM_LoadWord(table + 0x08), Read24(table + 0x0A));
    CPU_LoadIdtr(MEM_LoadWord(table + 0x10), Read24(table + 0x12));
    CPU_WriteControlReg(0, CPU_ReadControlReg(0) | 1);
    CPU_SetSegGeneral(SEG_DS, 0x18);
    CPU_SetSegGeneral(SEG_ES, 0x20);
    CPU_SetSegGeneral(SEG_SS, 0x28);
    // Drops the IP, CS and flags words pushed by the INT, because this call leaves by the far jump
    // and not by IRET.
    set_sp(reg_sp() + 6);
    CPU_WriteFlags(0, 0x47FD5);
    set_ax(0);
    CPU_FarJump(false, 0x30, reg_cx(), 0);
}

// Every path sets the carry flag in the caller's frame. Subfunctions 02h, 03h and 05h are accepted
// but change nothing.
void Int15PointingDevice() {
    switch (reg_al()) {
    case 0x00:
        if (reg_bh() > 1) {
            CALLBACK_SetFrameCF(1);
            return;
        }
        MOUSE_PS2Enable(reg_bh() == 1);
        set_ah(0);
        CALLBACK_SetFrameCF(0);
        return;
    case 0x01:
        set_bx(0x00AA);
        CALLBACK_SetFrameCF(0);
        return;
    case 0x02: case 0x03: case 0x05:
        CALLBACK_SetFrameCF(0);
        return;
    case 0x04:
        set_bh(0);
        CALLBACK_SetFrameCF(0);
        return;
    case 0x06:
        CALLBACK_SetFrameCF(reg_bh() == 1 || reg_bh() == 2 ? 0 : 1);
        return;
    case 0x07:
        MOUSE_PS2SetHandler(CPU_Selector(SEG_ES), reg_bx());
        CALLBACK_SetFrameCF(0);
        return;
    default:
        CALLBACK_SetFrameCF(1);
        return;
    }
}

// DX selects buttons (0) or axes (1); any other value leaves the registers and the carry flag as
// they were. One stick is enough for the call to succeed.
void Int15Joystick() {
    bool present = GAMEPORT_IsStickPresent(0) || GAMEPORT_IsStickPresent(1);
    if (reg_dx() == 0) {
        if (!present) {
            set_ax(0x00F0);
            set_dx(0x0201);
            CALLBACK_SetFrameCF(1);
            return;
        }
        // A pressed button reads 0, as on the port.
        uint32_t buttons = 0;
        // With only the first button of stick 0 held, bit 7 stays clear and AL becomes 70h.
        if (!GAMEPORT_GetButton(0, 0)) buttons |= 0x80;
        if (!GAMEPORT_GetButton(0, 1)) buttons |= 0x40;
        if (!GAMEPORT_GetButton(1, 0)) buttons |= 0x20;
        if (!GAMEPORT_GetButton(1, 1)) buttons |= 0x10;
        set_al(buttons);
        CALLBACK_SetFrameCF(0);
    } else if (reg_dx() == 1) {
        if (!present) {
            set_ax(0);
            set_bx(0);
            set_cx(0);
            set_dx(0);
            CALLBACK_SetFrameCF(1);
            return;
        }
        set_ax(static_cast<uint32_t>(static_cast<int32_t>(GAMEPORT_GetAxisX(0))));
        set_bx(static_cast<uint32_t>(static_cast<int32_t>(GAMEPORT_GetAxisY(0))));
        set_cx(static_cast<uint32_t>(static_cast<int32_t>(GAMEPORT_GetAxisX(1))));
        set_dx(static_cast<uint32_t>(static_cast<int32_t>(GAMEPORT_GetAxisY(1))));
        CALLBACK_SetFrameCF(0);
    }
}

void Int15EventWait() {
    if (reg_al() == 1) {
        // Cancel: the wait stops and nothing is written to the caller's flag
        // byte later (the program may have freed it).
        MEM_StoreByte(BIOS_WAIT_ACTIVE, 0);
        // Bit 6 of CMOS register 0Bh enables the clock's periodic interrupt, which drives the
        // countdown in INT70_Handler.
        CmosWrite(0x0B, CmosRead(0x0B) & ~0x40);
        CALLBACK_SetFrameCF(0);
        return;
    }
    // There is room for one wait at a time, so a second request fails and leaves the running one
    // untouched.
    if (MEM_LoadByte(BIOS_WAIT_ACTIVE)) {
        set_ah(0x80);
        CALLBACK_SetFrameCF(1);
        return;
    }
    // The flag pointer and the time, CX:DX in microseconds, are stored before the wait is marked
    // active and the periodic interrupt enabled, as INT70_Handler uses them from its first tick.
    MEM_StoreWord(BIOS_WAIT_FLAG_POINTER, reg_bx());
    MEM_StoreWord(BIOS_WAIT_FLAG_POINTER + 2, CPU_Selector(SEG_ES));
    MEM_StoreDword(BIOS_WAIT_TIME_LEFT, (static_cast<uint32_t>(reg_cx()) << 16) | reg_dx());
    MEM_StoreByte(BIOS_WAIT_ACTIVE, 1);
    CmosWrite(0x0B, CmosRead(0x0B) | 0x40);
    CALLBACK_SetFrameCF(0);
}

}  // namespace

// A vector takes four bytes from address 0, offset before segment: vector 15h lies at 54h.
void BIOS_SetVector(uint32_t vector, uint16_t segment, uint16_t offset) {
    MEM_StoreWord(vector * 4, offset);
    MEM_StoreWord(vector * 4 + 2, segment);
}

// The stub's offset is its number times the stub size, so the vector leads to the stub just set
// up. The number is returned for callers that need the callback later.
uint32_t BIOS_InstallService(uint32_t vector, CallbackFunction handler, uint32_t type, const char* text) {
    uint32_t number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(number, handler, type, text);
    BIOS_SetVector(vector, CALLBACK_SEGMENT, static_cast<uint16_t>(number * CALLBACK_STUB_SIZE));
    return number;
}

uint16_t BIOS_ExtendedSize() { return extended_size_kb; }
// INT 15h AH=88h then reports no extended memory until BIOS_Init reads the size again.
void BIOS_ZeroExtendedSize() { extended_size_kb = 0; }

uint32_t INT8_Handler() {
    MEM_StoreDword(BIOS_TIMER_TICKS, MEM_LoadDword(BIOS_TIMER_TICKS) + 1);
    uint8_t motor = MEM_LoadByte(BIOS_MOTOR_COUNT);
    // The test for zero stops the count there; it would otherwise wrap to 255.
    if (motor) MEM_StoreByte(BIOS_MOTOR_COUNT, static_cast<uint8_t>(motor - 1));
    MEM_StoreByte(BIOS_MOTOR_STATUS, MEM_LoadByte(BIOS_MOTOR_STATUS) & 0xF0);
    uint16_t ax = reg_ax(), dx = reg_dx();
    uint32_t ds = CPU_State.seg_value[SEG_DS], ds_base = CPU_State.seg_base[SEG_DS];
    // This may run a guest program's own tick handler, so AX, DX and DS are saved before it and
    // put back afterwards. The interrupt controller is acknowledged after it returns.
    CALLBACK_RunInterrupt(0x1C);
    IO_WriteB(0x20, 0x20);
    set_ax(ax);
    set_dx(dx);
    CPU_State.seg_value[SEG_DS] = ds;
    CPU_State.seg_base[SEG_DS] = ds_base;
    return 0;
}

uint32_t INT1C_Handler() { return 0; }
uint32_t INT1_Handler() { return 0; }

uint32_t INT11_Handler() {
    set_ax(MEM_LoadWord(BIOS_EQUIPMENT));
    return 0;
}

uint16_t BIOS_ConventionalMemoryKb() { return MACHINE_Type == MACHINE_TANDY ? 512 : 640; }

uint32_t INT12_Handler() {
    set_ax(MEM_LoadWord(BIOS_MEMORY_SIZE));
    return 0;
}

uint32_t INT17_Handler() {
    switch (reg_ah()) {
    case 0x00: set_ah(0x01); break;  // print: time-out, no printer
    case 0x01: case 0x20: break;
    case 0x02: set_ah(0x00); break;
    default:
        // Only a printer query: answer time-out rather than stopping.
        static LogRepeats unhandled("BIOS");
        LOG_Repeated(unhandled, reg_ah(), "BIOS:Unhandled INT 17 call %2X", reg_ah());
        set_ah(0x01);
        break;
    }
    return 0;
}

uint32_t INT1A_Handler() {
    switch (reg_ah()) {
    case 0x00: {
        uint32_t ticks = MEM_LoadDword(BIOS_TIMER_TICKS);
        set_cx(ticks >> 16);
        set_dx(ticks & 0xFFFF);
        set_al(0);
        break;
    }
    case 0x01:
        MEM_StoreDword(BIOS_TIMER_TICKS, (static_cast<uint32_t>(reg_cx()) << 16) | reg_dx());
        break;
    case 0x02:
        // CMOS registers 4, 2 and 0 hold hours, minutes and seconds, passed on as the clock stores
        // them.
        set_ch(CmosRead(0x04));
        set_cl(CmosRead(0x02));
        set_dh(CmosRead(0x00));
        set_dl(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0x04: {
        // The host date in BCD, as the real-time clock keeps it.
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        uint32_t year = static_cast<uint32_t>(local.tm_year + 1900);
        // The year 2024 gives CH = 20h and CL = 24h; the month gets one added because tm_mon
        // counts from 0.
        set_ch(ToBcd(year / 100));
        set_cl(ToBcd(year % 100));
        set_dh(ToBcd(static_cast<uint32_t>(local.tm_mon + 1)));
        set_dl(ToBcd(static_cast<uint32_t>(local.tm_mday)));
        CALLBACK_SetFrameCF(0);
        break;
    }
    case 0xB1:
        CALLBACK_SetFrameCF(1);  // no PCI BIOS
        break;
    default:
        break;
    }
    return 0;
}

uint32_t INT70_Handler() {
    // Without this read the clock would raise no further interrupt.
    CmosRead(0x0C);  // acknowledges the clock's interrupt
    if (MEM_LoadByte(BIOS_WAIT_ACTIVE)) {
        uint32_t left = MEM_LoadDword(BIOS_WAIT_TIME_LEFT);
        // Each interrupt takes 997 us off, and a rest below 998 ends the wait. A wait of 2000 goes
        // to 1003, then 6, and ends on the third interrupt.
        if (left < 998) {
            MEM_StoreDword(BIOS_WAIT_TIME_LEFT, 0);
            uint16_t offset = MEM_LoadWord(BIOS_WAIT_FLAG_POINTER);
            uint16_t segment = MEM_LoadWord(BIOS_WAIT_FLAG_POINTER + 2);
            uint32_t flag = segment * 16u + offset;
            // Completion sets bit 7 and keeps the other bits of the caller's byte.
            MEM_StoreByte(flag, MEM_LoadByte(flag) | 0x80);
            MEM_StoreByte(BIOS_WAIT_ACTIVE, 0);
            CmosWrite(0x0B, CmosRead(0x0B) & ~0x40);
        } else {
            MEM_StoreDword(BIOS_WAIT_TIME_LEFT, left - 997);
        }
    }
    // The clock's interrupt arrives through the second controller, so both need an
    // end-of-interrupt.
    IO_WriteB(0xA0, 0x20);
    IO_WriteB(0x20, 0x20);
    return 0;
}

uint32_t INT15_Handler() {
    switch (reg_ah()) {
    case 0x06:
        break;
    case 0x4F:
        CALLBACK_SetFrameCF(1);  // keep the scan code
        break;
    case 0x83:
        Int15EventWait();
        break;
    case 0x84:
        Int15Joystick();
        break;
    case 0x86:
        CALLBACK_SetFrameCF(0);
        break;
    case 0x87: {
        bool a20 = MEM_GetA20();
        // A20 is opened for the copy, as either address may lie above 1 MB, and then returned to
        // the caller's setting.
        MEM_SetA20(true);
        uint32_t table = CPU_State.seg_base[SEG_ES] + reg_si();
        // The source and destination descriptors start at 10h and 18h, with their bases two bytes
        // in. CX counts words, so 8000h moves 64 KB.
        uint32_t source = Read24(table + 0x12);
        uint32_t destination = Read24(table + 0x1A);
        MEM_CopyInGuest(destination, source, static_cast<size_t>(reg_cx()) * 2);
        set_ax(0);
        MEM_SetA20(a20);
        CALLBACK_SetFrameCF(0);
        break;
    }
    case 0x88:
        set_ax(extended_size_kb);
        CALLBACK_SetFrameCF(0);
        break;
    case 0x89:
        SwitchToProtectedMode();
        break;
    case 0x90: case 0x91:
        set_ah(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0xC0:
        CPU_SetSegGeneral(SEG_ES, ConfigTableSegment());
        set_bx(0);
        set_ah(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0xC2:
        Int15PointingDevice();
        break;
    case 0xC4:
        CALLBACK_SetFrameCF(1);
        break;
    default:  // C3h and everything else: function not supported
        set_ah(0x86);
        CALLBACK_SetFrameCF(1);
        break;
    }
    return 0;
}

void BIOS_Init(Section*) {
    MSG_AddDefault("BIOS_CONFIGFILE_HELP", "Nothing to setup yet!\n");
    // Clears the data area before the services below store their values in it.
    for (uint32_t a = 0x400; a < 0x800; ++a) MEM_StoreByte(a, 0);
    config_table_segment = 0;

    BIOS_InstallService(0x08, INT8_Handler, CB_IRET, nullptr);
    MEM_StoreDword(BIOS_TIMER_TICKS, 0);
    BIOS_InstallService(0x11, INT11_Handler, CB_IRET, nullptr);
    BIOS_InstallService(0x12, INT12_Handler, CB_IRET, nullptr);
    MEM_StoreWord(BIOS_MEMORY_SIZE, BIOS_ConventionalMemoryKb());
    BIOS_DiskServicesInit();
    BIOS_InstallService(0x15, INT15_Handler, CB_IRET, nullptr);
    BIOS_KeyboardServicesInit();
    BIOS_InstallService(0x17, INT17_Handler, CB_IRET, nullptr);
    BIOS_InstallService(0x1A, INT1A_Handler, CB_IRET_STI, nullptr);
    BIOS_InstallService(0x1C, INT1C_Handler, CB_IRET, nullptr);
    BIOS_InstallService(0x70, INT70_Handler, CB_IRET, nullptr);
    BIOS_InstallService(0x01, INT1_Handler, CB_IRET, nullptr);

    // Ports that answer get their base in the data area.
    if (IO_ReadB(0x378) != 0xFF) MEM_StoreWord(BIOS_LPT1_BASE, 0x378);
    bool com1 = IO_ReadB(0x3F8) != 0xFF;
    if (com1) MEM_StoreWord(BIOS_COM1_BASE, 0x3F8);
    // A port that reads FFh counts as absent. If 3F8h is absent, 2F8h takes the first slot, so the
    // list of ports has no gap.
    if (IO_ReadB(0x2F8) != 0xFF) MEM_StoreWord(com1 ? BIOS_COM2_BASE : BIOS_COM1_BASE, 0x2F8);

    // Bits 4 and 5 give the initial video mode: 20h is 80-column colour, 30h is monochrome, and 0
    // leaves it to the adapter's own BIOS.
    uint16_t equipment = 0x4406;
    switch (MACHINE_Type) {
    case MACHINE_HERCULES: equipment = 0x4436; break;
    case MACHINE_CGA: case MACHINE_TANDY: equipment = 0x4426; break;
    default: break;
    }
    MEM_StoreWord(BIOS_EQUIPMENT, equipment);

    // Register 31h holds the high byte: 3Ch there and 00h in 30h give 3C00h, or 15360 KB.
    extended_size_kb = static_cast<uint16_t>(CmosRead(0x30) | (CmosRead(0x31) << 8));
}
