// Files beside the program: its folder, paths in it, uncompressed TGA
// pictures and whole data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Loads the TGA file `name` (cut to 12 characters) beside the program:
// 8-bit colour-mapped or 16-bit true colour, rows taken bottom-up. 1 when
// the pixels were read; 0 when the file cannot be opened or its header
// names a size of 32,768 or more or storage that cannot be had (then the
// Surface is unchanged).
int loadTgaFile(Surface& surface, const char* name);

inline constexpr std::size_t PROGRAM_FILE_BUFFER_BYTES = 200000;
// Reads up to 200,000 bytes of the file `name` beside the program into a
// zero-filled buffer and hands it, with the number of bytes read, to
// processFileData. 1 when the file was opened, 0 otherwise.
int readProgramFile(std::uint32_t context, const char* name);
// The hook that receives a data file's contents; it does nothing with them.
void processFileData(const unsigned char* data, std::size_t length, std::uint32_t context);

} // namespace tinselby
