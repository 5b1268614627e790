// DOS kernel through real guest programs on a temporary mount: the results
// the programs write and the host tree afterwards.
#include "dos_fixture.h"

using namespace dos_test;

namespace {

constexpr int ANY = -1;
struct Step {
    int ax;     // ANY: not checked
    int carry;  // ANY: not checked
};

void ExpectSteps(const std::vector<uint16_t>& words, const std::vector<Step>& steps, const char* what) {
    ASSERT_EQ(words.size(), steps.size() * 2) << what;
    for (size_t i = 0; i < steps.size(); i++) {
        if (steps[i].ax != ANY) {
            EXPECT_EQ(words[2 * i], steps[i].ax) << what << " step " << i;
        }
        if (steps[i].carry != ANY) {
            EXPECT_EQ(words[2 * i + 1], steps[i].carry) << what << " step " << i;
        }
    }
}

const uint8_t kZData[] = "zdata";

}  // namespace

TEST_F(DosTest, KernelWalkThrough) {
    ZDRIVE_RegisterFile("ZFILE.TXT", kZData, 5);
    HostWrite("EXIST.TXT", "exist");
    HostWrite("DEL.TXT", "del");
    std::filesystem::create_directory(mount + "SUB");
    Install("dos_kernel", "KERNEL.COM");
    Install("dos_child", "CHILD.COM");
    Install("dos_exe", "CHILD.EXE");
    ExecResult r = Exec("C:\\KERNEL.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0);
    const std::vector<Step> steps = {
        {0, 0},         {0x0005, ANY}, {0xff00, ANY}, {0x0060, ANY}, {ANY, ANY},    // 0-4
        {ANY, ANY},     {2024, ANY},   {5, 0},        {11, 0},       {ANY, 0},      // 5-9
        {5, 0},         {6, 0},        {5, 0},        {0x6f77, ANY}, {5, 0},        // 10-14
        {0, 0},         {3, 0},        {6, 0},        {2, 0},        {0x6f6c, ANY}, // 15-19
        {ANY, 0},       {ANY, 0},      {6, 1},        {5, 1},        {0x11, 1},     // 20-24
        {ANY, 0},       {ANY, 0},      {2, 1},        {ANY, 0},      {5, 1},        // 25-29
        {3, 1},         {0, 0},        {0xffff, 0},   {18, 1},       {0, 0},        // 30-34
        {0x5553, ANY},  {0x10, ANY},   {0, 0},        {0x4f4e, ANY}, {ANY, 0},      // 35-39
        {0x3a43, ANY},  {0x585c, ANY}, {0, ANY},      {ANY, 0},      {0x0100, 0},   // 40-44
        {0x5553, ANY},  {ANY, 0},      {5, 0},        {5, 0},        {5, 1},        // 45-49
        {3, 0},         {ANY, 0},      {ANY, 0},      {ANY, 0},      {ANY, 0},      // 50-54
        {9, 1},         {8, 1},        {ANY, ANY},    {ANY, 0},      {ANY, 0},      // 55-59
        {255, ANY},     {ANY, 0},      {ANY, 0},      {8, ANY},      {0xeeee, ANY}, // 60-64
        {ANY, ANY},     {ANY, 0},      {'A', ANY},    {1, 1},        {ANY, ANY},    // 65-69
        {ANY, ANY},     {ANY, ANY},    {0x0300, 1},   {ANY, ANY},    {ANY, ANY},    // 70-74
        {1, 1},         {2, 1},        {5, 0},        {2, ANY},      {ANY, 0},      // 75-79
        {5, 1},         {1, 1},        {5, 0},        {5, 0},        {6, 0},        // 80-84
        {ANY, 0},       {0x002a, ANY}, {1, 0},        {1, 0},        {ANY, 0},      // 85-89
        {ANY, 0},       {ANY, 0},      {0x0007, ANY}, {1, 1},        {2, 1},        // 90-94
        {2, 1},                                                                         // 95
    };
    std::vector<uint16_t> w = Words("RESULTS.BIN");
    ExpectSteps(w, steps, "kernel");
    if (w.size() < 2 * steps.size()) return;
    auto ax = [&](size_t i) { return w[2 * i]; };
    EXPECT_EQ(ax(4) & 0xff, 0);
    EXPECT_EQ(ax(5) & 0xff, 1);  // 1 January 2024 is a Monday
    EXPECT_EQ(ax(65) != 0, true);
    EXPECT_EQ(ax(69) & 0xff, 0xff);
    EXPECT_EQ(ax(70) & 0xff, 0xff);
    EXPECT_EQ(ax(71) & 0xff, 0xff);
    EXPECT_EQ(ax(73) & 0xff, 26);
    EXPECT_EQ(ax(74) & 0xff, 2);
    EXPECT_GT(ax(57), 0x8000);
    // The host tree.
    EXPECT_EQ(HostRead("NEW.TXT"), "hello");
    EXPECT_FALSE(HostExists("TEST.TXT"));
    EXPECT_EQ(HostRead("EXIST.TXT"), "exist");
    EXPECT_FALSE(HostExists("DEL.TXT"));
    EXPECT_FALSE(HostExists("A*.TXT"));
    EXPECT_FALSE(HostExists("con"));
    EXPECT_FALSE(HostExists("CON"));
    EXPECT_TRUE(HostExists("EXT.TXT"));
    EXPECT_EQ(HostRead("SHARED.TXT"), "ABCD");
    // The child: start registers, its parent, inherited handles, its name.
    std::vector<uint16_t> c = Words("CHILD.BIN");
    ASSERT_GE(c.size(), 14u + 8u);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[2], 0x100);
    EXPECT_EQ(c[4], 0);
    EXPECT_NE(c[6], 0);
    EXPECT_NE(c[8], first_psp);  // the parent is KERNEL.COM, not the first process
    EXPECT_EQ(c[10], 1);
    EXPECT_EQ(c[11], 0);
    EXPECT_EQ(c[12], 1);
    EXPECT_EQ(c[13], 0);
    std::string child = HostRead("CHILD.BIN");
    EXPECT_EQ(child.substr(28, 13), std::string("C:\\CHILD.COM\0", 13));
    // The EXE: relocated data segment, far pointer, stack, PSP distance, SP.
    std::vector<uint16_t> e = Words("EXE.BIN");
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(e[2], 7);
    EXPECT_EQ(e[3], 0x10);
    EXPECT_EQ(e[4], 0x100);
    // Every block of the programs went back to the chain.
    uint16_t seg, largest = 0xffff;
    EXPECT_FALSE(DOS_MemAllocate(&seg, &largest));
    EXPECT_GT(largest, 0x9000);
}

// The internal functions 53h and 64h are answered, handle 1 can be closed and
// taken by a file, and a handle table too small for the open handles is
// refused instead of dropping them.
TEST_F(DosTest, InternalCallsHandleOneAndHandleCount) {
    Install("dos_internal", "INTERNAL.COM");
    ExecResult r = Exec("C:\\INTERNAL.COM");
    ASSERT_TRUE(r.halted);
    EXPECT_FALSE(r.carry);
    const std::vector<Step> steps = {
        {ANY, ANY}, {ANY, ANY}, {ANY, 0}, {1, 0}, {ANY, 0}, {1, 0},  // 0-5
        {5, 0},     {6, 0},     {7, 0},   {4, 1}, {1, 0},   {ANY, 0},  // 6-11
        {ANY, 0},   {8, 0},     {4, 1},   {ANY, 0}, {ANY, 0}, {ANY, 0},  // 12-17
        {ANY, 0},                                                         // 18
    };
    ExpectSteps(Words("RESULTS.BIN"), steps, "handles");
    EXPECT_EQ(HostRead("OUT.TXT"), "to the file");
    EXPECT_EQ(HostRead("C.TXT"), "x");
    // The parameter block of a 1.44 MB floppy; the fields DOS leaves alone
    // keep the program's filler.
    std::string d = HostRead("DPB.BIN");
    ASSERT_EQ(d.size(), 33u);
    auto byte = [&](size_t i) { return static_cast<uint8_t>(d[i]); };
    auto word = [&](size_t i) { return byte(i) | byte(i + 1) << 8; };
    EXPECT_EQ(byte(0x00), 0xaa);
    EXPECT_EQ(byte(0x01), 0xaa);
    EXPECT_EQ(word(0x02), 512);
    EXPECT_EQ(byte(0x04), 0);
    EXPECT_EQ(byte(0x05), 0);
    EXPECT_EQ(word(0x06), 1);
    EXPECT_EQ(byte(0x08), 2);
    EXPECT_EQ(word(0x09), 224);
    EXPECT_EQ(word(0x0b), 33);
    EXPECT_EQ(word(0x0d), 2848);
    EXPECT_EQ(word(0x0f), 9);
    EXPECT_EQ(word(0x11), 19);
    for (size_t i = 0x13; i < 0x17; i++) EXPECT_EQ(byte(i), 0xaa) << i;
    EXPECT_EQ(byte(0x17), 0xf0);
    EXPECT_EQ(byte(0x18), 0xaa);
    EXPECT_EQ(word(0x1f), 0xffff);
}
