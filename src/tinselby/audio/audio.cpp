/*
 * Opens the shared speaker with two effect voices and default latency, and closes it.
 */
#include <tinselby/audio/audio.h>

namespace tinselby {

std::uint32_t speakerRate = 22050;

void openAudio()
{
    if (speakerRate != 0)
        speaker.open(speakerRate, 0, true, 2, 16);
}

void closeAudio()
{
    speaker.volumeMusics(1);
    speaker.close();
}

} // namespace tinselby
