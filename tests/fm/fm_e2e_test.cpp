// The FM chip in the whole program: a DOS program detects the chip at 388h
// the way games do, plays its tune and writes what it found to FM.BIN.
#include "../e2e/e2e.h"

namespace e2e {
namespace {

class FmE2e : public E2eTest {
protected:
    // Runs FMTUNE.COM with the "sblaster" lines and checks the three
    // detection bytes it wrote: status after the reset, after timer 1, and
    // status bits 1-2.
    void Expect(const char* sblaster, uint8_t reset, uint8_t expired, uint8_t bits) {
        std::ofstream(config, std::ios::app) << "[sblaster]\n" << sblaster;
        Install("fm_tune_dos", "FMTUNE.COM");
        const RunResult r = Run({"fmtune", "exit"});
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_FALSE(r.timed_out);
        const std::string b = Read("FM.BIN");
        ASSERT_EQ(b.size(), 6u) << r.log;
        EXPECT_EQ(static_cast<uint8_t>(b[0]), reset);
        EXPECT_EQ(static_cast<uint8_t>(b[2]), expired);
        EXPECT_EQ(static_cast<uint8_t>(b[4]), bits);
    }
};

// sb16 with "oplmode" auto: an OPL3.
TEST_F(FmE2e, DefaultConfigurationHasAnOpl3) { Expect("", 0x00, 0xC0, 0x00); }

// sbpro1: the dual OPL2, both chips written through 388h.
TEST_F(FmE2e, SbPro1HasOpl2s) { Expect("type=sbpro1\n", 0x06, 0xC6, 0x06); }

// The Game Blaster leaves 388h empty.
TEST_F(FmE2e, GameBlasterLeaves388hEmpty) { Expect("oplmode=cms\n", 0xFF, 0xFF, 0x06); }

}  // namespace
}  // namespace e2e
