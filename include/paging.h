// Paging unit: the page-handler interface, the translation cache of one entry
// per 4 KB linear page, guest page-table walks and the first-megabyte map used
// while paging is off (A20 gate, EMS page frame).
//
// Every guest access by linear address (MEM_LoadByte ... MEM_StoreDword in
// memory.h) looks up its page's entry: a host page for direct reads and a
// host page for direct writes (each null when not allowed), else the page's
// handler does the access. An unbound entry has the one InitPageHandler, whose
// operations translate the page, bind the entry and repeat the access.
//
// Host page pointers taken from the cache stay valid only until the next guest
// memory access (a later access may flush the cache).
#pragma once
#include <cstdint>

class Section;

// PageHandler::flags bits.
enum : uint32_t {
    PFLAG_READABLE = 0x01,   // GetHostPage's memory may be read directly
    PFLAG_WRITEABLE = 0x02,  // ... and written directly
    PFLAG_ROM = 0x04,        // read-only memory (writes reach the handler)
    PFLAG_NOCODE = 0x10,     // not plain memory (frame buffer, illegal, unbound)
    PFLAG_INIT = 0x20,       // no host memory of its own (illegal, unbound)
};

// Base of every page handler (guest RAM, ROM, frame-buffer window, illegal
// pages, video memory, the unbound-entry handler). Handlers receive the linear
// address of the access. The word and dword operations of the base combine
// byte operations, low byte first.
class PageHandler {
public:
    explicit PageHandler(uint32_t handler_flags) : flags(handler_flags) {}
    virtual ~PageHandler() = default;
    virtual uint8_t ReadByte(uint32_t address);    // base: fatal
    virtual uint16_t ReadWord(uint32_t address);
    virtual uint32_t ReadDword(uint32_t address);
    virtual void WriteByte(uint32_t address, uint8_t value);  // base: fatal
    virtual void WriteWord(uint32_t address, uint16_t value);
    virtual void WriteDword(uint32_t address, uint32_t value);
    // Host memory (4096 bytes) behind a physical page; base: null.
    virtual uint8_t* GetHostPage(uint32_t phys_page);

    uint32_t flags;
};

// Handler of every unbound cache entry: each access fills the entry
// (InitPageHandler::FillPage) and is then repeated through MEM_LoadByte ...
class InitPageHandler final : public PageHandler {
public:
    InitPageHandler() : PageHandler(PFLAG_NOCODE | PFLAG_INIT) {}
    uint8_t ReadByte(uint32_t address) override;
    uint16_t ReadWord(uint32_t address) override;
    uint32_t ReadDword(uint32_t address) override;
    void WriteByte(uint32_t address, uint8_t value) override;
    void WriteWord(uint32_t address, uint16_t value) override;
    void WriteDword(uint32_t address, uint32_t value) override;
    // Translates the page of address (first-megabyte map or page tables) and
    // binds its entry. false: the access is dropped (the instruction making
    // it was abandoned by a page fault's handler); reads then give 0.
    static bool FillPage(uint32_t address);
};

constexpr uint32_t PAGING_PAGES = 1u << 20;     // linear pages of the 4 GB space
constexpr uint32_t PAGING_LINKS = 32768;        // bound pages between two flushes
constexpr uint32_t PAGING_FIRSTMB_PAGES = 272;  // first-MB map: linear pages 0-10Fh
constexpr uint32_t PAGING_FAULT_QUEUE = 16;     // nesting depth of page faults

// A page fault being handled: where the guest faulted and the page-table
// entry that was missing.
struct PageFaultEntry {
    uint32_t cs;
    uint32_t eip;
    uint32_t entry_address;  // guest physical address of the directory/table entry
    uint32_t ss, esp;        // the interrupted program's stack before the frame
};

struct PagingState {
    uint32_t cr3;            // last value loaded
    uint32_t cr2;            // faulting linear address (MOV CR2 writes it too)
    uint32_t dir_page;       // cr3 >> 12
    uint32_t dir_address;    // cr3 & FFFFF000h
    // Per linear page: the host page (4096 bytes) for direct reads / writes,
    // null when the access goes to handler[]. The host address of a byte is
    // read[address >> 12] + (address & FFFh).
    uint8_t* read[PAGING_PAGES];
    uint8_t* write[PAGING_PAGES];
    PageHandler* handler[PAGING_PAGES];   // the InitPageHandler while unbound
    uint32_t phys[PAGING_PAGES];          // physical page bound to the page
    uint32_t linked[PAGING_PAGES / 32];   // bit per page: stands in links[]
    uint32_t link_count;
    uint32_t links[PAGING_LINKS];         // pages bound since the last flush, each once
    bool enabled;                         // CR0.PG
    uint32_t first_mb[PAGING_FIRSTMB_PAGES];  // physical page of linear 0-10Fh, paging off
    uint32_t fault_count;
    PageFaultEntry faults[PAGING_FAULT_QUEUE];
    // A page fault's handler returned elsewhere than to the faulting
    // instruction: what is left of that instruction runs without effect on
    // unbound pages, and the core's exit puts back the state the handler
    // returned with (PAGING_ResumeAbandoned).
    bool abandoned;
};

extern PagingState PAGING_State;
extern InitPageHandler PAGING_InitHandler;

// Init function of the main section (runs before MEM_Init): paging off, every
// entry unbound, identity first-MB map, no faults. The section is not read
// (null is fine).
void PAGING_Startup(Section* section);

void PAGING_LoadCr3(uint32_t value);  // flushes while paging is on
uint32_t PAGING_ReadCr3();
void PAGING_SetEnabled(bool on);      // CR0.PG; a change reloads CR3 and flushes
bool PAGING_Enabled();

// Unbinds every bound page.
void PAGING_FlushTlb();
// Unbinds the page holding the linear address (INVLPG).
void PAGING_InvalidatePage(uint32_t address);
// Below page 272: sets the first-MB map entry and unbinds the page; from 272
// on: binds the page at once.
void PAGING_RemapPage(uint32_t lin_page, uint32_t phys_page);
// Binds one entry to a physical page and its handler.
void PAGING_BindPage(uint32_t lin_page, uint32_t phys_page);

// Raises exception 14 for the linear address (the page-table entry at
// entry_address was missing) and runs the guest's handler in a nested run of
// the emulation loop until it has returned. The frame's EIP is the faulting
// instruction's (CPU_Instruction), or the current EIP when host code made
// the access. true: the handler returned to the faulting point and the
// access goes on; false: it returned elsewhere, the access is dropped and
// the faulting instruction abandoned (PAGING_State.abandoned).
bool PAGING_PageFault(uint32_t address, uint32_t entry_address);
// The core installed while a page fault is handled: one instruction at a time
// through PAGING_FaultStepCore. Returns a callback number; -1 once the
// handler has returned (the interrupted program's stack is back, or CS:EIP
// stands at the faulting instruction), which ends the nested run; else 0.
int32_t PAGING_FaultCore();
// The single-step core the fault core runs (a core that may run nested inside
// another core's memory access: the full core). Null makes a guest page fault
// end the emulation with a fatal message.
extern int32_t (*PAGING_FaultStepCore)();
// Called by the cores when they leave: after an abandoned instruction, puts
// back the CPU and FPU state its page fault's handler returned with. true
// when it did (the core then returns 0, never a callback number).
bool PAGING_ResumeAbandoned();
