// Files: the program's folder and paths in it; TGA pictures and run masks
// read from memory, from any path or from beside the program; the coverage
// dump; whole data files. All file reading and writing of the engine is
// here (gfx/ works on memory only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <tinselby/gfx/error.h>
#include <tinselby/gfx/runmask.h>
#include <tinselby/gfx/surface.h>

namespace tinselby {

// The folder that holds the program, with its trailing '/'; null before
// initProgramDirectory and after releaseProgramDirectory. Owned here.
extern char* programDirectory;

// Finds the program's folder from the executable's real path.
void initProgramDirectory();
// Releases programDirectory (the shell does this at exit).
void releaseProgramDirectory();

inline constexpr int NO_NAME_LIMIT = -1;
// programDirectory followed by at most `limit` characters of `name` (all of
// it with NO_NAME_LIMIT).
std::string programPath(const char* name, int limit = NO_NAME_LIMIT);

// ---- TGA pictures ----------------------------------------------------------
// Uncompressed TGA, 8-bit colour-mapped (depth byte 8) or 16-bit true colour
// (any other depth byte), rows always taken bottom-up (the image descriptor
// is not read).
//
// A picture is loaded only when the file holds all that its header promises:
// the 18-byte header and, when the picture has pixels, every pixel (for the
// 8-bit layout after its 768-byte colour map). Only the 2 spare bytes the
// loader reads beyond the pixels may be missing (they are not used). So a
// short or truncated file never makes the loader allocate more than about
// twice its own size, whatever its header claims. A header of width or
// height 0 alone loads an empty picture of that size.
//
// Each loader returns 1 when the pixels were read into `surface` (new
// storage of the header's size, clip reset); 0 when the file holds less
// than its header promises, when the header names a size of 32,768 or more,
// or when storage cannot be had; the Surface is then unchanged. Each has a
// try form that returns the reason instead: truncated, tooLarge, noMemory,
// and cannotOpen for the file forms.
//
// These are the card's rules. For TGA files of every common kind (24- and
// 32-bit, run-length encoded, any origin) use loadTgaImage in
// <tinselby/image/tga.h>.
//
//     Surface picture;
//     if (loadTgaPath(picture, "/usr/share/pictures/snow.tga") == 0) { ... }

// Loads a TGA picture from `bytes` (the whole file as it is in memory).
int loadTgaBytes(Surface& surface, std::span<const std::uint8_t> bytes);
// Loads the TGA file at `path` (any path); 0 also when it cannot be opened.
// Anything but a regular file (a folder, a FIFO, a device) counts as a file
// that cannot be opened; a FIFO is never waited on. The same holds for every
// file these routines read.
int loadTgaPath(Surface& surface, const char* path);
// Loads the TGA file `name` (cut to 12 characters) beside the program:
// loadTgaPath of programPath(name, 12).
int loadTgaFile(Surface& surface, const char* name);
// The three loaders with the reason they refused.
Error tryLoadTgaBytes(Surface& surface, std::span<const std::uint8_t> bytes);
Error tryLoadTgaPath(Surface& surface, const char* path);
Error tryLoadTgaFile(Surface& surface, const char* name);

// ---- run-mask files -----------------------------------------------------------
// The .msk format and the mask from memory are in <tinselby/gfx/runmask.h>
// (loadRunMaskBytes); these read it from a file. Each reads no more of the
// file than its row table and run data.

// Loads the .msk file at `path` for a sheet of sheet.height rows: 1 when
// read; 0 when the file cannot be opened or is malformed (as for
// loadRunMaskBytes), leaving `mask` unchanged.
int loadRunMaskPath(RunMask& mask, const char* path, const Surface& sheet);
// loadRunMaskPath of the file `name` (cut to 12 characters) beside the
// program, without a result.
void loadRunMask(RunMask& mask, const char* name, const Surface& sheet);
// The two with the reason they refused: cannotOpen, or the reasons of
// tryLoadRunMaskBytes (truncated, malformed, noMemory).
Error tryLoadRunMaskPath(RunMask& mask, const char* path, const Surface& sheet);
Error tryLoadRunMask(RunMask& mask, const char* name, const Surface& sheet);

// Writes the first 176 x 220 values of the plane's storage as text to
// `path`: "%i, " per value, "\r\n" after every 176. Returns 1 when the whole
// file was written and closed; 0 when it cannot be created or written, or the
// plane holds fewer than 176 x 220 pixels (then no file is made).
int writeCoverageFile(const Surface& plane, const char* path);
// writeCoverageFile to "mask.msk" beside the program.
int dumpCoverage(const Surface& plane);
// The two with the reason they failed: invalidArgument (too few pixels),
// cannotWrite.
Error tryWriteCoverageFile(const Surface& plane, const char* path);
Error tryDumpCoverage(const Surface& plane);

// ---- data files ---------------------------------------------------------------
inline constexpr std::size_t PROGRAM_FILE_BUFFER_BYTES = 200000;
// Reads up to 200,000 bytes of the file `name` beside the program into a
// zero-filled buffer and hands it, with the number of bytes read, to
// processFileData. 1 when the file was opened, 0 otherwise.
int readProgramFile(std::uint32_t context, const char* name);
// readProgramFile with the reason: cannotOpen, or noMemory when the file was
// opened but no buffer could be had (readProgramFile then returns 1 without
// calling the hook).
Error tryReadProgramFile(std::uint32_t context, const char* name);
// The hook that receives a data file's contents; it does nothing with them.
void processFileData(const unsigned char* data, std::size_t length, std::uint32_t context);

} // namespace tinselby
