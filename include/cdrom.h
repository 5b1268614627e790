// CD-ROM interfaces: what MSCDEX asks of one CD-ROM drive (table of contents,
// audio play, sub-channel, tray). CDROM_Interface_SDL drives a host CD-ROM
// drive through the CD calls of SDL 1.2; CDROM_Interface_Fake answers for a
// host directory mounted as a CD-ROM with a fixed one-track data disc.
// Neither reads data sectors: the files of a CD-ROM drive always come from
// its host directory.
#pragma once
#include <SDL.h>

#include <cstdint>

// A disc address: minute, second, frame (75 frames a second).
struct CDROM_Msf {
    uint8_t minute;
    uint8_t second;
    uint8_t frame;
};

constexpr uint32_t CDROM_FRAMES_PER_SECOND = 75;
// Frames before sector 0 (the 2-second lead-in of track 1).
constexpr uint32_t CDROM_LEAD_IN = 150;

// An address of a frame count (minutes beyond 255 wrap).
CDROM_Msf CDROM_FramesToMsf(uint32_t frames);
// The frame count of an address: minute x 4500 + second x 75 + frame.
inline uint32_t CDROM_MsfToFrames(const CDROM_Msf& a) {
    return a.minute * 60u * CDROM_FRAMES_PER_SECOND + a.second * CDROM_FRAMES_PER_SECOND + a.frame;
}

class CDROM_Interface {
public:
    CDROM_Interface() = default;
    virtual ~CDROM_Interface() = default;
    CDROM_Interface(const CDROM_Interface&) = delete;
    CDROM_Interface& operator=(const CDROM_Interface&) = delete;

    // forced_drive: a host drive number, -1 for none.
    virtual bool Open(const char* path, int forced_drive) = 0;
    virtual bool ReadUpc(uint8_t* control, uint8_t upc[7]) = 0;
    virtual bool AudioTracks(int* first, int* last, CDROM_Msf* lead_out) = 0;
    // Tracks count from 1.
    virtual bool AudioTrackInfo(int track, CDROM_Msf* start, uint8_t* control) = 0;
    virtual bool AudioSubchannel(uint8_t* control, uint8_t* track, uint8_t* index, CDROM_Msf* relative,
                                 CDROM_Msf* absolute) = 0;
    virtual bool AudioStatus(bool* playing, bool* paused) = 0;
    virtual bool TrayStatus(bool* present, bool* changed, bool* open) = 0;
    // HSG sectors: sector 0 is the frame at 00:02:00.
    virtual bool PlaySectors(uint32_t start, uint32_t count) = 0;
    virtual bool PauseResume(bool resume) = 0;
    virtual bool StopAudio() = 0;
    // buffer: linear guest address; raw: 2352-byte sectors instead of 2048.
    virtual bool ReadSectors(uint32_t buffer, bool raw, uint32_t start, uint32_t count) = 0;
    // unload: open the tray; otherwise close it.
    virtual bool LoadUnload(bool unload) = 0;
};

// The host CD calls of SDL 1.2 that CDROM_Interface_SDL and MOUNT make. They
// go through CDROM_Host, which holds SDL's functions; tests point it at a
// simulated drive.
struct CDROM_HostCalls {
    int (*NumDrives)();
    const char* (*Name)(int drive);
    SDL_CD* (*Open)(int drive);
    CDstatus (*Status)(SDL_CD* cd);
    int (*Play)(SDL_CD* cd, int start_frame, int frames);
    int (*Pause)(SDL_CD* cd);
    int (*Resume)(SDL_CD* cd);
    int (*Stop)(SDL_CD* cd);
    int (*Eject)(SDL_CD* cd);
    void (*Close)(SDL_CD* cd);
};
extern CDROM_HostCalls CDROM_Host;
extern const CDROM_HostCalls CDROM_SdlHost;

// Number of host CD-ROM drives (0 when SDL's CD part is not running).
int CDROM_HostDriveCount();
// Name of a host drive ("" for a number that names none).
const char* CDROM_HostDriveName(int drive);

class CDROM_Interface_SDL : public CDROM_Interface {
public:
    ~CDROM_Interface_SDL() override;
    bool Open(const char* path, int forced_drive) override;
    bool ReadUpc(uint8_t* control, uint8_t upc[7]) override;
    bool AudioTracks(int* first, int* last, CDROM_Msf* lead_out) override;
    bool AudioTrackInfo(int track, CDROM_Msf* start, uint8_t* control) override;
    bool AudioSubchannel(uint8_t* control, uint8_t* track, uint8_t* index, CDROM_Msf* relative,
                         CDROM_Msf* absolute) override;
    bool AudioStatus(bool* playing, bool* paused) override;
    bool TrayStatus(bool* present, bool* changed, bool* open) override;
    bool PlaySectors(uint32_t start, uint32_t count) override;
    bool PauseResume(bool resume) override;
    bool StopAudio() override;
    bool ReadSectors(uint32_t, bool, uint32_t, uint32_t) override { return false; }
    bool LoadUnload(bool unload) override;

    SDL_CD* cd = nullptr;  // null until opened, and after a reopen failed
    int drive = 0;
    uint32_t lastLeadOut = 0;

private:
    // The refreshed table of contents, or null without a disc.
    SDL_CD* Disc();
    bool Reopen();
};

class CDROM_Interface_Fake : public CDROM_Interface {
public:
    bool Open(const char*, int) override { return true; }
    bool ReadUpc(uint8_t* control, uint8_t upc[7]) override;
    bool AudioTracks(int* first, int* last, CDROM_Msf* lead_out) override;
    bool AudioTrackInfo(int track, CDROM_Msf* start, uint8_t* control) override;
    bool AudioSubchannel(uint8_t* control, uint8_t* track, uint8_t* index, CDROM_Msf* relative,
                         CDROM_Msf* absolute) override;
    bool AudioStatus(bool* playing, bool* paused) override;
    bool TrayStatus(bool* present, bool* changed, bool* open) override;
    bool PlaySectors(uint32_t, uint32_t) override { return true; }
    bool PauseResume(bool) override { return true; }
    bool StopAudio() override { return true; }
    bool ReadSectors(uint32_t, bool, uint32_t, uint32_t) override { return true; }
    bool LoadUnload(bool) override { return true; }
};

// Which interface a mount path gets.
enum : int { CDROM_MOUNT_HOST_DRIVE = 0, CDROM_MOUNT_DIRECTORY = 2 };
// A host drive when the forced number names one, or when a host drive's name
// equals the path exactly; a directory otherwise.
int CDROM_ProbeMountType(const char* path, int forced_drive);
