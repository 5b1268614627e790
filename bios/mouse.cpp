// The mouse driver: INT 33h, IRQ 12 (INT 74h) with the program's event
// handler and the PS/2 BIOS handler, the PS/2 hooks of INT 15h AH=C2h, host
// motion and buttons, and the cursor drawn through the video BIOS.
#include "mouse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "byteorder.h"
#include "callback.h"
#include "cpu.h"
#include "host.h"
#include "int10.h"
#include "io.h"
#include "memory.h"
#include "pic.h"
#include "vga.h"

// Turns host mouse motion and buttons into a virtual position, counters and a queue of events, and
// lets programs reach them by INT 33h or by a PS/2 BIOS handler. Each host input changes the state
// first, then queues an event and raises IRQ 12; INT74_Handler takes one event per interrupt and
// calls the program. The cursor is painted over pixels or a text cell that are saved beforehand
// and put back before it is moved or hidden. MOUSE_Init must run first, as host input, mode
// changes and painting are ignored until then.
MouseState MOUSE_State;
MousePs2State MOUSE_Ps2;
uint32_t MOUSE_Int33Callback, MOUSE_Int74Callback, MOUSE_Ps2Callback;

namespace {

// Short name for the shared driver state. It is a reference, so resetting it by assignment changes
// MOUSE_State itself.
MouseState& m = MOUSE_State;

constexpr uint32_t MOUSE_IRQ = 12;
constexpr uint32_t BDA_VIDEO_MODE = 0x449;
constexpr uint32_t BDA_ACTIVE_PAGE = 0x462;

constexpr uint16_t kDefaultScreenMask[16] = {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
                                             0x003F, 0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFCFF};
constexpr uint16_t kDefaultCursorMask[16] = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
                                             0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};

// Set once by MOUSE_Init. Host input and mode changes can arrive earlier, when the callback
// numbers for the vectors do not exist yet.
bool initialised = false;
bool in_user_handler = false;  // INT 74h is running the program's handler
// Buttons pressed since the program last asked for the button state: a click
// that the host delivers as press and release between two of the program's
// polls still shows as pressed once.
uint16_t unseen_presses = 0;
// There is a single set, so saves cannot be nested: each MOUSE_SaveVgaRegs needs its
// MOUSE_RestoreVgaRegs before the next one, or the changed values would be kept as the originals.
uint8_t vga_regs[9];           // graphics-controller registers 0-8 while drawing
uint8_t vga_index;             // and its index register

// Float to integer without undefined behaviour: NaN gives 0, values beyond
// the 32-bit range saturate.
int32_t Trunc(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    // INT32_MAX has no exact float, so the test is against 2^31, the first value that no longer
    // fits.
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}
// Keeps the low 16 bits, so negative positions come out in two's complement: -1.5 becomes -1 and
// then FFFFh.
uint16_t TruncWord(float v) { return static_cast<uint16_t>(static_cast<uint32_t>(Trunc(v))); }
int16_t TruncShort(float v) { return static_cast<int16_t>(TruncWord(v)); }

void StoreVector(uint32_t vector, uint16_t segment, uint16_t offset) {
    // An interrupt vector holds the offset in its first word and the segment in its second.
    MEM_PhysStoreWord(vector * 4, offset);
    MEM_PhysStoreWord(vector * 4 + 2, segment);
}

void HookInt74Vector() {
    StoreVector(0x74, CALLBACK_SEGMENT, static_cast<uint16_t>(MOUSE_Int74Callback * CALLBACK_STUB_SIZE));
}

// The button state function 03h answers: a press the program has not been
// told of yet shows once, even when the button is up again.
uint16_t PolledButtons() {
    // Joins the live state with the remembered presses, then forgets those: after a quick click
    // the first poll sees the button down and the next one sees it up.
    const uint16_t buttons = static_cast<uint16_t>(m.buttons | unseen_presses);
    unseen_presses = 0;
    return buttons;
}

void AddEvent(uint16_t mask) {
    // New events enter at index 0 and INT74_Handler takes the highest index, so the oldest goes
    // first. When the queue is full the new event is dropped, but the interrupt is still raised so
    // that the waiting ones get drained.
    if (m.queue_count < MOUSE_QUEUE_SIZE) {
        for (uint32_t i = m.queue_count; i > 0; --i) m.queue[i] = m.queue[i - 1];
        // The buttons are recorded as they are now, so callers must update m.buttons before they
        // add the event.
        m.queue[0] = {mask, m.buttons};
        m.queue_count++;
    }
    PIC_RaiseIrq(MOUSE_IRQ);
}

bool TextMode() { return INT10_CurMode->type == VGAMODE_TEXT; }

// The visible part of a 16 x 16 box at (x0, y0): rows and columns of the box
// first..last (inclusive); false when nothing of it is on the screen.
struct CursorClip {
    int32_t first_col, last_col, first_row, last_row;
};

bool ClipCursorArea(int64_t x0, int64_t y0, CursorClip& c) {
    // A box starting at x = -5 shows columns 5 to 15. The cap of 16 puts a box far to the left
    // beyond the last column, which makes the final test fail.
    c.first_col = x0 < 0 ? static_cast<int32_t>(std::min<int64_t>(-x0, 16)) : 0;
    c.first_row = y0 < 0 ? static_cast<int32_t>(std::min<int64_t>(-y0, 16)) : 0;
    // At x0 = 630 with the right edge at 639 the last column is 9. The floor of -1 marks a box
    // wholly past the edge and keeps the narrowing cast in range.
    c.last_col = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(15, m.clip_right - x0), -1));
    c.last_row = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(15, m.clip_bottom - y0), -1));
    return c.first_col <= c.last_col && c.first_row <= c.last_row;
}

void UpdateClip() {
    const VideoModeEntry* mode = INT10_CurMode;
    // The cap of 8000h makes the largest edge 32767, which just fits the signed 16-bit field. A
    // size of 0 gives -1, so nothing counts as visible.
    m.clip_right = static_cast<int16_t>(std::min<uint32_t>(mode->swidth, 0x8000) - 1);
    m.clip_bottom = static_cast<int16_t>(std::min<uint32_t>(mode->sheight, 0x8000) - 1);
}

// Text cell of the position: 640 virtual pixels across the row, 8 per line.
bool TextCell(int64_t& column, int64_t& row) {
    const VideoModeEntry* mode = INT10_CurMode;
    // 80 columns give cells 8 virtual pixels wide and 40 columns give 16. A mode without columns
    // gets 8, which avoids dividing by zero, and the range check below then rejects it.
    const int64_t cell_width = mode->twidth ? std::max<uint32_t>(640 / mode->twidth, 1) : 8;
    // At 80 columns, x = 100 and y = 50 lie in column 12, row 6.
    column = Trunc(m.x) / cell_width;
    row = Trunc(m.y) / 8;
    return column >= 0 && row >= 0 && column < mode->twidth && row < mode->theight;
}

// The text cursor moves the BIOS cursor, which programs the CRTC; its index
// register is put back as host input may come between a program's index
// and data writes.
// (only the two CRTC ports are touched, whatever the data area says).
uint16_t CrtcPort() { return MEM_LoadWord(0x463) == 0x3B4 ? 0x3B4 : 0x3D4; }

// Writes a character and attribute at column, row of the page through the
// video BIOS, leaving the page's BIOS cursor where it was.
void WriteCell(uint8_t column, uint8_t row, uint8_t page, uint8_t character, uint8_t attribute) {
    const uint16_t crtc = CrtcPort();
    const uint8_t crtc_index = IO_ReadB(crtc);
    // INT10_WriteCharRepeat takes no position and writes at the BIOS cursor, so the cursor is
    // moved to the cell and back again.
    const uint8_t old_column = INT10_CursorColumn(page), old_row = INT10_CursorRow(page);
    INT10_PlaceCursor(row, column, page);
    INT10_WriteCharRepeat(character, attribute, page, 1, true);
    INT10_PlaceCursor(old_row, old_column, page);
    IO_WriteB(crtc, crtc_index);
}

// Picks the routine by the current mode, because the saved position counts cells in text modes and
// pixels in graphics modes.
void EraseCursor() {
    if (TextMode())
        MOUSE_RestoreCursorText();
    else
        MOUSE_RestoreCursorGfx();
}

void SetDefaultMasks() {
    std::memcpy(m.screen_mask, kDefaultScreenMask, sizeof(m.screen_mask));
    std::memcpy(m.cursor_mask, kDefaultCursorMask, sizeof(m.cursor_mask));
    // The default masks swap the colours and keep the character: cell 0741h AND 77FFh is 0741h,
    // and XOR 7700h makes it 7041h.
    m.text_screen_mask = 0x77FF;
    m.text_cursor_mask = 0x7700;
}

// ---- State image of functions 16h and 17h ----
enum : uint32_t {
    // Byte offsets shared by MOUSE_SaveState and MOUSE_RestoreState, which must agree. The
    // per-button entries are three words each, so times pressed takes bytes 2 to 7 and times
    // released starts at 8. The saved background takes 256 bytes from 76 and each mask 32.
    IMG_BUTTONS = 0, IMG_PRESSED = 2, IMG_RELEASED = 8, IMG_REL_X = 14, IMG_REL_Y = 20, IMG_PRESS_X = 26,
    IMG_PRESS_Y = 32, IMG_HIDDEN = 38, IMG_MIN_X = 40, IMG_MAX_X = 42, IMG_MIN_Y = 44, IMG_MAX_Y = 46,
    IMG_MICKEY_X = 48, IMG_MICKEY_Y = 52, IMG_X = 56, IMG_Y = 60, IMG_HANDLER_SEG = 64, IMG_HANDLER_OFF = 66,
    IMG_HANDLER_MASK = 68, IMG_BACKGROUND = 70, IMG_ENABLED = 71, IMG_SAVED_X = 72, IMG_SAVED_Y = 74,
    IMG_STORE = 76, IMG_SCREEN_MASK = 332, IMG_CURSOR_MASK = 364, IMG_HOT_X = 396, IMG_HOT_Y = 398,
    IMG_TEXT_SCREEN = 400, IMG_TEXT_CURSOR = 402, IMG_MPP_X = 404, IMG_MPP_Y = 408, IMG_SENS_X = 412,
    IMG_SENS_Y = 416, IMG_UPDATE = 420, IMG_PAGE = 428, IMG_THRESHOLD = 430, IMG_LANGUAGE = 432,
    IMG_CURSOR_TYPE = 434, IMG_SAVED_HIDDEN = 436, IMG_SAVED_PAGE = 438, IMG_END = 439,
};
// Both functions use a buffer of MOUSE_STATE_SIZE bytes, so a field added past that would run over
// its end.
static_assert(IMG_END <= MOUSE_STATE_SIZE);

// Floats are stored as their bit pattern, so a saved position comes back with its fraction.
void PutFloat(uint8_t* p, float v) { LE_WriteDword(p, std::bit_cast<uint32_t>(v)); }
float GetFloat(const uint8_t* p) { return std::bit_cast<float>(LE_ReadDword(p)); }
void PutShort(uint8_t* p, int16_t v) { LE_WriteWord(p, static_cast<uint16_t>(v)); }
int16_t GetShort(const uint8_t* p) { return static_cast<int16_t>(LE_ReadWord(p)); }

// A float from an image, or the fallback when it is not a finite value
// inside [low, high].
float CheckedFloat(const uint8_t* p, float low, float high, float fallback) {
    // The caller picks the bounds so that later arithmetic, such as a division by the value, stays
    // well defined.
    const float v = GetFloat(p);
    return std::isfinite(v) && v >= low && v <= high ? v : fallback;
}

uint32_t GuestAddress(uint16_t segment, uint32_t offset) {
    // Only the offset wraps: FFF0h + 20h becomes 0010h in the same segment. Callers therefore
    // compute the address anew for each byte.
    return (static_cast<uint32_t>(segment) << 4) + (offset & 0xFFFF);
}

// Same wrapping, but from the base the CPU holds for a segment register instead of from a segment
// number.
uint32_t SegmentAddress(SegIndex seg, uint32_t offset) { return CPU_State.seg_base[seg] + (offset & 0xFFFF); }

}  // namespace

// ---- Set-up ----

void MOUSE_HookInt33Vector() {
    // C801h:(n - 15) is the same linear address as C800h:(n + 1), where n is the offset of the
    // stub. Any change to the stub layout has to be matched here.
    StoreVector(0x33, 0xC801, static_cast<uint16_t>(MOUSE_Int33Callback * CALLBACK_STUB_SIZE - 15));
}

void MOUSE_InstallInt33() {
    MOUSE_Int33Callback = CALLBACK_AllocateHandler();
    CALLBACK_Setup(MOUSE_Int33Callback, INT33_Handler, CB_IRET, "Mouse");
    // NOP, callback, IRET: the vector points at the byte after the NOP.
    const uint32_t stub = CALLBACK_BASE + MOUSE_Int33Callback * CALLBACK_STUB_SIZE;
    // These bytes replace what CALLBACK_Setup wrote, so they must come after it. The callback
    // number is a word that follows the two opcode bytes.
    MEM_PhysStoreByte(stub, 0x90);
    MEM_PhysStoreByte(stub + 1, 0xFE);
    MEM_PhysStoreByte(stub + 2, 0x38);
    MEM_PhysStoreWord(stub + 3, static_cast<uint16_t>(MOUSE_Int33Callback));
    MEM_PhysStoreByte(stub + 5, 0xCF);
    MOUSE_HookInt33Vector();
}

void MOUSE_EnableIrq() { PIC_MaskLine(MOUSE_IRQ, false); }

void MOUSE_Init(Section*) {
    // Replaces the whole state, including button counts and the installed handler, which a later
    // driver reset does not fully do.
    m = MouseState{};
    MOUSE_Ps2 = MousePs2State{};
    // Must be set before MOUSE_ResetDriver, whose call to MOUSE_VideoModeChanged would otherwise
    // return without doing anything.
    initialised = true;
    in_user_handler = false;
    MOUSE_InstallInt33();
    MOUSE_Int74Callback = CALLBACK_AllocateHandler();
    CALLBACK_Setup(MOUSE_Int74Callback, INT74_Handler, CB_IRET, nullptr);
    HookInt74Vector();
    MOUSE_Ps2Callback = CALLBACK_AllocateHandler();
    CALLBACK_Setup(MOUSE_Ps2Callback, MOUSE_PS2CallbackReturn, CB_IRET, "ps2 bios callback");
    // MOUSE_PS2Packet pushes this address as the return address of the program's handler, so the
    // handler's far return ends up in MOUSE_PS2CallbackReturn.
    MOUSE_Ps2.return_segment = CALLBACK_SEGMENT;
    MOUSE_Ps2.return_offset = static_cast<uint16_t>(MOUSE_Ps2Callback * CALLBACK_STUB_SIZE);
    MOUSE_EnableIrq();
    // Comes last because it stores the INT 33h and INT 74h vectors again and needs both callback
    // numbers.
    MOUSE_ResetDriver();
}

// Goes further than a mode change, which keeps the program's event handler and the sensitivity.
// Button state and press counts survive both.
void MOUSE_ResetDriver() {
    MOUSE_VideoModeChanged();
    m.sensitivity_x = m.sensitivity_y = 1.0f;
    m.handler_segment = m.handler_offset = m.handler_mask = 0;
}

void MOUSE_VideoModeChanged() {
    if (!initialised) return;
    MOUSE_HookInt33Vector();
    HookInt74Vector();
    // The cursor is visible at 0 and hidden below it, so a program has to show it once after this.
    m.hidden = -1;
    switch (MEM_LoadByte(BDA_VIDEO_MODE)) {
    // The vertical range follows the 350 and 480 line modes, and 200 lines serve for all others.
    // The horizontal range is 640 virtual pixels whatever the mode.
    case 0x0F: case 0x10: m.max_y = 349; break;
    case 0x11: case 0x12: m.max_y = 479; break;
    default: m.max_y = 199; break;
    }
    m.max_x = 639;
    m.min_x = m.min_y = 0;
    m.x = 0.0f;
    m.y = static_cast<float>(m.max_y / 2);
    m.mickey_x = m.mickey_y = 0.0f;
    m.queue_count = 0;
    unseen_presses = 0;
    // The saved pixels belong to the screen before the change, so they are forgotten and not
    // painted into the new one.
    m.background = false;
    m.hot_x = m.hot_y = 0;
    m.cursor_type = 0;
    SetDefaultMasks();
    m.double_speed_threshold = 64;
    m.page = 0;
    m.language = 0;
    m.enabled = true;
    m.saved_hidden = -1;
    m.update_left = m.update_right = m.update_top = m.update_bottom = 1;
    // 8 horizontal mickeys move 8 pixels, while 16 are needed vertically: 1.0 and 0.5 pixels per
    // mickey.
    MOUSE_SetMickeyPixelRate(8, 16);
    // The next PS/2 packet is measured from the new position and reports no jump.
    MOUSE_Ps2.last_x = TruncShort(m.x);
    MOUSE_Ps2.last_y = TruncShort(m.y);
}

void MOUSE_SetMickeyPixelRate(uint16_t x, uint16_t y) {
    // A zero in either ratio leaves both unchanged, which also rules out a division by zero.
    if (!x || !y) return;
    m.pixels_per_mickey_x = 8.0f / x;
    m.pixels_per_mickey_y = 8.0f / y;
    // Kept as the reciprocal of the pair above. Motion uses the one and the counters reported to
    // programs use the other, so both must change together.
    m.mickeys_per_pixel_x = x / 8.0f;
    m.mickeys_per_pixel_y = y / 8.0f;
}

namespace {
// A quadratic curve: 1 gives one third, 50 gives about 1.0 and 100 about 3.06.
float SensitivityFactor(uint16_t v) {
    const float d = static_cast<float>(v) - 1.0f;
    return d * d / 3600.0f + 1.0f / 3.0f;
}
// Solves SensitivityFactor for its argument. The floor of 0 keeps the square root defined for
// factors under one third, and the result is truncated: factor 1.0 gives 49.99 and so 49.
uint16_t SensitivityValue(float factor) {
    return TruncWord(std::sqrt(std::max(factor - 1.0f / 3.0f, 0.0f)) * 60.0f + 1.0f);
}
}  // namespace

void MOUSE_SetSensitivity(uint16_t x, uint16_t y) {
    // As with the mickey ratio, a zero in one value rejects both.
    if (!x || !y) return;
    m.sensitivity_x = SensitivityFactor(x);
    m.sensitivity_y = SensitivityFactor(y);
}

// ---- Host input ----
// Weak so that a front-end test can stand in for the driver and watch the
// calls; nothing else defines them.

__attribute__((weak)) void MOUSE_HostMotion(float xrel, float yrel) {
    if (!initialised) return;
    // From here on motion is in virtual pixels, and the mickey counters collect pixels too.
    // Reading them multiplies by mickeys per pixel: at the default ratio a yrel of 10 adds 5,
    // which is reported as 10 again.
    float dx = xrel * m.pixels_per_mickey_x;
    float dy = yrel * m.pixels_per_mickey_y;
    // A factor of 1 or more applies only to motion beyond one unit, so the smallest steps are not
    // sped up. A factor that slows down applies to every motion.
    if (std::fabs(xrel) > 1.0f || m.sensitivity_x < 1.0f) dx *= m.sensitivity_x;
    if (std::fabs(yrel) > 1.0f || m.sensitivity_y < 1.0f) dy *= m.sensitivity_y;
    m.mickey_x += dx;
    m.mickey_y += dy;
    m.x += dx;
    m.y += dy;
    // A PS/2 handler gets differences between positions, so the position must be free to run past
    // the range. Clamped at an edge, it would stop reporting motion.
    if (!MOUSE_Ps2.active) {
        // The limits are stored unsigned but may be negative, so they are read back as signed
        // before the comparison.
        m.x = std::min(std::max(m.x, static_cast<float>(static_cast<int16_t>(m.min_x))),
                       static_cast<float>(static_cast<int16_t>(m.max_x)));
        m.y = std::min(std::max(m.y, static_cast<float>(static_cast<int16_t>(m.min_y))),
                       static_cast<float>(static_cast<int16_t>(m.max_y)));
    }
    AddEvent(MOUSE_EVENT_MOVED);
    MOUSE_PaintCursor();
}

__attribute__((weak)) void MOUSE_HostButtonDown(uint8_t button) {
    if (!initialised || button > 2) return;
    // Changed before AddEvent, which copies the buttons into the event.
    m.buttons = static_cast<uint16_t>(m.buttons | (1u << button));
    unseen_presses = static_cast<uint16_t>(unseen_presses | (1u << button));
    // Each button has a press bit and a release bit, so those of the next button lie two places
    // higher: button 1 shifts by 2 and button 2 by 4.
    AddEvent(static_cast<uint16_t>(MOUSE_EVENT_LEFT_PRESSED << (2 * button)));
    m.times_pressed[button]++;
    m.last_pressed_x[button] = TruncShort(m.x);
    m.last_pressed_y[button] = TruncShort(m.y);
}

__attribute__((weak)) void MOUSE_HostButtonUp(uint8_t button) {
    if (!initialised || button > 2) return;
    // The press stays in unseen_presses, so a click that is over before the next poll is still
    // reported.
    m.buttons = static_cast<uint16_t>(m.buttons & ~(1u << button));
    AddEvent(static_cast<uint16_t>(MOUSE_EVENT_LEFT_RELEASED << (2 * button)));
    m.times_released[button]++;
    m.last_released_x[button] = TruncShort(m.x);
    m.last_released_y[button] = TruncShort(m.y);
}

// ---- PS/2 BIOS hooks ----

void MOUSE_PS2SetHandler(uint16_t segment, uint16_t offset) {
    MOUSE_Ps2.handler_segment = segment;
    MOUSE_Ps2.handler_offset = offset;
    // The address 0:0 means no handler and turns PS/2 reporting off.
    MOUSE_Ps2.active = segment || offset;
    HOST_SetMouseAutoLock(MOUSE_Ps2.active);
}

// Disabling keeps the handler address, so enabling later works without setting it again. Without a
// handler, enabling has no effect.
void MOUSE_PS2Enable(bool enabled) {
    MOUSE_Ps2.active = enabled && (MOUSE_Ps2.handler_segment || MOUSE_Ps2.handler_offset);
    HOST_SetMouseAutoLock(MOUSE_Ps2.active);
}

void MOUSE_PS2Packet(uint16_t buttons, int16_t x, int16_t y) {
    if (!MOUSE_Ps2.active) return;
    const int32_t dx = x - MOUSE_Ps2.last_x;
    // Reversed against dx, because screen rows grow downwards while PS/2 motion counts upwards as
    // positive.
    const int32_t dy = MOUSE_Ps2.last_y - y;
    MOUSE_Ps2.last_x = x;
    MOUSE_Ps2.last_y = y;
    // The remainder keeps the sign: a dx of 300 sends 44 with overflow bit 40h, and -5 sends FBh
    // with sign bit 10h.
    const int32_t rx = dx % 256, ry = dy % 256;
    uint32_t status = (buttons & 3u) | 0x08;
    if (rx < 0) status |= 0x10;
    if (ry < 0) status |= 0x20;
    if (dx < -255 || dx > 255) status |= 0x40;
    if (dy < -255 || dy > 255) status |= 0x80;
    // Four parameter words, then the far return address. The order is the stack layout that a PS/2
    // handler expects.
    CPU_PushWord(status);
    CPU_PushWord(static_cast<uint32_t>(rx) & 0xFF);
    CPU_PushWord(static_cast<uint32_t>(ry) & 0xFF);
    CPU_PushWord(0);
    CPU_PushWord(MOUSE_Ps2.return_segment);
    CPU_PushWord(MOUSE_Ps2.return_offset);
    // Redirects the CPU and does not wait for the handler, which starts once the INT 74h callback
    // has returned. The IRET after MOUSE_PS2CallbackReturn then ends the interrupt.
    CPU_SetSegReal(SEG_CS, MOUSE_Ps2.handler_segment);
    CPU_State.eip = MOUSE_Ps2.handler_offset;
}

uint32_t MOUSE_PS2CallbackReturn() {
    const uint32_t mask = CPU_State.stack_mask;
    const uint32_t esp = CPU_State.regs[REG_ESP];
    // Drops the four parameter words, 8 bytes. Only the bits under the stack mask move, so with a
    // 16-bit stack FFFCh wraps to 0004h and the upper half of ESP is kept.
    CPU_State.regs[REG_ESP] = (esp & ~mask) | ((esp + 8) & mask);
    return 0;
}

// ---- IRQ 12 ----

uint32_t INT74_Handler() {
    // A handler that acknowledges the interrupt itself and enables
    // interrupts may be interrupted again: the events wait until it has
    // returned, and the request is raised again then.
    if (in_user_handler) {
        // The second interrupt controller is acknowledged first and then the first one, through
        // which IRQ 12 arrives. The queue is left untouched.
        IO_WriteB(0xA0, 0x20);
        IO_WriteB(0x20, 0x20);
        return 0;
    }
    if (m.queue_count) {
        // Takes the oldest event. It is used up even when no handler wants it.
        const MouseEvent event = m.queue[--m.queue_count];
        uint32_t regs[8];
        // The program's handler may change any general register, and the interrupted code must
        // find its own again.
        std::memcpy(regs, CPU_State.regs, sizeof(regs));
        // Needs both a matching event bit and a handler address, so clearing either one stops the
        // calls.
        if ((event.mask & m.handler_mask) && (m.handler_segment || m.handler_offset)) {
            const SegIndex kept[] = {SEG_DS, SEG_ES, SEG_SS};
            uint32_t values[3], bases[3];
            for (uint32_t i = 0; i < 3; ++i) {
                values[i] = CPU_State.seg_value[kept[i]];
                // The base is kept beside the selector, so both can be put back directly without
                // loading the segment again.
                bases[i] = CPU_State.seg_base[kept[i]];
            }
            set_ax(event.mask);
            set_bx(event.buttons);
            // Position and motion are those of this moment, while mask and buttons come from the
            // event. The motion counters are not cleared here; function 0Bh does that.
            set_cx(TruncWord(m.x));
            set_dx(TruncWord(m.y));
            set_si(TruncWord(m.mickey_x * m.mickeys_per_pixel_x));
            set_di(TruncWord(m.mickey_y * m.mickeys_per_pixel_y));
            in_user_handler = true;
            // Runs the handler up to its far return. An IRQ 12 that arrives meanwhile enters this
            // function again and is turned away by the flag.
            CALLBACK_RunFarCall(m.handler_segment, m.handler_offset);
            in_user_handler = false;
            for (uint32_t i = 0; i < 3; ++i) {
                CPU_State.seg_value[kept[i]] = values[i];
                CPU_State.seg_base[kept[i]] = bases[i];
            }
        }
        // Must come before MOUSE_PS2Packet, which pushes onto the guest stack: restoring ESP
        // afterwards would discard what it pushed.
        std::memcpy(CPU_State.regs, regs, sizeof(regs));
        MOUSE_PS2Packet(event.buttons, TruncShort(m.x), TruncShort(m.y));
    }
    IO_WriteB(0xA0, 0x20);
    IO_WriteB(0x20, 0x20);
    // Asks for another interrupt after the acknowledgement, so a backlog is worked off one event
    // at a time.
    if (m.queue_count) PIC_RaiseIrq(MOUSE_IRQ);
    return 0;
}

// ---- Cursor ----

// The index register is kept too: host input may come between a program's
// index and data writes.
void MOUSE_SaveVgaRegs() {
    // Read before the loop below overwrites it.
    vga_index = IO_ReadB(0x3CE);
    for (uint8_t i = 0; i < 9; ++i) {
        IO_WriteB(0x3CE, i);
        vga_regs[i] = IO_ReadB(0x3CF);
    }
    // Clears the rotate/function register and the mode register, so pixel accesses use plain
    // replacing writes in write mode 0, whatever the program had selected.
    IO_WriteB(0x3CE, 3);
    IO_WriteB(0x3CF, 0);
    IO_WriteB(0x3CE, 5);
    IO_WriteB(0x3CF, 0);
}

void MOUSE_RestoreVgaRegs() {
    for (uint8_t i = 0; i < 9; ++i) {
        IO_WriteB(0x3CE, i);
        IO_WriteB(0x3CF, vga_regs[i]);
    }
    // The index goes last, since the loop leaves it at 8.
    IO_WriteB(0x3CE, vga_index);
}

void MOUSE_RestoreCursorGfx() {
    // A hidden cursor has nothing on the screen, so callers must erase before they make the hide
    // count negative.
    if (m.hidden < 0 || !m.background) return;
    MOUSE_SaveVgaRegs();
    UpdateClip();
    CursorClip c;
    // The same clipping as in painting, so only the pixels that were saved are written back.
    if (ClipCursorArea(m.saved_x, m.saved_y, c)) {
        for (int32_t row = c.first_row; row <= c.last_row; ++row)
            for (int32_t col = c.first_col; col <= c.last_col; ++col)
                INT10_PutPixel(static_cast<uint16_t>(m.saved_x + col), static_cast<uint16_t>(m.saved_y + row),
                               m.saved_page, m.background_store[row * 16 + col]);
    }
    m.background = false;
    MOUSE_RestoreVgaRegs();
}

void MOUSE_RestoreCursorText() {
    if (m.hidden < 0 || !m.background) return;
    // Cleared before the range check, so a saved cell that does not fit the current mode is
    // dropped and not tried again.
    m.background = false;
    const VideoModeEntry* mode = INT10_CurMode;
    // The saved cell can come from a state image and hold any value, and the casts to bytes below
    // would fold it into a wrong cell.
    if (m.saved_x < 0 || m.saved_y < 0 || static_cast<uint32_t>(m.saved_x) >= mode->twidth ||
        static_cast<uint32_t>(m.saved_y) >= mode->theight)
        return;
    WriteCell(static_cast<uint8_t>(m.saved_x), static_cast<uint8_t>(m.saved_y), m.saved_page, m.background_store[0],
              m.background_store[1]);
}

void MOUSE_DrawCursorText() {
    // Must come first: if the pointer has not left its cell, the code below would otherwise save
    // the highlighted cell as background.
    MOUSE_RestoreCursorText();
    int64_t column, row;
    if (!TextCell(column, row)) return;  // outside the text screen: not drawn
    const uint8_t page = static_cast<uint8_t>(m.page);
    const uint16_t crtc = CrtcPort();
    const uint8_t crtc_index = IO_ReadB(crtc);
    const uint8_t old_column = INT10_CursorColumn(page), old_row = INT10_CursorRow(page);
    INT10_PlaceCursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column), page);
    uint16_t cell = 0;
    INT10_ReadCharAttr(&cell, page);
    // The low byte is the character and the high byte the attribute, the order in which
    // MOUSE_RestoreCursorText passes them on.
    m.background_store[0] = static_cast<uint8_t>(cell);
    m.background_store[1] = static_cast<uint8_t>(cell >> 8);
    m.saved_x = static_cast<int16_t>(column);
    m.saved_y = static_cast<int16_t>(row);
    m.saved_page = page;
    // The screen mask picks the bits of the cell that stay and the cursor mask flips bits in the
    // result.
    const uint16_t drawn = static_cast<uint16_t>((cell & m.text_screen_mask) ^ m.text_cursor_mask);
    INT10_WriteCharRepeat(static_cast<uint8_t>(drawn), static_cast<uint8_t>(drawn >> 8), page, 1, true);
    m.background = true;
    INT10_PlaceCursor(old_row, old_column, page);
    IO_WriteB(crtc, crtc_index);
}

void MOUSE_PaintCursor() {
    // Draws only when the driver's page is the one on display. The limit of 7 also makes the later
    // narrowing of the page lossless.
    if (!initialised || m.hidden < 0 || m.page > 7 || MEM_LoadByte(BDA_ACTIVE_PAGE) != m.page) return;
    if (TextMode()) {
        MOUSE_DrawCursorText();
        return;
    }
    // Takes the old cursor off before new background is read. It has its own register save and
    // restore, so it must finish before the save on the next line.
    MOUSE_RestoreCursorGfx();
    MOUSE_SaveVgaRegs();
    UpdateClip();
    const uint32_t width = INT10_CurMode->swidth;
    // Virtual x always spans 640: a 320 pixel mode halves it, so x = 639 lands on pixel 319. Modes
    // 640 wide or wider use x as it is.
    const int64_t divisor = width && width < 640 ? 640 / width : 1;
    const int64_t x0 = Trunc(m.x) / divisor - m.hot_x;
    const int64_t y0 = int64_t{Trunc(m.y)} - m.hot_y;
    CursorClip c;
    if (ClipCursorArea(x0, y0, c)) {
        const uint8_t page = static_cast<uint8_t>(m.page);
        // The whole background is read before the first pixel is drawn. Entries outside the clip
        // are left alone and not read later.
        for (int32_t row = c.first_row; row <= c.last_row; ++row)
            for (int32_t col = c.first_col; col <= c.last_col; ++col) {
                uint8_t colour = 0;
                INT10_GetPixel(static_cast<uint16_t>(x0 + col), static_cast<uint16_t>(y0 + row), page, &colour);
                m.background_store[row * 16 + col] = colour;
            }
        m.background = true;
        // Part of the box is visible here, so the corner is at least -15 and at most the screen
        // edge, and it fits 16 bits.
        m.saved_x = static_cast<int16_t>(x0);
        m.saved_y = static_cast<int16_t>(y0);
        m.saved_page = page;
        for (int32_t row = c.first_row; row <= c.last_row; ++row) {
            const uint16_t screen = m.screen_mask[row], cursor = m.cursor_mask[row];
            for (int32_t col = c.first_col; col <= c.last_col; ++col) {
                const uint16_t bit = static_cast<uint16_t>(0x8000u >> col);
                // Screen bit 1 keeps the background and 0 makes it black, then cursor bit 1 flips
                // the low four colour bits. Bits 0 and 1 give colour 15, while 1 and 1 invert:
                // colour 1 becomes 14.
                const uint8_t colour = static_cast<uint8_t>(((screen & bit) ? m.background_store[row * 16 + col] : 0) ^
                                                            ((cursor & bit) ? 0x0F : 0));
                INT10_PutPixel(static_cast<uint16_t>(x0 + col), static_cast<uint16_t>(y0 + row), page, colour);
            }
        }
    }
    MOUSE_RestoreVgaRegs();
}

// ---- State image ----

void MOUSE_SaveState(uint16_t segment, uint16_t offset) {
    // Zeroed, so the bytes after the last field are defined in the guest's buffer.
    uint8_t img[MOUSE_STATE_SIZE] = {};
    LE_WriteWord(img + IMG_BUTTONS, m.buttons);
    for (uint32_t b = 0; b < 3; ++b) {
        LE_WriteWord(img + IMG_PRESSED + 2 * b, m.times_pressed[b]);
        LE_WriteWord(img + IMG_RELEASED + 2 * b, m.times_released[b]);
        PutShort(img + IMG_REL_X + 2 * b, m.last_released_x[b]);
        PutShort(img + IMG_REL_Y + 2 * b, m.last_released_y[b]);
        PutShort(img + IMG_PRESS_X + 2 * b, m.last_pressed_x[b]);
        PutShort(img + IMG_PRESS_Y + 2 * b, m.last_pressed_y[b]);
    }
    PutShort(img + IMG_HIDDEN, m.hidden);
    LE_WriteWord(img + IMG_MIN_X, m.min_x);
    LE_WriteWord(img + IMG_MAX_X, m.max_x);
    LE_WriteWord(img + IMG_MIN_Y, m.min_y);
    LE_WriteWord(img + IMG_MAX_Y, m.max_y);
    PutFloat(img + IMG_MICKEY_X, m.mickey_x);
    PutFloat(img + IMG_MICKEY_Y, m.mickey_y);
    PutFloat(img + IMG_X, m.x);
    PutFloat(img + IMG_Y, m.y);
    LE_WriteWord(img + IMG_HANDLER_SEG, m.handler_segment);
    LE_WriteWord(img + IMG_HANDLER_OFF, m.handler_offset);
    LE_WriteWord(img + IMG_HANDLER_MASK, m.handler_mask);
    img[IMG_BACKGROUND] = m.background ? 1 : 0;
    img[IMG_ENABLED] = m.enabled ? 1 : 0;
    PutShort(img + IMG_SAVED_X, m.saved_x);
    PutShort(img + IMG_SAVED_Y, m.saved_y);
    std::memcpy(img + IMG_STORE, m.background_store, sizeof(m.background_store));
    for (uint32_t i = 0; i < 16; ++i) {
        LE_WriteWord(img + IMG_SCREEN_MASK + 2 * i, m.screen_mask[i]);
        LE_WriteWord(img + IMG_CURSOR_MASK + 2 * i, m.cursor_mask[i]);
    }
    PutShort(img + IMG_HOT_X, m.hot_x);
    PutShort(img + IMG_HOT_Y, m.hot_y);
    LE_WriteWord(img + IMG_TEXT_SCREEN, m.text_screen_mask);
    LE_WriteWord(img + IMG_TEXT_CURSOR, m.text_cursor_mask);
    PutFloat(img + IMG_MPP_X, m.mickeys_per_pixel_x);
    PutFloat(img + IMG_MPP_Y, m.mickeys_per_pixel_y);
    PutFloat(img + IMG_SENS_X, m.sensitivity_x);
    PutFloat(img + IMG_SENS_Y, m.sensitivity_y);
    LE_WriteWord(img + IMG_UPDATE, m.update_left);
    LE_WriteWord(img + IMG_UPDATE + 2, m.update_right);
    LE_WriteWord(img + IMG_UPDATE + 4, m.update_top);
    LE_WriteWord(img + IMG_UPDATE + 6, m.update_bottom);
    LE_WriteWord(img + IMG_PAGE, m.page);
    LE_WriteWord(img + IMG_THRESHOLD, m.double_speed_threshold);
    LE_WriteWord(img + IMG_LANGUAGE, m.language);
    LE_WriteWord(img + IMG_CURSOR_TYPE, m.cursor_type);
    PutShort(img + IMG_SAVED_HIDDEN, m.saved_hidden);
    img[IMG_SAVED_PAGE] = m.saved_page;
    // Stored byte by byte, so an image near the end of the segment wraps to its start.
    for (uint32_t i = 0; i < MOUSE_STATE_SIZE; ++i) MEM_StoreByte(GuestAddress(segment, offset + i), img[i]);
}

void MOUSE_RestoreState(uint16_t segment, uint16_t offset) {
    uint8_t img[MOUSE_STATE_SIZE];
    // The image lies in guest memory and may hold anything, so the values that could upset later
    // arithmetic are limited as they are read.
    for (uint32_t i = 0; i < MOUSE_STATE_SIZE; ++i) img[i] = MEM_LoadByte(GuestAddress(segment, offset + i));
    // Only three buttons exist, so higher bits are dropped.
    m.buttons = LE_ReadWord(img + IMG_BUTTONS) & 7;
    for (uint32_t b = 0; b < 3; ++b) {
        m.times_pressed[b] = LE_ReadWord(img + IMG_PRESSED + 2 * b);
        m.times_released[b] = LE_ReadWord(img + IMG_RELEASED + 2 * b);
        m.last_released_x[b] = GetShort(img + IMG_REL_X + 2 * b);
        m.last_released_y[b] = GetShort(img + IMG_REL_Y + 2 * b);
        m.last_pressed_x[b] = GetShort(img + IMG_PRESS_X + 2 * b);
        m.last_pressed_y[b] = GetShort(img + IMG_PRESS_Y + 2 * b);
    }
    m.hidden = GetShort(img + IMG_HIDDEN);
    int16_t lo = GetShort(img + IMG_MIN_X), hi = GetShort(img + IMG_MAX_X);
    // Sorted as signed numbers, as functions 07h and 08h do. Clamping in MOUSE_HostMotion relies
    // on the minimum not being above the maximum.
    m.min_x = static_cast<uint16_t>(std::min(lo, hi));
    m.max_x = static_cast<uint16_t>(std::max(lo, hi));
    lo = GetShort(img + IMG_MIN_Y);
    hi = GetShort(img + IMG_MAX_Y);
    m.min_y = static_cast<uint16_t>(std::min(lo, hi));
    m.max_y = static_cast<uint16_t>(std::max(lo, hi));
    constexpr float kBig = 3.0e38f;
    // A NaN or infinity here would survive each later addition of motion, so it is replaced by 0.
    m.mickey_x = CheckedFloat(img + IMG_MICKEY_X, -kBig, kBig, 0.0f);
    m.mickey_y = CheckedFloat(img + IMG_MICKEY_Y, -kBig, kBig, 0.0f);
    m.x = CheckedFloat(img + IMG_X, -kBig, kBig, 0.0f);
    m.y = CheckedFloat(img + IMG_Y, -kBig, kBig, 0.0f);
    m.handler_segment = LE_ReadWord(img + IMG_HANDLER_SEG);
    m.handler_offset = LE_ReadWord(img + IMG_HANDLER_OFF);
    m.handler_mask = LE_ReadWord(img + IMG_HANDLER_MASK);
    m.background = img[IMG_BACKGROUND] != 0;
    m.enabled = img[IMG_ENABLED] != 0;
    m.saved_x = GetShort(img + IMG_SAVED_X);
    m.saved_y = GetShort(img + IMG_SAVED_Y);
    std::memcpy(m.background_store, img + IMG_STORE, sizeof(m.background_store));
    for (uint32_t i = 0; i < 16; ++i) {
        m.screen_mask[i] = LE_ReadWord(img + IMG_SCREEN_MASK + 2 * i);
        m.cursor_mask[i] = LE_ReadWord(img + IMG_CURSOR_MASK + 2 * i);
    }
    m.hot_x = GetShort(img + IMG_HOT_X);
    m.hot_y = GetShort(img + IMG_HOT_Y);
    m.text_screen_mask = LE_ReadWord(img + IMG_TEXT_SCREEN);
    m.text_cursor_mask = LE_ReadWord(img + IMG_TEXT_CURSOR);
    // The ratio as function 0Fh sets it (1/8 to 65535/8 mickeys per pixel).
    m.mickeys_per_pixel_x = CheckedFloat(img + IMG_MPP_X, 0.125f, 8191.875f, 1.0f);
    // The fallback is the default vertical ratio, 16 mickeys per 8 pixels.
    m.mickeys_per_pixel_y = CheckedFloat(img + IMG_MPP_Y, 0.125f, 8191.875f, 2.0f);
    // Derived and not stored in the image, so the two ratios cannot disagree. The lower bound of
    // 0.125 rules out a division by zero.
    m.pixels_per_mickey_x = 1.0f / m.mickeys_per_pixel_x;
    m.pixels_per_mickey_y = 1.0f / m.mickeys_per_pixel_y;
    // Factors as function 1Ah makes them.
    const float low = SensitivityFactor(1), high = SensitivityFactor(0xFFFF);
    m.sensitivity_x = CheckedFloat(img + IMG_SENS_X, low, high, 1.0f);
    m.sensitivity_y = CheckedFloat(img + IMG_SENS_Y, low, high, 1.0f);
    m.update_left = LE_ReadWord(img + IMG_UPDATE);
    m.update_right = LE_ReadWord(img + IMG_UPDATE + 2);
    m.update_top = LE_ReadWord(img + IMG_UPDATE + 4);
    m.update_bottom = LE_ReadWord(img + IMG_UPDATE + 6);
    // Kept as given, since MOUSE_PaintCursor refuses pages above 7. saved_page has no such check
    // on its way to the video BIOS and is masked below.
    m.page = LE_ReadWord(img + IMG_PAGE);
    m.double_speed_threshold = LE_ReadWord(img + IMG_THRESHOLD);
    m.language = LE_ReadWord(img + IMG_LANGUAGE);
    m.cursor_type = LE_ReadWord(img + IMG_CURSOR_TYPE);
    m.saved_hidden = GetShort(img + IMG_SAVED_HIDDEN);
    m.saved_page = img[IMG_SAVED_PAGE] & 7;
}

// ---- INT 33h ----

uint32_t INT33_Handler() {
    const uint16_t function = reg_ax();
    switch (function) {
    case 0x00:  // reset
        // The hardware reset differs from the software reset only in unmasking the interrupt line.
        MOUSE_EnableIrq();
        [[fallthrough]];
    case 0x21:  // software reset
        EraseCursor();  // a cursor left on the screen would stay there for good
        set_ax(0xFFFF);
        set_bx(3);
        // Follows the erase, because it marks the cursor as hidden and forgets the saved
        // background.
        MOUSE_ResetDriver();
        HOST_SetMouseAutoLock(true);
        break;
    case 0x01:  // show
        // Counts up to 0 and stops there: after two hides it takes two shows, but extra shows are
        // not saved up.
        if (m.hidden < 0) m.hidden++;
        HOST_SetMouseAutoLock(true);
        MOUSE_PaintCursor();
        break;
    case 0x02:  // hide
        EraseCursor();
        // Decremented after the erase, which does nothing for a negative count. The limit stops
        // the count from wrapping round to a visible value.
        if (m.hidden > INT16_MIN) m.hidden--;
        break;
    case 0x03:
        set_bx(PolledButtons());
        set_cx(TruncWord(m.x));
        set_dx(TruncWord(m.y));
        break;
    case 0x04:  // set position: unsigned comparison, no lower clamp
        m.x = static_cast<int16_t>(reg_cx() > m.max_x ? m.max_x : reg_cx());
        m.y = static_cast<int16_t>(reg_dx() > m.max_y ? m.max_y : reg_dx());
        MOUSE_PaintCursor();
        break;
    case 0x05:
    case 0x06: {  // press / release information of button BX
        const uint16_t button = reg_bx();
        // The press counts tell of the presses: the state is the true one.
        set_ax(m.buttons);
        unseen_presses = 0;
        // For an unknown button only AX is answered.
        if (button > 2) break;
        if (function == 0x05) {
            set_bx(m.times_pressed[button]);
            // The count starts again after each query, while the position of the last press stays.
            m.times_pressed[button] = 0;
            set_cx(static_cast<uint16_t>(m.last_pressed_x[button]));
            set_dx(static_cast<uint16_t>(m.last_pressed_y[button]));
        } else {
            set_bx(m.times_released[button]);
            m.times_released[button] = 0;
            set_cx(static_cast<uint16_t>(m.last_released_x[button]));
            set_dx(static_cast<uint16_t>(m.last_released_y[button]));
        }
        break;
    }
    case 0x07:
    case 0x08: {  // horizontal / vertical range
        const int16_t a = static_cast<int16_t>(reg_cx()), b = static_cast<int16_t>(reg_dx());
        // References select the axis, so one piece of code serves both functions.
        uint16_t& low = function == 0x07 ? m.min_x : m.min_y;
        uint16_t& high = function == 0x07 ? m.max_x : m.max_y;
        // Compared as signed, and reversed limits are accepted. The position is not moved here;
        // the next host motion clamps it.
        low = static_cast<uint16_t>(std::min(a, b));
        high = static_cast<uint16_t>(std::max(a, b));
        break;
    }
    case 0x09: {  // graphics cursor
        m.hot_x = static_cast<int16_t>(reg_bx());
        m.hot_y = static_cast<int16_t>(reg_cx());
        const uint16_t offset = reg_dx();
        for (uint32_t i = 0; i < 16; ++i) {
            // ES:DX points at 16 words of screen mask followed, 32 bytes on, by 16 words of cursor
            // mask. They are read by byte so that a word crossing the end of the segment wraps.
            m.screen_mask[i] = static_cast<uint16_t>(MEM_LoadByte(SegmentAddress(SEG_ES, offset + 2 * i)) |
                                                     MEM_LoadByte(SegmentAddress(SEG_ES, offset + 2 * i + 1)) << 8);
            m.cursor_mask[i] = static_cast<uint16_t>(MEM_LoadByte(SegmentAddress(SEG_ES, offset + 32 + 2 * i)) |
                                                     MEM_LoadByte(SegmentAddress(SEG_ES, offset + 33 + 2 * i)) << 8);
        }
        m.cursor_type = 2;
        MOUSE_PaintCursor();
        break;
    }
    case 0x0A:  // text cursor
        m.cursor_type = reg_bx();
        m.text_screen_mask = reg_cx();
        m.text_cursor_mask = reg_dx();
        break;
    case 0x0B:  // motion counters
        // The counters hold pixels, so they are turned back into mickeys before they are cleared.
        set_cx(TruncWord(m.mickey_x * m.mickeys_per_pixel_x));
        set_dx(TruncWord(m.mickey_y * m.mickeys_per_pixel_y));
        m.mickey_x = m.mickey_y = 0.0f;
        break;
    case 0x0C:  // event handler
        // Replaces any earlier handler. A mask of 0 or the address 0:0 switches the calls off.
        m.handler_mask = reg_cx();
        m.handler_segment = CPU_Selector(SEG_ES);
        m.handler_offset = reg_dx();
        break;
    case 0x0F:
        MOUSE_SetMickeyPixelRate(reg_cx(), reg_dx());
        break;
    case 0x10:  // update region (kept, not used)
        m.update_left = reg_cx();
        m.update_right = reg_si();
        m.update_top = reg_dx();
        m.update_bottom = reg_di();
        break;
    case 0x11:
        set_ax(0xFFFF);
        set_bx(3);
        break;
    case 0x13:
        m.double_speed_threshold = reg_bx() ? reg_bx() : 64;
        break;
    case 0x14: {  // swap event handlers
        // The old values are copied before the registers overwrite them, and are then returned in
        // the registers that brought the new ones.
        const uint16_t segment = m.handler_segment, offset = m.handler_offset, mask = m.handler_mask;
        m.handler_mask = reg_cx();
        m.handler_segment = CPU_Selector(SEG_ES);
        m.handler_offset = reg_dx();
        set_cx(mask);
        set_dx(offset);
        CPU_SetSegReal(SEG_ES, segment);
        break;
    }
    case 0x15:
        // The buffer size a program must provide for functions 16h and 17h.
        set_bx(MOUSE_STATE_SIZE);
        break;
    case 0x16:
        MOUSE_SaveState(CPU_Selector(SEG_ES), reg_dx());
        break;
    case 0x17:
        MOUSE_RestoreState(CPU_Selector(SEG_ES), reg_dx());
        break;
    case 0x1A:
        MOUSE_SetSensitivity(reg_bx(), reg_cx());
        break;
    case 0x1B:
        set_bx(SensitivityValue(m.sensitivity_x));
        set_cx(SensitivityValue(m.sensitivity_y));
        set_dx(64);
        break;
    case 0x1D:
        // A cursor already drawn keeps its own page in saved_page, so it is still erased where it
        // was painted.
        m.page = reg_bx();
        break;
    case 0x1E:
        set_bx(m.page);
        break;
    case 0x1F:  // disable driver
        EraseCursor();  // it could not be taken off the screen later
        // Function 20h puts this count back, so a cursor that was visible before returns. It must
        // be copied before hidden is set to -1.
        m.saved_hidden = m.hidden;
        m.hidden = -1;
        m.enabled = false;
        CPU_SetSegReal(SEG_ES, 0);
        set_bx(0);
        break;
    case 0x20:  // enable driver
        m.enabled = true;
        // Has to come before painting, which does nothing while the count is negative.
        m.hidden = m.saved_hidden;
        MOUSE_PaintCursor();
        break;
    case 0x22:
        m.language = reg_bx();
        break;
    case 0x23:
        set_bx(m.language);
        break;
    case 0x24:
        set_bx(0x0805);
        set_cx(0x0400);
        break;
    case 0x26:
        set_bx(m.enabled ? 0 : 0xFFFF);
        set_cx(m.max_x);
        set_dx(m.max_y);
        break;
    default:  // 0Dh, 0Eh, 12h, 18h, 19h, 1Ch, 25h and above 26h do nothing
        break;
    }
    return 0;
}
