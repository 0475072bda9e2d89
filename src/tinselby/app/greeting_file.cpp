#include <tinselby/app/greeting_file.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <tinselby/card/greeting.h>

namespace tinselby {

namespace {

// The whole file, or false with `error` set.
bool readWholeFile(const char* path, std::string& text, std::string& error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    std::vector<char> block(1 << 16);
    bool tooLarge = false;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file);
        text.append(block.data(), n);
        if (text.size() > GREETING_FILE_MAX_BYTES) {
            tooLarge = true;
            break;
        }
        if (n < block.size())
            break;
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (tooLarge) {
        error = std::string(path) + " is over " + std::to_string(GREETING_FILE_MAX_BYTES >> 20) +
                " MiB, far more than the card holds";
        return false;
    }
    if (failed) {
        error = std::string("cannot read ") + path + ": " + std::strerror(readErrno);
        return false;
    }
    return true;
}

} // namespace

bool readGreetingFile(const char* path, const char* program, std::FILE* err, std::string& bytes)
{
    std::string text, error;
    if (!readWholeFile(path, text, error)) {
        std::fprintf(err, "%s: %s\n", program, error.c_str());
        return false;
    }
    GreetingMapping mapping = mapGreetingText(text);
    if (mapping.status != GreetingStatus::Ok) {
        std::fprintf(err, "%s: %s: %s\n", program, path, greetingRefusal(mapping).c_str());
        return false;
    }
    const std::string unknown = describeUnknownCharacters(mapping);
    if (!unknown.empty())
        std::fprintf(err, "%s: warning: %s: not in the card's font, shown as \"-\": %s\n", program, path,
                     unknown.c_str());
    bytes = std::move(mapping.bytes);
    return true;
}

} // namespace tinselby
