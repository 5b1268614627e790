// MSCDEX 2.23: the CD-ROM extension calls at INT 2Fh AH=15h, and the CD-ROM
// device driver "MSCD001" whose request packets (IOCTL queries, sector reads,
// audio play, stop and resume) go to one CD-ROM interface per drive. Up to
// five CD-ROM drives with consecutive letters are served, in the order they
// were attached.
#pragma once
#include <cstdint>

#include "dos_files.h"

class Section;
class CDROM_Interface;

constexpr uint32_t MSCDEX_MAX_DRIVES = 5;
// The subunit of a CD-ROM drive that MSCDEX did not take.
constexpr uint8_t MSCDEX_NO_SUBUNIT = 0xff;

// Results of attaching a drive (MOUNT shows the message of each).
enum : int {
    MSCDEX_ATTACH_OK = 0,
    MSCDEX_ATTACH_NOT_CONTIGUOUS = 1,
    MSCDEX_ATTACH_NOT_SUPPORTED = 2,
    MSCDEX_ATTACH_BAD_PATH = 3,
    MSCDEX_ATTACH_TOO_MANY = 4,
    MSCDEX_ATTACH_DIRECTORY = 5,
};

// Last init function of section "dos": the device "MSCD001", the INT 2Fh
// member and the (empty) drive list; MSCDEX_Shutdown as destroy function.
void MSCDEX_Setup(Section* section);
// Deletes every CD-ROM interface and the drive list.
void MSCDEX_Shutdown(Section* section);

// MOUNT's choice for the attach calls that follow: the interface kind (1
// "-aspi", 2 "-ioctl", 0 otherwise; it changes nothing) and the host drive
// number of "-usecd" (-1 without).
void MSCDEX_SelectInterface(int kind, int forced_drive);
// Adds the drive letter ('A'-'Z') with the interface the host path calls
// for; the result code above. subunit: the drive's index, or
// MSCDEX_NO_SUBUNIT when it was not added.
int MSCDEX_AttachDrive(char letter, const char* path, uint8_t* subunit);
// As MSCDEX_AttachDrive with an interface made (and opened) by the caller,
// which MSCDEX owns from the call on, also when the drive is refused.
int MSCDEX_AttachInterface(char letter, CDROM_Interface* cdrom, uint8_t* subunit);

// The volume identifier of the disc (at most 31 characters, trailing blanks
// cut); false when it cannot be read. out: 32 bytes.
bool MSCDEX_VolumeName(uint8_t subunit, char* out);
// True when the disc's lead-out moved since the last check or the drive was
// attached, or when the table of contents cannot be read.
bool MSCDEX_MediaChanged(uint8_t subunit);
// Number of drives served.
uint32_t MSCDEX_DriveCount();

// INT 2Fh chain member: handles AH=15h.
bool MSCDEX_Int2FHandler();
// The driver's entries: strategy stores the request packet pointer ES:BX,
// interrupt carries out the stored request.
uint32_t MSCDEX_DeviceStrategy();
uint32_t MSCDEX_DeviceInterrupt();

// The character device "MSCD001".
class device_MSCDEX : public DOS_NameDevice {
public:
    device_MSCDEX() : DOS_NameDevice("MSCD001") {}
};
