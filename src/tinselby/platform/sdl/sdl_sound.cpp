// The sound output: an SDL audio device at the program's rate, 16-bit, fed
// on SDL's thread from the program's render callback; closed while paused.
// Without a sound device the card plays on silent, and says so in one line.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <tinselby/platform/audio_output.h>
#include <tinselby/platform/sdl/backend_state.h>

namespace tinselby {

namespace platform {

namespace sdl {

namespace {

// 4096 sample frames at 22050 Hz: 186 ms a block, so the output's thread
// wakes about 5 times a second. Pausing closes the device at once; only
// muting waits for the block under way.
constexpr Uint16 AUDIO_BLOCK_FRAMES = 4096;

// ALSA's library writes every error of its configuration to standard error
// (eight "ALSA lib" lines on a machine without a sound card) before SDL can
// say anything. Its handler is set to one that keeps quiet, in the copy of
// the library SDL loads (by the same name, so the same copy); the library
// stays loaded from here to the end, so the handler does too. Where the
// library is missing, SDL cannot use ALSA and nothing is written anyway.
extern "C" void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr)
        return;
    if (void* set = ::dlsym(alsa, "snd_lib_error_set_handler"))
        reinterpret_cast<SetHandler>(set)(ignoreAlsaError);
}

// The one line the program says when it has no sound; SDL's reason in it.
void sayNoSound()
{
    const char* why = SDL_GetError();
    std::fprintf(stderr, "tinselby: no sound device could be opened%s%s%s; the card plays without music\n",
                 why != nullptr && why[0] != '\0' ? " (" : "", why != nullptr ? why : "",
                 why != nullptr && why[0] != '\0' ? ")" : "");
}

void audioCallback(void* user, Uint8* stream, int length)
{
    auto* b = static_cast<Backend*>(user);
    const int frames = length / (2 * b->audioChannels);
    if (b->audioRender != nullptr)
        b->audioRender(b->audioUser, reinterpret_cast<std::int16_t*>(stream), frames);
    // Muted, the music still plays on, so it is where it would be when the
    // sound comes back.
    if (b->audioRender == nullptr || b->muted)
        std::memset(stream, 0, static_cast<std::size_t>(length));
}

} // namespace

} // namespace sdl

using namespace sdl;

// ---- sound output ---------------------------------------------------------

bool openAudioOutput(std::uint32_t rate, int channels, AudioRender render, void* user)
{
    if (backend.audioOpen || render == nullptr || channels < 1 || channels > 2)
        return false;
    quietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        sayNoSound();
        return false;
    }
    backend.audioRender = render;
    backend.audioUser = user;
    backend.audioChannels = channels;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = AUDIO_BLOCK_FRAMES;
    want.callback = audioCallback;
    want.userdata = &backend;
    backend.audioSpec = want;
    // No changes allowed: SDL converts to whatever the device takes.
    backend.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (backend.audioDevice == 0) {
        sayNoSound();
        backend.audioRender = nullptr;
        backend.audioUser = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    backend.audioOpen = true;
    return true;
}

void pauseAudioOutput(bool paused)
{
    if (!backend.audioOpen)
        return;
    if (paused) {
        // A paused SDL device still wakes its thread for every block of
        // silence; closed, the paused card costs nothing. The stream's
        // position lives in the render callback, so reopening goes on from it.
        if (backend.audioDevice != 0)
            SDL_CloseAudioDevice(backend.audioDevice);
        backend.audioDevice = 0;
        return;
    }
    if (backend.audioDevice == 0)
        backend.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &backend.audioSpec, nullptr, 0);
    if (backend.audioDevice != 0)
        SDL_PauseAudioDevice(backend.audioDevice, 0);
}

void closeAudioOutput()
{
    if (!backend.audioOpen)
        return;
    if (backend.audioDevice != 0)
        SDL_CloseAudioDevice(backend.audioDevice);
    backend.audioDevice = 0;
    backend.audioOpen = false;
    backend.audioRender = nullptr;
    backend.audioUser = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace platform

} // namespace tinselby
