// CD-ROM interfaces: a host CD-ROM drive through SDL 1.2's CD calls, and the
// fixed data disc of a host directory mounted as a CD-ROM.
#include "cdrom.h"

#include <climits>
#include <cstring>
#include <string>

const CDROM_HostCalls CDROM_SdlHost = {SDL_CDNumDrives, SDL_CDName,   SDL_CDOpen,  SDL_CDStatus,
                                       SDL_CDPlay,      SDL_CDPause,  SDL_CDResume, SDL_CDStop,
                                       SDL_CDEject,     SDL_CDClose};
CDROM_HostCalls CDROM_Host = CDROM_SdlHost;

CDROM_Msf CDROM_FramesToMsf(uint32_t frames) {
    uint32_t seconds = frames / CDROM_FRAMES_PER_SECOND;
    return {static_cast<uint8_t>(seconds / 60), static_cast<uint8_t>(seconds % 60),
            static_cast<uint8_t>(frames % CDROM_FRAMES_PER_SECOND)};
}

int CDROM_HostDriveCount() {
    int count = CDROM_Host.NumDrives();
    return count > 0 ? count : 0;
}

const char* CDROM_HostDriveName(int drive) {
    const char* name = drive >= 0 && drive < CDROM_HostDriveCount() ? CDROM_Host.Name(drive) : nullptr;
    return name ? name : "";
}

int CDROM_ProbeMountType(const char* path, int forced_drive) {
    int count = CDROM_HostDriveCount();
    if (forced_drive >= 0 && forced_drive < count) return CDROM_MOUNT_HOST_DRIVE;
    for (int i = 0; i < count; i++)
        if (std::strcmp(CDROM_HostDriveName(i), path) == 0) return CDROM_MOUNT_HOST_DRIVE;
    return CDROM_MOUNT_DIRECTORY;
}

namespace {

// The UPC both interfaces report: the text "UPC" and four zero bytes.
bool FixedUpc(uint8_t* control, uint8_t upc[7]) {
    *control = 0;
    static const uint8_t text[7] = {'U', 'P', 'C', 0, 0, 0, 0};
    std::memcpy(upc, text, sizeof(text));
    return true;
}

// The control-and-address byte of a track: SDL's type is the Q-channel
// control field (04h for data), which MSCDEX reports in the upper nibble.
uint8_t ControlByte(const SDL_CDtrack& track) { return static_cast<uint8_t>(track.type << 4); }

}  // namespace

// ---- A host drive ----

CDROM_Interface_SDL::~CDROM_Interface_SDL() {
    if (!cd) return;
    StopAudio();
    if (cd) CDROM_Host.Close(cd);
    cd = nullptr;
}

bool CDROM_Interface_SDL::Open(const char* path, int forced_drive) {
    std::string upper = path;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    int count = CDROM_HostDriveCount();
    int chosen = -1;
    if (forced_drive >= 0 && forced_drive < count) {
        chosen = forced_drive;
    } else {
        for (int i = 0; i < count && chosen < 0; i++)
            if (upper == CDROM_HostDriveName(i)) chosen = i;
    }
    if (chosen < 0) return false;
    // A forced number opens its drive as well, so every operation has a
    // handle from the start.
    SDL_CD* handle = CDROM_Host.Open(chosen);
    if (!handle) return false;
    if (cd) CDROM_Host.Close(cd);
    cd = handle;
    drive = chosen;
    CDROM_Host.Status(cd);
    return true;
}

SDL_CD* CDROM_Interface_SDL::Disc() {
    if (!cd || !CD_INDRIVE(CDROM_Host.Status(cd))) return nullptr;
    // The table holds at most SDL_MAX_TRACKS tracks and the lead-out.
    if (cd->numtracks < 0 || cd->numtracks > SDL_MAX_TRACKS) return nullptr;
    return cd;
}

// Play and stop start from a fresh handle, so that they also work after the
// disc was exchanged. A reopen that fails leaves no handle.
bool CDROM_Interface_SDL::Reopen() {
    if (cd) CDROM_Host.Close(cd);
    cd = CDROM_Host.Open(drive);
    return cd != nullptr;
}

bool CDROM_Interface_SDL::ReadUpc(uint8_t* control, uint8_t upc[7]) { return FixedUpc(control, upc); }

bool CDROM_Interface_SDL::AudioTracks(int* first, int* last, CDROM_Msf* lead_out) {
    SDL_CD* disc = Disc();
    if (!disc) return false;
    *first = 1;
    *last = disc->numtracks;
    *lead_out = CDROM_FramesToMsf(static_cast<uint32_t>(disc->track[disc->numtracks].offset));
    return true;
}

bool CDROM_Interface_SDL::AudioTrackInfo(int track, CDROM_Msf* start, uint8_t* control) {
    SDL_CD* disc = Disc();
    if (!disc || track < 1 || track > disc->numtracks) return false;
    const SDL_CDtrack& t = disc->track[track - 1];
    // The same frame numbering as the lead-out, the sub-channel and play:
    // a track played from the start reported here starts at its first frame.
    *start = CDROM_FramesToMsf(t.offset);
    *control = ControlByte(t);
    return true;
}

bool CDROM_Interface_SDL::AudioSubchannel(uint8_t* control, uint8_t* track, uint8_t* index, CDROM_Msf* relative,
                                          CDROM_Msf* absolute) {
    SDL_CD* disc = Disc();
    if (!disc || disc->cur_track < 0 || disc->cur_track >= disc->numtracks) return false;
    const SDL_CDtrack& t = disc->track[disc->cur_track];
    *control = ControlByte(t);
    // SDL's current track is an index into its table; MSCDEX reports the
    // track number, within index 1.
    *track = static_cast<uint8_t>(disc->cur_track + 1);
    *index = 1;
    *relative = CDROM_FramesToMsf(static_cast<uint32_t>(disc->cur_frame));
    *absolute = CDROM_FramesToMsf(static_cast<uint32_t>(disc->cur_frame) + t.offset);
    return true;
}

bool CDROM_Interface_SDL::AudioStatus(bool* playing, bool* paused) {
    SDL_CD* disc = Disc();
    if (!disc) return false;
    *playing = disc->status == CD_PLAYING;
    *paused = disc->status == CD_PAUSED;
    return true;
}

bool CDROM_Interface_SDL::TrayStatus(bool* present, bool* changed, bool* open) {
    if (!cd) return false;
    CDROM_Host.Status(cd);
    *present = CD_INDRIVE(cd->status);
    int tracks = cd->numtracks >= 0 && cd->numtracks <= SDL_MAX_TRACKS ? cd->numtracks : 0;
    uint32_t lead_out = cd->track[tracks].offset;
    *changed = lead_out != lastLeadOut;
    *open = !*present;
    lastLeadOut = lead_out;
    if (*changed) CDROM_Host.Status(cd);
    return true;
}

bool CDROM_Interface_SDL::PlaySectors(uint32_t start, uint32_t count) {
    if (!Reopen()) return false;
    uint64_t frame = uint64_t{start} + CDROM_LEAD_IN;
    if (frame > INT_MAX || count > INT_MAX) return false;
    return CDROM_Host.Play(cd, static_cast<int>(frame), static_cast<int>(count)) == 0;
}

bool CDROM_Interface_SDL::PauseResume(bool resume) {
    if (!cd) return false;
    return (resume ? CDROM_Host.Resume(cd) : CDROM_Host.Pause(cd)) == 0;
}

bool CDROM_Interface_SDL::StopAudio() { return Reopen() && CDROM_Host.Stop(cd) == 0; }

bool CDROM_Interface_SDL::LoadUnload(bool unload) {
    if (!cd) return false;
    // SDL can only open the tray; closing it is left to the drive.
    return !unload || CDROM_Host.Eject(cd) == 0;
}

// ---- A host directory ----

bool CDROM_Interface_Fake::ReadUpc(uint8_t* control, uint8_t upc[7]) { return FixedUpc(control, upc); }

bool CDROM_Interface_Fake::AudioTracks(int* first, int* last, CDROM_Msf* lead_out) {
    *first = 1;
    *last = 1;
    *lead_out = {60, 0, 0};
    return true;
}

bool CDROM_Interface_Fake::AudioTrackInfo(int track, CDROM_Msf* start, uint8_t* control) {
    if (track != 1) return false;
    *start = {0, 2, 0};
    *control = 0x60;
    return true;
}

bool CDROM_Interface_Fake::AudioSubchannel(uint8_t* control, uint8_t* track, uint8_t* index, CDROM_Msf* relative,
                                           CDROM_Msf* absolute) {
    *control = 0;
    *track = 1;
    *index = 1;
    *relative = {0, 2, 0};
    *absolute = {0, 2, 0};
    return true;
}

bool CDROM_Interface_Fake::AudioStatus(bool* playing, bool* paused) {
    *playing = false;
    *paused = false;
    return true;
}

bool CDROM_Interface_Fake::TrayStatus(bool* present, bool* changed, bool* open) {
    *present = true;
    *changed = false;
    *open = false;
    return true;
}
