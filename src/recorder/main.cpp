// tinselby-record: the card recorded headless to pictures, video and sound.
#include "recorder/recorder.h"

int main(int argc, char** argv)
{
    return recorderMain(argc, argv);
}
