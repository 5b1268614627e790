// Real-time clock and CMOS RAM.
#include "cmos.h"

#include <ctime>

#include "disk_image.h"
#include "io.h"
#include "memory.h"
#include "pic.h"
#include "timer.h"

// Emulates a clock chip with its small register memory behind an index port and a data port. A
// write to port 70h picks the register in this shared state, and the next access to port 71h acts
// on it. Time and date are read from the host's clock, disk entries are built from the mounted
// images, and the other registers return what was stored. Writing register 0Ah or 0Bh reprograms a
// periodic event that raises IRQ 8 and schedules itself again while enabled.
CmosState CMOS_State;

namespace {

uint8_t ToBcd(uint32_t value) {
    // 59 becomes 0x59. Only the last two digits survive, so 123 would give 0x23.
    return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

uint8_t TimeField(uint32_t value) {
    return CMOS_State.bcd ? ToBcd(value) : static_cast<uint8_t>(value);
}

void ReprogramTimer() {
    CmosState& s = CMOS_State;
    // The pending event goes first; otherwise each reprogramming would add another self-renewing
    // chain of interrupts.
    PIC_CancelEvents(CMOS_PeriodicEvent);
    // Rates 0, 1 and 2 become 7, 8 and 9, which also keeps the shift below from going negative.
    // The changed rate is written back so that register 0Ah reads the same.
    if (s.rate <= 2) {
        s.rate = static_cast<uint8_t>(s.rate + 7);
        s.registers[0x0A] = static_cast<uint8_t>((s.registers[0x0A] & 0xF0) | s.rate);
    }
    // 32768 Hz divided by 2^(rate-1); rate 6 gives 976 us.
    double frequency = 32768.0 / static_cast<double>(1u << (s.rate - 1));
    s.period = static_cast<uint32_t>(1e6 / frequency);
    if (s.period == 0) s.period = 1;
    if (s.periodic_enabled) PIC_ScheduleEvent(CMOS_PeriodicEvent, s.period, 0);
}

// Byte k (0-8) of the nine hard-disk bytes of a drive: cylinders (low,
// high), heads, two bytes of no write precompensation, the control byte,
// the landing zone (the cylinder count again) and sectors per track.
uint8_t HardDiskByte(const DiskImage* image, uint32_t k) {
    if (!image) return 0;
    uint32_t heads, cylinders, sectors, size;
    image->GetGeometry(&heads, &cylinders, &sectors, &size);
    switch (k) {
    // 1024 cylinders are 0x400, so the low byte is 0 and the high byte 4.
    case 0: case 6: return static_cast<uint8_t>(cylinders);
    case 1: case 7: return static_cast<uint8_t>(cylinders >> 8);
    case 2: return static_cast<uint8_t>(heads);
    case 3: case 4: return 0xFF;
    // Bit 3 of the control byte marks a drive with more than eight heads.
    case 5: return heads > 8 ? 0xC8 : 0xC0;
    default: return static_cast<uint8_t>(sectors);
    }
}

uint8_t FloppyType(const DiskImage* image) { return image ? image->GetBiosType() : 0; }

}  // namespace

void CMOS_PeriodicEvent(uint32_t) {
    PIC_RaiseIrq(8);
    // The event fires once per scheduling, so it renews itself here; clearing periodic_enabled
    // ends the chain.
    if (CMOS_State.periodic_enabled) PIC_ScheduleEvent(CMOS_PeriodicEvent, CMOS_State.period, 0);
}

void CMOS_IndexWrite(uint32_t, uint32_t value, uint32_t) {
    // One write carries both: 0x8A sets nmi and selects register 0Ah.
    CMOS_State.nmi = (value & 0x80) != 0;
    CMOS_State.index = static_cast<uint8_t>(value & 0x3F);
}

void CMOS_DataWrite(uint32_t, uint32_t value, uint32_t) {
    CmosState& s = CMOS_State;
    uint8_t v = static_cast<uint8_t>(value);
    switch (s.index) {
    case 0x00: case 0x02: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09:
        return;  // the clock follows the host
    case 0x01: case 0x03: case 0x05:
        s.registers[s.index] = v;
        return;
    case 0x0A:
        // Bit 7 is dropped because CMOS_DataRead supplies it as the update flag.
        s.registers[0x0A] = v & 0x7F;
        s.rate = v & 0x0F;
        ReprogramTimer();
        return;
    case 0x0B:
        // Bit 2 set selects binary values, clear selects BCD; TimeField follows this on every
        // read.
        s.bcd = !(v & 0x04);
        s.periodic_enabled = (v & 0x40) != 0;
        s.registers[0x0B] = v & 0x7F;
        ReprogramTimer();
        return;
    default:
        s.registers[s.index] = v & 0x7F;
        return;
    }
}

uint32_t CMOS_DataRead(uint32_t, uint32_t) {
    CmosState& s = CMOS_State;
    if (s.index <= 0x09 && s.index != 1 && s.index != 3 && s.index != 5) {
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        switch (s.index) {
        case 0x00: return TimeField(static_cast<uint32_t>(local.tm_sec));
        case 0x02: return TimeField(static_cast<uint32_t>(local.tm_min));
        case 0x04: return TimeField(static_cast<uint32_t>(local.tm_hour));
        // The host counts weekdays and months from 0, the chip from 1, so Sunday reads as 1.
        case 0x06: return TimeField(static_cast<uint32_t>(local.tm_wday + 1));
        case 0x07: return TimeField(static_cast<uint32_t>(local.tm_mday));
        case 0x08: return TimeField(static_cast<uint32_t>(local.tm_mon + 1));
        // tm_year counts from 1900: 2024 is 124 and reads as 24.
        case 0x09: return TimeField(static_cast<uint32_t>(local.tm_year % 100));
        }
    }
    switch (s.index) {
    case 0x0A:
        // Update in progress during the first microsecond of every tick.
        return PIC_TickElapsedUs() <= 1 ? (s.registers[0x0A] | 0x80) : (s.registers[0x0A] & 0x7F);
    case 0x0C: {
        if (s.periodic_enabled) {
            uint8_t value = s.registers[0x0C];
            s.registers[0x0C] = 0;
            return value;
        }
        // With the periodic interrupt off, the flags are worked out from emulated time at each
        // read. Several elapsed periods still give one flag, since the mark moves to now.
        uint64_t now = PIT_EmulatedMicros();
        uint8_t value = 0;
        if (s.last_periodic + s.period <= now) {
            s.last_periodic = now;
            value |= 0x40;
        }
        if (s.last_update + 1000000 <= now) {
            s.last_update = now;
            value |= 0x10;
        }
        return value;
    }
    case 0x10:
        return static_cast<uint8_t>(FloppyType(DiskImageSlots[0]) << 4 | (FloppyType(DiskImageSlots[1]) & 0x0F));
    case 0x12:
        // A nibble of 0Fh refers the reader to the extended type in registers 19h and 1Ah, one per
        // drive.
        return (DiskImageSlots[2] ? 0xF0 : 0) | (DiskImageSlots[3] ? 0x0F : 0);
    case 0x19: case 0x1A:
        return DiskImageSlots[2 + s.index - 0x19] ? 0x2F : 0;
    case 0x39: case 0x3A:
        return 0;
    default:
        // Nine registers per drive: 1Bh is byte 0 of the first, and 26h is byte 2, the heads, of
        // the second.
        if (s.index >= 0x1B && s.index <= 0x23) return HardDiskByte(DiskImageSlots[2], s.index - 0x1Bu);
        if (s.index >= 0x24 && s.index <= 0x2C) return HardDiskByte(DiskImageSlots[3], s.index - 0x24u);
        return s.registers[s.index];
    }
}

void CMOS_Init(Section*) {
    IO_InstallWriter(0x70, CMOS_IndexWrite, IO_MB);
    IO_InstallWriter(0x71, CMOS_DataWrite, IO_MB);
    IO_InstallReader(0x71, CMOS_DataRead, IO_MB);
    CMOS_State = CmosState{};
    CMOS_State.bcd = true;
    CMOS_State.index = 0x0A;
    // Going through the data port keeps register, rate and period in agreement: 0x26 sets rate 6.
    CMOS_DataWrite(0x71, 0x26, 1);
    CMOS_State.index = 0x0B;
    CMOS_DataWrite(0x71, 0x00, 1);
    uint32_t pages = MEM_PageCount();
    // Memory above the first megabyte in KB, capped at 16 bits. 4096 pages of 4 KB give 15360, or
    // 0x3C00, stored as 0x00 and 0x3C.
    uint32_t kb = pages * 4 > 1024 ? pages * 4 - 1024 : 0;
    if (kb > 0xFFFF) kb = 0xFFFF;
    CMOS_State.registers[0x17] = CMOS_State.registers[0x30] = static_cast<uint8_t>(kb);
    CMOS_State.registers[0x18] = CMOS_State.registers[0x31] = static_cast<uint8_t>(kb >> 8);
}
