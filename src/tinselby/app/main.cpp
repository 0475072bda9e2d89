// The desktop program: the card in a window, with its music. Its options
// only choose how the window first appears; the card runs as on the handheld.
#include <cstdio>
#include <string>

#include <tinselby/app/app.h>
#include <tinselby/app/command_line.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sdl/desktop.h>

namespace tinselby {
extern const ResourceTable programResourceTable;
} // namespace tinselby

int main(int argc, char** argv)
{
    using namespace tinselby;
    DesktopOptions options;
    std::string error;
    switch (parseDesktopOptions(argc, argv, options, error)) {
    case CommandLine::Help:
        std::fputs(desktopUsage().c_str(), stdout);
        return 0;
    case CommandLine::Version:
        std::printf("tinselby %s\n", programVersion());
        return 0;
    case CommandLine::Error:
        std::fprintf(stderr, "tinselby: %s\n", error.c_str());
        return 2;
    case CommandLine::Run:
        break;
    }
    platform::sdl::WindowSettings window;
    window.fullScreen = options.fullScreen;
    window.scale = options.scale;
    platform::sdl::setWindowSettings(window);

    programModule = &programResourceTable;
    return programMain(1);
}
