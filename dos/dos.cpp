// The DOS kernel: its state, the set-up of section "dos", the INT 21h
// dispatcher and the small interrupts 20h and 25h-29h.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "callback.h"
#include "config.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"
#include "programs.h"
#include "support.h"

// Shared by the whole kernel: last error, current PSP, DTA, drive, date and the ctrl-C stack mark.
// DOS_KernelSetup zeroes it before the first INT 21h can arrive.
DOS_KernelState DOS_State;
// Callback number rather than an address. It is allocated near the end of DOS_KernelSetup, so
// CaseMapPointer gives a usable pointer only after that.
uint32_t DOS_CaseMapCallback;

// Keeps the code for two later readers: Fail, which returns it in AX, and AH=59h. The successful
// branches in this file do not clear it.
void DOS_StoreError(uint16_t code) { DOS_State.last_error = code; }

// Converts BIOS timer ticks to a time of day in integers. A tick lasts 5 * 65536 / 59659
// hundredths of a second, about 5.49.
DOS_ClockTime DOS_TimeFromTicks(uint32_t ticks) {
    uint64_t five = 5ull * ticks;
    // Quotient and remainder are scaled apart, which gives the same result as one division of five
    // * 65536. For 1573040 ticks, five is 7865200, the quotient 131 and the remainder 49871, so
    // 8585216 + 54783 = 8639999 hundredths, or 23:59:59.99. One tick more gives 8640005, which the
    // modulo 24 below turns into 00:00:00.05.
    uint32_t hundredths = static_cast<uint32_t>((five / 59659) * 65536 + ((five % 59659) * 65536) / 59659);
    uint32_t s = hundredths / 100;
    // The tick count runs on past midnight; the clock starts the next day.
    return DOS_ClockTime{(s / 3600) % 24, (s % 3600) / 60, s % 60, hundredths % 100};
}

namespace {

// Slots 0 to 6 and 8 belong to the interrupt handlers, 7 to the case-map routine and 9 to the
// break stub.
uint32_t callback_numbers[10];
// Small country tables handed out by AH=65h AL=02h-07h.
uint16_t country_tables_segment;
// Byte offsets inside the table segment, spaced by what CountryTablesSetup writes. Each upper-case
// table takes 2 + 128 = 130 bytes, the terminators 24 (260 to 283), the collating table 258 (300
// to 557), and the last one ends at 564. A table that grows must not reach the next offset.
enum { TABLE_UPPER = 0, TABLE_FILE_UPPER = 130, TABLE_TERMINATORS = 260, TABLE_COLLATE = 300, TABLE_DBCS = 560 };

// Size that GuestString assumes for its destination, so no smaller array may be passed to it.
constexpr uint32_t NAME_BUFFER = 256;

// Wraps the starting offset at 64 KB and adds the cached segment base, not selector * 16. Bytes
// after the start are addressed linearly by the callers, without a second wrap.
uint32_t SegLinear(SegIndex seg, uint32_t offset) {
    return CPU_State.seg_base[seg] + (offset & 0xffff);
}

// Copies a zero-terminated guest string to the host. The limit of 255 keeps one byte of the
// 256-byte buffer for the terminator.
void GuestString(SegIndex seg, uint16_t offset, char* buffer) {
    MEM_StringToHost(SegLinear(seg, offset), buffer, NAME_BUFFER - 1);
}

// Writes a real-mode interrupt vector, offset word first and segment word second. Vector 21h, for
// example, goes to 0084h and 0086h.
void SetVector(uint8_t vector, uint16_t segment, uint16_t offset) {
    MEM_StoreWord(vector * 4u, offset);
    MEM_StoreWord(vector * 4u + 2, segment);
}

// Ties a host handler to an interrupt: it allocates a callback number, builds the guest stub and
// points the vector at it. The stub's offset is the number times the stub size, so the number must
// be known before the vector can be set.
void InstallInt(uint8_t vector, CallbackFunction handler, uint32_t type, const char* text, uint32_t* number) {
    *number = CALLBACK_AllocateHandler();
    CALLBACK_Setup(*number, handler, type, text);
    SetVector(vector, CALLBACK_SEGMENT, static_cast<uint16_t>(*number * CALLBACK_STUB_SIZE));
}

// Built anew for each request, because the callback number does not exist yet when the country
// tables are filled.
uint32_t CaseMapPointer() { return DOS_MakeFar(CALLBACK_SEGMENT, static_cast<uint16_t>(DOS_CaseMapCallback * 16)); }

// Reports the stored error to the caller. The carry goes into the flags word of the interrupt
// frame, since the stub's IRET would overwrite a change made to the live flags.
void Fail() {
    set_ax(DOS_State.last_error);
    CALLBACK_SetFrameCF(1);
}

// For calls that answer with carry alone: AX keeps its value on success and takes the error code
// on failure.
void Report(bool ok) {
    if (ok) CALLBACK_SetFrameCF(0);
    else Fail();
}

// FCB calls answer in AL and leave both carry and the caller's AH alone.
void FcbAnswer(bool ok) { set_al(ok ? 0x00 : 0xff); }

// For errors found in this file. Storing the code first lets AH=59h report the same error that AX
// returns.
void FailWith(uint16_t code) {
    DOS_StoreError(code);
    Fail();
}

// One byte of standard input; false when none came (end of a file, or a
// handle that no longer reads).
bool ReadStdinByte(uint8_t* c) {
    *c = 0;
    // The count is both request and result. A read that succeeds with n = 0 is the end of the
    // file, so success alone is not enough.
    uint16_t n = 1;
    return DOS_HandleRead(0, c, &n) && n == 1;
}

// Cannot tell a real zero byte from a failed read, as both give 0. Callers that must know use
// ReadStdinByte.
uint8_t ReadStdin() {
    uint8_t c;
    ReadStdinByte(&c);
    return c;
}

// Goes through handle 1, so redirected output is followed. A failed write is ignored.
void WriteStdout(uint8_t c) {
    uint16_t n = 1;
    DOS_HandleWrite(1, &c, &n);
}

// ---- Console input: line editing and ctrl-C ----

constexpr uint8_t KEY_CTRL_C = 0x03, KEY_BACKSPACE = 0x08, KEY_DELETE = 0x7f, KEY_RETURN = 0x0d, BEEP = 0x07;

// Offset of the break stub in the callback segment. DOS_KernelSetup fills it in, and RaiseBreak
// uses it as a return address.
uint16_t break_stub_offset;

// The console when standard input reads the keyboard; null when it was
// redirected (a file, NUL), which is read as it is.
device_CON* StdinConsole() {
    // FFh means that handle 0 has no open file. The dynamic_cast also gives null for an empty
    // table entry or for another kind of file.
    uint8_t index = DOS_HandleIndex(0);
    return index == 0xff ? nullptr : dynamic_cast<device_CON*>(DOS_OpenFileTable[index]);
}

// A ctrl-C typed at a console read (AH=01h, 08h, 0Ah): "^C" and a new line,
// then, once this INT 21h returns, the break stub runs INT 23h on the
// caller's stack with the caller's registers, the caller's frame still
// above it; BreakHandler then ends the program or makes the call again.
void RaiseBreak() {
    // Written through standard output like other console text, before the stack is touched.
    for (uint8_t c : {'^', 'C', '\r', '\n'}) WriteStdout(c);
    const uint32_t ss = CPU_State.seg_base[SEG_SS];
    const uint16_t sp = reg_sp();
    // SP must point at the frame pushed by the INT: IP, CS, then flags at SP + 4. Carry is cleared
    // in the copy so that an INT 23h handler which just does IRET hands back a clear carry, which
    // means running the call again.
    const uint16_t flags = static_cast<uint16_t>(MEM_LoadWord(ss + ((sp + 4) & 0xffff)) & ~FLAG_CF);
    // A second three-word frame goes under the caller's. With SP = 0100h it occupies 00FAh to
    // 00FFh; the IRET of this call pops it, enters the stub and leaves SP at 0100h, where the
    // caller's own frame still stands.
    const uint16_t below = static_cast<uint16_t>(sp - 6);
    MEM_StoreWord(ss + below, break_stub_offset);
    MEM_StoreWord(ss + ((below + 2) & 0xffff), CALLBACK_SEGMENT);
    MEM_StoreWord(ss + ((below + 4) & 0xffff), flags);
    set_sp(below);
    // BreakHandler compares SP with this value to find out how the INT 23h handler returned.
    DOS_State.break_sp = sp;
}

// Ends the running program as ctrl-C ends it: return code 0, and AH=4Dh
// answers AH=01h. The first process, its own parent, goes on.
bool EndByBreak() {
    // Ending a process returns to its parent, which a process that is its own parent does not
    // have. The false result makes BreakHandler repeat the call instead.
    if (DOS_PspView(DOS_State.current_psp).Parent() == DOS_State.current_psp) return false;
    set_ax(0x4c00);
    DOS_ProcessTerminate(false);
    // Set after the termination call so that this value is the one left for AH=4Dh.
    DOS_State.return_mode = DOS_RETURN_BREAK;
    return true;
}

// After INT 23h: carry set ends the program; carry clear runs the
// interrupted call again. A handler that returned with RETF left the flags
// word of the INT on the stack.
uint32_t BreakHandler() {
    // With break_sp = 0100h, a handler ending in IRET returns with SP = 0100h and one ending in a
    // plain RETF with 00FEh. The leftover word must be dropped, or the final IRET would take it as
    // the return IP.
    if (reg_sp() == static_cast<uint16_t>(DOS_State.break_sp - 2)) set_sp(DOS_State.break_sp);
    // The live flags are right here, unlike in Fail: the stub has just come back from INT 23h, so
    // they hold what that handler left.
    if ((CPU_State.flags & FLAG_CF) && EndByBreak()) return 0;
    // The registers are still those of the interrupted call unless the INT 23h handler changed
    // them, and SP is back at the caller's frame. The dispatcher therefore repeats the call and
    // writes its carry to the proper place.
    return DOS_Int21Handler();
}

// AH=01h and AH=08h. A typed ctrl-C breaks; the byte after an extended
// key's 00h is its scan code, never a ctrl-C.
void ReadCharacter(bool echo) {
    device_CON* console = StdinConsole();
    if (!console) {
        // Redirected input leaves echoing to the read itself, through the shared flag. A byte 03h
        // from a file is plain data and raises no break.
        DOS_State.echo = echo;
        set_al(ReadStdin());
        DOS_State.echo = false;
        return;
    }
    // Must be sampled before the read, which may change pending_key. Zero means that the next byte
    // starts a new key and is not the second half of an extended one.
    const bool typed = console->pending_key == 0;
    uint8_t c = ReadStdin();
    // Leaves before AL is set and before any echo, so the repeated call finds its input registers
    // intact and the screen shows just "^C".
    if (typed && c == KEY_CTRL_C) return RaiseBreak();
    if (echo) console->Echo(c);
    set_al(c);
}

// AH=0Ah: the buffer at DS:DX holds its size n in byte 0 (carriage return
// included), the count in byte 1 and the characters from byte 2.
void BufferedInput() {
    const uint32_t b = SegLinear(SEG_DS, reg_dx());
    const uint8_t max = MEM_LoadByte(b);
    // A size of zero leaves no room even for the carriage return, so nothing is read or written.
    if (!max) return;
    uint8_t count = 0;
    device_CON* console = StdinConsole();
    if (!console) {
        for (;;) {
            uint8_t c = ReadStdin();
            WriteStdout(c);
            MEM_StoreByte(b + 2 + count, c);
            if (c == KEY_RETURN) break;
            // Unlike the keyboard branch, this one may fill every place: with max = 5 it stores up
            // to five characters, and a carriage return among them ends the line uncounted.
            if (++count >= max) break;
        }
        MEM_StoreByte(b + 1, count);
        return;
    }
    // From the keyboard the line is edited as it is typed: backspace and
    // DEL take back the last character, a full line takes only the
    // carriage return, an extended key (its 00h and scan code) is dropped.
    // A read that gives nothing (a program's INT 16h handler closed
    // standard input) ends the line, as the end of a file does.
    for (;;) {
        const bool typed = console->pending_key == 0;
        uint8_t c;
        if (!ReadStdinByte(&c)) break;
        // Returns without writing the count byte. The repeated call starts again with an empty
        // line.
        if (typed && c == KEY_CTRL_C) return RaiseBreak();
        if (typed && c == 0) {
            // Reads the scan code just to discard it, otherwise it would land in the line as an
            // ordinary character.
            if (!ReadStdinByte(&c)) break;
            continue;
        }
        // The carriage return is stored after the text but not included in the count.
        if (c == KEY_RETURN) {
            MEM_StoreByte(b + 2 + count, c);
            WriteStdout(c);
            break;
        }
        if (c == KEY_BACKSPACE || c == KEY_DELETE) {
            if (count) {
                count--;
                // Backspace, space, backspace: the cursor steps back, the character is blanked,
                // and the cursor steps back again.
                for (uint8_t e : {KEY_BACKSPACE, uint8_t{' '}, KEY_BACKSPACE}) WriteStdout(e);
            }
            continue;
        }
        // Keeps the last place for the carriage return. With max = 5, four characters are taken
        // and a fifth only beeps. The sum is an int, so it cannot wrap at max = 255.
        if (count + 1 >= max) {
            WriteStdout(BEEP);
            continue;
        }
        MEM_StoreByte(b + 2 + count, c);
        WriteStdout(c);
        count++;
    }
    // Reached by a carriage return and by input that ended. In the second case no carriage return
    // has been stored.
    MEM_StoreByte(b + 1, count);
}

// Changes just the 26 ASCII letters. Codes from 80h up stay as they are, in step with the
// upper-case tables below.
uint8_t AsciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Fills the tables once at start-up. Each begins with a length word that does not count itself,
// and programs later get far pointers into this segment.
void CountryTablesSetup() {
    country_tables_segment = DOS_TableAlloc(40);
    uint32_t base = static_cast<uint32_t>(country_tables_segment) << 4;
    for (uint32_t t : {static_cast<uint32_t>(TABLE_UPPER), static_cast<uint32_t>(TABLE_FILE_UPPER)}) {
        MEM_StoreWord(base + t, 128);
        // Maps each code from 80h to FFh to itself, so no accented letter changes case.
        for (uint32_t i = 0; i < 128; i++) MEM_StoreByte(base + t + 2 + i, static_cast<uint8_t>(0x80 + i));
    }
    static const char terminators[] = ".\"/\\[]:|<>+=;,";
    uint32_t t = base + TABLE_TERMINATORS;
    uint8_t count = static_cast<uint8_t>(sizeof(terminators) - 1);
    // Eight leading bytes and 14 terminators make a length of 22, or 24 bytes with the length
    // word.
    MEM_StoreWord(t, static_cast<uint16_t>(8 + count));
    const uint8_t head[8] = {1, 0, 0xff, 0, 0x00, 0x20, 2, count};
    for (uint32_t i = 0; i < 8; i++) MEM_StoreByte(t + 2 + i, head[i]);
    for (uint32_t i = 0; i < count; i++) MEM_StoreByte(t + 10 + i, static_cast<uint8_t>(terminators[i]));
    MEM_StoreWord(base + TABLE_COLLATE, 256);
    // Weights for sorting: a small letter gets the weight of its capital and any other byte its
    // own code, so "a" and "A" compare equal.
    for (uint32_t i = 0; i < 256; i++) MEM_StoreByte(base + TABLE_COLLATE + 2 + i, AsciiUpper(static_cast<uint8_t>(i)));
    // A length of zero followed by a zero word: there are no double-byte lead characters.
    MEM_StoreWord(base + TABLE_DBCS, 0);
    MEM_StoreWord(base + TABLE_DBCS + 2, 0);
}

void ExtendedCountryInfo() {
    uint32_t dest = SegLinear(SEG_ES, reg_di());
    uint8_t al = reg_al();
    switch (al) {
    case 0x01: {
        // One byte of identification, a length word and 28 (1Ch) bytes of data, 31 in all. The
        // country data starts at byte 7 and is laid out as in AH=38h: the currency sign at 2 there
        // is at 9 here, and the case-map pointer at 12h is at 19h.
        uint8_t record[31] = {};
        record[0] = 1;
        LE_WriteWord(record + 1, 0x1c);
        LE_WriteWord(record + 3, 1);
        LE_WriteWord(record + 5, 437);
        record[9] = '$';
        LE_WriteWord(record + 0x0e, 0x2c);
        LE_WriteWord(record + 0x10, 0x2e);
        LE_WriteWord(record + 0x12, 0x2d);
        LE_WriteWord(record + 0x14, 0x3a);
        record[0x17] = 2;
        LE_WriteDword(record + 0x19, CaseMapPointer());
        LE_WriteWord(record + 0x1d, 0x2c);
        // A smaller buffer gets a cut-off record and CX tells how much was written. With CX = 10,
        // ten bytes are copied, while the length word inside still says 28.
        uint16_t n = std::min<uint16_t>(reg_cx(), 31);
        if (n < 5) return FailWith(DOSERR_FUNCTION_NUMBER_INVALID);
        MEM_CopyFromHost(dest, record, n);
        set_cx(n);
        CALLBACK_SetFrameCF(0);
        return;
    }
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: {
        static const uint16_t offsets[8] = {0, 0, TABLE_UPPER, TABLE_UPPER, TABLE_FILE_UPPER, TABLE_TERMINATORS,
                                            TABLE_COLLATE, TABLE_DBCS};
        // The answer takes five bytes: the table number, then the offset and segment of the table.
        // A smaller buffer is refused before anything is written.
        if (reg_cx() < 5) return FailWith(DOSERR_FUNCTION_NUMBER_INVALID);
        MEM_StoreByte(dest, al);
        MEM_StoreWord(dest + 1, offsets[al]);
        MEM_StoreWord(dest + 3, country_tables_segment);
        set_cx(5);
        CALLBACK_SetFrameCF(0);
        return;
    }
    case 0x20:
        set_dl(AsciiUpper(reg_dl()));
        CALLBACK_SetFrameCF(0);
        return;
    case 0x21: {
        uint32_t s = SegLinear(SEG_DS, reg_dx());
        // CX gives the length, so zero bytes are converted past like any others and CX = 0 does
        // nothing.
        for (uint32_t i = 0; i < reg_cx(); i++) MEM_StoreByte(s + i, AsciiUpper(MEM_LoadByte(s + i)));
        CALLBACK_SetFrameCF(0);
        return;
    }
    case 0x22: {
        uint32_t s = SegLinear(SEG_DS, reg_dx());
        // The bound ends the loop after 64 KB when the string has no terminator.
        for (uint32_t i = 0; i < 0x10000; i++) {
            uint8_t c = MEM_LoadByte(s + i);
            if (!c) break;
            MEM_StoreByte(s + i, AsciiUpper(c));
        }
        CALLBACK_SetFrameCF(0);
        return;
    }
    case 0x23: {
        uint8_t c = AsciiUpper(reg_dl());
        // Answers 1 for yes, 0 for no and 2 for any other character. Both cases of the letter work
        // because DL is raised first.
        set_ax(c == 'Y' ? 1 : c == 'N' ? 0 : 2);
        CALLBACK_SetFrameCF(0);
        return;
    }
    default:
        FailWith(DOSERR_FUNCTION_NUMBER_INVALID);
    }
}

void CountryInfo() {
    if (reg_al() != 0) {
        CALLBACK_SetFrameCF(1);
        return;
    }
    uint32_t d = SegLinear(SEG_DS, reg_dx());
    MEM_StoreWord(d + 0x00, 0);
    MEM_StoreByte(d + 0x02, '$');
    MEM_StoreByte(d + 0x03, 0);
    // Each separator is a one-character string, the character and its zero, hence steps of two
    // bytes.
    for (uint32_t o : {0x07u, 0x09u, 0x0bu, 0x0du}) {
        MEM_StoreByte(d + o, '.');
        MEM_StoreByte(d + o + 1, 0);
    }
    MEM_StoreByte(d + 0x0f, 1);
    MEM_StoreByte(d + 0x10, 2);
    MEM_StoreByte(d + 0x11, 0);
    MEM_StoreDword(d + 0x12, CaseMapPointer());
    MEM_StoreWord(d + 0x16, 0);
    // Country code 1, the same one that the AH=65h record carries.
    set_bx(1);
    CALLBACK_SetFrameCF(0);
}

// AH=53h: the drive parameter block at ES:BP from the BIOS parameter block
// at DS:SI. The drive and unit numbers, the driver and next-block pointers
// and the accessed flag are left as they are, as DOS leaves them.
void TranslateBpb() {
    const uint32_t bpb = SegLinear(SEG_DS, reg_si());
    const uint32_t dpb = SegLinear(SEG_ES, reg_bp());
    const uint32_t bytes = MEM_LoadWord(bpb + 0x00);
    const uint32_t per_cluster = MEM_LoadByte(bpb + 0x02);
    const uint32_t reserved = MEM_LoadWord(bpb + 0x03);
    const uint32_t fats = MEM_LoadByte(bpb + 0x05);
    const uint32_t root_entries = MEM_LoadWord(bpb + 0x06);
    uint32_t total = MEM_LoadWord(bpb + 0x08);
    // A zero in the 16-bit sector count means that the volume's size stands in the 32-bit field.
    if (total == 0) total = MEM_LoadDword(bpb + 0x15);
    const uint32_t fat_sectors = MEM_LoadWord(bpb + 0x0b);
    // Becomes the base-2 logarithm of the sectors per cluster: 8 gives 3 and 1 gives 0. The limit
    // of 7 covers 128, the largest power of two that fits in the byte.
    uint32_t shift = 0;
    while (shift < 7 && (2u << shift) <= per_cluster) shift++;
    // On a 1.44 MB floppy with 1 reserved sector and 2 FATs of 9 sectors, the root directory
    // starts at sector 19. Its 224 entries of 32 bytes fill 14 sectors, so the data starts at 33,
    // and (2880 - 33) / 1 gives 2847 clusters.
    const uint32_t root = reserved + fats * fat_sectors;
    const uint32_t root_sectors = bytes ? (root_entries * 32 + bytes - 1) / bytes : 0;
    const uint32_t data = root + root_sectors;
    // Both guards matter for a damaged block: the comparison keeps the unsigned subtraction from
    // wrapping, and a zero cluster size is divided as 1.
    const uint32_t clusters = total > data ? (total - data) / (per_cluster ? per_cluster : 1) : 0;
    MEM_StoreWord(dpb + 0x02, static_cast<uint16_t>(bytes));
    MEM_StoreByte(dpb + 0x04, static_cast<uint8_t>(per_cluster ? per_cluster - 1 : 0));
    MEM_StoreByte(dpb + 0x05, static_cast<uint8_t>(shift));
    MEM_StoreWord(dpb + 0x06, static_cast<uint16_t>(reserved));
    MEM_StoreByte(dpb + 0x08, static_cast<uint8_t>(fats));
    MEM_StoreWord(dpb + 0x09, static_cast<uint16_t>(root_entries));
    MEM_StoreWord(dpb + 0x0b, static_cast<uint16_t>(data));
    // The highest cluster number, not the count. Clusters are numbered from 2, so 2847 clusters
    // end at 2848.
    MEM_StoreWord(dpb + 0x0d, static_cast<uint16_t>(clusters + 1));
    MEM_StoreWord(dpb + 0x0f, static_cast<uint16_t>(fat_sectors));
    MEM_StoreWord(dpb + 0x11, static_cast<uint16_t>(root));
    MEM_StoreByte(dpb + 0x17, MEM_LoadByte(bpb + 0x0a));
    MEM_StoreWord(dpb + 0x1d, 0);
    // FFFFh marks the number of free clusters as not known.
    MEM_StoreWord(dpb + 0x1f, 0xffff);
}

void GetTime() {
    // The time is derived from the BIOS tick count at 0040:006C on each call, with no separate
    // clock kept in DOS_State.
    DOS_ClockTime t = DOS_TimeFromTicks(MEM_LoadDword(0x46c));
    set_ch(t.hours);
    set_cl(t.minutes);
    set_dh(t.seconds);
    set_dl(t.hundredths);
}

void GetDate() {
    uint32_t month = DOS_State.month, year = DOS_State.year;
    // January and February count as months 11 and 12 of the year before, so a leap day falls at
    // the end of the counted year. For the first day of January 1980, a = 1, y = 1979 and m = 11.
    uint32_t a = (14 - month) / 12, y = year - a, m = month + 12 * a - 2;
    // Gives 0 for Sunday up to 6 for Saturday. In that example the sum is 1 + 1979 + 494 - 19 + 4
    // + 28 = 2487, and 2487 % 7 = 2, a Tuesday.
    set_al((DOS_State.day + y + y / 4 - y / 100 + y / 400 + 31 * m / 12) % 7);
    set_cx(DOS_State.year);
    set_dh(DOS_State.month);
    set_dl(DOS_State.day);
}

}  // namespace

// ---- INT 21h ----

uint32_t DOS_Int21Handler() {
    // The function number is taken once, as the cases below overwrite AX. The dispatcher is also
    // entered from AH=0Ch, INT 20h and BreakHandler, so it must stay re-entrant.
    uint8_t ah = reg_ah();
    // (No PSP exists before the first process is built: nothing is stored.)
    if (DOS_State.current_psp && !(ah == 0x50 || ah == 0x51 || ah == 0x62 || ah == 0x64 || ah > 0x6b))
        DOS_PspView(DOS_State.current_psp)
            .SetStackPointer(DOS_MakeFar(CPU_Selector(SEG_SS), static_cast<uint16_t>(reg_sp() - 18)));
    // Local to each entry, so a nested call cannot overwrite the names of the outer one.
    char name1[NAME_BUFFER], name2[NAME_BUFFER];
    switch (ah) {
    case 0x00:
        set_ax(0x4c00);
        DOS_ProcessTerminate(false);
        break;
    case 0x01:
        ReadCharacter(true);
        break;
    case 0x02:
        WriteStdout(reg_dl());
        set_al(reg_dl());
        break;
    case 0x03:  // auxiliary input: nothing attached
        set_al(0);
        break;
    case 0x04:  // auxiliary and printer output: discarded
    case 0x05:
        break;
    case 0x06:
        if (reg_dl() == 0xff) {
            // Direct input never waits: zero set in the caller's flags means that no character was
            // there, and zero clear that AL holds one.
            if (!DOS_StdinReady()) {
                set_al(0);
                CALLBACK_SetFrameZF(1);
            } else {
                set_al(ReadStdin());
                CALLBACK_SetFrameZF(0);
            }
        } else {
            WriteStdout(reg_dl());
            set_al(reg_dl());
        }
        break;
    case 0x07:  // no ctrl-C check
        set_al(ReadStdin());
        break;
    case 0x08:
        ReadCharacter(false);
        break;
    case 0x09: {
        // Up to the '$', at most 64 KB, written as AH=40h writes a block.
        uint32_t s = SegLinear(SEG_DS, reg_dx());
        uint32_t length = 0;
        while (length < 0x10000 && MEM_LoadByte(s + length) != '$') length++;
        while (length) {
            // A full 64 KB does not fit a 16-bit count, so a string of 10000h bytes goes out as
            // FFFFh bytes and then 1. A short or failed write ends the output.
            const uint16_t asked = static_cast<uint16_t>(std::min<uint32_t>(length, 0xffff));
            uint16_t n = asked;
            if (!DOS_HandleWriteGuest(1, s, &n) || n != asked) break;
            s += n;
            length -= n;
        }
        set_al('$');
        break;
    }
    case 0x0a:
        BufferedInput();
        break;
    case 0x0b:
        set_al(DOS_StdinReady() ? 0xff : 0x00);
        break;
    case 0x0c: {
        uint8_t al = reg_al();
        // Other values of AL name no input call and are not dispatched.
        if (al == 0x01 || al == 0x06 || al == 0x07 || al == 0x08 || al == 0x0a) {
            set_ah(al);
            DOS_Int21Handler();
            // Needed when the inner call was broken off by ctrl-C. AL is still the requested
            // function then, so with AH back at 0Ch the repeated call is this one again.
            set_ah(0x0c);
        }
        break;
    }
    case 0x0d:
        break;
    case 0x0e:
        DOS_DriveSelect(reg_dl());
        // The number of drive letters, A to Z, given whether or not the selected drive exists.
        set_al(26);
        break;
    // FCB services: AL 00h or FFh, or the record result.
    case 0x0f: FcbAnswer(DOS_FcbOpen(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x10: FcbAnswer(DOS_FcbClose(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x11: FcbAnswer(DOS_FcbSearchFirst(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x12: FcbAnswer(DOS_FcbSearchNext(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x13: FcbAnswer(DOS_FcbDelete(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x14: set_al(DOS_FcbReadRecord(CPU_Selector(SEG_DS), reg_dx(), 0)); break;
    case 0x15: set_al(DOS_FcbWriteRecord(CPU_Selector(SEG_DS), reg_dx(), 0)); break;
    case 0x16: FcbAnswer(DOS_FcbCreate(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x17: FcbAnswer(DOS_FcbRename(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x21:
    case 0x22: {
        // These two calls always move a single record, so the count stays local and CX is left
        // alone. AH=27h and 28h return theirs.
        uint16_t count = 1;
        set_al(ah == 0x21 ? DOS_FcbReadRandom(CPU_Selector(SEG_DS), reg_dx(), &count, true)
                          : DOS_FcbWriteRandom(CPU_Selector(SEG_DS), reg_dx(), &count, true));
        break;
    }
    case 0x23: FcbAnswer(DOS_FcbFileSize(CPU_Selector(SEG_DS), reg_dx())); break;
    case 0x24: DOS_FcbSetRandom(CPU_Selector(SEG_DS), reg_dx()); break;
    case 0x27:
    case 0x28: {
        // CX: the records asked for, then the records transferred.
        uint16_t count = reg_cx();
        set_al(ah == 0x27 ? DOS_FcbReadRandom(CPU_Selector(SEG_DS), reg_dx(), &count, false)
                          : DOS_FcbWriteRandom(CPU_Selector(SEG_DS), reg_dx(), &count, false));
        set_cx(count);
        break;
    }
    case 0x29: {
        char text[1025];
        MEM_StringToHost(SegLinear(SEG_DS, reg_si()), text, 1024);
        size_t used = 0;
        set_al(DOS_FcbParseNameLong(CPU_Selector(SEG_ES), reg_di(), reg_al(), text, &used));
        // Moves SI past the text that the parser used, so a program can parse the next name from
        // there.
        set_si(static_cast<uint16_t>(reg_si() + used));
        break;
    }
    case 0x19:
        set_al(DOS_State.current_drive);
        break;
    case 0x1a: {
        uint32_t dta = DOS_MakeFar(CPU_Selector(SEG_DS), reg_dx());
        // Kept in two places: DOS_State serves AH=2Fh, while the PSP holds the copy that belongs
        // to the process.
        DOS_State.dta = dta;
        DOS_PspView(DOS_State.current_psp).SetDta(dta);
        break;
    }
    case 0x1b:
    case 0x1c: {
        uint16_t bytes;
        uint8_t sectors;
        uint16_t clusters;
        // AH=1Bh has no drive argument and asks for drive 0, while AH=1Ch takes the number in DL.
        if (DOS_DriveAllocInfo(ah == 0x1b ? 0 : reg_dl(), &bytes, &sectors, &clusters)) {
            set_cx(bytes);
            set_al(sectors);
            set_dx(clusters);
        } else {
            set_al(0xff);
        }
        break;
    }
    case 0x1f:  // no drive parameter blocks
    case 0x32:
        set_al(0xff);
        break;
    case 0x25:
        SetVector(reg_al(), CPU_Selector(SEG_DS), reg_dx());
        break;
    case 0x26:
        // The word at offset 2 of a PSP is the segment where the program's memory ends. The new
        // PSP gets the current program's value.
        DOS_PspNew(reg_dx(), MEM_LoadWord((static_cast<uint32_t>(DOS_State.current_psp) << 4) + 2));
        break;
    case 0x2a:
        GetDate();
        break;
    case 0x2b:
        if (reg_cx() < 1980 || reg_dh() < 1 || reg_dh() > 12 || reg_dl() < 1 || reg_dl() > 31) {
            set_al(0xff);
        } else {
            DOS_State.year = reg_cx();
            DOS_State.month = reg_dh();
            DOS_State.day = reg_dl();
            set_al(0);
        }
        break;
    case 0x2c:
        GetTime();
        break;
    case 0x2d:
        set_al(0);
        break;
    case 0x2e:
        DOS_State.verify = reg_al() == 1;
        break;
    case 0x2f:
        CPU_SetSegReal(SEG_ES, DOS_State.dta >> 16);
        set_bx(DOS_State.dta & 0xffff);
        break;
    case 0x30:
        // AL is a selector on entry and must be looked at before the version number replaces it.
        if (reg_al() == 0) set_bh(0xff);
        else if (reg_al() == 1) set_bh(0x10);
        set_al(DOS_State.version_major);
        set_ah(DOS_State.version_minor);
        break;
    case 0x31: {
        uint16_t paragraphs = reg_dx();
        DOS_MemResize(DOS_State.current_psp, &paragraphs);
        // The block is shrunk to the requested size while the process is still current; only then
        // is it ended, with its memory kept. The return mode follows the termination so that it
        // stands for AH=4Dh.
        DOS_ProcessTerminate(true);
        DOS_State.return_mode = DOS_RETURN_RESIDENT;
        break;
    }
    case 0x33:
        switch (reg_al()) {
        case 0x00: set_dl(DOS_State.break_flag); break;
        case 0x01: DOS_State.break_flag = reg_dl() != 0; break;
        case 0x02: {
            // Exchanges DL with the flag, so the old value has to be saved before DL is read into
            // it.
            bool old = DOS_State.break_flag;
            DOS_State.break_flag = reg_dl() != 0;
            set_dl(old);
            break;
        }
        case 0x05: set_dl(3); break;
        case 0x06:
            // The version here is fixed, while AH=30h reports the one held in DOS_State.
            set_bl(5);
            set_bh(0);
            set_dl(DOS_State.revision);
            set_dh(0x10);
            break;
        default: set_al(0xff); break;
        }
        break;
    case 0x34:
        CPU_SetSegReal(SEG_ES, DOS_State.indos_pointer >> 16);
        set_bx(DOS_State.indos_pointer & 0xffff);
        break;
    case 0x35:
        set_bx(MEM_LoadWord(reg_al() * 4u));
        CPU_SetSegReal(SEG_ES, MEM_LoadWord(reg_al() * 4u + 2));
        break;
    case 0x36: {
        uint16_t bytes, total, free_clusters;
        uint8_t sectors;
        if (DOS_DriveFreeSpace(reg_dl(), &bytes, &sectors, &total, &free_clusters)) {
            set_ax(sectors);
            set_bx(free_clusters);
            set_cx(bytes);
            set_dx(total);
        } else {
            // An invalid drive is shown by AX = FFFFh and not by carry. On success AX holds the
            // sectors per cluster.
            set_ax(0xffff);
        }
        break;
    }
    case 0x37:
        switch (reg_al()) {
        case 0x00: set_dl('/'); break;
        case 0x01: set_al(0); break;
        case 0x02: set_dl('/'); set_al(0); break;
        case 0x03: set_al(0); break;
        default: break;
        }
        break;
    case 0x38:
        CountryInfo();
        break;
    case 0x39:
        GuestString(SEG_DS, reg_dx(), name1);
        Report(DOS_DirMake(name1));
        break;
    case 0x3a:
        GuestString(SEG_DS, reg_dx(), name1);
        Report(DOS_DirRemove(name1));
        break;
    case 0x3b:
        GuestString(SEG_DS, reg_dx(), name1);
        Report(DOS_DirChange(name1));
        break;
    case 0x3c: {
        uint16_t handle;
        GuestString(SEG_DS, reg_dx(), name1);
        if (DOS_FileCreate(name1, reg_cx(), &handle)) {
            set_ax(handle);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x3d: {
        uint16_t handle;
        GuestString(SEG_DS, reg_dx(), name1);
        if (DOS_FileOpen(name1, reg_al(), &handle)) {
            set_ax(handle);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x3e:
        Report(DOS_HandleClose(reg_bx()));
        break;
    case 0x3f: {
        uint16_t count = reg_cx();
        // Put back as it was: a DOS call made while the console waits for
        // keys (by a timer handler) must not end this call's echo.
        const bool echo = DOS_State.echo;
        DOS_State.echo = true;
        bool ok = DOS_HandleReadGuest(reg_bx(), SegLinear(SEG_DS, reg_dx()), &count);
        DOS_State.echo = echo;
        if (ok) {
            set_ax(count);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x40: {
        uint16_t count = reg_cx();
        if (DOS_HandleWriteGuest(reg_bx(), SegLinear(SEG_DS, reg_dx()), &count)) {
            set_ax(count);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x41:
        GuestString(SEG_DS, reg_dx(), name1);
        Report(DOS_FileUnlink(name1));
        break;
    case 0x42: {
        if (reg_al() > 2) {
            FailWith(DOSERR_FUNCTION_NUMBER_INVALID);
            break;
        }
        // The offset travels as CX:DX, and the same variable brings the new position back for
        // DX:AX. CX = 0001h and DX = 0200h ask for 10200h.
        uint32_t position = (static_cast<uint32_t>(reg_cx()) << 16) | reg_dx();
        if (DOS_HandleSeek(reg_bx(), &position, reg_al())) {
            set_dx(position >> 16);
            set_ax(position & 0xffff);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x43: {
        GuestString(SEG_DS, reg_dx(), name1);
        if (reg_al() == 0) {
            uint16_t attributes;
            if (DOS_FileGetAttr(name1, &attributes)) {
                set_cx(attributes);
                set_ax(attributes);
                CALLBACK_SetFrameCF(0);
            } else {
                Fail();
            }
        } else if (reg_al() == 1) {
            Report(DOS_FileSetAttr(name1, reg_cx()));
        } else {
            CALLBACK_SetFrameCF(0);
        }
        break;
    }
    case 0x44:
        Report(DOS_IoctlHandler());
        break;
    case 0x45: {
        uint16_t handle;
        if (DOS_HandleDuplicate(reg_bx(), &handle)) {
            set_ax(handle);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x46:
        Report(DOS_HandleForceDuplicate(reg_bx(), reg_cx()));
        break;
    case 0x47: {
        char dir[DOS_PATHLENGTH];
        if (DOS_DirGetCurrent(reg_dl(), dir)) {
            // The guest buffer holds 64 bytes.
            dir[63] = 0;
            MEM_CopyFromHost(SegLinear(SEG_DS, reg_si()), dir, std::strlen(dir) + 1);
            set_ax(0x0100);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x48: {
        uint16_t segment, paragraphs = reg_bx();
        if (DOS_MemAllocate(&segment, &paragraphs)) {
            set_ax(segment);
            CALLBACK_SetFrameCF(0);
        } else {
            // The allocator writes back through paragraphs. After a failure BX tells the program
            // the size it could have had, so it can ask again.
            set_bx(paragraphs);
            Fail();
        }
        break;
    }
    case 0x49:
        Report(DOS_MemFree(CPU_Selector(SEG_ES)));
        break;
    case 0x4a: {
        uint16_t paragraphs = reg_bx();
        if (DOS_MemResize(CPU_Selector(SEG_ES), &paragraphs)) {
            set_ax(CPU_Selector(SEG_ES));
            CALLBACK_SetFrameCF(0);
        } else {
            set_bx(paragraphs);
            Fail();
        }
        break;
    }
    case 0x4b:
        GuestString(SEG_DS, reg_dx(), name1);
        // Only a failure is answered here. Success sets neither AX nor carry in this handler.
        if (!DOS_ProgramExec(name1, SegLinear(SEG_ES, reg_bx()), reg_al())) Fail();
        break;
    case 0x4c:
        DOS_ProcessTerminate(false);
        break;
    case 0x4d:
        set_al(DOS_State.return_code);
        set_ah(DOS_State.return_mode);
        break;
    case 0x4e:
        GuestString(SEG_DS, reg_dx(), name1);
        if (DOS_SearchFirst(name1, reg_cx())) {
            set_ax(0);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    case 0x4f:
        if (DOS_SearchNext()) {
            set_ax(0xffff);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    case 0x50:
        // Taken as given, with no check that a PSP stands there. Later calls that use the current
        // process follow this value.
        DOS_State.current_psp = reg_bx();
        break;
    case 0x51:
    case 0x62:
        set_bx(DOS_State.current_psp);
        break;
    case 0x52: {
        uint32_t list = DOS_SysInfo.ListPointer();
        CPU_SetSegReal(SEG_ES, list >> 16);
        set_bx(list & 0xffff);
        break;
    }
    case 0x54:
        set_al(DOS_State.verify ? 1 : 0);
        break;
    case 0x55:
        DOS_PspChild(reg_dx(), reg_si());
        // The new PSP becomes current at once, so the next calls act for the child.
        DOS_State.current_psp = reg_dx();
        break;
    case 0x56:
        GuestString(SEG_DS, reg_dx(), name1);
        GuestString(SEG_ES, reg_di(), name2);
        Report(DOS_FileRename(name1, name2));
        break;
    case 0x57:
        if (reg_al() == 0) {
            uint16_t time, date;
            if (DOS_HandleGetDateTime(reg_bx(), &time, &date)) {
                set_cx(time);
                set_dx(date);
                CALLBACK_SetFrameCF(0);
            } else {
                Fail();
            }
        } else if (reg_al() == 1) {
            CALLBACK_SetFrameCF(0);
        }
        break;
    case 0x58:
        switch (reg_al()) {
        case 0x00:
            set_ax(DOS_MemGetStrategy());
            CALLBACK_SetFrameCF(0);
            break;
        case 0x01:
            DOS_MemSetStrategy(reg_bx());
            CALLBACK_SetFrameCF(0);
            break;
        case 0x02:
        case 0x03:
            set_ax(1);
            CALLBACK_SetFrameCF(1);
            break;
        default: break;
        }
        break;
    case 0x59:
        // Reports the latest stored failure, which may be several calls old, and leaves the
        // caller's carry unchanged.
        set_ax(DOS_State.last_error);
        set_bx(0x0001);
        set_ch(0);
        break;
    case 0x5a: {
        uint16_t handle;
        GuestString(SEG_DS, reg_dx(), name1);
        if (DOS_FileCreateTemp(name1, &handle)) {
            // The chosen file name has been added to the path in name1. It is copied back over the
            // caller's path, so that buffer must have room for the longer string.
            MEM_CopyFromHost(SegLinear(SEG_DS, reg_dx()), name1, std::strlen(name1) + 1);
            set_ax(handle);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x5b: {
        uint16_t handle;
        GuestString(SEG_DS, reg_dx(), name1);
        // An attempt to open the file tests whether it exists. The handle must be closed again
        // before the refusal, or each refused call would use one up.
        if (DOS_FileOpen(name1, 0, &handle)) {
            DOS_HandleClose(handle);
            FailWith(DOSERR_ACCESS_DENIED);
        } else if (DOS_FileCreate(name1, reg_cx(), &handle)) {
            set_ax(handle);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x5f:
        set_ax(1);
        CALLBACK_SetFrameCF(1);
        break;
    case 0x60: {
        char out[DOS_PATHLENGTH + 4];
        GuestString(SEG_DS, reg_si(), name1);
        if (DOS_PathTruename(name1, out)) {
            MEM_CopyFromHost(SegLinear(SEG_ES, reg_di()), out, std::strlen(out) + 1);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x63:
        set_al(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0x65:
        ExtendedCountryInfo();
        break;
    case 0x66:
        if (reg_al() == 1) {
            // Active and system code page are the same, and match the one in the AH=65h record.
            set_bx(437);
            set_dx(437);
            CALLBACK_SetFrameCF(0);
        }
        break;
    case 0x67:
        Report(DOS_PspView(DOS_State.current_psp).SetHandleCount(reg_bx()));
        break;
    case 0x68:
        set_al(0);
        CALLBACK_SetFrameCF(0);
        break;
    case 0x69:
        if (reg_al() == 0) CALLBACK_SetFrameCF(1);
        else FailWith(DOSERR_FUNCTION_NUMBER_INVALID);
        break;
    case 0x6c: {
        uint16_t handle, result = 0;
        GuestString(SEG_DS, reg_si(), name1);
        if (DOS_FileOpenExtended(name1, reg_bx(), reg_cx(), reg_dx(), &handle, &result)) {
            set_ax(handle);
            set_cx(result);
            CALLBACK_SetFrameCF(0);
        } else {
            Fail();
        }
        break;
    }
    case 0x71:
        // The usual answer of a DOS without long file names. Programs that see it fall back to the
        // short-name calls.
        set_ax(0x7100);
        CALLBACK_SetFrameCF(1);
        break;
    case 0x53:
        TranslateBpb();
        break;
    case 0x64:  // set the device look-ahead flag: nothing reads ahead here
        break;
    default:
        // 18h, 1Dh-20h, 5Ch-5Eh, 61h, 6Ah, 6Bh, 6Dh and above.
        set_al(0);
        break;
    }
    return 0;
}

// ---- The other interrupts ----

uint32_t DOS_Int20Handler() {
    // Same as AH=4Ch with return code 0.
    set_ax(0x4c00);
    return DOS_Int21Handler();
}

namespace {
uint32_t AbsoluteDisk(bool write) {
    uint8_t drive = reg_al();
    // Checking the range first keeps the table lookup within the drives 0 (A:) to 25 (Z:).
    if (drive > 25 || !DOS_DriveTable[drive]) {
        set_ax(0x8002);
        CPU_State.flags |= FLAG_CF;
    } else if (write) {
        // Host drives have no sectors to write: write-protected.
        set_ax(0x0300);
        // INT 25h and 26h return with RETF and leave the flags word of the INT on the stack, so
        // the caller sees the live flags. Carry set in the frame would not reach it.
        CPU_State.flags |= FLAG_CF;
    } else {
        set_ax(0);
        CPU_State.flags &= ~FLAG_CF;
    }
    return 0;
}
}  // namespace

uint32_t DOS_Int25Handler() { return AbsoluteDisk(false); }
uint32_t DOS_Int26Handler() { return AbsoluteDisk(true); }

uint32_t DOS_Int27Handler() {
    // Rounds the byte count up to whole paragraphs: DX = 0100h gives 16 and 0101h gives 17. The
    // sum is wider than 16 bits, so DX = FFFFh gives 4096 and does not wrap.
    uint16_t paragraphs = static_cast<uint16_t>((reg_dx() + 15u) / 16);
    // When the block cannot be resized the process is not ended, and the interrupt simply returns
    // to it.
    if (DOS_MemResize(DOS_State.current_psp, &paragraphs)) DOS_ProcessTerminate(true);
    return 0;
}

// INT 23h as DOS leaves it: ctrl-C ends the program.
uint32_t DOS_Int23Handler() {
    // When the first process is running this ends nothing. The IRET then brings back a clear
    // carry, and BreakHandler repeats the interrupted call.
    EndByBreak();
    return 0;
}

uint32_t DOS_Int28Handler() { return 0; }

uint32_t DOS_Int29Handler() {
    // The character is already in AL, where the teletype function of INT 10h expects it. AH is set
    // again afterwards, so the caller finds 0Eh there whatever the video call left.
    set_ah(0x0e);
    CALLBACK_RunInterrupt(0x10);
    set_ah(0x0e);
    return 0;
}

// Leaves AL as it is, which agrees with the upper-case tables that map each high character to
// itself. Programs reach it by a far call, hence its RETF stub.
uint32_t DOS_CaseMapHandler() { return 0; }

// ---- Set-up ----

void DOS_KernelSetup(Section* section) {
    // Must come first, as the set-up steps below fill in parts of the state. The size works out
    // only while copy_buffer is the last member of the structure.
    std::memset(&DOS_State, 0, sizeof(DOS_State) - sizeof(DOS_State.copy_buffer));
    InstallInt(0x20, DOS_Int20Handler, CB_IRET, "DOS Int 20", &callback_numbers[0]);
    InstallInt(0x21, DOS_Int21Handler, CB_IRET_STI, "DOS Int 21", &callback_numbers[1]);
    InstallInt(0x25, DOS_Int25Handler, CB_RETF, "DOS Int 25", &callback_numbers[2]);
    InstallInt(0x26, DOS_Int26Handler, CB_RETF, "DOS Int 26", &callback_numbers[3]);
    InstallInt(0x27, DOS_Int27Handler, CB_IRET, "DOS Int 27", &callback_numbers[4]);
    InstallInt(0x28, DOS_Int28Handler, CB_IRET, "DOS Int 28", &callback_numbers[5]);
    InstallInt(0x29, DOS_Int29Handler, CB_IRET, "CON Output Int 29", &callback_numbers[6]);
    InstallInt(0x23, DOS_Int23Handler, CB_IRET, "DOS Int 23", &callback_numbers[8]);
    // The break stub: INT 23h, then the callback that ends the program or
    // makes the interrupted call again, then IRET to the caller.
    callback_numbers[9] = CALLBACK_AllocateHandler();
    // The stub below uses this callback from inside its own code, so the number must be allocated
    // and bound to BreakHandler first.
    CALLBACK_Setup(callback_numbers[9], BreakHandler, CB_IRET, "DOS Break");
    break_stub_offset = static_cast<uint16_t>(callback_numbers[9] * CALLBACK_STUB_SIZE);
    const uint8_t stub[7] = {0xcd, 0x23, 0xfe, 0x38, static_cast<uint8_t>(callback_numbers[9]),
                             static_cast<uint8_t>(callback_numbers[9] >> 8), 0xcf};
    // Has to follow CALLBACK_Setup, so that these bytes are the ones left at the stub's offset.
    // The sequence must also fit within CALLBACK_STUB_SIZE.
    for (uint32_t i = 0; i < sizeof(stub); i++) MEM_PhysStoreByte(CALLBACK_BASE + break_stub_offset + i, stub[i]);

    DOS_FilesSetup();
    DOS_DevicesSetup();
    DOS_TablesSetup();
    CountryTablesSetup();
    DOS_MemSetup();
    DOS_ProgramsSetup();
    DOS_MultiplexSetup();

    // Drives count from 0 for A:, so 25 is Z:.
    DOS_State.current_drive = 25;
    DOS_State.version_major = 5;
    DOS_State.version_minor = 0;

    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, while DOS_State holds the numbers
    // that AH=2Ah returns.
    DOS_State.year = static_cast<uint16_t>(local.tm_year + 1900);
    DOS_State.month = static_cast<uint8_t>(local.tm_mon + 1);
    DOS_State.day = static_cast<uint8_t>(local.tm_mday);
    uint32_t seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    // Seeds the BIOS tick count with the host's local time of day. AH=2Ch reads its time from this
    // counter.
    MEM_StoreDword(0x46c, static_cast<uint32_t>(seconds * 18.2));

    // Without a section the set-up still works, but no release of the drives is registered.
    if (section) section->AddDestroyFunction(DOS_DrivesRelease);

    DOS_CaseMapCallback = CALLBACK_AllocateHandler();
    CALLBACK_Setup(DOS_CaseMapCallback, DOS_CaseMapHandler, CB_RETF, "DOS CaseMap");
    callback_numbers[7] = DOS_CaseMapCallback;
}
