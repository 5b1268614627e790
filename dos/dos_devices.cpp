// DOS character devices and the console: keyboard through INT 16h, screen
// through the video BIOS teletype with an ANSI escape-sequence interpreter.
#include <strings.h>

#include "callback.h"
#include "cpu.h"
#include "dos.h"
#include "int10.h"
#include "memory.h"
#include "support.h"

// Keeps the table of character devices, gives each registered device a DOS file-table slot as
// well, and implements the null device and the console. Console reads pull keys from INT 16h and
// restore the caller's AX afterwards. Console writes run byte by byte through a small parser whose
// state lives in the device, so an escape sequence may be split across two writes. A finished
// sequence acts on the cursor, the screen or the current attribute, and that attribute then goes
// along with later plain characters.
DOS_DeviceList DOS_DeviceTable;

// The device takes the first free file-table slot and remembers it in file_slot. Registration
// order therefore decides the handles: with an empty table, CON gets slot 0 and NUL slot 1.
void DOS_DeviceAdd(DOS_Device* device) {
    if (DOS_DeviceTable.count > DOS_DEVICES - 1) SYSTEM_Fatal("DOS:Too many devices added");
    DOS_DeviceTable.devices[DOS_DeviceTable.count++] = device;
    for (uint8_t i = 0; i < DOS_FILES; i++) {
        if (!DOS_OpenFileTable[i]) {
            DOS_OpenFileTable[i] = device;
            device->file_slot = i;
            return;
        }
    }
    SYSTEM_Fatal("DOS:Not enough file handles for device");
}

// The match ignores case, so "con" finds CON. 255 means no such device and must be checked before
// the result is used as an index.
uint8_t DOS_DeviceFind(const char* name) {
    for (uint32_t i = 0; i < DOS_DeviceTable.count; i++)
        if (strcasecmp(DOS_DeviceTable.devices[i]->device_name, name) == 0) return static_cast<uint8_t>(i);
    return 255;
}

void DOS_DevicesSetup() {
    // A second set-up (tests) replaces the devices of the first.
    for (uint32_t i = 0; i < DOS_DeviceTable.count; i++) delete DOS_DeviceTable.devices[i];
    DOS_DeviceTable.count = 0;
    DOS_DeviceAdd(new device_CON());
    DOS_DeviceAdd(new device_NUL());
}

// ---- The null device ----

bool DOS_NameDevice::Read(uint8_t*, uint16_t*) {
    // The call fails with the error stored, and the caller's count is left as it was.
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}

bool DOS_NameDevice::Write(uint8_t*, uint16_t*) {
    DOS_StoreError(DOSERR_ACCESS_DENIED);
    return false;
}

device_NUL::device_NUL() : DOS_Device("NUL") {
    open = true;
    flags = DOS_OPEN_READWRITE;
}

// Success with zero bytes is how the caller sees end of file.
bool device_NUL::Read(uint8_t*, uint16_t* count) {
    *count = 0;
    return true;
}

// Leaving the count untouched reports the whole request as written.
bool device_NUL::Write(uint8_t*, uint16_t*) { return true; }

bool device_NUL::Seek(uint32_t* position, uint32_t) {
    *position = 0;
    return true;
}

bool device_NUL::Close() { return false; }

// Character device, the null device bit.
uint16_t device_NUL::DeviceInfoWord() { return 0x8084; }

// ---- The console ----

namespace {
constexpr uint32_t BDA_COLUMNS = 0x44a;
constexpr uint32_t BDA_ROWS = 0x484;
constexpr uint32_t BDA_CURSOR_PAGE0 = 0x450;

// A zero column count falls back to 80. The cap at 255 keeps column numbers within the uint8_t
// that the INT 10h helpers take.
uint16_t ScreenColumns() {
    uint16_t columns = MEM_LoadWord(BDA_COLUMNS);
    return columns ? (columns > 255 ? 255 : columns) : 80;
}
// The BIOS byte holds the last row's index, so 24 means 25 rows.
uint16_t ScreenRows() { return static_cast<uint16_t>(MEM_LoadByte(BDA_ROWS) + 1); }
uint8_t CursorColumn() { return MEM_LoadByte(BDA_CURSOR_PAGE0); }
uint8_t CursorRow() { return MEM_LoadByte(BDA_CURSOR_PAGE0 + 1); }
}  // namespace

device_CON::device_CON() : DOS_Device("CON") {
    open = true;
    flags = DOS_OPEN_READWRITE;
}

// Clears only the sequence being parsed; the attribute and the saved cursor position outlive it.
void device_CON::ResetParser() {
    escape_seen = bracket_seen = false;
    for (uint8_t& p : params) p = 0;
    param_index = 0;
}

void device_CON::Echo(uint8_t ch) {
    INT10_TtyPutChar(ch, 7);
    if (ch == 0x0d) INT10_TtyPutChar(0x0a, 7);
}

bool device_CON::Read(uint8_t* data, uint16_t* count) {
    uint16_t saved_ax = reg_ax();
    uint16_t n = *count, i = 0;
    // An extended key whose scan code did not fit the previous read is completed here first. A
    // zero-length read leaves it pending.
    if (pending_key && n > 0) {
        data[0] = pending_key;
        if (DOS_State.echo) INT10_TtyPutChar(pending_key, 7);
        pending_key = 0;
        i = 1;
    }
    while (i < n) {
        // AH = 0 selects the INT 16h call that waits for a key and returns it in AX, which is why
        // AX was saved above.
        set_ax(0);
        CALLBACK_RunInterrupt(0x16);
        uint8_t ch = reg_al(), scan = reg_ah();
        // Extended keys arrive as a zero byte plus a scan code. F1 read one byte at a time gives
        // 0, then 3Bh on the next read.
        if (ch == 0) {
            data[i] = 0;
            if (i + 1 < n) {
                data[i + 1] = scan;
                i += 2;
            } else {
                pending_key = scan;
                i++;
            }
        } else if (ch == 0x08) {
            // A one-byte read has no line to edit, so the backspace itself is delivered.
            if (n == 1) {
                data[i++] = 0x08;
            } else if (i == 0) {
                continue;
            } else {
                data[i] = 0;
                i--;
                INT10_TtyPutChar(0x08, 7);
                INT10_TtyPutChar(' ', 7);
            }
        } else if (ch == 0x0d) {
            // Enter ends the read even when the buffer has room left. The line feed is stored only
            // if it fits.
            data[i] = 0x0d;
            if (i + 1 < n) {
                data[i + 1] = 0x0a;
                *count = static_cast<uint16_t>(i + 2);
            } else {
                *count = static_cast<uint16_t>(i + 1);
            }
            if (DOS_State.echo) Echo(0x0d);
            set_ax(saved_ax);
            return true;
        } else {
            data[i++] = ch;
        }
        if (DOS_State.echo) INT10_TtyPutChar(ch, 7);
    }
    *count = i;
    set_ax(saved_ax);
    return true;
}

void device_CON::Final(uint8_t final) {
    uint16_t columns = ScreenColumns(), rows = ScreenRows();
    int row = CursorRow(), column = CursorColumn();
    int n = params[0] ? params[0] : 1;
    // Clamps to the screen, so moving up 5 from row 2 stops at row 0.
    auto place = [&](int r, int c) {
        if (r < 0) r = 0;
        if (r > rows - 1) r = rows - 1;
        if (c < 0) c = 0;
        if (c > columns - 1) c = columns - 1;
        INT10_PlaceCursor(static_cast<uint8_t>(r), static_cast<uint8_t>(c), 0);
    };
    switch (final) {
    case 'A': place(row - n, column); break;
    case 'B': place(row + n, column); break;
    case 'C': place(row, column + n); break;
    case 'D': place(row, column - n); break;
    case 'H':
    case 'f': {
        // Parameters count from 1 and the BIOS from 0: ESC[10;20H goes to row 9, column 19.
        int r = params[0] ? params[0] : 1, c = params[1] ? params[1] : 1;
        place(r - 1, c - 1);
        break;
    }
    case 'J':
        // A missing or zero parameter counts as 2; other values do nothing.
        if ((params[0] ? params[0] : 2) == 2) {
            INT10_ScrollArea(0, 0, static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns - 1), 0, attribute,
                             0);
            INT10_PlaceCursor(0, 0, 0);
        }
        break;
    case 'K':
        // Erased in place: the cursor does not move and nothing scrolls.
        if (column < columns)
            INT10_WriteCharRepeat(' ', attribute, 0, static_cast<uint16_t>(columns - column), true);
        break;
    case 'm':
        // param_index names the last parameter, hence the inclusive bound, but it can reach
        // ANSI_PARAMS, hence the second test. Bare ESC[m leaves one zero parameter and so resets.
        // ESC[0;1;31m steps through 07h, 0Fh and 0Ch.
        for (uint32_t i = 0; i <= param_index && i < ANSI_PARAMS; i++) {
            attribute_in_use = true;
            uint8_t p = params[i];
            // Maps ANSI colour order to PC attribute bits, where red is 4 and blue is 1.
            static const uint8_t colours[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            if (p == 0) {
                attribute = 0x07;
                attribute_in_use = false;
            } else if (p == 1) {
                attribute |= 0x08;
            } else if (p >= 30 && p <= 37) {
                attribute = static_cast<uint8_t>((attribute & 0xf8) | colours[p - 30]);
            } else if (p >= 40 && p <= 47) {
                // The mask keeps the foreground and the top bit; 44 puts 10h in the background
                // bits.
                attribute = static_cast<uint8_t>((attribute & 0x8f) | (colours[p - 40] << 4));
            }
        }
        break;
    case 's':
        saved_column = static_cast<uint8_t>(column);
        saved_row = static_cast<uint8_t>(row);
        break;
    case 'u': place(saved_row, saved_column); break;
    default: break;
    }
}

bool device_CON::Write(uint8_t* data, uint16_t* count) {
    for (uint16_t i = 0; i < *count; i++) {
        uint8_t b = data[i];
        if (!escape_seen) {
            if (b == 0x1b) {
                ResetParser();
                escape_seen = true;
            } else {
                INT10_TeletypeAttr(b, attribute, attribute_in_use);
            }
        } else if (!bracket_seen) {
            // Any other byte after ESC drops the sequence, and that byte is not printed.
            if (b == '[') bracket_seen = true;
            else ResetParser();
        } else if (b >= '0' && b <= '9') {
            // Digits beyond the last parameter slot are swallowed.
            if (param_index < ANSI_PARAMS)
                params[param_index] = static_cast<uint8_t>(params[param_index] * 10 + (b - '0'));
        } else if (b == ';') {
            if (param_index < ANSI_PARAMS) param_index++;
        } else if (b >= 0x3c && b <= 0x3f) {
            // Private-mode markers ('<' '=' '>' '?') are skipped.
        } else {
            Final(b);
            ResetParser();
        }
    }
    return true;
}

bool device_CON::Seek(uint32_t* position, uint32_t) {
    *position = 0;
    return true;
}

bool device_CON::Close() { return false; }

// Equal head and tail pointers mean an empty BIOS keyboard buffer. Bit 6 is set only when no scan
// code is pending either.
uint16_t device_CON::DeviceInfoWord() {
    bool empty = MEM_LoadWord(0x41a) == MEM_LoadWord(0x41c);
    return empty && !pending_key ? 0x80d3 : 0x8093;
}
