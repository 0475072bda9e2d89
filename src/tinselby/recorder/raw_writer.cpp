/*
 * Hands frames unchanged to an OutputFile, which opens, writes and closes the file and fills error
 * on a failure.
 */
#include <tinselby/recorder/raw_writer.h>

namespace tinselby {

bool RawWriter::open(const std::string& filePath, std::string& error) { return out.open(filePath, error); }

bool RawWriter::addFrame(const std::uint16_t* pixels, std::size_t bytes, std::string& error)
{
    return out.write(pixels, bytes, error);
}

bool RawWriter::finish(std::string& error) { return out.finish(true, error); }

} // namespace tinselby
