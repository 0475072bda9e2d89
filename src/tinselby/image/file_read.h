// Shared by the engine's file readers (not installed): opening a file for
// reading only when it is a regular file.
#pragma once

#include <cstdio>
#include <memory>

namespace tinselby::detail {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading when it is a regular file. Anything else (a
// folder, a FIFO, a device) counts as a file that cannot be opened: it is
// opened without waiting for a writer, and closed again once its type is
// seen. `sizeBytes`, when given, receives the file's size.
File openForReading(const char* path, std::size_t* sizeBytes = nullptr);

} // namespace tinselby::detail
