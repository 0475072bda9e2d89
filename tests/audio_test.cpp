// The sound layer on the simulated device: loading music and sounds,
// output paced by the virtual clock, looping, suspend and resume, mixing of
// sound effects over the music, and every failure tolerated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <tinselby/audio/hss.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/clock.h>
#include <tinselby/platform/sim/sim_device.h>

namespace tinselby {

// Runs music and sounds through hssSpeaker on the simulated device and inspects the 16-bit stereo
// samples it captures. Input is built in memory by tinyModule and wavImage, or taken from the
// program's resources. Time passes only through advance, which sleeps on the virtual clock, so the
// length of a capture can be predicted from the milliseconds played. Each test first calls
// sim::reset, directly or through playTiny, and capturedFrames, rms and allZero all read the
// capture of the current simulated device. Several tests compare two separate renders, which
// relies on rendering being repeatable.
extern const ResourceTable programResourceTable;

namespace {

constexpr unsigned RATE = 22050;

// A tiny four-channel module: one sample (eight cycles of a sine, looped
// whole), one pattern whose eight rows play two notes and then break to the
// end of the song, so one pass lasts 8 rows x 6 ticks x 20 ms = 0.96 s.
std::vector<unsigned char> tinyModule()
{
    // 20 bytes of title, 31 sample headers of 30 bytes, song length, one more byte, 128 orders and
    // the 4-byte tag: 20 + 930 + 2 + 128 + 4 = 1084.
    std::vector<unsigned char> m(1084, 0);
    std::memcpy(m.data(), "test tune", 9);
    constexpr int SAMPLE_BYTES = 512;
    unsigned char* s = m.data() + 20;   // sample 1's header
    std::memcpy(s, "sine", 4);
    // Lengths in a module are big-endian and count 2-byte words: 512 bytes are 256 words, stored
    // as 1, 0. The loop length below is the same, so the whole sample repeats.
    s[22] = SAMPLE_BYTES / 2 >> 8;
    s[23] = SAMPLE_BYTES / 2 & 0xFF;
    s[24] = 0;    // finetune
    s[25] = 40;   // volume
    s[26] = 0;
    s[27] = 0;    // loop start
    s[28] = SAMPLE_BYTES / 2 >> 8;
    s[29] = SAMPLE_BYTES / 2 & 0xFF;
    for (int i = 1; i < 31; ++i)
        m[20 + i * 30 + 29] = 1;   // empty slots: loop length one word
    m[950] = 1;      // song length
    m[951] = 0x7F;
    m[952] = 0;      // order 0: pattern 0
    std::memcpy(m.data() + 1080, "M.K.", 4);
    // 64 rows of 4 channels with 4 bytes each.
    std::vector<unsigned char> pattern(1024, 0);
    // Packs one note. The sample number is split between the high nibbles of bytes 0 and 2, and
    // the 12-bit period between byte 0's low nibble and byte 1. Sample 1 with period 428 (0x1AC)
    // becomes 01 AC 10 00.
    auto cell = [&](int row, int channel, int sample, int period, int effect, int param) {
        unsigned char* c = pattern.data() + row * 16 + channel * 4;
        c[0] = static_cast<unsigned char>((sample & 0xF0) | (period >> 8));
        c[1] = static_cast<unsigned char>(period & 0xFF);
        c[2] = static_cast<unsigned char>(((sample & 0x0F) << 4) | effect);
        c[3] = static_cast<unsigned char>(param);
    };
    cell(0, 0, 1, 428, 0, 0);      // C-2
    cell(4, 0, 1, 285, 0, 0);      // G-2
    cell(0, 1, 1, 214, 0, 0);      // C-3 on the right
    cell(7, 2, 0, 0, 0xD, 0);      // break: the song ends after row 7
    // The format puts the patterns straight after the header and the sample data after them, so
    // the order of these two appends matters.
    m.insert(m.end(), pattern.begin(), pattern.end());
    // Signed 8-bit samples, 64 to a cycle. Because 512 bytes hold a whole number of cycles, the
    // loop joins without a jump.
    for (int i = 0; i < SAMPLE_BYTES; ++i)
        m.push_back(static_cast<unsigned char>(
            static_cast<std::int8_t>(std::lround(100.0 * std::sin(i * 2.0 * 3.14159265358979 * 8 / SAMPLE_BYTES)))));
    return m;
}

// A PCM WAV image in memory.
std::vector<unsigned char> wavImage(int channels, int bits, std::uint32_t rate, const std::vector<int>& samples,
                                    std::uint16_t format = 1)
{
    std::vector<unsigned char> w;
    // WAV fields are little-endian, so the lowest byte goes first.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint32_t v) {
        w.push_back(static_cast<unsigned char>(v));
        w.push_back(static_cast<unsigned char>(v >> 8));
    };
    // samples holds single values with the channels interleaved, not frames, so the channel count
    // does not enter here.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size()) * (bits / 8);
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36. The samples therefore begin at byte 44.
    put32(36 + dataBytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(format);
    put16(channels);
    put32(rate);
    // Bytes per second, then bytes per frame: mono 16-bit at 22050 gives 44100 and 2.
    put32(rate * channels * (bits / 8));
    put16(channels * (bits / 8));
    put16(bits);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put32(dataBytes);
    // 8-bit WAV samples are unsigned with silence at 128, so -10 is stored as 118; 16-bit ones are
    // signed.
    for (int s : samples) {
        if (bits == 8)
            w.push_back(static_cast<unsigned char>(s + 128));
        else
            put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
    }
    return w;
}

// Turns tracing off; noAudio gives a device on which opening the speaker fails.
sim::Config quietConfig(bool noAudio = false)
{
    sim::Config c;
    c.trace = false;
    c.noAudioDevice = noAudio;
    return c;
}

// Sleeps in whole steps, so a time that is not a multiple of stepMs is rounded up: 15 ms would
// advance 20. The tests pass multiples of 10.
void advance(std::uint32_t ms, std::uint32_t stepMs = 10)
{
    for (std::uint32_t t = 0; t < ms; t += stepMs)
        platform::sleepMs(stepMs);
}

std::size_t capturedFrames()
{
    // The capture interleaves left and right, two samples to a frame.
    return sim::device().audio.size() / 2;
}

// RMS of frames [from, to) of the capture, both channels, on the 16-bit scale.
double rms(std::size_t from, std::size_t to)
{
    // The range is not clipped to the capture, so the caller must know that it holds at least `to`
    // frames.
    const auto& a = sim::device().audio;
    double sum = 0;
    for (std::size_t i = from * 2; i < to * 2; ++i)
        sum += static_cast<double>(a[i]) * a[i];
    // An empty range gives 0 instead of a division by zero.
    return to > from ? std::sqrt(sum / static_cast<double>((to - from) * 2)) : 0.0;
}

bool allZero(std::size_t from, std::size_t to)
{
    const auto& a = sim::device().audio;
    // Stops at the end of the capture, so a range beyond it counts as silent. Check the capture's
    // length separately where that matters.
    for (std::size_t i = from * 2; i < to * 2 && i < a.size(); ++i)
        if (a[i] != 0)
            return false;
    return true;
}

// Plays the tiny module for `ms` and returns the capture (the speaker closed at the end).
std::vector<std::int16_t> playTiny(std::uint32_t ms, bool looping, unsigned musicVolume = HSS_VOLUME_MAX)
{
    sim::reset(quietConfig());
    const auto module = tinyModule();
    hssSpeaker speaker;
    hssMusic music;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(speaker.open(RATE, 0, true, 2, 16), 1);
    EXPECT_EQ(music.load(module.data(), module.size()), 1);
    music.loop(looping);
    speaker.volumeMusics(musicVolume);
    EXPECT_EQ(speaker.playMusic(&music, false), 1);
    advance(ms);
    // Closing comes before the copy is taken, as it renders the last partial block. The returned
    // vector is a copy and survives the next sim::reset.
    speaker.close();
    return sim::device().audio;
}

TEST(AudioLayer, MusicLoadsFromMemoryAndFromTheResourcesByNumber)
{
    sim::reset(quietConfig());
    const auto module = tinyModule();
    hssMusic music;
    EXPECT_EQ(music.load(module.data(), module.size()), 1);
    EXPECT_TRUE(music.loaded());

    // A global that other tests see too, hence the return to nullptr at the end of the test.
    programModule = &programResourceTable;
    EXPECT_EQ(music.load(getModuleHandle(), 183), 1);
    EXPECT_TRUE(music.loaded());
    EXPECT_EQ(music.load(ModuleHandle{nullptr}, 183), 1) << "null stands for the program's own resources";

    // Number 184 is tried while 183 is still loaded, which shows that a failure also drops the
    // earlier music.
    EXPECT_EQ(music.load(getModuleHandle(), 184), 0);
    EXPECT_FALSE(music.loaded()) << "a failed load leaves nothing loaded";
    programModule = nullptr;
    EXPECT_EQ(music.load(ModuleHandle{nullptr}, 183), 0) << "a program without resources has no module";
}

TEST(AudioLayer, OutputKeepsStepWithTheVirtualClock)
{
    sim::reset(quietConfig());
    const auto module = tinyModule();
    hssSpeaker speaker;
    hssMusic music;
    ASSERT_EQ(speaker.open(RATE, 0, true, 2, 16), 1);
    ASSERT_EQ(music.load(module.data(), module.size()), 1);
    music.loop(true);
    ASSERT_EQ(speaker.playMusic(&music, false), 1);
    EXPECT_EQ(sim::device().audioRate, RATE);
    EXPECT_EQ(sim::device().audioChannels, 2);
    for (std::uint32_t ms : {10u, 100u, 250u, 1000u, 3000u}) {
        // Frames the clock allows once this step is over, rounded down: after the first 10 ms, 220
        // of 220.5. No 512-frame block is complete by then, so a capture of 0 still passes.
        const std::size_t due = std::uint64_t{sim::elapsedMs() + ms} * RATE / 1000;
        advance(ms);
        // Rendered as a device pulls it: never ahead of the clock, at most one 512-frame block behind.
        EXPECT_LE(capturedFrames(), due) << "after " << sim::elapsedMs() << " ms";
        EXPECT_GE(capturedFrames() + 512, due) << "after " << sim::elapsedMs() << " ms";
    }
    EXPECT_EQ(sim::device().audio.size() % 2, 0u);
    // Taken before closing. The steps add up to 4360 ms, which makes 96138 frames.
    const std::size_t due = std::uint64_t{sim::elapsedMs()} * RATE / 1000;
    speaker.close();
    EXPECT_EQ(capturedFrames(), due) << "closing renders the last partial block";
    EXPECT_GT(rms(0, capturedFrames()), 300.0);
    advance(500);
    EXPECT_EQ(capturedFrames(), due) << "a closed speaker renders nothing";
}

TEST(AudioLayer, LoopingMusicRestartsAtItsEndAndOtherMusicStops)
{
    // One pass of the tiny module is 0.96 s; play 4 s.
    const auto looped = playTiny(4000, true);
    const auto once = playTiny(4000, false);
    ASSERT_EQ(looped.size(), std::size_t{4 * RATE * 2});
    ASSERT_EQ(once.size(), looped.size());
    sim::reset(quietConfig());
    // rms and allZero read the device's capture, so each saved render is put back there to be
    // measured.
    sim::device().audio = looped;
    // Windows this short catch a gap at the loop point that an average over the whole render would
    // hide.
    const std::size_t window = RATE / 20;   // 50 ms
    for (std::size_t at = 0; at + window <= 4 * RATE; at += window)
        EXPECT_GT(rms(at, at + window), 300.0) << "looping music silent at frame " << at;
    sim::device().audio = once;
    EXPECT_GT(rms(0, RATE * 9 / 10), 300.0);
    // libopenmpt lets the last row ring on a little past the 0.96 s of the pass.
    EXPECT_TRUE(allZero(RATE * 6 / 5, 4 * RATE)) << "music that does not loop ends after its one pass";
    // Both plays agree up to the end of the first pass.
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + RATE * 9 / 10 * 2, looped.begin()));
}

// The suspend and mixing tests depend on this: they compare samples from separate renders, and any
// variation between runs would look like a fault there.
TEST(AudioLayer, SameRenderTwiceGivesTheSameSamples)
{
    const auto first = playTiny(1500, true);
    const auto second = playTiny(1500, true);
    EXPECT_EQ(first, second);
}

TEST(AudioLayer, MusicVolumeScalesTheMusic)
{
    const auto full = playTiny(500, true);
    const auto half = playTiny(500, true, HSS_VOLUME_MAX / 2);
    ASSERT_EQ(full.size(), half.size());
    int worst = 0;
    // Integer halving drops a fraction (101 / 2 = 50) and the quieter render is turned into
    // integers on its own, so the two may differ by one.
    for (std::size_t i = 0; i < full.size(); ++i)
        worst = std::max(worst, std::abs(full[i] / 2 - half[i]));
    EXPECT_LE(worst, 1);
}

TEST(AudioLayer, SuspendStopsTheOutputAndResumeContinuesIt)
{
    // One second without a pause, to be matched below by two halves of 500 ms.
    const auto reference = playTiny(1000, true);

    sim::reset(quietConfig());
    const auto module = tinyModule();
    hssSpeaker speaker;
    hssMusic music;
    ASSERT_EQ(speaker.open(RATE, 0, true, 2, 16), 1);
    ASSERT_EQ(music.load(module.data(), module.size()), 1);
    music.loop(true);
    ASSERT_EQ(speaker.playMusic(&music, false), 1);
    advance(500);
    speaker.suspend();
    EXPECT_TRUE(speaker.isSuspended());
    const std::size_t atSuspend = capturedFrames();
    // 11025 frames is not a multiple of 512, so this holds only if suspending also renders the
    // block in progress.
    EXPECT_EQ(atSuspend, std::size_t{RATE / 2}) << "suspending renders up to the moment";
    advance(2000);
    EXPECT_EQ(capturedFrames(), atSuspend) << "nothing is output while suspended";
    speaker.suspend();   // twice is harmless
    speaker.resume();
    EXPECT_FALSE(speaker.isSuspended());
    advance(500);
    speaker.resume();    // so is resuming a running speaker
    speaker.close();
    // The music went on from where it stopped: the same samples as without the pause.
    EXPECT_EQ(sim::device().audio, reference);
}

TEST(AudioLayer, MusicThatDoesNotParseIsTolerated)
{
    sim::reset(quietConfig());
    hssSpeaker speaker;
    hssMusic music;
    ASSERT_EQ(speaker.open(RATE, 0, true, 2, 16), 1);
    auto broken = tinyModule();
    std::memcpy(broken.data() + 1080, "JUNK", 4);
    broken.resize(600);   // cut short inside the sample headers
    const unsigned char noise[] = "this is not a module at all";
    // Three kinds of bad input: a module cut short, plain text, and a null pointer with length 0.
    // Each load must return 0 and leave nothing for playMusic to accept.
    EXPECT_EQ(music.load(broken.data(), broken.size()), 0);
    EXPECT_EQ(music.load(noise, sizeof noise), 0);
    EXPECT_EQ(music.load(static_cast<const void*>(nullptr), 0), 0);
    EXPECT_FALSE(music.loaded());
    music.loop(true);
    EXPECT_EQ(speaker.playMusic(&music, false), 0);
    advance(300);
    speaker.suspend();
    speaker.resume();
    advance(300);
    speaker.volumeMusics(1);
    EXPECT_EQ(speaker.close(), 1);
    // The clock ran 300 ms on each side of the suspend and resume, and not between them, so the
    // open speaker owes 600 ms, 13230 frames, although no music plays.
    EXPECT_EQ(capturedFrames(), std::size_t{RATE * 6 / 10});
    EXPECT_TRUE(allZero(0, capturedFrames())) << "no music, silence";
}

TEST(AudioLayer, WaveImagesThatLoadAndThatDoNot)
{
    const std::vector<int> ramp = {0, 100, 200, 300, 200, 100, 0, -100};
    struct Case {
        const char* what;
        std::vector<unsigned char> image;
        int expected;
    };
    // Damaged images start from a good one, so that each differs in a single respect. Cutting at
    // 30 bytes ends inside the fmt chunk, and byte 36 is where the data chunk's tag stands.
    auto truncated = wavImage(1, 16, RATE, ramp);
    truncated.resize(30);
    auto noData = wavImage(1, 16, RATE, ramp);
    std::memcpy(noData.data() + 36, "junk", 4);
    auto notRiff = wavImage(1, 16, RATE, ramp);
    notRiff[0] = 'X';
    const Case cases[] = {
        {"16-bit mono", wavImage(1, 16, RATE, ramp), 1},
        {"16-bit stereo", wavImage(2, 16, 44100, ramp), 1},
        {"8-bit mono", wavImage(1, 8, 11025, {0, 10, -10, 20}), 1},
        {"float samples", wavImage(1, 32, RATE, ramp, 3), 0},
        {"24-bit", wavImage(1, 24, RATE, {}), 0},
        {"no frames", wavImage(1, 16, RATE, {}), 0},
        {"three channels", wavImage(3, 16, RATE, ramp), 0},
        {"rate 0", wavImage(1, 16, 0, ramp), 0},
        {"not RIFF", notRiff, 0},
        {"no data chunk", noData, 0},
        {"cut short", truncated, 0},
    };
    for (const Case& c : cases) {
        // A new object for each case, so loaded() reflects this load and not an earlier success.
        hssSound sound;
        EXPECT_EQ(sound.load(c.image.data(), c.image.size()), c.expected) << c.what;
        EXPECT_EQ(sound.loaded(), c.expected == 1) << c.what;
    }
    hssSound none;
    EXPECT_EQ(none.load(static_cast<const void*>(nullptr), 0), 0);
    programModule = &programResourceTable;
    // 183 exists, as the music test shows, but as a module; the kind of resource counts as well as
    // the number.
    EXPECT_EQ(none.load(getModuleHandle(), 183), 0) << "there is no WAVE resource";
    programModule = nullptr;
}

TEST(AudioLayer, SoundsMixOverTheMusicAtTheSoundVolume)
{
    // A tenth of a second, which ends well within the 400 ms played after the sound starts.
    const std::size_t SOUND_FRAMES = 2205;
    std::vector<int> samples(SOUND_FRAMES);
    // A sawtooth from -5000 to 6520. Neighbouring values differ by at least 120 before the gain,
    // so a sound starting a frame early or late does not pass for the expected one.
    for (std::size_t i = 0; i < SOUND_FRAMES; ++i)
        samples[i] = static_cast<int>(i % 97) * 120 - 5000;
    const auto image = wavImage(1, 16, RATE, samples);

    for (unsigned soundVolume : {48u, 64u, 16u}) {
        // The method is subtraction: the same music is rendered alone and with the sound, and the
        // difference must be the sound times its gain. This works only while the sum stays below
        // full scale, where clipping would spoil it.
        const auto musicOnly = playTiny(600, true);

        sim::reset(quietConfig());
        const auto module = tinyModule();
        hssSpeaker speaker;
        hssMusic music;
        hssSound sound;
        ASSERT_EQ(speaker.open(RATE, 0, true, 2, 16), 1);
        ASSERT_EQ(music.load(module.data(), module.size()), 1);
        ASSERT_EQ(sound.load(image.data(), image.size()), 1);
        music.loop(true);
        speaker.volumeSounds(soundVolume);
        EXPECT_EQ(speaker.soundVolume(), soundVolume);
        ASSERT_EQ(speaker.playMusic(&music, false), 1);
        advance(200);
        // Must be read before playSound, as it marks the first frame that can contain the sound.
        const std::size_t start = capturedFrames();   // the sound starts with the next frame rendered
        EXPECT_GE(speaker.playSound(&sound), 0);
        advance(400);
        speaker.close();
        const auto& mixed = sim::device().audio;
        ASSERT_EQ(mixed.size(), musicOnly.size());

        const double gain = static_cast<double>(soundVolume) / HSS_VOLUME_MAX;
        int worst = 0;
        for (std::size_t f = 0; f < mixed.size() / 2; ++f) {
            const bool during = f >= start && f < start + SOUND_FRAMES;
            // The mono sound is expected at the same level on both channels, and silence outside
            // its 2205 frames.
            const double expected = during ? samples[f - start] * gain : 0.0;
            for (int c = 0; c < 2; ++c) {
                const double got = mixed[f * 2 + c] - musicOnly[f * 2 + c];
                // Errors are rounded up, so 1.2 counts as 2. Each capture was reduced to integers
                // separately, which accounts for small differences.
                worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got - expected))));
            }
        }
        EXPECT_LE(worst, 2) << "sound volume " << soundVolume;
    }
}

TEST(AudioLayer, AMissingOutputDeviceIsTolerated)
{
    sim::reset(quietConfig(true));
    const auto module = tinyModule();
    hssSpeaker speaker;
    hssMusic music;
    hssSound sound;
    const auto image = wavImage(1, 16, RATE, {1000, 2000, 3000, 4000});
    // Opening fails, yet the calls after it must still be accepted: loading succeeds without a
    // device, while playing is refused.
    EXPECT_EQ(speaker.open(RATE, 0, true, 2, 16), 0);
    EXPECT_FALSE(speaker.isOpen());
    speaker.volumeSounds(48);
    EXPECT_EQ(music.load(module.data(), module.size()), 1);
    music.loop(true);
    EXPECT_EQ(speaker.playMusic(&music, false), 0);
    EXPECT_EQ(sound.load(image.data(), image.size()), 1);
    // -1 and not 0, since playSound returns 0 or more when it succeeds, whereas playMusic reports
    // failure with 0.
    EXPECT_EQ(speaker.playSound(&sound), -1);
    advance(500);
    speaker.suspend();
    speaker.resume();
    speaker.volumeMusics(1);
    EXPECT_EQ(speaker.close(), 0);
    EXPECT_TRUE(sim::device().audio.empty());
}

TEST(AudioLayer, MusicAndSoundsMayOutliveTheSpeaker)
{
    sim::reset(quietConfig());
    const auto module = tinyModule();
    const auto image = wavImage(1, 16, RATE, std::vector<int>(22050, 1000));
    // Declared outside the blocks below so that they are still alive when the speakers are
    // destroyed.
    hssMusic music;
    hssSound sound;
    hssSound finished;
    ASSERT_EQ(music.load(module.data(), module.size()), 1);
    ASSERT_EQ(sound.load(image.data(), image.size()), 1);
    // 44 header bytes leave 56 bytes of samples: 28 mono frames, little more than a millisecond.
    // The header still announces the full second of data, and the load is expected to accept that.
    ASSERT_EQ(finished.load(image.data(), 100), 1);   // a few frames only
    {
        auto speaker = std::make_unique<hssSpeaker>();
        ASSERT_EQ(speaker->open(RATE, 0, true, 2, 16), 1);
        ASSERT_EQ(speaker->playMusic(&music, false), 1);
        EXPECT_GE(speaker->playSound(&finished), 0);
        advance(200);   // `finished` has played out
        EXPECT_GE(speaker->playSound(&sound), 0);
        // The sound lasts a full second, so it and the music are both still playing when the block
        // ends and destroys the speaker without a close.
        advance(100);
    }
    {
        // Playing on a speaker that was never opened is refused, and the refusal must leave the
        // music unattached to it when it is destroyed.
        auto closed = std::make_unique<hssSpeaker>();   // never opened
        EXPECT_EQ(closed->playMusic(&music, false), 0);
    }
    // Each of these would reach back into a speaker that is gone.
    music.unload();
    sound.unload();
    finished.unload();
    EXPECT_FALSE(music.loaded());
    EXPECT_FALSE(sound.loaded());
}

} // namespace

TEST(AudioLayer, EveryOpeningStartsAtFullVolume)
{
    sim::reset(sim::Config{});
    hssSpeaker s;
    ASSERT_EQ(s.open(22050, 0, true, 2, 16), 1);
    // Both volumes are moved away from the maximum, so values surviving the close would show after
    // the same speaker is opened again.
    s.volumeMusics(1);
    s.volumeSounds(9);
    s.close();
    ASSERT_EQ(s.open(22050, 0, true, 2, 16), 1);
    EXPECT_EQ(s.musicVolume(), HSS_VOLUME_MAX);
    EXPECT_EQ(s.soundVolume(), HSS_VOLUME_MAX);
    s.close();
}

} // namespace tinselby
