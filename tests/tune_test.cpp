// The card's tune, resource 183: its module structure, how libopenmpt plays
// it, and that through the program's sound layer it loops without a gap.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include <tinselby/audio/hss.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/sim/sim_device.h>

namespace tinselby {

// Checks the tune at three levels: the bytes of the module, what libopenmpt renders from it, and
// what the sound layer sends to a simulated device. The tests get the bytes from tune(), and the
// two structural ones decode the sample table with sampleHeaders(). The playing tests open a
// module with openTune() and destroy it themselves. The last test plays past the module's reported
// end in simulated time, then searches the recorded audio for silence and for the tune starting
// again.
extern const ResourceTable programResourceTable;

namespace {

constexpr std::size_t MODULE_BYTES = 105168;
constexpr int SAMPLE_SLOTS = 31;
constexpr int ORDERS = 32;
constexpr int PATTERNS = 31;
// A 20-byte title, 31 sample headers of 30 bytes, the order count and one more byte, 128 orders
// and a 4-byte tag: 20 + 930 + 2 + 128 + 4 = 1084. Patterns start here.
constexpr std::size_t HEADER_BYTES = 1084;
constexpr std::size_t PATTERN_BYTES = 1024;
constexpr unsigned RATE = 22050;

// One slot of the module's sample table, with lengths already turned from 16-bit words into bytes.
// The finetune is the raw nibble, 0 to 15, without sign extension.
struct SampleHeader {
    std::size_t bytes;
    int finetune;
    int volume;
    std::size_t loopStart;   // bytes
    std::size_t loopBytes;   // 2 means no loop
};

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

const Resource* tune()
{
    programModule = &programResourceTable;
    return findResource(getModuleHandle(), "PTMOD", 183);
}

// Reads the 31 headers that follow the title. Lengths are stored big-endian in words, hence the
// doubling: a stored loop length of 1 becomes 2 bytes, the value that means no loop. The caller
// must have made sure that the module holds the whole header.
std::vector<SampleHeader> sampleHeaders(const unsigned char* m)
{
    std::vector<SampleHeader> headers;
    for (int i = 0; i < SAMPLE_SLOTS; ++i) {
        const unsigned char* h = m + 20 + i * 30;
        headers.push_back({be16(h + 22) * 2u, h[24] & 0x0F, h[25], be16(h + 26) * 2u, be16(h + 28) * 2u});
    }
    return headers;
}

// The caller owns the module and must pass it to openmpt_module_destroy().
openmpt_module* openTune(const Resource* r)
{
    return hssCreateModule(r->data, r->size);   // the sound layer's settings
}

TEST(Tune, IsTheCommittedFourChannelModuleWithItsLayout)
{
    const Resource* r = tune();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size, MODULE_BYTES);
    std::ifstream file(TINSELBY_SOURCE_DIR "/assets/tune.mod", std::ios::binary);
    const std::vector<unsigned char> onDisk{std::istreambuf_iterator<char>(file), {}};
    // The sizes are compared first, so a missing or shorter file fails here without std::equal
    // running past the resource.
    EXPECT_TRUE(onDisk.size() == r->size && std::equal(onDisk.begin(), onDisk.end(), r->data))
        << "the embedded resource is assets/tune.mod";

    const unsigned char* m = r->data;
    EXPECT_EQ(std::memcmp(m + 1080, "M.K.", 4), 0);
    EXPECT_EQ(m[950], ORDERS);
    std::set<int> used;
    for (int i = 0; i < 128; ++i) {
        if (i < ORDERS)
            used.insert(m[952 + i]);
        else
            EXPECT_EQ(m[952 + i], 0) << "unused order " << i;
    }
    // 31 distinct numbers with 0 the lowest and 30 the highest can only be 0 to 30 without a hole,
    // so the three checks together show that each pattern is used.
    EXPECT_EQ(used.size(), std::size_t{PATTERNS}) << "every stored pattern is played";
    EXPECT_EQ(*used.begin(), 0);
    EXPECT_EQ(*used.rbegin(), PATTERNS - 1);

    // The sample data fills the file exactly after the patterns.
    const auto headers = sampleHeaders(m);
    std::size_t total = 0;
    int instruments = 0;
    for (int i = 0; i < SAMPLE_SLOTS; ++i) {
        const SampleHeader& h = headers[i];
        total += h.bytes;
        EXPECT_LE(h.volume, 64) << "sample " << i + 1;
        if (h.bytes == 0)
            continue;
        ++instruments;
        if (h.loopBytes > 2) {
            EXPECT_EQ(h.loopStart % 2, 0u);
            EXPECT_LE(h.loopStart + h.loopBytes, h.bytes) << "loop of sample " << i + 1 << " runs past its end";
        } else {
            EXPECT_EQ(h.loopStart, 0u) << "sample " << i + 1;
        }
    }
    EXPECT_GE(instruments, 8);
    // 1084 + 31 * 1024 + 72340 = 105168, so no byte is left over and no sample is cut short.
    EXPECT_EQ(HEADER_BYTES + PATTERNS * PATTERN_BYTES + total, MODULE_BYTES);
    EXPECT_EQ(total, 72340u);

    // Every note names a sample that exists, with a period of the three ProTracker octaves.
    static const int periods[] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    int notes = 0;
    for (int p = 0; p < PATTERNS; ++p)
        for (int cell = 0; cell < 64 * 4; ++cell) {
            const unsigned char* c = m + HEADER_BYTES + p * PATTERN_BYTES + cell * 4;
            // A cell is four bytes with the sample number split over two of them. For example 11
            // AC 20 gives sample 0x10 | 0x2 = 18 and period 0x1AC = 428, which is in the table.
            const int sample = (c[0] & 0xF0) | (c[2] >> 4);
            const int period = (c[0] & 0x0F) << 8 | c[1];
            if (sample == 0 && period == 0)
                continue;
            ++notes;
            // Stops the test before sample - 1 is used as an index; a period without a sample
            // number ends here too.
            ASSERT_GE(sample, 1) << "pattern " << p << " cell " << cell;
            ASSERT_LE(sample, SAMPLE_SLOTS);
            EXPECT_GT(headers[sample - 1].bytes, 0u) << "pattern " << p << " plays empty sample " << sample;
            EXPECT_TRUE(std::find(std::begin(periods), std::end(periods), period) != std::end(periods))
                << "pattern " << p << " period " << period;
        }
    EXPECT_GT(notes, 1000);
}

TEST(Tune, SamplesJoinCleanly)
{
    const Resource* r = tune();
    ASSERT_NE(r, nullptr);
    const auto headers = sampleHeaders(r->data);
    const auto* data = reinterpret_cast<const std::int8_t*>(r->data + HEADER_BYTES + PATTERNS * PATTERN_BYTES);
    for (int i = 0; i < SAMPLE_SLOTS; ++i) {
        const SampleHeader& h = headers[i];
        if (h.bytes == 0)
            continue;
        const std::int8_t* s = data;
        // Samples lie back to back in slot order, so the pointer moves on before the checks,
        // whichever branch follows. Empty slots take no room and can be skipped.
        data += h.bytes;
        if (h.loopBytes > 2) {
            // The step from a loop's last sample back to its first is no bigger
            // than the steps inside the loop: no click where it repeats.
            int largest = 0;
            for (std::size_t k = h.loopStart + 1; k < h.loopStart + h.loopBytes; ++k)
                largest = std::max(largest, std::abs(s[k] - s[k - 1]));
            const int wrap = std::abs(s[h.loopStart] - s[h.loopStart + h.loopBytes - 1]);
            EXPECT_LE(wrap, largest) << "sample " << i + 1;
        } else {
            // One-shot: starts from silence and has faded out by its end.
            EXPECT_EQ(s[0], 0) << "sample " << i + 1;
            // Lengths are whole words, so a sample that is not empty has at least these two bytes.
            EXPECT_EQ(s[1], 0) << "sample " << i + 1;
            for (std::size_t k = h.bytes - 8; k < h.bytes; ++k)
                EXPECT_LE(std::abs(s[k]), 2) << "sample " << i + 1 << " ends with a step";
        }
    }
}

TEST(Tune, LibopenmptPlaysFourChannelsForAFewMinutesWithoutClipping)
{
    const Resource* r = tune();
    ASSERT_NE(r, nullptr);
    openmpt_module* mod = openTune(r);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), 4);
    EXPECT_EQ(openmpt_module_get_num_orders(mod), ORDERS);
    EXPECT_EQ(openmpt_module_get_num_patterns(mod), PATTERNS);
    const double seconds = openmpt_module_get_duration_seconds(mod);
    EXPECT_GT(seconds, 210.0);
    EXPECT_LT(seconds, 290.0);

    // Zero repeats means one pass. With endless repeat the read below would never return 0 and the
    // loop would not end.
    openmpt_module_set_repeat_count(mod, 0);
    std::vector<float> block(4096 * 2);
    std::size_t frames = 0;
    float peak = 0;
    double sum = 0;
    double quietest = 1.0;   // RMS of the quietest whole second
    double second = 0;
    std::size_t inSecond = 0;
    while (const std::size_t got = openmpt_module_read_interleaved_float_stereo(mod, RATE, 4096, block.data())) {
        for (std::size_t i = 0; i < got * 2; ++i) {
            peak = std::max(peak, std::abs(block[i]));
            sum += static_cast<double>(block[i]) * block[i];
            second += static_cast<double>(block[i]) * block[i];
            // Odd values are the right channel, so a frame is counted once, after both its values
            // are summed. The count carries over between blocks, since 22050 is no multiple of
            // 4096. An unfinished last second never reaches quietest, so a short fading tail is
            // not judged.
            if (i % 2 == 1 && ++inSecond == RATE) {
                quietest = std::min(quietest, std::sqrt(second / (RATE * 2)));
                second = 0;
                inSecond = 0;
            }
        }
        frames += got;
    }
    openmpt_module_destroy(mod);
    EXPECT_NEAR(static_cast<double>(frames) / RATE, seconds, 0.5);
    const double rmsDb = 20 * std::log10(std::sqrt(sum / static_cast<double>(frames * 2)));
    const double peakDb = 20 * std::log10(peak);
    std::printf("tune: %.2f s, peak %.2f dBFS, RMS %.2f dBFS, quietest second %.1f dBFS\n",
                static_cast<double>(frames) / RATE, peakDb, rmsDb, 20 * std::log10(quietest));
    EXPECT_LT(peak, 0.99f) << "the mix must stay below full scale";
    EXPECT_GT(rmsDb, -19.0);
    EXPECT_LT(rmsDb, -13.0);
    EXPECT_GT(20 * std::log10(quietest), -45.0) << "a second of near silence inside the tune";
}

TEST(Tune, LoopsWithoutAGapThroughTheSoundLayer)
{
    const Resource* r = tune();
    ASSERT_NE(r, nullptr);
    openmpt_module* probe = openTune(r);
    ASSERT_NE(probe, nullptr);
    const double seconds = openmpt_module_get_duration_seconds(probe);
    openmpt_module_destroy(probe);
    // The frame where the first pass should end, by the module's own reckoning. It counts stereo
    // frames, so indexes into the recording are twice as large.
    const auto seam = static_cast<std::size_t>(seconds * RATE);

    sim::Config config;
    config.trace = false;
    sim::reset(config);
    hssSpeaker speaker;
    hssMusic music;
    ASSERT_EQ(speaker.open(RATE, 0, true, 2, 16), 1);
    ASSERT_EQ(music.load(getModuleHandle(), 183), 1);
    music.loop(true);
    ASSERT_EQ(speaker.playMusic(&music, false), 1);
    // Twenty seconds more than one pass, which leaves room for the silence check and the
    // comparison after the seam.
    const auto totalMs = static_cast<std::uint32_t>(seconds * 1000) + 20000;
    for (std::uint32_t t = 0; t < totalMs; t += 100)
        platform::sleepMs(100);
    speaker.close();

    const auto& a = sim::device().audio;
    // Dividing before doubling keeps whole stereo frames: 100 ms gives 2205 frames, 4410 values.
    // The std::size_t matters because 250 s already makes a product of 5,512,500,000, too large
    // for 32 bits.
    ASSERT_EQ(a.size(), std::size_t{sim::elapsedMs()} * RATE / 1000 * 2);
    // Around the seam and well past it the music goes on: no 100 ms stretch is silent.
    const std::size_t window = RATE / 10;
    // Starts five seconds before the seam and steps 2205 frames at a time; a last stretch shorter
    // than that is left out. The subtraction is unsigned, so the tune must be longer than five
    // seconds.
    for (std::size_t at = seam - 5 * RATE; at + window <= a.size() / 2; at += window) {
        double sum = 0;
        for (std::size_t i = at * 2; i < (at + window) * 2; ++i)
            sum += static_cast<double>(a[i]) * a[i];
        EXPECT_GT(std::sqrt(sum / (window * 2)), 150.0)
            << "quiet at " << static_cast<double>(at) / RATE << " s (module ends at " << seconds << " s)";
    }
    // The second pass starts as the first did (once the end's ringing notes
    // have died away): the same samples, found within a tenth of a second of
    // the module's reported length.
    const std::size_t from = 2 * RATE * 2, to = from + RATE / 4 * 2;
    double best = -1;
    long bestShift = 0;
    // Tries each start within 2205 frames either side of the seam, comparing a quarter of a second
    // taken two seconds into the first pass.
    for (long shift = -static_cast<long>(RATE / 10); shift <= static_cast<long>(RATE / 10); ++shift) {
        double dot = 0, first = 0, again = 0;
        // A negative shift wraps when converted to unsigned, but the sum wraps back to the right
        // frame because seam is larger than the shift. Doubling afterwards keeps left compared
        // with left.
        const std::size_t offset = (seam + shift) * 2;
        for (std::size_t i = from; i < to; ++i) {
            const double x = a[i];
            const double y = a[i + offset];
            dot += x * y;
            first += x * x;
            again += y * y;
        }
        // Normalised, so 1 means the same waveform whatever its loudness. If either stretch were
        // all zeros this would be 0 / 0, a NaN that never beats best, and the final check would
        // fail.
        const double c = dot / std::sqrt(first * again);
        if (c > best) {
            best = c;
            bestShift = shift;
        }
    }
    std::printf("second pass: from %.4f s, correlation %.5f with the first\n",
                static_cast<double>(seam + bestShift) / RATE, best);
    EXPECT_GT(best, 0.99) << "the loop restarts at the beginning";
}

} // namespace

} // namespace tinselby
