// Serial ports COM1 (3F8h, line 4) and COM2 (2F8h, line 3).
#include "serial.h"

#include "io.h"
#include "pic.h"
#include "support.h"

namespace {

// Both slots are null until SERIAL_Init fills them, so PortOf tests each entry before using it.
CSerial* g_ports[2];

// Recomputes the reported source and the IRQ line from enabled and pending together. The
// lowest-numbered source that is both wins; with none, the line is lowered. Any change to either
// mask has to be followed by this call.
void UpdateInterrupt(CSerial& s) {
    for (uint32_t src = 0; src < SERIAL_SRC_NONE; ++src) {
        if ((s.enabled & s.pending) & (1u << src)) {
            s.current_id = src;
            PIC_RaiseIrq(s.irq);
            return;
        }
    }
    s.current_id = SERIAL_SRC_NONE;
    PIC_LowerIrq(s.irq);
}

// The pending bit is recorded even while the source is disabled, so a later write to the enable
// register can still raise it.
void RaiseSource(CSerial& s, uint32_t src) {
    s.pending |= 1u << src;
    UpdateInterrupt(s);
}

void ClearSource(CSerial& s, uint32_t src) {
    s.pending &= ~(1u << src);
    UpdateInterrupt(s);
}

void SetBaud(CSerial& s) {
    const uint32_t divisor = static_cast<uint32_t>(s.dlm) * 256 + s.dll;
    // A zero divisor keeps the previous rate and avoids dividing by zero. With dlm 0 and dll 12
    // the rate becomes 115200 / 12 = 9600.
    if (divisor) s.baud = 115200 / divisor;
}

void TxPutByte(CSerial& s, uint8_t value) {
    // Nothing behind the port: the byte leaves at once and the transmitter
    // is empty again, so a guest waiting for it never waits for ever.
    if (!s.device_attached) {
        RaiseSource(s, SERIAL_SRC_TX_EMPTY);
        return;
    }
    // A full ring drops the new byte and keeps those already queued.
    if (s.tx_count >= SERIAL_BUFFER_SIZE) return;
    s.tx_ring[(s.tx_pos + s.tx_count) % SERIAL_BUFFER_SIZE] = value;
    s.tx_count++;
    // Asks the guest for more while at most 1007 bytes are queued: after each byte outside FIFO
    // mode, but only at multiples of 16 within it.
    if (s.tx_count <= 1007 && (!s.fifo_mode || s.tx_count % 16 == 0)) RaiseSource(s, SERIAL_SRC_TX_EMPTY);
}

uint8_t ReadReceiveBuffer(CSerial& s) {
    if (!s.rx_count) return 0;
    const uint8_t value = s.rx_ring[s.rx_pos];
    s.rx_pos = (s.rx_pos + 1) % SERIAL_BUFFER_SIZE;
    s.rx_count--;
    s.last_read_tick = PIC_TickCount;
    // Outside FIFO mode each remaining byte gets its own request, so raising again restores the
    // source that ReadInterruptId hid. In FIFO mode one read withdraws the request even if bytes
    // remain; a later arrival at the trigger level or the timeout brings the guest back.
    if (!s.rx_count || s.fifo_mode) ClearSource(s, SERIAL_SRC_RX_DATA);
    else RaiseSource(s, SERIAL_SRC_RX_DATA);
    return value;
}

// Reading the identification acknowledges only the transmitter and timeout sources. The other
// three keep their pending bit until their own register is served, and just stop being reported
// until the next UpdateInterrupt.
uint8_t ReadInterruptId(CSerial& s) {
    uint8_t value = 0x01;
    switch (s.current_id) {
    case SERIAL_SRC_TX_EMPTY:
        value = 0x02;
        ClearSource(s, SERIAL_SRC_TX_EMPTY);
        break;
    case SERIAL_SRC_RX_DATA:
        value = 0x04;
        // Resetting current_id also lets SERIAL_RxPutByte raise the source again for the next
        // byte, as it skips that while receive data is the reported source.
        s.current_id = SERIAL_SRC_NONE;
        break;
    case SERIAL_SRC_TIMEOUT:
        value = 0x0C;
        ClearSource(s, SERIAL_SRC_TIMEOUT);
        break;
    case SERIAL_SRC_LINE_STATUS:
        value = 0x06;
        s.current_id = SERIAL_SRC_NONE;
        break;
    case SERIAL_SRC_MODEM_STATUS:
        value = 0x00;
        s.current_id = SERIAL_SRC_NONE;
        break;
    default:
        break;
    }
    if (s.fifo_mode) value |= 0xC0;
    return value;
}

CSerial* PortOf(uint32_t port) {
    for (CSerial* s : g_ports) {
        // The base lies 8 below the first real port: base 3F0h answers for 3F8h to 3FFh.
        if (s && port >= s->base + 8 && port <= s->base + 15) return s;
    }
    return nullptr;
}

}  // namespace

CSerial::CSerial(uint32_t port_base, uint32_t irq_line, uint32_t initial_baud)
    : base(port_base), irq(irq_line), baud(initial_baud), fifo_mode(0), rx_trigger(1), rx_count(0), rx_pos(0),
      rx_ring{}, tx_count(0), tx_pos(0), tx_ring{}, pending(0), enabled(1u << SERIAL_SRC_TIMEOUT),
      current_id(SERIAL_SRC_NONE), last_read_tick(PIC_TickCount), scr(0), dlab(0), dll(0), dlm(0), lcr(0), ier(0),
      dtr(0), rts(0), out1(0), out2(0), loopback(0), msr(0), modem_control_callback(nullptr),
      device_attached(false) {
    IO_InstallWriter(base + 8, SERIAL_PortWrite, IO_MB, 8);
    IO_InstallReader(base + 8, SERIAL_PortRead, IO_MB, 8);
    PIC_ClaimIrq(irq, nullptr, "SERIAL");
}

void SERIAL_Destroy(CSerial* port) { delete port; }

void SERIAL_Init(Section*) {
    // Old ports are deleted first, so a repeated call does not leak them; on the first call the
    // slots are null and deleting them does nothing.
    for (CSerial*& s : g_ports) {
        SERIAL_Destroy(s);
        s = nullptr;
    }
    g_ports[0] = new CSerial(0x3F0, 4, 115200);
    g_ports[1] = new CSerial(0x2F0, 3, 115200);
}

// The flag decides whether TxPutByte queues a byte for SERIAL_TxGetByte or discards it and reports
// the transmitter empty.
void SERIAL_AttachDevice(CSerial* port, bool attached) {
    if (port) port->device_attached = attached;
}

CSerial* SERIAL_GetPort(uint32_t number) { return number < 2 ? g_ports[number] : nullptr; }

void SERIAL_PortWrite(uint32_t port, uint32_t value, uint32_t) {
    CSerial* p = PortOf(port);
    if (!p) return;
    CSerial& s = *p;
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (port - s.base) {
    case 8:
        if (s.dlab) {
            s.dll = byte;
            SetBaud(s);
        } else if (s.loopback) {
            SERIAL_RxPutByte(&s, byte);
        } else {
            TxPutByte(s, byte);
        }
        break;
    case 9:
        if (s.dlab) {
            s.dlm = byte;
            SetBaud(s);
            break;
        }
        s.enabled = 1u << SERIAL_SRC_TIMEOUT;
        if (byte & 0x01) s.enabled |= (1u << SERIAL_SRC_RX_DATA) | (1u << SERIAL_SRC_TIMEOUT);
        if (byte & 0x02) s.enabled |= 1u << SERIAL_SRC_TX_EMPTY;
        if (byte & 0x04) s.enabled |= 1u << SERIAL_SRC_LINE_STATUS;
        if (byte & 0x08) s.enabled |= 1u << SERIAL_SRC_MODEM_STATUS;
        s.ier = byte;
        UpdateInterrupt(s);
        break;
    case 10: {
        static const uint32_t kTriggers[4] = {1, 4, 8, 14};
        s.fifo_mode = 0;
        if (byte & 0x02) {
            s.rx_count = 0;
            s.rx_pos = 0;
            // Nothing is left to read: the data-available request goes too.
            ClearSource(s, SERIAL_SRC_RX_DATA);
        }
        if (byte & 0x04) {
            s.tx_count = 0;
            s.tx_pos = 0;
        }
        s.rx_trigger = kTriggers[byte >> 6];
        break;
    }
    case 11:
        s.lcr = byte;
        s.dlab = (byte >> 7) & 1;
        break;
    case 12:
        s.dtr = byte & 1;
        s.rts = (byte >> 1) & 1;
        s.out1 = (byte >> 2) & 1;
        s.out2 = (byte >> 3) & 1;
        if (s.modem_control_callback) s.modem_control_callback(byte & 0x0F);
        s.loopback = (byte >> 4) & 1;
        break;
    case 15:
        s.scr = byte;
        break;
    default: {  // 13, 14: line and modem status are read-only
        static LogRepeats status_writes("SERIAL");
        // The byte is any value: a zero would end the line early and a
        // control character would reach the host's terminal.
        const int shown = byte >= 0x20 && byte < 0x7f ? byte : '.';
        LOG_Repeated(status_writes, port, "Modem: Write to 0x%x, with 0x%x '%c'\n", port, byte, shown);
        break;
    }
    }
}

uint32_t SERIAL_PortRead(uint32_t port, uint32_t) {
    CSerial* p = PortOf(port);
    if (!p) return 0;
    CSerial& s = *p;
    switch (port - s.base) {
    case 8:
        return s.dlab ? s.dll : ReadReceiveBuffer(s);
    case 9:
        return s.dlab ? s.dlm : s.ier;
    case 10:
        return ReadInterruptId(s);
    case 11: {
        static LogRepeats lcr_reads("SERIAL");
        LOG_Repeated(lcr_reads, port, "Read from %X %X", port, s.lcr);
        return s.lcr;
    }
    case 12:
        return static_cast<uint32_t>(s.dtr | (s.rts << 1) | (s.out1 << 2) | (s.out2 << 3) | (s.loopback << 4));
    case 13:
        return SERIAL_ReadLineStatus(&s);
    case 14: {
        const uint8_t value = s.msr;
        // Reading consumes the change flags in the low half, while the line levels in the high
        // half stay. The value is copied beforehand so the guest still sees the flags.
        s.msr &= 0xF0;
        ClearSource(s, SERIAL_SRC_MODEM_STATUS);
        return value;
    }
    default:  // 15
        return s.scr;
    }
}

void SERIAL_RxPutByte(CSerial* port, uint8_t value) {
    if (!port) return;
    CSerial& s = *port;
    if (s.rx_count >= SERIAL_BUFFER_SIZE) return;
    s.rx_ring[(s.rx_pos + s.rx_count) % SERIAL_BUFFER_SIZE] = value;
    s.rx_count++;
    // Below the trigger level the byte waits silently; with a trigger of 8 the first seven raise
    // nothing here, and the timeout in SERIAL_TxPending covers a shorter remainder.
    if (s.fifo_mode && s.rx_count < s.rx_trigger) return;
    if (s.current_id != SERIAL_SRC_RX_DATA) RaiseSource(s, SERIAL_SRC_RX_DATA);
}

// All or nothing: the free space is checked before the first byte is stored, so a block is never
// cut short by a full ring.
bool SERIAL_RxPutBlock(CSerial* port, const uint8_t* data, uint32_t size) {
    if (!port || !data || size > SERIAL_RxFree(port)) return false;
    for (uint32_t i = 0; i < size; ++i) SERIAL_RxPutByte(port, data[i]);
    return true;
}

// An empty ring also returns 0, so a caller must check SERIAL_TxPending to tell that from a queued
// zero byte.
uint8_t SERIAL_TxGetByte(CSerial* port) {
    if (!port || !port->tx_count) return 0;
    CSerial& s = *port;
    const uint8_t value = s.tx_ring[s.tx_pos];
    s.tx_pos = (s.tx_pos + 1) % SERIAL_BUFFER_SIZE;
    s.tx_count--;
    if (!s.tx_count && s.fifo_mode) RaiseSource(s, SERIAL_SRC_TX_EMPTY);
    return value;
}

uint32_t SERIAL_RxFree(const CSerial* port) { return port ? SERIAL_BUFFER_SIZE - port->rx_count : 0; }
uint32_t SERIAL_TxFree(const CSerial* port) { return port ? SERIAL_BUFFER_SIZE - port->tx_count : 0; }
uint32_t SERIAL_RxPending(const CSerial* port) { return port ? port->rx_count : 0; }

// Besides counting, this is where the receive timeout is detected, so it depends on being called
// regularly.
uint32_t SERIAL_TxPending(CSerial* port) {
    if (!port) return 0;
    CSerial& s = *port;
    // After a read at tick 100 the timeout is raised from tick 103 on. The unsigned subtraction
    // stays correct when the tick counter wraps.
    if (s.fifo_mode && s.rx_count && PIC_TickCount - s.last_read_tick > 2) RaiseSource(s, SERIAL_SRC_TIMEOUT);
    return s.tx_count;
}

void SERIAL_SetModemStatus(CSerial* port, uint8_t lines) {
    if (!port) return;
    CSerial& s = *port;
    const uint8_t old_lines = static_cast<uint8_t>(s.msr >> 4);
    const uint8_t changed = static_cast<uint8_t>((old_lines ^ lines) & 0x0F);
    s.msr = static_cast<uint8_t>(((lines & 0x0F) << 4) | (s.msr & 0x0F) | changed);
    if (changed) RaiseSource(s, SERIAL_SRC_MODEM_STATUS);
}

uint8_t SERIAL_GetModemStatus(const CSerial* port) { return port ? port->msr : 0; }

uint8_t SERIAL_ReadLineStatus(CSerial* port) {
    if (!port) return 0;
    CSerial& s = *port;
    ClearSource(s, SERIAL_SRC_LINE_STATUS);
    uint8_t value;
    // In FIFO mode the transmitter counts as ready (bit 5) only once the ring is empty; otherwise
    // free space for one byte is enough. Bit 6 is set in both cases.
    if (s.fifo_mode) value = s.tx_count ? 0x40 : 0x60;
    else value = s.tx_count < SERIAL_BUFFER_SIZE ? 0x60 : 0x40;
    if (s.rx_count) value |= 0x01;
    return value;
}

void SERIAL_SetModemControlCallback(CSerial* port, SerialModemControlCallback callback) {
    if (port) port->modem_control_callback = callback;
}
