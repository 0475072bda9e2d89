// The sound layer: one speaker (the output), music modules played through
// libopenmpt, and short sound effects mixed over the music.
//
// Volumes are on a scale of 0 (silent) to 64 (full); the music starts at 64
// and the sound effects at 64. Playback happens on the output's own thread
// (the desktop) or as virtual time passes (the simulated device); every
// call here is safe against it. No call reports failure to the user; each
// returns 0 or false where it could not do its work and the program goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tinselby/image/resource.h>

// libopenmpt's module handle (C API, global namespace).
struct openmpt_module;

namespace tinselby {

class hssSpeaker;

inline constexpr unsigned HSS_VOLUME_MAX = 64;
inline constexpr int HSS_INTERPOLATION_TAPS = 1;   // libopenmpt's filter length: 1 is none

// A libopenmpt module read from `bytes` of `data` with the layer's render
// settings (no dither, HSS_INTERPOLATION_TAPS), or null when it does not
// parse. The caller destroys it. Its output is the same on every run. (Not
// in the web build, whose player sets HSS_INTERPOLATION_TAPS itself; it
// renders floats, which are never dithered.)
openmpt_module* hssCreateModule(const void* data, std::size_t bytes);

// A loaded module as the backend's player holds it: libopenmpt's module on
// the desktop and the simulated device, the module's bytes for the page's
// player on the web.
struct hssModule;

// A music module (ProTracker and the other formats libopenmpt reads).
class hssMusic {
public:
    hssMusic() = default;
    ~hssMusic();
    hssMusic(const hssMusic&) = delete;
    hssMusic& operator=(const hssMusic&) = delete;

    // Loads resource `number` of type "PTMOD" from `module` (null: the
    // program's own). 1 on success, 0 when there is no such module or it does
    // not parse; a module loaded before is released first.
    int load(ModuleHandle module, unsigned long number);
    // Loads a module from memory (copied). 1 or 0 as above.
    int load(const void* data, std::size_t bytes);
    // true: at its end the module restarts by itself, forever, with no fade.
    void loop(bool enabled);
    void unload();
    bool loaded() const { return module_ != nullptr; }

private:
    friend class hssSpeaker;
    hssModule* module_ = nullptr;
    bool loop_ = false;
    hssSpeaker* playingOn_ = nullptr;
};

// A sound effect: PCM from a WAV file (8 or 16 bits, mono or stereo).
class hssSound {
public:
    hssSound() = default;
    ~hssSound();
    hssSound(const hssSound&) = delete;
    hssSound& operator=(const hssSound&) = delete;

    // Loads a RIFF WAV image from memory. 1 on success, 0 when it is not a
    // PCM WAV this layer reads.
    int load(const void* data, std::size_t bytes);
    // Loads resource `number` of type "WAVE" from `module` (null: the program's own).
    int load(ModuleHandle module, unsigned long number);
    void unload();
    bool loaded() const { return !samples_.empty(); }

private:
    friend class hssSpeaker;
    std::vector<std::int16_t> samples_;  // mono, at rate_
    std::uint32_t rate_ = 0;
    hssSpeaker* playingOn_ = nullptr;
};

// The sound output and its mixer.
class hssSpeaker {
public:
    hssSpeaker() = default;
    ~hssSpeaker();
    hssSpeaker(const hssSpeaker&) = delete;
    hssSpeaker& operator=(const hssSpeaker&) = delete;

    // Opens the output: `rate` Hz; `latencyMs` of buffering (0: the default);
    // `stereo` output; `voices` sound effects at once (1 to 16); `bits` per
    // sample, 16 (the only depth). Both volumes start at full. 1 on success,
    // 0 when there is no device.
    int open(unsigned rate, unsigned latencyMs, bool stereo, unsigned voices, unsigned bits);
    // Stops the output and detaches everything playing. 1 when it was open.
    int close();
    bool isOpen() const { return open_; }

    // Plays `music` from its start (replacing any music playing); with
    // `paused` it waits for resumeMusic. 1 when it starts, 0 otherwise.
    int playMusic(hssMusic* music, bool paused);
    void stopMusic();
    // Plays `sound` on a free voice (or the oldest one); the voice number, or -1.
    int playSound(hssSound* sound);
    void stopSounds();

    void volumeMusics(unsigned volume);   // 0..64
    void volumeSounds(unsigned volume);   // 0..64
    unsigned musicVolume() const { return musicVolume_; }
    unsigned soundVolume() const { return soundVolume_; }

    // Stops and continues the whole output.
    void suspend();
    void resume();
    bool isSuspended() const { return suspended_; }

    // Mixes `frames` frames of output into `out` (interleaved, 1 or 2
    // channels). Called by the sound output that pulls blocks (the desktop,
    // the simulated device); the web page's player plays by itself.
    void render(std::int16_t* out, int frames);

private:
    friend class hssMusic;
    friend class hssSound;
    struct Voice {
        hssSound* sound = nullptr;
        std::uint64_t position = 0;   // 32.32 fixed point, in source samples
        std::uint64_t step = 0;
        std::uint32_t age = 0;
    };
    static constexpr int MAX_VOICES = 16;
    static void renderCallback(void* user, std::int16_t* out, int frames);
    // Gives `sound` a free voice, else the one playing longest, from its
    // start; its number.
    int takeVoice(hssSound* sound);
    void detach(const hssMusic* music);
    void detach(const hssSound* sound);
    // Frees a voice; its sound forgets this speaker once no voice plays it.
    void release(Voice& voice);
    // Makes every music and sound forget this speaker (it closes or goes away).
    void releaseAll();

    bool open_ = false;
    bool suspended_ = false;
    unsigned rate_ = 0;
    int channels_ = 2;
    int voiceCount_ = 0;
    unsigned musicVolume_ = HSS_VOLUME_MAX;
    unsigned soundVolume_ = HSS_VOLUME_MAX;
    hssMusic* music_ = nullptr;
    bool musicPaused_ = false;
    Voice voices_[MAX_VOICES];
    std::uint32_t voiceClock_ = 0;
    std::vector<float> musicBuffer_;   // one block of rendered music, sized at open
};

} // namespace tinselby
