// Program loading, termination and the environment: EXEC of COM and MZ EXE
// files into MCB memory, the PSP of a new program, and the unwinding of a
// terminating program back into its parent.
#include <algorithm>
#include <cstring>
#include <vector>

#include "callback.h"
#include "cpu.h"
#include "dos.h"
#include "memory.h"

namespace {

// Loads a COM or MZ EXE file into guest memory, starts it, and later returns control to its
// parent. DOS_ProgramExec copies the environment, allocates a block, reads and relocates the
// image, prepares the PSP and, in mode 0, saves the parent's registers on the parent's stack
// before switching to the child. DOS_ProcessTerminate unwinds this: it restores the vectors, goes
// back to the stack recorded in the parent's PSP and pops the saved registers. The two halves
// share DOS_State.current_psp and the 18-byte register frame, so its layout must match in
// DOS_FramePush and DOS_FramePop.
struct MzHeader {
    uint16_t signature = 0, last_page = 0, pages = 0, relocations = 0, header_paragraphs = 0, min_extra = 0,
             max_extra = 0, ss = 0, sp = 0, ip = 0, cs = 0, relocation_offset = 0;
    // The first 28 bytes of the file, little-endian words.
    explicit MzHeader(const uint8_t* b) {
        signature = LE_ReadWord(b + 0x00);
        last_page = LE_ReadWord(b + 0x02);
        pages = LE_ReadWord(b + 0x04);
        relocations = LE_ReadWord(b + 0x06);
        header_paragraphs = LE_ReadWord(b + 0x08);
        min_extra = LE_ReadWord(b + 0x0a);
        max_extra = LE_ReadWord(b + 0x0c);
        ss = LE_ReadWord(b + 0x0e);
        sp = LE_ReadWord(b + 0x10);
        // The checksum word at 12h is skipped; loading does not verify it.
        ip = LE_ReadWord(b + 0x14);
        cs = LE_ReadWord(b + 0x16);
        relocation_offset = LE_ReadWord(b + 0x18);
    }
};

// Uses the current SS base, so SS must be loaded before any address on a new stack is computed.
// The 16-bit offset makes stack addresses wrap within 64 KB.
uint32_t StackLinear(uint16_t offset) { return CPU_State.seg_base[SEG_SS] + offset; }

// Reads from the file at an absolute position; answers the bytes read.
uint32_t ReadAt(uint16_t handle, uint32_t position, uint8_t* buffer, uint32_t count) {
    uint32_t pos = position;
    if (!DOS_HandleSeek(handle, &pos, 0) || pos != position) return 0;
    uint32_t total = 0;
    while (total < count) {
        // The handle layer counts in 16 bits, so larger reads go in pieces of 32 KB.
        uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count - total, 0x8000));
        if (!DOS_HandleRead(handle, buffer + total, &n) || n == 0) break;
        total += n;
    }
    return total;
}

// Rounds up and saturates: 1 byte gives 1 paragraph, 17 give 2, and anything above 0xffff0 gives
// 0xffff instead of wrapping to a small number.
uint16_t ParagraphsFor(uint32_t bytes) {
    if (bytes > 0xffff0) return 0xffff;
    return static_cast<uint16_t>((bytes + 15) / 16);
}

}  // namespace

// Lays out nine words upwards from the new SP: AX at SP+0 through ES at SP+16. DOS_FramePop reads
// them back by the same index, so the two orders must change together.
void DOS_FramePush() {
    const uint16_t values[9] = {reg_ax(), reg_cx(), reg_dx(), reg_bx(), reg_si(), reg_di(), reg_bp(),
                                CPU_Selector(SEG_DS), CPU_Selector(SEG_ES)};
    uint16_t sp = static_cast<uint16_t>(reg_sp() - 18);
    for (uint32_t i = 0; i < 9; i++) MEM_StoreWord(StackLinear(static_cast<uint16_t>(sp + 2 * i)), values[i]);
    set_sp(sp);
}

void DOS_FramePop() {
    uint16_t sp = reg_sp();
    uint16_t v[9];
    for (uint32_t i = 0; i < 9; i++) v[i] = MEM_LoadWord(StackLinear(static_cast<uint16_t>(sp + 2 * i)));
    set_ax(v[0]);
    set_cx(v[1]);
    set_dx(v[2]);
    set_bx(v[3]);
    set_si(v[4]);
    set_di(v[5]);
    set_bp(v[6]);
    CPU_SetSegReal(SEG_DS, v[7]);
    CPU_SetSegReal(SEG_ES, v[8]);
    set_sp(static_cast<uint16_t>(sp + 18));
}

// On entry *segment names the environment to copy, with 0 meaning that of the current program. On
// success it holds the newly allocated copy; on failure it is unchanged.
bool DOS_EnvironmentBuild(const char* name, uint16_t* segment) {
    uint16_t source = *segment ? *segment : DOS_PspView(DOS_State.current_psp).Environment();
    // With no source environment a single zero byte stands for the empty variable list.
    uint32_t size = 1;
    if (source) {
        uint32_t base = static_cast<uint32_t>(source) << 4;
        uint32_t offset = 0;
        for (;;) {
            if (offset > 32684) {
                DOS_StoreError(DOSERR_ENVIRONMENT_INVALID);
                return false;
            }
            // Two zero bytes in a row end the list: the end of the last string and the empty
            // string after it. Both are copied, hence offset + 2.
            if (MEM_LoadByte(base + offset) == 0 && MEM_LoadByte(base + offset + 1) == 0) break;
            offset++;
        }
        size = offset + 2;
    }
    char truename[DOS_PATHLENGTH + 4];
    if (!DOS_PathTruename(name, truename)) return false;
    // Variables, the word 0001h and the full name (at most 83 bytes).
    uint16_t paragraphs = static_cast<uint16_t>((size + 85 + 15) / 16);
    uint16_t env;
    if (!DOS_MemAllocate(&env, &paragraphs)) {
        DOS_StoreError(DOSERR_INSUFFICIENT_MEMORY);
        return false;
    }
    uint32_t dest = static_cast<uint32_t>(env) << 4;
    if (source) MEM_CopyInGuest(dest, static_cast<uint32_t>(source) << 4, size);
    else MEM_StoreByte(dest, 0);
    MEM_StoreWord(dest + size, 1);
    MEM_CopyFromHost(dest + size + 2, truename, std::strlen(truename) + 1);
    *segment = env;
    return true;
}

void DOS_PspPrepare(uint16_t psp, uint16_t size, uint16_t environment) {
    // The paragraph before a block is its MCB, with the owner at offset 1. Making the new PSP the
    // owner of both blocks lets DOS_MemFreeOwner find them when the program ends.
    MEM_StoreWord((static_cast<uint32_t>(psp - 1) << 4) + 1, psp);
    MEM_StoreWord((static_cast<uint32_t>(environment - 1) << 4) + 1, psp);
    DOS_PspView view(psp);
    view.Create(size);
    view.SetEnvironment(environment);
    view.CopyHandles(DOS_PspView(DOS_State.current_psp), true);
    view.SetDta(DOS_State.dta);
    DOS_State.dta = DOS_MakeFar(psp, 0x80);
}

void DOS_PspNew(uint16_t segment, uint16_t size) {
    DOS_PspView view(segment);
    view.Create(size);
    view.CopyHandles(DOS_PspView(DOS_State.current_psp), false);
}

// Unlike DOS_PspNew, this also hands on the current program's environment segment, shared and not
// copied.
void DOS_PspChild(uint16_t segment, uint16_t size) {
    DOS_PspView view(segment);
    view.Create(size);
    view.CopyHandles(DOS_PspView(DOS_State.current_psp), true);
    view.SetEnvironment(DOS_PspView(DOS_State.current_psp).Environment());
    MEM_StoreWord(view.linear + 2, size);
}

bool DOS_ProgramExec(const char* name, uint32_t block_address, uint8_t mode) {
    DOS_ExecBlockView block(block_address);
    block.Load();
    if (mode != DOS_EXEC_LOADEXECUTE && mode != DOS_EXEC_LOAD && mode != DOS_EXEC_OVERLAY) {
        DOS_StoreError(DOSERR_FUNCTION_NUMBER_INVALID);
        return false;
    }
    uint16_t handle;
    if (!DOS_FileOpen(name, 0, &handle)) return false;
    // A device is no program (reading the console would wait for keys).
    if (DOS_OpenFileTable[DOS_HandleIndex(handle)]->IsDevice()) {
        DOS_HandleClose(handle);
        DOS_StoreError(DOSERR_FILE_NOT_FOUND);
        return false;
    }
    uint8_t raw[28] = {};
    uint16_t n = 28;
    if (!DOS_HandleRead(handle, raw, &n)) {
        DOS_HandleClose(handle);
        return false;
    }
    MzHeader h(raw);
    // A file shorter than 28 bytes, or without either byte order of the signature, is loaded as a
    // COM image.
    bool exe = n == 28 && (h.signature == 0x5a4d || h.signature == 0x4d5a);
    uint32_t file_size = 0;
    DOS_HandleSeek(handle, &file_size, 2);

    uint32_t header_bytes = exe ? h.header_paragraphs * 16u : 0;
    uint32_t image = 0;
    if (exe) {
        // The page count includes a partly used last page. With pages 3 and last_page 50h the file
        // part is 2 * 512 + 80 = 1104 bytes; a header of 20h paragraphs (512 bytes) leaves an
        // image of 592.
        int64_t pages_bytes = h.last_page == 0 ? static_cast<int64_t>(h.pages) * 512
                                               : static_cast<int64_t>(h.pages - 1) * 512 + (h.last_page & 0x1ff);
        if (pages_bytes < 512) pages_bytes = 512;
        int64_t img = pages_bytes - header_bytes;
        image = img > 0 ? static_cast<uint32_t>(img) : 0;
    }

    uint16_t load_segment, relocation, psp = 0, env = 0, allocated = 0;
    if (mode == DOS_EXEC_OVERLAY) {
        load_segment = block.load_segment;
        relocation = block.relocation;
    } else {
        env = block.env_segment;
        if (!DOS_EnvironmentBuild(name, &env)) {
            DOS_HandleClose(handle);
            return false;
        }
        // Asking for 0xffff paragraphs serves to learn the largest free block, returned in
        // largest. The environment is already allocated, so its space is no longer counted.
        uint16_t largest = 0xffff, dummy;
        DOS_MemAllocate(&dummy, &largest);
        uint16_t minimum, maximum;
        if (exe) {
            // The 256 bytes are the PSP. An image of 592 bytes with min_extra 10h needs 592 + 256
            // + 256 = 1104 bytes, or 69 paragraphs.
            minimum = ParagraphsFor(image + h.min_extra * 16u + 256);
            maximum = h.max_extra == 0 ? 0xffff : ParagraphsFor(image + h.max_extra * 16u + 256);
        } else {
            // 0x1000 paragraphs are a full 64 KB, so the COM stack word at offset FFFEh lies
            // inside the block.
            minimum = 0x1000;
            maximum = 0xffff;
        }
        if (largest < minimum) {
            DOS_MemFree(env);
            DOS_HandleClose(handle);
            DOS_StoreError(DOSERR_INSUFFICIENT_MEMORY);
            return false;
        }
        // The minimum wins over a smaller header maximum: minimum 300h, maximum 200h and largest
        // 9000h give 300h.
        allocated = std::max(minimum, std::min(largest, maximum));
        if (!DOS_MemAllocate(&psp, &allocated)) {
            DOS_MemFree(env);
            DOS_HandleClose(handle);
            DOS_StoreError(DOSERR_INSUFFICIENT_MEMORY);
            return false;
        }
        // Normally the image follows the 100h-byte PSP directly. In the high case, PSP 1000h,
        // 8000h paragraphs and an image of 2000h bytes give 1000h + 8000h - 200h = 8E00h.
        load_segment = static_cast<uint16_t>(psp + 0x10);
        // Loaded high: at the top of its own block.
        if (exe && h.min_extra == 0 && h.max_extra == 0)
            load_segment = static_cast<uint16_t>(psp + allocated - (image + 15) / 16);
        relocation = load_segment;
    }

    // The image never goes past its block (modes 0 and 1) nor past the file.
    uint32_t load_linear = static_cast<uint32_t>(load_segment) << 4;
    // An overlay has no block of its own here, so only the 1 MB limit bounds it.
    uint32_t room = mode == DOS_EXEC_OVERLAY ? 0x100000 - std::min<uint32_t>(load_linear, 0x100000)
                                             : (static_cast<uint32_t>(psp) + allocated) * 16 - load_linear;
    uint32_t want = exe ? image : std::min<uint32_t>(file_size, 0xfeff);
    want = std::min(want, room);
    std::vector<uint8_t> buffer(0x10000);
    uint32_t done = 0;
    while (done < want) {
        uint32_t piece = std::min<uint32_t>(want - done, 0x8000);
        uint32_t got = ReadAt(handle, header_bytes + done, buffer.data(), piece);
        if (got) MEM_CopyFromHost(load_linear + done, buffer.data(), got);
        done += got;
        if (got < piece) break;
    }
    if (exe && h.relocations) {
        uint32_t block_start = mode == DOS_EXEC_OVERLAY ? 0 : static_cast<uint32_t>(psp) << 4;
        uint32_t block_end = mode == DOS_EXEC_OVERLAY ? 0x100000 : (static_cast<uint32_t>(psp) + allocated) * 16;
        uint32_t left = h.relocations, position = h.relocation_offset;
        while (left) {
            // 0x4000 entries of four bytes fill the 64 KB buffer exactly.
            uint32_t count = std::min<uint32_t>(left, 0x4000);
            uint32_t got = ReadAt(handle, position, buffer.data(), count * 4) / 4;
            for (uint32_t i = 0; i < got; i++) {
                uint16_t offset = LE_ReadWord(&buffer[i * 4]);
                uint16_t segment = LE_ReadWord(&buffer[i * 4 + 2]);
                // The entry is located through load_segment, but the value added is relocation,
                // which an overlay's caller may choose differently. With both 1010h, entry
                // 0002:0005 addresses 10125h, and a word 0003h there becomes 1013h.
                uint32_t address = ((static_cast<uint32_t>(load_segment + segment) << 4) & 0xfffff) + offset;
                // Entries that point outside the allowed range are skipped, so they cannot alter
                // memory of other blocks.
                if (address < block_start || address + 2 > block_end) continue;
                MEM_StoreWord(address, static_cast<uint16_t>(MEM_LoadWord(address) + relocation));
            }
            // A table running past the end of the file ends here.
            if (got < count) break;
            left -= count;
            position += count * 4;
        }
    }
    // Closed before DOS_PspPrepare copies the current program's handles, so the child does not
    // inherit the program file.
    DOS_HandleClose(handle);

    if (mode == DOS_EXEC_OVERLAY) {
        CALLBACK_SetFrameCF(0);
        return true;
    }
    DOS_PspPrepare(psp, allocated, env);
    DOS_PspView(psp).SetCommandTail(block.command_tail);
    CALLBACK_SetFrameCF(0);

    uint16_t cs, ip, ss, sp;
    if (exe) {
        // The sum wraps at 16 bits on purpose of the format: a header CS of FFF0h with load
        // segment PSP + 10h yields the PSP segment itself.
        cs = static_cast<uint16_t>(load_segment + h.cs);
        ip = h.ip;
        ss = static_cast<uint16_t>(load_segment + h.ss);
        sp = h.sp;
    } else {
        cs = psp;
        ip = 0x100;
        ss = psp;
        sp = 0xfffe;
        // A near RET with the initial stack pops this zero and jumps to offset 0 of the PSP, where
        // DOS keeps an INT 20h.
        MEM_StoreWord((static_cast<uint32_t>(psp) << 4) + 0xfffe, 0);
    }

    if (mode == DOS_EXEC_LOAD) {
        DOS_PspView(DOS_State.current_psp).SetStackPointer(DOS_MakeFar(CPU_Selector(SEG_SS), reg_sp()));
        DOS_State.current_psp = psp;
        // The child is not started; its entry point and stack go back to the caller through the
        // parameter block.
        block.initial_sssp = DOS_MakeFar(ss, sp);
        block.initial_csip = DOS_MakeFar(cs, ip);
        block.Store();
        return true;
    }

    // Mode 0: the parent resumes at its INT 21h return address when the child ends.
    uint16_t ret_ip = MEM_LoadWord(StackLinear(reg_sp()));
    uint16_t ret_cs = MEM_LoadWord(StackLinear(static_cast<uint16_t>(reg_sp() + 2)));
    MEM_StoreWord(0x22 * 4, ret_ip);
    MEM_StoreWord(0x22 * 4 + 2, ret_cs);
    DOS_FramePush();
    DOS_PspView parent(DOS_State.current_psp);
    // Recorded after the push, so the stored SP points at the frame that DOS_FramePop will read.
    parent.SetStackPointer(DOS_MakeFar(CPU_Selector(SEG_SS), reg_sp()));
    DOS_State.current_psp = psp;
    DOS_PspView child(psp);
    child.SetDta(DOS_State.dta);
    child.SaveVectors();
    child.SetFcb1(block.fcb1);
    child.SetFcb2(block.fcb2);

    CPU_SetSegReal(SEG_SS, ss);
    // Builds an interrupt return frame of IP, CS and flags below the initial stack. For a COM file
    // it starts at FFF8h, and once IRET has taken its six bytes SP is FFFEh; 0x0200 enables
    // interrupts.
    set_sp(static_cast<uint16_t>(sp - 6));
    MEM_StoreWord(StackLinear(static_cast<uint16_t>(sp - 6)), ip);
    MEM_StoreWord(StackLinear(static_cast<uint16_t>(sp - 4)), cs);
    MEM_StoreWord(StackLinear(static_cast<uint16_t>(sp - 2)), 0x0200);
    set_ax(0);
    set_bx(0);
    set_cx(0);
    set_dx(0);
    set_bp(0);
    set_di(0);
    set_si(0x100);
    CPU_SetSegReal(SEG_DS, psp);
    CPU_SetSegReal(SEG_ES, psp);
    return true;
}

bool DOS_ProcessTerminate(bool keep_memory) {
    // Taken first, because DOS_FramePop later replaces AX with the parent's value.
    DOS_State.return_code = reg_al();
    DOS_State.return_mode = DOS_RETURN_NORMAL;
    uint16_t psp_segment = DOS_State.current_psp;
    DOS_PspView psp(psp_segment);
    // A program that is its own parent has nowhere to return to, so it stays current.
    if (psp.Parent() == psp_segment) return true;
    if (!keep_memory) {
        psp.CloseHandles();
        DOS_PspReleaseHandleTable(psp_segment);
    }
    uint32_t int22 = psp.Int22();
    psp.RestoreVectors();
    DOS_PspView parent(psp.Parent());
    DOS_State.current_psp = parent.segment;
    DOS_State.dta = parent.Dta();
    uint32_t stack = parent.StackPointer();
    CPU_SetSegReal(SEG_SS, stack >> 16);
    set_sp(stack & 0xffff);
    DOS_FramePop();
    // After the pop SP is back at the parent's INT 21h return frame. Its IP, CS and flags are
    // replaced, so the parent resumes at the child's INT 22h address with carry clear.
    MEM_StoreWord(StackLinear(reg_sp()), static_cast<uint16_t>(int22 & 0xffff));
    MEM_StoreWord(StackLinear(static_cast<uint16_t>(reg_sp() + 2)), static_cast<uint16_t>(int22 >> 16));
    MEM_StoreWord(StackLinear(static_cast<uint16_t>(reg_sp() + 4)), 0x0200);
    // Comes last, since the PSP read above lies in the memory being released. A program that stays
    // resident keeps its blocks and its handles.
    if (!keep_memory) DOS_MemFreeOwner(psp_segment);
    return true;
}
