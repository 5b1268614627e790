// CD-ROM test fixture: the DOS kernel fixture with the built-in programs, XMS
// and MSCDEX on the INT 2Fh chain, a host directory for CD-ROM mounts, and
// simulated host CD-ROM drives standing behind SDL's CD calls (discs with
// tracks, play position, tray, opened handles).
#pragma once
#include "../dos/dos_fixture.h"
#include "cdrom.h"
#include "mscdex.h"
#include "programs.h"
#include "xms.h"

namespace cdrom_test {

// ---- Simulated host drives ----

struct SimTrack {
    uint8_t type;     // SDL_AUDIO_TRACK or SDL_DATA_TRACK
    uint32_t offset;  // first frame, as SDL numbers them (track 1 of a disc at 150)
};

struct SimDrive {
    std::string name;
    std::vector<SimTrack> tracks;  // the last entry is the lead-out
    bool disc = true;
    CDstatus state = CD_STOPPED;
    uint32_t position = 0;  // current frame while playing or paused
    int plays = 0, pauses = 0, resumes = 0, stops = 0, ejects = 0;
    int last_start = -1, last_frames = -1;
};

struct SimHost {
    std::vector<SimDrive> drives;
    bool fail_open = false;
    int handles = 0;          // opened and not yet closed
    uint32_t pause_after = 150;  // frames played before a pause
};
inline SimHost sim;

// A disc of a data track and two audio tracks: 00:02:00, 02:02:00,
// 05:02:00, lead-out 08:02:00.
inline std::vector<SimTrack> ThreeTrackDisc() {
    return {{SDL_DATA_TRACK, 150}, {SDL_AUDIO_TRACK, 9150}, {SDL_AUDIO_TRACK, 22650}, {SDL_AUDIO_TRACK, 36150}};
}

inline SimDrive& SimOf(SDL_CD* cd) { return sim.drives.at(static_cast<size_t>(cd->id)); }

inline int SimNumDrives() { return static_cast<int>(sim.drives.size()); }
inline const char* SimName(int d) {
    return d >= 0 && d < SimNumDrives() ? sim.drives[static_cast<size_t>(d)].name.c_str() : nullptr;
}
inline SDL_CD* SimOpen(int d) {
    if (sim.fail_open || d < 0 || d >= SimNumDrives()) return nullptr;
    auto* cd = new SDL_CD{};
    cd->id = d;
    sim.handles++;
    return cd;
}
inline CDstatus SimStatus(SDL_CD* cd) {
    SimDrive& s = SimOf(cd);
    cd->status = s.disc ? s.state : CD_TRAYEMPTY;
    cd->numtracks = s.disc ? static_cast<int>(s.tracks.size()) - 1 : 0;
    for (int i = 0; i <= cd->numtracks; i++) {
        cd->track[i].id = static_cast<Uint8>(i + 1);
        cd->track[i].type = s.tracks[static_cast<size_t>(i)].type;
        cd->track[i].offset = s.tracks[static_cast<size_t>(i)].offset;
    }
    if (cd->status == CD_PLAYING || cd->status == CD_PAUSED) {
        int t = 0;
        while (t + 1 < cd->numtracks && cd->track[t + 1].offset <= s.position) t++;
        cd->cur_track = t;
        cd->cur_frame = static_cast<int>(s.position - cd->track[t].offset);
    }
    return cd->status;
}
inline int SimPlay(SDL_CD* cd, int start, int frames) {
    SimDrive& s = SimOf(cd);
    if (!s.disc) return -1;
    s.plays++;
    s.last_start = start;
    s.last_frames = frames;
    s.position = static_cast<uint32_t>(start);
    s.state = CD_PLAYING;
    return 0;
}
inline int SimPause(SDL_CD* cd) {
    SimDrive& s = SimOf(cd);
    s.pauses++;
    if (s.state != CD_PLAYING) return -1;
    s.position += sim.pause_after;
    s.state = CD_PAUSED;
    return 0;
}
inline int SimResume(SDL_CD* cd) {
    SimDrive& s = SimOf(cd);
    s.resumes++;
    if (s.state != CD_PAUSED) return -1;
    s.state = CD_PLAYING;
    return 0;
}
inline int SimStop(SDL_CD* cd) {
    SimDrive& s = SimOf(cd);
    s.stops++;
    if (s.disc) s.state = CD_STOPPED;
    return 0;
}
inline int SimEject(SDL_CD* cd) {
    SimDrive& s = SimOf(cd);
    s.ejects++;
    s.disc = false;
    s.state = CD_TRAYEMPTY;
    return 0;
}
inline void SimClose(SDL_CD* cd) {
    sim.handles--;
    delete cd;
}

// Puts the simulated drives behind SDL's CD calls.
inline void SimInstall(std::vector<SimDrive> drives) {
    sim = SimHost();
    sim.drives = std::move(drives);
    CDROM_Host = {SimNumDrives, SimName, SimOpen, SimStatus, SimPlay, SimPause, SimResume, SimStop, SimEject, SimClose};
}

// ---- The fixture ----

class CdromTest : public dos_test::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        SimInstall({});
        PROGRAMS_Startup(nullptr);
        DOS_ProgramsSetup();
        XMS_Setup();
        MSCDEX_Setup(nullptr);
        cd = top + "/cd/";
        std::filesystem::create_directory(cd);
    }
    void TearDown() override {
        DOS_DrivesRelease(nullptr);
        MSCDEX_Shutdown(nullptr);
        // Every host handle the interfaces opened was closed again.
        EXPECT_EQ(sim.handles, 0);
        CDROM_Host = CDROM_SdlHost;
        DosTest::TearDown();
    }

    // Runs MOUNT.COM with the arguments and returns what it printed, lines
    // joined with '\n' (trailing blanks dropped).
    std::string Mount(const std::string& arguments) {
        for (uint32_t i = 0; i < 80 * 25; i++) MEM_StoreWord(0xb8000 + 2 * i, 0x0720);
        INT10_PlaceCursor(0, 0, 0);
        EXPECT_TRUE(Exec("Z:\\MOUNT.COM", " " + arguments).halted);
        std::string text;
        for (uint32_t row = 0; row < 25; row++) {
            std::string line;
            for (uint32_t column = 0; column < 80; column++) line += static_cast<char>(Cell(row, column) & 0xff);
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty()) text += line + "\n";
        }
        return text;
    }
    void CdWrite(const std::string& rel, const std::string& text) { std::ofstream(cd + rel, std::ios::binary) << text; }

    // INT 2Fh from host code with AX, BX, CX and ES = DS = the first
    // process; the carry flag of the answer.
    bool Int2F(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t si = 0, uint16_t di = 0) {
        CPU_SetSegReal(SEG_ES, first_psp);
        CPU_SetSegReal(SEG_DS, first_psp);
        CPU_SetSegReal(SEG_SS, first_psp);
        set_sp(dos_test::FIRST_STACK);
        set_ax(ax);
        set_bx(bx);
        set_cx(cx);
        set_si(si);
        set_di(di);
        CPU_State.flags &= ~FLAG_CF;
        CALLBACK_RunInterrupt(0x2f);
        return (CPU_State.flags & FLAG_CF) != 0;
    }
    // Guest memory of the first process at an offset.
    uint32_t At(uint16_t offset) { return HARNESS_Linear(first_psp, offset); }

    std::string cd;
};

}  // namespace cdrom_test
