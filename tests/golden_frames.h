// The card's golden frames (tests/golden/card_frames.txt): one line
// "case frame hash" per frame, the hash a 64-bit FNV-1a over the frame's
// pixels. Shared by the host's card tests and the cross-target ones.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tinselby::test {

// 64-bit FNV-1a over the pixels' bytes, low byte first.
inline std::uint64_t hashPixels(const std::vector<std::uint16_t>& frame)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint16_t p : frame)
        for (int shift = 0; shift < 16; shift += 8) {
            h ^= (p >> shift) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    return h;
}

// The golden hashes by "case frame" ("card 37"); comment and blank lines
// are skipped. Empty when the file cannot be read.
inline std::map<std::string, std::uint64_t> readGoldens(const std::string& sourceDirectory)
{
    std::map<std::string, std::uint64_t> goldens;
    std::ifstream in(sourceDirectory + "/tests/golden/card_frames.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, hex;
        int frame = 0;
        if (fields >> name >> frame >> hex)
            goldens[name + " " + std::to_string(frame)] = std::strtoull(hex.c_str(), nullptr, 16);
    }
    return goldens;
}

} // namespace tinselby::test
