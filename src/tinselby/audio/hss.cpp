/*
 * Mixes one libopenmpt module and up to 16 sound effects into 16-bit output. Speaker and players
 * are linked both ways: the speaker points at its music and at each voice's sound, and these point
 * back through playingOn_, so that either can detach itself before its data goes. open hands
 * renderCallback to the platform's output, which pulls blocks through render; music, voices and
 * volumes change under audioMutex, which render holds as well. detach, release, releaseAll and
 * takeVoice take no lock themselves and count on the caller holding it.
 */
#include <tinselby/audio/hss.h>
#include <tinselby/audio/mix.h>
#include <tinselby/audio/wav.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <tinselby/platform/audio_output.h>
#include <tinselby/platform/call_trace.h>

namespace tinselby {

struct hssModule {
    openmpt_module* openmpt = nullptr;
};

namespace {

// One lock for the whole layer: the output's thread takes it for each block
// it mixes, and every control call takes it, so a module or sound is never
// released or swapped while it is being read.
std::mutex audioMutex;

// Longest stretch mixed in one pass; musicBuffer_ is sized for it, so render splits larger
// requests.
constexpr int MUSIC_BLOCK_FRAMES = 1024;

template <typename... Args>
void traceHss(const char* format, Args... args)
{
    char line[160];
    // A trace without arguments is copied as it stands, never read as a
    // format (Debian's hardened build refuses a non-literal format alone).
    if constexpr (sizeof...(Args) == 0)
        std::snprintf(line, sizeof line, "%s", format);
    else
        std::snprintf(line, sizeof line, format, args...);
    platform::traceCall(line);
}

} // namespace

// ---- hssMusic ----------------------------------------------------------------

openmpt_module* hssCreateModule(const void* data, std::size_t bytes)
{
    if (data == nullptr || bytes == 0)
        return nullptr;
    // No dither, so that the same run always renders the same samples.
    const openmpt_module_initial_ctl ctls[] = {
        {"dither", "0"},
        {nullptr, nullptr},
    };
    openmpt_module* m = openmpt_module_create_from_memory2(data, bytes, openmpt_log_func_silent, nullptr,
                                                           openmpt_error_func_ignore, nullptr, nullptr, nullptr,
                                                           ctls);
    // Samples stepped without interpolation, as the Amiga's sound chip plays
    // them: of libopenmpt's plain resamplers the nearest to its Amiga
    // emulation for the card's tune (its chip-like samples keep their edge,
    // where linear or windowed-sinc interpolation dulls them), at about a
    // seventieth of the emulation's cost.
    if (m != nullptr)
        openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                        HSS_INTERPOLATION_TAPS);
    return m;
}

int hssMusic::load(ModuleHandle module, unsigned long number)
{
    traceHss("hssMusic::load %s %lu", module == nullptr ? "program" : "module", number);
    const Resource* r = findResource(module, "PTMOD", static_cast<std::uint32_t>(number));
    if (r == nullptr) {
        unload();
        return 0;
    }
    return load(r->data, r->size);
}

int hssMusic::load(const void* data, std::size_t bytes)
{
    // Must come before the lock below: unload takes audioMutex itself, and a std::mutex cannot be
    // locked twice by one thread. It also means that a failed load leaves no module behind.
    unload();
    if (data == nullptr || bytes == 0)
        return 0;
    openmpt_module* m = hssCreateModule(data, bytes);
    if (m == nullptr)
        return 0;
    // -1 repeats without end, 0 plays once. A loop() call made before loading is remembered in
    // loop_ and takes effect here.
    openmpt_module_set_repeat_count(m, loop_ ? -1 : 0);
    auto* loaded = new hssModule{m};
    std::lock_guard lock(audioMutex);
    module_ = loaded;
    return 1;
}

void hssMusic::loop(bool enabled)
{
    traceHss("hssMusic::loop %d", enabled ? 1 : 0);
    std::lock_guard lock(audioMutex);
    loop_ = enabled;
    if (module_ != nullptr)
        openmpt_module_set_repeat_count(module_->openmpt, enabled ? -1 : 0);
}

void hssMusic::unload()
{
    // The pointer is taken out under the lock and destroyed after it. By then render can no longer
    // reach the module, and the mixer does not wait for the destruction.
    hssModule* m = nullptr;
    {
        std::lock_guard lock(audioMutex);
        if (playingOn_ != nullptr)
            playingOn_->detach(this);
        playingOn_ = nullptr;
        m = module_;
        module_ = nullptr;
    }
    if (m != nullptr) {
        openmpt_module_destroy(m->openmpt);
        delete m;
    }
}

// ---- hssSound ----------------------------------------------------------------

int hssSound::load(const void* data, std::size_t bytes)
{
    unload();
    // Decoded into locals without the lock, so that the mixer waits only for the move into place.
    std::vector<std::int16_t> samples;
    std::uint32_t rate = 0;
    if (!decodeWav(data, bytes, samples, rate))
        return 0;
    std::lock_guard lock(audioMutex);
    samples_ = std::move(samples);
    rate_ = rate;
    return 1;
}

void hssSound::unload()
{
    std::lock_guard lock(audioMutex);
    // Voices hold a pointer to this sound and read samples_ through it, so they are freed before
    // the samples are cleared.
    if (playingOn_ != nullptr)
        playingOn_->detach(this);
    samples_.clear();
    rate_ = 0;
}

// ---- hssSpeaker --------------------------------------------------------------

hssSpeaker::~hssSpeaker()
{
    if (open_)
        close();
    // Music handed to playMusic while the speaker was closed still points here.
    std::lock_guard lock(audioMutex);
    releaseAll();
}

int hssSpeaker::open(unsigned rate, unsigned latencyMs, bool stereo, unsigned voices, unsigned bits)
{
    traceHss("hssSpeaker::open %u %u %d %u %u", rate, latencyMs, stereo ? 1 : 0, voices, bits);
    if (open_ || rate == 0 || rate > 192000 || bits != 16)
        return 0;
    {
        // All that render reads is set before the output exists, since its thread may call at
        // once. The lock ends before that call because render needs it too.
        std::lock_guard lock(audioMutex);
        rate_ = rate;
        channels_ = stereo ? 2 : 1;
        voiceCount_ = static_cast<int>(std::clamp(voices, 1u, static_cast<unsigned>(MAX_VOICES)));
        // Two floats per frame even for mono output: the music is always rendered in stereo and
        // folded down at the end.
        musicBuffer_.assign(static_cast<std::size_t>(MUSIC_BLOCK_FRAMES) * 2, 0.0f);
        suspended_ = false;
        // Every opening starts at full volume, whatever an earlier run left.
        musicVolume_ = HSS_VOLUME_MAX;
        soundVolume_ = HSS_VOLUME_MAX;
    }
    if (!platform::openAudioOutput(rate, channels_, &hssSpeaker::renderCallback, this))
        return 0;
    open_ = true;
    platform::pauseAudioOutput(false);
    return 1;
}

int hssSpeaker::close()
{
    traceHss("hssSpeaker::close");
    if (!open_)
        return 0;
    // Called without the lock: render takes it on the output's thread, and a close that waited for
    // a running block would never return.
    platform::closeAudioOutput();
    std::lock_guard lock(audioMutex);
    open_ = false;
    releaseAll();
    return 1;
}

int hssSpeaker::playMusic(hssMusic* music, bool paused)
{
    traceHss("hssSpeaker::playMusic %s %d", music == nullptr ? "null" : "music", paused ? 1 : 0);
    std::lock_guard lock(audioMutex);
    if (music == nullptr || music->module_ == nullptr)
        return 0;
    // The old music's back pointer goes first; when the same music is started again, it is set
    // anew below.
    if (music_ != nullptr)
        music_->playingOn_ = nullptr;
    openmpt_module_set_position_seconds(music->module_->openmpt, 0.0);
    music_ = music;
    music->playingOn_ = this;
    musicPaused_ = paused;
    // On a closed speaker the music stays attached despite the 0, and render takes it up once the
    // speaker is opened.
    return open_ ? 1 : 0;
}

void hssSpeaker::stopMusic()
{
    std::lock_guard lock(audioMutex);
    if (music_ != nullptr)
        music_->playingOn_ = nullptr;
    music_ = nullptr;
}

int hssSpeaker::playSound(hssSound* sound)
{
    std::lock_guard lock(audioMutex);
    if (!open_ || sound == nullptr || sound->samples_.empty())
        return -1;
    const int chosen = takeVoice(sound);
    // Source samples per output frame in 32.32 fixed point, widened before the shift to keep the
    // high bits. A sound at 11025 Hz on a 22050 Hz output steps by 0.5 (1 << 31), so each sample
    // is used twice. takeVoice has cleared the voice, so this must follow it.
    voices_[chosen].step = (std::uint64_t{sound->rate_} << 32) / rate_;
    return chosen;
}

void hssSpeaker::stopSounds()
{
    std::lock_guard lock(audioMutex);
    for (Voice& v : voices_)
        release(v);
}

void hssSpeaker::volumeMusics(unsigned volume)
{
    traceHss("hssSpeaker::volumeMusics %u", volume);
    std::lock_guard lock(audioMutex);
    musicVolume_ = std::min(volume, HSS_VOLUME_MAX);
}

void hssSpeaker::volumeSounds(unsigned volume)
{
    traceHss("hssSpeaker::volumeSounds %u", volume);
    std::lock_guard lock(audioMutex);
    soundVolume_ = std::min(volume, HSS_VOLUME_MAX);
}

void hssSpeaker::suspend()
{
    traceHss("hssSpeaker::suspend");
    if (!open_ || suspended_)
        return;
    suspended_ = true;
    platform::pauseAudioOutput(true);
}

void hssSpeaker::resume()
{
    traceHss("hssSpeaker::resume");
    if (!open_ || !suspended_)
        return;
    suspended_ = false;
    platform::pauseAudioOutput(false);
}

void hssSpeaker::detach(const hssMusic* music)
{
    // Music that has since been replaced leaves the current one alone.
    if (music_ == music)
        music_ = nullptr;
}

// The output knows only a plain function; `user` is the speaker that open passed along.
void hssSpeaker::renderCallback(void* user, std::int16_t* out, int frames)
{
    static_cast<hssSpeaker*>(user)->render(out, frames);
}

void hssSpeaker::render(std::int16_t* out, int frames)
{
    std::lock_guard lock(audioMutex);
    int done = 0;
    while (done < frames) {
        // A request for 2500 frames runs as 1024, 1024 and 452.
        const int n = std::min(frames - done, MUSIC_BLOCK_FRAMES);
        float* mix = musicBuffer_.data();
        std::size_t got = 0;  // frames of music in mix; silence after them
        if (music_ != nullptr && music_->module_ != nullptr && !musicPaused_) {
            // Gives fewer frames than asked when the module ends, and 0 after that; the fill below
            // turns the rest into silence, which also clears the previous block before effects are
            // added.
            got = openmpt_module_read_interleaved_float_stereo(
                music_->module_->openmpt, static_cast<std::int32_t>(rate_), static_cast<std::size_t>(n), mix);
            got = std::min(got, static_cast<std::size_t>(n));
            const float gain = static_cast<float>(musicVolume_) / HSS_VOLUME_MAX;
            scaleSamples(mix, got * 2, gain);
        }
        std::fill(mix + got * 2, mix + static_cast<std::size_t>(n) * 2, 0.0f);
        // Brings 16-bit samples to the music's scale of -1 to 1. At volume 32, a sample of 16384
        // adds 0.25.
        const float soundGain = static_cast<float>(soundVolume_) / HSS_VOLUME_MAX / 32768.0f;
        for (int vi = 0; vi < voiceCount_; ++vi) {
            Voice& v = voices_[vi];
            if (v.sound == nullptr)
                continue;
            const auto& samples = v.sound->samples_;
            for (int i = 0; i < n; ++i) {
                // The upper 32 bits are the whole sample number; the fraction is dropped, without
                // interpolation.
                const std::uint64_t index = v.position >> 32;
                if (index >= samples.size()) {
                    // This empties v, so the loop has to end here; the voice is free for the next
                    // playSound.
                    release(v);
                    break;
                }
                const float s = samples[index] * soundGain;
                mix[i * 2] += s;
                mix[i * 2 + 1] += s;
                v.position += v.step;
            }
        }
        // `done` counts frames, `out` holds samples: in stereo, frame 1024 starts at sample 2048.
        std::int16_t* o = out + static_cast<std::size_t>(done) * channels_;
        if (channels_ == 2) {
            convertSamples(mix, static_cast<std::size_t>(n) * 2, o);
        } else {
            for (int i = 0; i < n; ++i) {
                // Each side is limited before averaging, so the result stays within 16 bits: 1.5
                // and 0.5 become 1.0 and 0.5, giving 24575.
                const float l = std::clamp(mix[i * 2], -1.0f, 1.0f);
                const float r = std::clamp(mix[i * 2 + 1], -1.0f, 1.0f);
                o[i] = static_cast<std::int16_t>((l + r) * 0.5f * 32767.0f);
            }
        }
        done += n;
    }
}

} // namespace tinselby
