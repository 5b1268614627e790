// Screenshots: the captured source image as an 8-bit palettized PNG, named
// one above the highest "snap" number in the snapshot directory.
#include <dirent.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render.h"
#include "support.h"

// Encodes the captured image as a PNG file and tells the caller whether a complete file was left
// behind. RENDER_WriteSnapshot takes the next number from the directory scan, checks the image,
// prepares the libpng structures and row pointers, and opens the file last, so that earlier
// failures leave nothing on disk. WritePng then encodes through those row pointers, with size and
// palette read from RENDER_State. The scan yields -1 for a directory that cannot be opened and 0
// when no name matches.
int32_t RENDER_NextSnapshotNumber(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return -1;
    int32_t next = 0;
    while (const dirent* entry = readdir(d)) {
        char name[256];
        std::snprintf(name, sizeof(name), "%s", entry->d_name);
        char* ext = std::strstr(name, ".png");
        if (!ext) continue;
        *ext = 0;
        // At least one character must follow "snap". With snap0003.png and snap0012.png present,
        // the result is 13.
        if (std::strlen(name) < 5 || std::strncmp(name, "snap", 4) != 0) continue;
        const int32_t n = std::atoi(name + 4);
        // The upper bound keeps n + 1 from overflowing.
        if (n >= next && n < 0x7FFFFFFF) next = n + 1;
    }
    closedir(d);
    return next;
}

namespace {

// The libpng part, apart from any C++ object so that a libpng error (which
// returns here through longjmp) skips no destructor. False when libpng
// reported an error; the file is then incomplete.
bool WritePng(png_structp png, png_infop info, FILE* file, png_bytepp rows) {
    // Must come before the other libpng calls here, since their errors jump back to this point.
    if (setjmp(png_jmpbuf(png))) return false;
    const RenderState& r = RENDER_State;
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_window_bits(png, 15);
    png_set_compression_method(png, 8);
    png_set_IHDR(png, info, r.shot.width, r.shot.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++) {
        palette[i].red = r.palette[i].red;
        palette[i].green = r.palette[i].green;
        palette[i].blue = r.palette[i].blue;
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool RENDER_WriteSnapshot(const uint8_t* buffer) {
    const RenderState& r = RENDER_State;
    const int32_t number = RENDER_NextSnapshotNumber(r.shot.dir);
    if (number < 0) {
        LOG_Line("Can't open snapshot directory %s", r.shot.dir);
        return false;
    }
    // WritePng stores one palette index per byte, so other depths are refused, without a log line.
    if (r.shot.bpp != 8 || r.shot.width == 0 || r.shot.height == 0) return false;
    char name[32];
    // Four digits are a minimum: 13 gives /snap0013.png, 10000 gives /snap10000.png.
    std::snprintf(name, sizeof(name), "%csnap%04d.png", '/', static_cast<int>(number));
    const std::string full = std::string(r.shot.dir) + name;
    const char* path = full.c_str();

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        LOG_Line("Can't write snapshot file %s", path);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytepp rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * r.shot.height));
    if (!info || !rows) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(rows);
        LOG_Line("Can't write snapshot file %s", path);
        return false;
    }
    // The rows point into the caller's buffer, which must stay valid until WritePng returns; pitch
    // may exceed width.
    for (uint32_t i = 0; i < r.shot.height; i++)
        rows[i] = const_cast<png_bytep>(buffer + static_cast<size_t>(i) * r.shot.pitch);

    FILE* file = std::fopen(path, "wb");
    if (!file) {
        png_destroy_write_struct(&png, &info);
        std::free(rows);
        LOG_Line("Can't open file %s for snapshot", path);
        return false;
    }
    bool ok = WritePng(png, info, file, rows);
    // Closing flushes buffered data, so a write error may first show here.
    if (std::fclose(file) != 0) ok = false;
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    if (!ok) {
        // A partial file would also count in the next directory scan.
        std::remove(path);
        LOG_Line("Can't write snapshot file %s", path);
        return false;
    }
    LOG_Line("Took snapshot in file %s", path);
    return true;
}
