// The serial ports: two 16550-style UARTs, COM1 at 3F8h-3FFh on line 4 and
// COM2 at 2F8h-2FFh on line 3, with the register file, divisor latch,
// 1024-byte receive and transmit rings, interrupt identification and
// loopback. No host device is attached: what the guest transmits is consumed
// at once, as by a line that is always ready, and bytes arrive only through
// loopback. The host-side functions below are the interface for such a
// device; once one is attached the transmitted bytes wait in the ring for it.
#pragma once
#include <cstdint>

class Section;

constexpr uint32_t SERIAL_BUFFER_SIZE = 1024;

// Interrupt sources (bit = source number).
constexpr uint32_t SERIAL_SRC_MODEM_STATUS = 0;
constexpr uint32_t SERIAL_SRC_TX_EMPTY = 1;
constexpr uint32_t SERIAL_SRC_RX_DATA = 2;
constexpr uint32_t SERIAL_SRC_TIMEOUT = 3;
constexpr uint32_t SERIAL_SRC_LINE_STATUS = 4;
constexpr uint32_t SERIAL_SRC_NONE = 5;

// Called with MCR & 0Fh on every MCR write.
using SerialModemControlCallback = void (*)(uint8_t mcr);

class CSerial {
public:
    CSerial(uint32_t port_base, uint32_t irq_line, uint32_t initial_baud);
    virtual ~CSerial() = default;

    uint32_t base;  // 3F0h or 2F0h: the registers are base + 8 .. base + 15
    uint32_t irq;
    uint32_t baud;
    uint32_t fifo_mode;  // always 0: the FIFO-control register never enables it
    uint32_t rx_trigger;  // 1, 4, 8 or 14
    uint32_t rx_count, rx_pos;
    uint8_t rx_ring[SERIAL_BUFFER_SIZE];
    uint32_t tx_count, tx_pos;
    uint8_t tx_ring[SERIAL_BUFFER_SIZE];
    uint32_t pending;     // bit mask of pending sources
    uint32_t enabled;     // bit mask of enabled sources
    uint32_t current_id;  // source whose interrupt is raised, SERIAL_SRC_NONE for none
    uint32_t last_read_tick;
    uint8_t scr, dlab, dll, dlm, lcr, ier;
    uint8_t dtr, rts, out1, out2, loopback;
    uint8_t msr;  // lines in bits 4-7, change bits 0-3
    SerialModemControlCallback modem_control_callback;
    // A host device takes the transmitted bytes; without one they vanish.
    bool device_attached;
};

// Deletes a port object.
void SERIAL_Destroy(CSerial* port);

// Init of the main section: COM1 and COM2.
void SERIAL_Init(Section* section);

// Shared byte-wide I/O handlers of both ports.
void SERIAL_PortWrite(uint32_t port, uint32_t value, uint32_t width);
uint32_t SERIAL_PortRead(uint32_t port, uint32_t width);

// COM1 for 0, COM2 for 1; null otherwise or before SERIAL_Init.
CSerial* SERIAL_GetPort(uint32_t number);

// ---- Host side ----
// A host device attaches to (or leaves) the port; from then on transmitted
// bytes wait in the ring for SERIAL_TxGetByte.
void SERIAL_AttachDevice(CSerial* port, bool attached);
// Ignored when the receive ring is full.
void SERIAL_RxPutByte(CSerial* port, uint8_t value);
// All or nothing: false (and nothing stored) when the block does not fit.
bool SERIAL_RxPutBlock(CSerial* port, const uint8_t* data, uint32_t size);
// The next transmitted byte, 0 when none.
uint8_t SERIAL_TxGetByte(CSerial* port);
uint32_t SERIAL_RxFree(const CSerial* port);
uint32_t SERIAL_TxFree(const CSerial* port);
uint32_t SERIAL_RxPending(const CSerial* port);
uint32_t SERIAL_TxPending(CSerial* port);
// lines: CTS, DSR, RI, DCD in bits 0-3 (MSR bits 4-7).
void SERIAL_SetModemStatus(CSerial* port, uint8_t lines);
uint8_t SERIAL_GetModemStatus(const CSerial* port);
// The line status register as the guest reads it (clears the line-status source).
uint8_t SERIAL_ReadLineStatus(CSerial* port);
void SERIAL_SetModemControlCallback(CSerial* port, SerialModemControlCallback callback);
