// XMS and EMS from the host side, where the end-to-end programs cannot see:
// block records, moves larger than a transfer piece, expanded pages on
// fragmented memory, and random page-map images checked against the paging
// unit's frame map.
#include <cstring>
#include <random>

#include "../dos/dos_fixture.h"
#include "ems.h"
#include "xms.h"

namespace {

constexpr uint32_t STRUCT_AT = 0x20000;  // move structures and images in conventional memory

class XmsEmsTest : public dos_test::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        XMS_Setup();
        EMS_Setup();
    }

    uint8_t Move(uint32_t length, uint16_t src_handle, uint32_t src_offset, uint16_t dst_handle,
                 uint32_t dst_offset) {
        MEM_StoreDword(STRUCT_AT, length);
        MEM_StoreWord(STRUCT_AT + 4, src_handle);
        MEM_StoreDword(STRUCT_AT + 6, src_offset);
        MEM_StoreWord(STRUCT_AT + 10, dst_handle);
        MEM_StoreDword(STRUCT_AT + 12, dst_offset);
        return XMS_MoveEMB(STRUCT_AT);
    }

    // INT 67h with AX and the other registers as given; DS = ES = 2000h.
    uint8_t Int67(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t si = 0,
                  uint16_t di = 0) {
        set_ax(ax);
        set_bx(bx);
        set_cx(cx);
        set_dx(dx);
        set_si(si);
        set_di(di);
        CPU_SetSegReal(SEG_DS, STRUCT_AT >> 4);
        CPU_SetSegReal(SEG_ES, STRUCT_AT >> 4);
        INT67_Handler();
        return reg_ah();
    }

    static uint32_t Pattern(uint32_t i) { return i * 2654435761u ^ 0x5a5a5a5a; }
};

TEST_F(XmsEmsTest, EmptyXmsBlocksNeverHoldAChain) {
    uint16_t h = 0;
    ASSERT_EQ(XMS_AllocateEMB(0, h), XMS_OK);
    EXPECT_EQ(XMS_HandleTable[h].chain, -1);
    // Growing it beyond all memory fails and leaves the block as it was.
    EXPECT_EQ(XMS_ReallocateEMB(h, 64 * 1024), XMS_OUT_OF_MEMORY);
    EXPECT_EQ(XMS_HandleTable[h].chain, -1);
    EXPECT_EQ(XMS_HandleTable[h].size_kb, 0u);
    ASSERT_EQ(XMS_ReallocateEMB(h, 8), XMS_OK);
    EXPECT_GE(XMS_HandleTable[h].chain, 0x110);
    ASSERT_EQ(XMS_ReallocateEMB(h, 0), XMS_OK);
    EXPECT_EQ(XMS_HandleTable[h].chain, -1);
    // Freeing the empty block frees no page of anybody else.
    uint16_t other = 0;
    ASSERT_EQ(XMS_AllocateEMB(4, other), XMS_OK);
    const uint32_t free_pages = MEM_FreePageCount();
    EXPECT_EQ(XMS_FreeEMB(h), XMS_OK);
    EXPECT_EQ(MEM_FreePageCount(), free_pages);
    uint32_t address = 0;
    EXPECT_EQ(XMS_LockEMB(other, address), XMS_OK);
    EXPECT_EQ(address, 0x110000u);
}

TEST_F(XmsEmsTest, XmsOverlappingMovesLargerThanAPieceAreMemmoves) {
    uint16_t h = 0;
    ASSERT_EQ(XMS_AllocateEMB(1024, h), XMS_OK);
    uint32_t base = 0;
    ASSERT_EQ(XMS_LockEMB(h, base), XMS_OK);
    const uint32_t words = 1024 * 1024 / 4;
    for (uint32_t i = 0; i < words; i++) MEM_StoreDword(base + 4 * i, Pattern(i));
    // Up by 12 bytes, then down by 24: each keeps the order of the data.
    ASSERT_EQ(Move(700 * 1024, h, 0, h, 12), XMS_OK);
    for (uint32_t i = 0; i < 700 * 256; i++) ASSERT_EQ(MEM_LoadDword(base + 12 + 4 * i), Pattern(i)) << i;
    EXPECT_EQ(MEM_LoadDword(base + 8), Pattern(2));
    ASSERT_EQ(Move(600 * 1024, h, 36, h, 12), XMS_OK);
    for (uint32_t i = 0; i < 600 * 256; i++) ASSERT_EQ(MEM_LoadDword(base + 12 + 4 * i), Pattern(i + 6)) << i;
}

TEST_F(XmsEmsTest, HostileXmsMovesAreRefusedBeforeAnyCopy) {
    uint16_t h = 0;
    ASSERT_EQ(XMS_AllocateEMB(8, h), XMS_OK);
    uint32_t base = 0;
    ASSERT_EQ(XMS_LockEMB(h, base), XMS_OK);
    for (uint32_t i = 0; i < 2048; i++) MEM_StoreDword(base + 4 * i, Pattern(i));
    const struct {
        uint32_t length;
        uint16_t src_handle;
        uint32_t src_offset;
        uint16_t dst_handle;
        uint32_t dst_offset;
        uint8_t code;
    } cases[] = {
        {0xfffffffe, 0, 0x20000000, h, 0, XMS_INVALID_LENGTH},
        {0x2000, 0, 0x20000000, h, 2, XMS_INVALID_LENGTH},
        {2, 0, 0x20000000, h, 0xfffffffe, XMS_INVALID_DEST_OFFSET},
        {2, 0, 0x20000000, 0xffff, 0, XMS_INVALID_DEST_HANDLE},
        {2, 0, 0x20000000, XMS_HANDLES, 0, XMS_INVALID_DEST_HANDLE},
        {2, 0, 0x20000000, static_cast<uint16_t>(h + 1), 0, XMS_INVALID_DEST_HANDLE},  // never allocated
        {0x20, h, 0, 0, 0xfffffff0, XMS_INVALID_LENGTH},         // past FFFF:FFFF
        {0x80000000, 0, 0, 0, 0x1000, XMS_INVALID_LENGTH},
        {3, 0, 0x20000000, h, 0, XMS_INVALID_LENGTH},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Move(c.length, c.src_handle, c.src_offset, c.dst_handle, c.dst_offset), c.code)
            << std::hex << c.length << " " << c.dst_offset;
    }
    for (uint32_t i = 0; i < 2048; i++) ASSERT_EQ(MEM_LoadDword(base + 4 * i), Pattern(i)) << i;
}

// Expanded pages taken from memory cut into pieces: the frame and the moves
// follow the chain, not the addresses.
TEST_F(XmsEmsTest, ExpandedPagesOnFragmentedMemory) {
    // Every other page from 110h on stays taken.
    std::vector<int32_t> singles;
    for (int i = 0; i < 64; i++) singles.push_back(MEM_ChainAlloc(1, true));
    for (size_t i = 0; i < singles.size(); i += 2) MEM_ChainFree(singles[i]);
    uint16_t handle = 0;
    ASSERT_EQ(EMS_AllocatePages(3, handle), EMS_OK);
    const EMS_Handle& record = EMS_HandleTable[handle];
    ASSERT_EQ(record.chain_pages.size(), 12u);
    EXPECT_EQ(record.chain_pages[1], record.chain_pages[0] + 2);  // not contiguous
    for (uint32_t logical = 0; logical < 3; logical++) ASSERT_EQ(EMS_MapHandlePage(logical, handle, logical), EMS_OK);
    // Through the frame, 48 KB of data; each 4 KB piece lands in its own page.
    for (uint32_t i = 0; i < 3 * 4096; i++) MEM_StoreDword(0xe0000 + 4 * i, Pattern(i));
    for (uint32_t n = 0; n < 12; n++)
        EXPECT_EQ(MEM_PhysLoadDword(static_cast<uint32_t>(record.chain_pages[n]) * 4096), Pattern(n * 1024)) << n;
    // A move up by 6 bytes of 20000 bytes crossing several pages, as memmove.
    const uint32_t region = STRUCT_AT + 0x100;
    MEM_StoreDword(region, 20000);
    MEM_StoreByte(region + 4, 1);
    MEM_StoreWord(region + 5, handle);
    MEM_StoreWord(region + 7, 0x0ff0);
    MEM_StoreWord(region + 9, 0);
    MEM_StoreByte(region + 0x0b, 1);
    MEM_StoreWord(region + 0x0c, handle);
    MEM_StoreWord(region + 0x0e, 0x0ff6);
    MEM_StoreWord(region + 0x10, 0);
    ASSERT_EQ(Int67(0x5700, 0, 0, 0, 0x100), EMS_OK);
    for (uint32_t b = 0; b < 20000; b++) {
        const uint32_t from = 0x0ff0 + b;
        const uint8_t want = static_cast<uint8_t>(Pattern(from / 4) >> (8 * (from % 4)));
        ASSERT_EQ(MEM_LoadByte(0xe0000 + 0x0ff6 + b), want) << b;
    }
    // An exchange of the same two regions overlaps: refused, nothing moved.
    const uint32_t before = MEM_LoadDword(0xe0ff0);
    EXPECT_EQ(Int67(0x5701, 0, 0, 0, 0x100), EMS_EXCHANGE_OVERLAP);
    EXPECT_EQ(MEM_LoadDword(0xe0ff0), before);
    // Give the pages back; the single pages left are ours to free.
    EXPECT_EQ(EMS_DeallocatePages(handle), EMS_OK);
    for (size_t i = 1; i < singles.size(); i += 2) MEM_ChainFree(singles[i]);
    EXPECT_EQ(MEM_FreePageCount(), MEM_PageCount() - MEM_CHAIN_FIRST_PAGE);
}

// Page-map images are opaque to programs, which store them and hand them
// back, sometimes corrupted. Whatever they hold, every frame page shows
// either its own memory or a page of an allocated handle.
TEST_F(XmsEmsTest, RandomPageMapImagesKeepTheFrameInsideAllocatedPages) {
    uint16_t a = 0, b = 0;
    ASSERT_EQ(EMS_AllocatePages(4, a), EMS_OK);
    ASSERT_EQ(EMS_AllocatePages(2, b), EMS_OK);
    std::mt19937 random(19);
    auto word = [&](uint32_t i) -> uint16_t {
        switch (random() % 6) {
        case 0: return static_cast<uint16_t>(random());
        case 1: return a;
        case 2: return b;
        case 3: return EMS_NONE;
        case 4: return static_cast<uint16_t>(i % 5);
        default: return static_cast<uint16_t>(EMS_HANDLES + random() % 3);
        }
    };
    for (int round = 0; round < 2000; round++) {
        for (uint32_t i = 0; i < 64; i++) MEM_StoreWord(STRUCT_AT + 0x200 + 2 * i, word(i));
        switch (round % 4) {
        case 0: Int67(0x4e01, 0, 0, 0, 0x200); break;
        case 1: Int67(0x4f01, 0, 0, 0, 0x200); break;
        case 2: Int67(0x4800, 0, 0, word(0)); break;
        default: Int67(0x5000 | (random() & 1), 0, random() % 8, word(0), 0x200); break;
        }
        for (uint32_t lin = EMS_FRAME_FIRST_PAGE; lin < EMS_FRAME_FIRST_PAGE + 16; lin++) {
            const uint32_t phys = PAGING_State.first_mb[lin];
            bool owned = phys == lin;
            for (uint16_t h : {a, b})
                for (int32_t page : EMS_HandleTable[h].chain_pages) owned |= static_cast<uint32_t>(page) == phys;
            ASSERT_TRUE(owned) << "round " << round << " page " << std::hex << lin << " shows " << phys;
        }
    }
    // A sound image still maps.
    MEM_StoreWord(STRUCT_AT + 0x200, a);
    MEM_StoreWord(STRUCT_AT + 0x202, 3);
    for (uint32_t p = 1; p < 4; p++) {
        MEM_StoreWord(STRUCT_AT + 0x200 + 4 * p, EMS_NONE);
        MEM_StoreWord(STRUCT_AT + 0x202 + 4 * p, EMS_NONE);
    }
    EXPECT_EQ(Int67(0x4e01, 0, 0, 0, 0x200), EMS_OK);
    EXPECT_EQ(PAGING_State.first_mb[EMS_FRAME_FIRST_PAGE], static_cast<uint32_t>(EMS_HandleTable[a].chain_pages[12]));
    EXPECT_EQ(PAGING_State.first_mb[EMS_FRAME_FIRST_PAGE + 4], EMS_FRAME_FIRST_PAGE + 4);
}

}  // namespace
