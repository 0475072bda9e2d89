// The desktop program: the card in a window, with its music. Its options
// choose how the window first appears and, with --greeting, the card's text.
#include <algorithm>
#include <cstdio>
#include <string>

#include <tinselby/app/app.h>
#include <tinselby/app/command_line.h>
#include <tinselby/app/greeting_file.h>
#include <tinselby/card/card.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sdl/desktop.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {
extern const ResourceTable programResourceTable;
} // namespace tinselby

int main(int argc, char** argv)
{
    using namespace tinselby;
    // A bad option or a greeting the card cannot show ends the program with
    // status 2 before anything opens.
    DesktopOptions options;
    std::string error;
    const CommandLine outcome = parseDesktopOptions(argc, argv, options, error);
    if (outcome != CommandLine::Help)
        std::fputs(kernelNotice("tinselby").c_str(), stderr);
    switch (outcome) {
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
    std::string greeting;
    if (!options.greetingPath.empty() && !readGreetingFile(options.greetingPath.c_str(), "tinselby", stderr, greeting))
        return 2;

    platform::sdl::WindowSettings window;
    window.fullScreen = options.fullScreen;
    window.scale = options.scale;
    platform::sdl::setWindowSettings(window);

    programModule = &programResourceTable;
    cardGreeting = greeting;
    const int status = programMain(1);
    // The running copy goes on with the text it started with.
    if (!greeting.empty() && platform::sdl::raisedRunningCopy())
        std::fputs("tinselby: a copy is already running on this display and keeps its own greeting; "
                   "end it (Escape) and start this again to show the new one\n",
                   stderr);
    // The card's own exits all return 0; the desktop adds the cases in which
    // it could not show the card at all.
    return std::max(status, platform::sdl::exitStatus());
}
