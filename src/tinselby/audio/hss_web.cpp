// The sound layer in a web page: the page's player (libopenmpt in an audio
// worklet) plays the music by itself, and short sounds play as buffers of
// their own, so nothing here runs per block. Each call forwards to the page's
// `tinselbySound` object (src/tinselby/web/page.js); a page without one
// leaves the card silent, as a missing sound device does elsewhere.
#include <tinselby/audio/hss.h>
#include <tinselby/audio/wav.h>

#include <emscripten.h>

#include <algorithm>

namespace tinselby {

// The module's bytes, handed to the page's player when the music starts.
struct hssModule {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::vector<unsigned char> copy;   // for modules loaded from memory the caller may release
};

namespace {

// clang-format off
EM_JS(int, soundOpen, (unsigned rate, int channels), {
    const s = Module.tinselbySound;
    return s && s.open(rate, channels) ? 1 : 0;
});
EM_JS(void, soundClose, (), { Module.tinselbySound && Module.tinselbySound.close(); });
EM_JS(void, soundSuspend, (int suspended), { Module.tinselbySound && Module.tinselbySound.suspend(!!suspended); });
EM_JS(void, soundVolumes, (unsigned music, unsigned sounds, unsigned full), {
    Module.tinselbySound && Module.tinselbySound.volumes(music / full, sounds / full);
});
// interpolationTaps: libopenmpt's interpolation filter length, the
// desktop's setting, so that the tune sounds alike everywhere.
EM_JS(void, soundPlayMusic, (const unsigned char* bytes, std::size_t size, int loop, int paused,
                             int interpolationTaps), {
    Module.tinselbySound &&
        Module.tinselbySound.playMusic(HEAPU8.slice(bytes, bytes + size), !!loop, !!paused, interpolationTaps);
});
EM_JS(void, soundLoopMusic, (int loop), { Module.tinselbySound && Module.tinselbySound.loopMusic(!!loop); });
EM_JS(void, soundStopMusic, (), { Module.tinselbySound && Module.tinselbySound.stopMusic(); });
EM_JS(void, soundPlayEffect, (int voice, const std::int16_t* samples, std::size_t count, unsigned rate), {
    Module.tinselbySound && Module.tinselbySound.playEffect(voice, HEAP16.slice(samples >> 1, (samples >> 1) + count), rate);
});
EM_JS(void, soundStopEffects, (), { Module.tinselbySound && Module.tinselbySound.stopEffects(); });
// clang-format on

} // namespace

// ---- hssMusic ----------------------------------------------------------------

int hssMusic::load(ModuleHandle module, unsigned long number)
{
    unload();
    const Resource* r = findResource(module, "PTMOD", static_cast<std::uint32_t>(number));
    if (r == nullptr || r->size == 0)
        return 0;
    // Resources live as long as the program: the player reads them in place.
    module_ = new hssModule{static_cast<const unsigned char*>(r->data), r->size, {}};
    return 1;
}

int hssMusic::load(const void* data, std::size_t bytes)
{
    unload();
    if (data == nullptr || bytes == 0)
        return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    module_ = new hssModule{nullptr, bytes, std::vector<unsigned char>(p, p + bytes)};
    module_->bytes = module_->copy.data();
    return 1;
}

void hssMusic::loop(bool enabled)
{
    loop_ = enabled;
    if (playingOn_ != nullptr)
        soundLoopMusic(enabled ? 1 : 0);
}

void hssMusic::unload()
{
    if (playingOn_ != nullptr)
        playingOn_->detach(this);
    playingOn_ = nullptr;
    delete module_;
    module_ = nullptr;
}

// ---- hssSound ----------------------------------------------------------------

int hssSound::load(const void* data, std::size_t bytes)
{
    unload();
    return decodeWav(data, bytes, samples_, rate_) ? 1 : 0;
}

void hssSound::unload()
{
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
    releaseAll();
}

int hssSpeaker::open(unsigned rate, unsigned, bool stereo, unsigned voices, unsigned bits)
{
    if (open_ || rate == 0 || rate > 192000 || bits != 16)
        return 0;
    rate_ = rate;
    channels_ = stereo ? 2 : 1;
    voiceCount_ = static_cast<int>(std::clamp(voices, 1u, static_cast<unsigned>(MAX_VOICES)));
    suspended_ = false;
    musicVolume_ = HSS_VOLUME_MAX;
    soundVolume_ = HSS_VOLUME_MAX;
    if (soundOpen(rate, channels_) == 0)
        return 0;
    open_ = true;
    soundVolumes(musicVolume_, soundVolume_, HSS_VOLUME_MAX);
    return 1;
}

int hssSpeaker::close()
{
    if (!open_)
        return 0;
    soundClose();
    open_ = false;
    releaseAll();
    return 1;
}

int hssSpeaker::playMusic(hssMusic* music, bool paused)
{
    if (music == nullptr || music->module_ == nullptr)
        return 0;
    if (music_ != nullptr)
        music_->playingOn_ = nullptr;
    music_ = music;
    music->playingOn_ = this;
    musicPaused_ = paused;
    if (!open_)
        return 0;
    soundPlayMusic(music->module_->bytes, music->module_->size, music->loop_ ? 1 : 0, paused ? 1 : 0,
                   HSS_INTERPOLATION_TAPS);
    return 1;
}

void hssSpeaker::stopMusic()
{
    if (music_ != nullptr)
        music_->playingOn_ = nullptr;
    music_ = nullptr;
    if (open_)
        soundStopMusic();
}

int hssSpeaker::playSound(hssSound* sound)
{
    if (!open_ || sound == nullptr || sound->samples_.empty())
        return -1;
    const int chosen = takeVoice(sound);
    soundPlayEffect(chosen, sound->samples_.data(), sound->samples_.size(), sound->rate_);
    return chosen;
}

void hssSpeaker::stopSounds()
{
    for (Voice& v : voices_)
        release(v);
    if (open_)
        soundStopEffects();
}

void hssSpeaker::volumeMusics(unsigned volume)
{
    musicVolume_ = std::min(volume, HSS_VOLUME_MAX);
    if (open_)
        soundVolumes(musicVolume_, soundVolume_, HSS_VOLUME_MAX);
}

void hssSpeaker::volumeSounds(unsigned volume)
{
    soundVolume_ = std::min(volume, HSS_VOLUME_MAX);
    if (open_)
        soundVolumes(musicVolume_, soundVolume_, HSS_VOLUME_MAX);
}

void hssSpeaker::suspend()
{
    if (!open_ || suspended_)
        return;
    suspended_ = true;
    soundSuspend(1);
}

void hssSpeaker::resume()
{
    if (!open_ || !suspended_)
        return;
    suspended_ = false;
    soundSuspend(0);
}

void hssSpeaker::detach(const hssMusic* music)
{
    if (music_ == music) {
        music_ = nullptr;
        if (open_)
            soundStopMusic();
    }
}

} // namespace tinselby
