// tinselby-record: the card recorded headless to pictures, video and sound.
#include <tinselby/recorder/recorder.h>

int main(int argc, char** argv)
{
    return tinselby::recorderMain(argc, argv);
}
