// What the sound layer does alike whoever plays the sound (the mixer in
// hss.cpp, the page's player in hss_web.cpp): finding a sound's resource,
// the objects' ends, and the speaker's voice bookkeeping, whose callers hold
// whatever lock their build's layer needs.
#include <tinselby/audio/hss.h>

namespace tinselby {

hssMusic::~hssMusic()
{
    unload();
}

hssSound::~hssSound()
{
    unload();
}

int hssSound::load(ModuleHandle module, unsigned long number)
{
    const Resource* r = findResource(module, "WAVE", static_cast<std::uint32_t>(number));
    if (r == nullptr) {
        unload();
        return 0;
    }
    return load(r->data, r->size);
}

int hssSpeaker::takeVoice(hssSound* sound)
{
    // A free voice, else the one playing longest.
    int chosen = 0;
    for (int i = 0; i < voiceCount_; ++i) {
        if (voices_[i].sound == nullptr) {
            chosen = i;
            break;
        }
        if (voices_[i].age < voices_[chosen].age)
            chosen = i;
    }
    Voice& v = voices_[chosen];
    release(v);
    v.sound = sound;
    v.age = ++voiceClock_;
    sound->playingOn_ = this;
    return chosen;
}

void hssSpeaker::detach(const hssSound* sound)
{
    for (Voice& v : voices_)
        if (v.sound == sound)
            release(v);
}

void hssSpeaker::release(Voice& voice)
{
    hssSound* sound = voice.sound;
    voice = Voice{};
    if (sound == nullptr)
        return;
    for (const Voice& v : voices_)
        if (v.sound == sound)
            return;
    sound->playingOn_ = nullptr;
}

void hssSpeaker::releaseAll()
{
    if (music_ != nullptr)
        music_->playingOn_ = nullptr;
    music_ = nullptr;
    for (Voice& v : voices_)
        release(v);
}

} // namespace tinselby
