// Memory control blocks: the chain of conventional memory below A0000h as DOS
// lays it out, with allocation, resizing and freeing.
#include "bios.h"
#include "dos.h"
#include "memory.h"

namespace {
// Conventional memory is handed out as a chain of blocks whose headers live in guest memory, so a
// running program can damage them. Allocation and resizing first merge neighbouring free blocks
// and give up if the chain is broken; freeing clears an owner and then merges. A block's header
// sits one paragraph below the segment that callers hold. DOS_MemSetup must build the chain before
// anything else walks it.
uint16_t strategy = 0;
// First segment past conventional memory (A000h; 8000h on Tandy, whose video
// memory lies above).
uint16_t memory_top = 0xa000;

// Holds only a segment number; the accessors go straight to guest memory, so copies refer to the
// same header. The header has the type at 0 ('M' for more, 'Z' for last), the owner at 1 (0 means
// free) and the size at 3, in paragraphs without the header.
struct Mcb {
    uint16_t segment;
    uint32_t linear() const { return static_cast<uint32_t>(segment) << 4; }
    uint8_t Type() const { return MEM_LoadByte(linear()); }
    void SetType(uint8_t t) const { MEM_StoreByte(linear(), t); }
    uint16_t Owner() const { return MEM_LoadWord(linear() + 1); }
    void SetOwner(uint16_t o) const { MEM_StoreWord(linear() + 1, o); }
    uint16_t Size() const { return MEM_LoadWord(linear() + 3); }
    void SetSize(uint16_t s) const { MEM_StoreWord(linear() + 3, s); }
    bool Valid() const { return Type() == 'M' || Type() == 'Z'; }
    // The following MCB, or 0 when it would lie past the top of memory.
    uint16_t Next() const {
        // The sum is taken in 32 bits so that a damaged size cannot wrap round to a low segment. A
        // block at 1000h of size 10h is followed by 1011h. The result is higher than the current
        // segment, so walks move upward.
        uint32_t next = static_cast<uint32_t>(segment) + Size() + 1;
        return next >= memory_top ? 0 : static_cast<uint16_t>(next);
    }
};

// Walk step: the next MCB of a non-last MCB, or 0 (error 7) for a broken link.
uint16_t Step(const Mcb& mcb) {
    uint16_t next = mcb.Next();
    if (!next || !Mcb{next}.Valid()) {
        DOS_StoreError(DOSERR_MCB_DESTROYED);
        return 0;
    }
    return next;
}

// A segment handed out by the allocator: its MCB is part of the chain.
bool ValidBlock(uint16_t segment) {
    // Refuses the system block that starts the chain, and keeps the subtraction below from
    // wrapping at 0.
    if (segment <= DOS_FIRST_MCB + 1) return false;
    uint16_t target = static_cast<uint16_t>(segment - 1);
    Mcb mcb{DOS_State.first_mcb};
    for (;;) {
        if (!mcb.Valid()) return false;
        if (mcb.segment == target) return true;
        // Segments rise along the chain, so once past the target it cannot turn up any more. No
        // error is stored here; the callers choose the code.
        if (mcb.Type() == 'Z' || mcb.segment > target) return false;
        uint16_t next = mcb.Next();
        if (!next) return false;
        mcb = Mcb{next};
    }
}
}  // namespace

uint16_t DOS_MemGetStrategy() { return strategy; }
// Kept as given; DOS_MemAllocate looks only at the low two bits.
void DOS_MemSetStrategy(uint16_t s) { strategy = s; }

void DOS_MemSetup() {
    // A kilobyte is 64 paragraphs, so 640 KB gives A000h.
    memory_top = static_cast<uint16_t>(BIOS_ConventionalMemoryKb() * 64u);
    Mcb first{DOS_FIRST_MCB};
    first.SetType('M');
    // A nonzero owner keeps this block from being merged or handed out. Its size of 1 puts the
    // next header two paragraphs higher, which has to be the 0062h used below.
    first.SetOwner(0x0008);
    first.SetSize(1);
    Mcb free_block{0x0062};
    free_block.SetType('Z');
    free_block.SetOwner(0);
    // With the top at A000h the size is 9F9Ch, so the data runs from 0063h to 9FFEh.
    free_block.SetSize(static_cast<uint16_t>(memory_top - 0x0064));
    DOS_State.first_mcb = DOS_FIRST_MCB;
    // DOS_SysInfoView::Place fills this field with FFh bytes, so it has to run before this call,
    // not after it.
    DOS_SysInfo.SetFirstMcb(DOS_FIRST_MCB);
    strategy = 0;
}

bool DOS_MemMergeFree() {
    Mcb mcb{DOS_State.first_mcb};
    if (!mcb.Valid()) {
        DOS_StoreError(DOSERR_MCB_DESTROYED);
        return false;
    }
    // Every step either merges (the block grows, never past the top of
    // memory) or moves up in memory, so the walk ends.
    while (mcb.Type() != 'Z') {
        uint16_t next = Step(mcb);
        if (!next) return false;
        Mcb n{next};
        // After a merge the walk stays on the same block, so a run of three or more free blocks
        // collapses into one.
        if (mcb.Owner() == 0 && n.Owner() == 0) {
            // The swallowed header becomes usable space: free blocks of 5 and 10 paragraphs make
            // one of 16.
            uint32_t merged = static_cast<uint32_t>(mcb.Size()) + n.Size() + 1;
            // Step checked only that the neighbour's header is below the top; this catches a
            // neighbour whose size reaches beyond it.
            if (mcb.segment + merged >= memory_top) {
                DOS_StoreError(DOSERR_MCB_DESTROYED);
                return false;
            }
            mcb.SetSize(static_cast<uint16_t>(merged));
            // If the neighbour was the last block, the merged one now is.
            mcb.SetType(n.Type());
        } else {
            mcb = n;
        }
    }
    return true;
}

// On entry paragraphs holds the request. On failure it returns the largest free block seen, so
// asking for FFFFh is a way to query free memory. The lowest block that is large enough is taken
// whatever the strategy, which only decides which end of that block is used.
bool DOS_MemAllocate(uint16_t* segment, uint16_t* paragraphs) {
    if (!DOS_MemMergeFree()) {
        *paragraphs = 0;
        return false;
    }
    uint16_t request = *paragraphs, largest = 0;
    Mcb mcb{DOS_State.first_mcb};
    for (;;) {
        if (mcb.Owner() == 0) {
            uint16_t size = mcb.Size();
            if (size > largest) largest = size;
            if (size >= request) {
                uint8_t type = mcb.Type();
                if (size == request) {
                    mcb.SetOwner(DOS_State.current_psp);
                    *segment = static_cast<uint16_t>(mcb.segment + 1);
                } else if ((strategy & 3) == 0) {
                    // Low end: from a free block at 1000h of size 100h, a request of 10h leaves a
                    // header at 1011h with size EFh. A remainder of size 0 is possible; it is a
                    // bare header that a later merge can absorb.
                    Mcb rest{static_cast<uint16_t>(mcb.segment + request + 1)};
                    rest.SetType(type);
                    rest.SetOwner(0);
                    rest.SetSize(static_cast<uint16_t>(size - request - 1));
                    mcb.SetSize(request);
                    mcb.SetType('M');
                    mcb.SetOwner(DOS_State.current_psp);
                    *segment = static_cast<uint16_t>(mcb.segment + 1);
                } else {
                    // High end: the same block and request put the new header at 10F0h and shrink
                    // the free part to EFh. The upper piece inherits the type, so a 'Z' stays at
                    // the end of the chain.
                    Mcb top{static_cast<uint16_t>(mcb.segment + size - request)};
                    top.SetType(type);
                    top.SetOwner(DOS_State.current_psp);
                    top.SetSize(request);
                    mcb.SetSize(static_cast<uint16_t>(size - request - 1));
                    mcb.SetType('M');
                    *segment = static_cast<uint16_t>(top.segment + 1);
                }
                return true;
            }
        }
        if (mcb.Type() == 'Z') break;
        uint16_t next = Step(mcb);
        if (!next) {
            *paragraphs = largest;
            return false;
        }
        mcb = Mcb{next};
    }
    *paragraphs = largest;
    DOS_StoreError(DOSERR_INSUFFICIENT_MEMORY);
    return false;
}

// Merging first means that a single free block at most follows this one, so looking one step ahead
// finds all the room there is. The block never moves; on a shortage paragraphs returns the largest
// size it could have.
bool DOS_MemResize(uint16_t segment, uint16_t* paragraphs) {
    if (!DOS_MemMergeFree()) {
        *paragraphs = 0;
        return false;
    }
    if (!ValidBlock(segment)) {
        DOS_StoreError(DOSERR_MB_ADDRESS_INVALID);
        *paragraphs = 0;
        return false;
    }
    Mcb mcb{static_cast<uint16_t>(segment - 1)};
    uint32_t available = mcb.Size();
    bool absorbed = false;
    uint8_t next_type = mcb.Type();
    if (mcb.Type() != 'Z') {
        uint16_t next = Step(mcb);
        if (!next) {
            *paragraphs = 0;
            return false;
        }
        Mcb n{next};
        if (n.Owner() == 0) {
            // The neighbour's header is gained too: 10h paragraphs plus a free block of 20h make
            // 31h.
            available += n.Size() + 1u;
            absorbed = true;
            next_type = n.Type();
        }
    }
    uint16_t request = *paragraphs;
    if (request > available) {
        *paragraphs = static_cast<uint16_t>(available);
        DOS_StoreError(DOSERR_INSUFFICIENT_MEMORY);
        return false;
    }
    // Taking over the neighbour's type must come before the split below, which passes it on to the
    // remainder and then marks this block 'M'.
    if (absorbed) mcb.SetType(next_type);
    if (request < available) {
        // The segment is already one past its own header, so adding the request lands on the
        // paragraph for the new header. A free neighbour was absorbed above, so the remainder
        // never borders another free block.
        Mcb rest{static_cast<uint16_t>(segment + request)};
        rest.SetType(mcb.Type());
        rest.SetOwner(0);
        rest.SetSize(static_cast<uint16_t>(available - request - 1));
        mcb.SetType('M');
    }
    mcb.SetSize(request);
    return true;
}

bool DOS_MemFree(uint16_t segment) {
    if (segment <= DOS_FIRST_MCB) return false;
    if (!ValidBlock(segment)) {
        DOS_StoreError(DOSERR_MB_ADDRESS_INVALID);
        return false;
    }
    Mcb{static_cast<uint16_t>(segment - 1)}.SetOwner(0);
    // The block is free once its owner is 0, so the outcome of the merge does not change the
    // result.
    DOS_MemMergeFree();
    return true;
}

// Clears the owner of each block the process holds and merges once at the end. A broken link stops
// the walk, leaving the blocks already passed free but unmerged.
void DOS_MemFreeOwner(uint16_t psp) {
    Mcb mcb{DOS_State.first_mcb};
    if (!mcb.Valid()) return;
    for (;;) {
        if (mcb.Owner() == psp) mcb.SetOwner(0);
        if (mcb.Type() == 'Z') break;
        uint16_t next = Step(mcb);
        if (!next) return;
        mcb = Mcb{next};
    }
    DOS_MemMergeFree();
}
