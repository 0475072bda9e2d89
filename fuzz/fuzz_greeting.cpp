// Feeds arbitrary bytes to mapGreetingText and checks what every caller
// relies on: one byte per character and never a NUL, each unknown character
// reported once, every byte one the greeting font draws (or the space or
// the default glyph's stand-in), and a status that matches the length.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include <tinselby/card/greeting.h>
#include <tinselby/card/greeting_font.h>

using namespace tinselby;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const GreetingMapping m = mapGreetingText(text);
    if (m.bytes.size() > size || m.bytes.find('\0') != std::string::npos)
        std::abort();
    for (const char c : m.bytes) {
        const bool lower = c >= 'a' && c <= 'z';
        if (c != ' ' && c != UNKNOWN_CHARACTER && !lower && std::strchr(GREETING_FONT_CHARACTERS, c) == nullptr)
            std::abort();
    }
    const std::set<char32_t> unique(m.unknownCharacters.begin(), m.unknownCharacters.end());
    if (unique.size() != m.unknownCharacters.size())
        std::abort();
    for (const char32_t c : m.unknownCharacters)
        if (c > 0x10FFFF || (c >= 0x80 && greetingFontByte(c) != 0))
            std::abort();
    if ((m.status == GreetingStatus::TooLong) != (m.bytes.size() > GREETING_MAX_BYTES) && m.status != GreetingStatus::Empty)
        std::abort();
    (void)describeUnknownCharacters(m);
    (void)greetingRefusal(m);
    return 0;
}
