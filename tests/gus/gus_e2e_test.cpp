// The whole program with a Gravis Ultrasound: the card announces itself in
// AUTOEXEC.BAT, and a DOS program finds it at the base port the ULTRASND
// variable names.
#include "../e2e/e2e.h"
#include "byteorder.h"

namespace {

class GusProgramTest : public e2e::E2eTest {
protected:
    // Runs GUSDET.COM under the configuration and returns GUS.BIN's words:
    // checks, first failure, found, KB of memory, base port.
    std::vector<uint16_t> Detect(const std::string& gus_lines, std::string& autoexec) {
        std::ofstream(config) << "[mixer]\nnosound=true\n[gus]\n" << gus_lines;
        Install("gus_detect", "GUSDET.COM");
        last = Run({"copy z:\\autoexec.bat auto.txt", "gusdet", "exit"});
        EXPECT_EQ(last.status, 0) << last.log;
        EXPECT_FALSE(last.timed_out);
        autoexec = Read("AUTO.TXT");
        const std::string report = Read("GUS.BIN");
        std::vector<uint16_t> words;
        for (size_t i = 0; i + 2 <= report.size(); i += 2) {
            words.push_back(LE_ReadWord(reinterpret_cast<const uint8_t*>(report.data() + i)));
        }
        return words;
    }
    e2e::RunResult last;
};

TEST_F(GusProgramTest, DefaultCardIsAnnouncedAndFound) {
    std::string autoexec;
    const std::vector<uint16_t> report = Detect("", autoexec);
    EXPECT_NE(autoexec.find("SET ULTRASND=240,3,3,5,5\r\nSET ULTRADIR=C:\\ULTRASND\r\n"), std::string::npos) << autoexec;
    ASSERT_EQ(report.size(), 5u);
    EXPECT_GE(report[0], 5);   // checks made
    EXPECT_EQ(report[1], 0);   // none failed
    EXPECT_EQ(report[2], 1);   // found
    EXPECT_EQ(report[3], 1024);
    EXPECT_EQ(report[4], 0x240);
}

TEST_F(GusProgramTest, KeysMoveTheCardAndItsAnnouncement) {
    std::string autoexec;
    const std::vector<uint16_t> report =
        Detect("base=260\nirq1=7\nirq2=11\ndma1=1\ndma2=6\nultradir=D:\\SOUND\\GUS\n", autoexec);
    EXPECT_NE(autoexec.find("SET ULTRASND=260,1,6,7,11\r\nSET ULTRADIR=D:\\SOUND\\GUS\r\n"), std::string::npos)
        << autoexec;
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[1], 0);
    EXPECT_EQ(report[2], 1);
    EXPECT_EQ(report[4], 0x260);
}

// Settings no card has: each is named in the log with the default taken
// instead, and the program finds the default card.
TEST_F(GusProgramTest, BadSettingsFallBackToTheDefaultCard) {
    const struct {
        const char* config;
        std::vector<std::string> logs;
    } kCases[] = {
        {"base=1c\nirq1=-1\nirq2=2147483648\ndma1=4\ndma2=-1\n",
         {"GUS:base 1c is not valid, using 240", "GUS:irq1 -1 is not valid, using 5",
          "GUS:irq2 2147483648 is not valid, using 5", "GUS:dma1 4 is not valid, using 3",
          "GUS:dma2 -1 is not valid, using 3"}},
        {"base=0\nirq1=99999999999999\nirq2=0\ndma1=8\n",
         {"GUS:base 0 is not valid, using 240", "GUS:irq1 99999999999999 is not valid, using 5",
          "GUS:irq2 0 is not valid, using 5", "GUS:dma1 8 is not valid, using 3"}},
        {"base=-1\nirq1=0\n", {"GUS:base -1 is not valid, using 240", "GUS:irq1 0 is not valid, using 5"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.config);
        std::string autoexec;
        const std::vector<uint16_t> report = Detect(c.config, autoexec);
        for (const std::string& line : c.logs) EXPECT_NE(last.log.find(line + "\n"), std::string::npos) << last.log;
        EXPECT_NE(autoexec.find("SET ULTRASND=240,3,3,5,5\r\n"), std::string::npos) << autoexec;
        ASSERT_EQ(report.size(), 5u);
        EXPECT_EQ(report[1], 0);  // none failed
        EXPECT_EQ(report[2], 1);  // found
        EXPECT_EQ(report[4], 0x240);
    }
}

TEST_F(GusProgramTest, NoCardNoAnnouncement) {
    std::string autoexec;
    const std::vector<uint16_t> report = Detect("gus=false\n", autoexec);
    EXPECT_EQ(autoexec.find("ULTRA"), std::string::npos) << autoexec;
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[2], 0);  // not found at 240h
}

}  // namespace
