// BOOT.COM: floppy images made by the test attached as A: and B:, a boot
// sector of the test started in the state a boot sector expects, ctrl-F4
// swapping the images under it, and the messages for what cannot be booted.
#include <sys/stat.h>

#include "byteorder.h"
#include "disk_image.h"
#include "dos_fixture.h"
#include "keyboard.h"
#include "programs.h"

using namespace dos_test;

namespace {

constexpr uint32_t SECTOR = 512;

// A formatted-looking floppy image: the boot sector of the test, the
// signature in sector 2, the rest F6h.
std::string FloppyImage(uint32_t bytes, const std::string& boot, const std::string& signature) {
    std::string image(bytes, '\xf6');
    image.replace(0, boot.size(), boot);
    image.replace(SECTOR, signature.size(), signature);
    return image;
}

class BootTest : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        // The program framework and the disk BIOS on top of the kernel.
        PROGRAMS_Startup(nullptr);
        DOS_ProgramsSetup();
        KEYBOARD_Init(nullptr);
        BIOS_DiskServicesInit();
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(HARNESS_ReadFile(std::string(TARVIK_GUEST_DIR) + "/boot_probe.com", bytes));
        ASSERT_EQ(bytes.size(), SECTOR);
        boot.assign(bytes.begin(), bytes.end());
    }
    void TearDown() override {
        for (DiskImage*& slot : DiskImageSlots) slot = nullptr;
        for (uint32_t i = 0; i < DISK_SWAP_ENTRIES; i++) BIOS_SetSwapDisk(i, nullptr);
        chmod(mount.c_str(), 0700);
        for (auto& e : std::filesystem::directory_iterator(mount)) chmod(e.path().c_str(), 0600);
        DosTest::TearDown();
    }
    // The text screen, rows joined with line feeds (trailing blanks dropped).
    std::string Screen() {
        std::string text;
        for (uint32_t row = 0; row < 25; row++) {
            std::string line;
            for (uint32_t column = 0; column < 80; column++) line += static_cast<char>(Cell(row, column) & 0xff);
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
        return text;
    }
    // Runs BOOT.COM with the arguments; true when the guest halted.
    bool Boot(const std::string& arguments) { return Exec("Z:\\BOOT.COM", " " + arguments).halted; }
    bool Resume() {
        CPU_CoreFunction = CPU_NormalCore;
        return HARNESS_RunUntilHalt(400000);
    }
    // Result sector n (1-based) of cylinder 0, head 1 in an image file
    // with the given sectors per track.
    std::string Result(const std::string& name, uint32_t n, uint32_t sectors = 18) {
        return HostRead(name).substr((sectors + n - 1) * SECTOR, SECTOR);
    }
    static uint16_t Word(const std::string& sector, uint32_t offset) {
        return LE_ReadWord(reinterpret_cast<const uint8_t*>(sector.data()) + offset);
    }
    std::string boot;
};

TEST_F(BootTest, BootsTheFirstImageAndCtrlF4SwapsUnderTheRunningSystem) {
    const std::string a = FloppyImage(1474560, boot, "SIGNATURE OF A:!"), b = FloppyImage(737280, boot, "SIGNATURE OF B:!");
    HostWrite("A.IMG", a);
    HostWrite("B.IMG", b);
    ASSERT_TRUE(Boot("A.IMG B.IMG"));
    EXPECT_NE(Screen().find("Opening image file: A.IMG\nOpening image file: B.IMG\nBooting from drive A..."),
              std::string::npos)
        << Screen();
    // The boot sector halted after its first pass: its result sector is in
    // the image file on the host.
    std::string r = Result("A.IMG", 1);
    ASSERT_EQ(r.substr(0, 8), "BOOTPROB");
    EXPECT_EQ(Word(r, 0x08), 0);       // pass
    EXPECT_EQ(Word(r, 0x0a), 0x00);    // DL: booted from A:
    EXPECT_EQ(Word(r, 0x0c), 0x0000);  // CS
    EXPECT_EQ(Word(r, 0x0e), 0x7c00);  // IP
    EXPECT_EQ(Word(r, 0x10), 0x0000);  // SS
    EXPECT_EQ(Word(r, 0x12), 0x7c00);  // SP
    EXPECT_EQ(Word(r, 0x14), 0x0000);  // DS
    EXPECT_EQ(Word(r, 0x16), 0x0000);  // ES
    EXPECT_NE(Word(r, 0x18) & 0x200, 0);  // interrupts enabled
    EXPECT_EQ(Word(r, 0x18) & 0x400, 0);  // direction up
    EXPECT_EQ(Word(r, 0x1a), 0x0001);  // AH=0, AL=1 sector, carry clear
    EXPECT_EQ(Word(r, 0x1c), 0);
    EXPECT_EQ(Word(r, 0x1e), 0x0001);
    EXPECT_EQ(r.substr(0x22, 16), "SIGNATURE OF A:!");
    EXPECT_EQ(r.substr(0x32, 16), "SIGNATURE OF B:!");
    EXPECT_EQ(HostRead("A.IMG").size(), a.size());
    // Ctrl-F4: B.IMG is now A:, A.IMG B:; the second pass writes to B.IMG.
    KEYBOARD_HostKeyEvent(KBD_f4, 0, KBD_MOD_CTRL, true);
    KEYBOARD_HostKeyEvent(KBD_f4, 0, KBD_MOD_CTRL, false);
    ASSERT_TRUE(Resume());
    r = Result("B.IMG", 2, 9);
    ASSERT_EQ(r.substr(0, 8), "BOOTPROB");
    EXPECT_EQ(Word(r, 0x08), 1);
    EXPECT_EQ(r.substr(0x22, 16), "SIGNATURE OF B:!");
    EXPECT_EQ(r.substr(0x32, 16), "SIGNATURE OF A:!");
    EXPECT_EQ(Result("A.IMG", 2), a.substr(19 * SECTOR, SECTOR));
    EXPECT_EQ(HostRead("B.IMG").size(), b.size());
}

TEST_F(BootTest, WriteProtectedImageBootsAndRefusesWrites) {
    const std::string a = FloppyImage(1474560, boot, "READ ONLY IMAGE!");
    HostWrite("RO.IMG", a);
    chmod((mount + "RO.IMG").c_str(), 0400);
    ASSERT_TRUE(Boot("-l a RO.IMG"));
    EXPECT_NE(Screen().find("Booting from drive A..."), std::string::npos) << Screen();
    // The only drive: one image in both slots; nothing was written.
    EXPECT_EQ(DiskImageSlots[0], DiskImageSlots[1]);
    EXPECT_TRUE(DiskImageSlots[0]->read_only);
    EXPECT_TRUE(HostRead("RO.IMG") == a);
    EXPECT_EQ(reg_ax(), 0x0301);  // the write answered 03h
    EXPECT_TRUE(CPU_State.flags & FLAG_CF);
}

TEST_F(BootTest, WhatCannotBeBootedEndsWithAMessage) {
    std::string good = FloppyImage(368640, boot, "GOOD");
    HostWrite("GOOD.IMG", good);
    HostWrite("G", good);
    HostWrite("ODD.IMG", std::string(1000000, '\0'));
    HostWrite("EMPTY.IMG", "");
    std::filesystem::create_directory(mount + "DIR.IMG");
    std::string many;
    for (int i = 0; i < 21; i++) many += " G";
    struct Case {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"", "BOOT [diskimg1.img diskimg2.img] [-l driveletter]"},
        {"GOOD.IMG -l", "BOOT [diskimg1.img diskimg2.img] [-l driveletter]"},
        {"GOOD.IMG -l b", "BOOT [diskimg1.img diskimg2.img] [-l driveletter]"},
        {"MISSING.IMG", "Bootdisk file does not exist.  Failing.\nCannot open MISSING.IMG"},
        {"DIR.IMG", "Bootdisk file does not exist.  Failing.\nCannot open DIR.IMG"},
        {"ODD.IMG", "Bootdisk file has no floppy disk size (976 KB).  Failing.\nCannot open ODD.IMG"},
        {"EMPTY.IMG", "Bootdisk file has no floppy disk size (0 KB).  Failing.\nCannot open EMPTY.IMG"},
        {"Z:\\COMMAND.COM", "Cannot open Z:\\COMMAND.COM"},
        {"Q:\\X.IMG", "Cannot open Q:\\X.IMG"},
        {std::string(100, 'L') + ".IMG", "Cannot open LLLL"},
        {many.substr(1), "At most 20 disk images can be swapped.  Failing."},
        {"GOOD.IMG -l C", "Unable to boot off of drive C"},
    };
    for (const Case& c : cases) {
        INT10_EnterMode(3);
        // The program ends and the launcher halts: the machine goes on.
        ExecResult r = Exec("Z:\\BOOT.COM", c.arguments.empty() ? "" : " " + c.arguments);
        ASSERT_TRUE(r.halted) << c.arguments;
        EXPECT_FALSE(r.carry) << c.arguments;
        EXPECT_NE(Screen().find(c.message), std::string::npos) << c.arguments << "\n" << Screen();
        EXPECT_EQ(Screen().find("Booting"), std::string::npos) << c.arguments;
    }
    EXPECT_TRUE(HostRead("GOOD.IMG") == good);
    // Twenty images fit, and the list then holds exactly them.
    ASSERT_TRUE(Boot(many.substr(3)));
    uint32_t held = 0;
    for (DiskImage* image : DiskSwapList.entries) held += image != nullptr;
    EXPECT_EQ(held, 20u);
}

}  // namespace
