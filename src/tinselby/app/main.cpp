// The desktop program: the card in a window, with its music.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <tinselby/app/app.h>
#include <tinselby/app/greeting_file.h>
#include <tinselby/card/card.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {
extern const ResourceTable programResourceTable;
} // namespace tinselby

int main(int argc, char** argv)
{
    // Options: --greeting FILE (or --greeting=FILE), the card's text of the
    // sender's own. A bad option or a greeting the card cannot show ends the
    // program with status 2 before anything opens.
    std::string greeting;
    for (int i = 1; i < argc; ++i) {
        const char* path = nullptr;
        if (std::strcmp(argv[i], "--greeting") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tinselby: --greeting needs a file name\n");
                return 2;
            }
            path = argv[++i];
        } else if (std::strncmp(argv[i], "--greeting=", 11) == 0) {
            path = argv[i] + 11;
        } else {
            std::fprintf(stderr, "tinselby: unknown option '%s'\n", argv[i]);
            return 2;
        }
        if (*path == '\0') {
            std::fprintf(stderr, "tinselby: --greeting needs a file name\n");
            return 2;
        }
        if (!tinselby::readGreetingFile(path, "tinselby", stderr, greeting))
            return 2;
    }

    tinselby::programModule = &tinselby::programResourceTable;
    tinselby::cardGreeting = greeting;
    const int status = tinselby::programMain(1);
    // The card's own exits all return 0; the desktop adds the cases in which
    // it could not show the card at all.
    return std::max(status, tinselby::platform::sdl::exitStatus());
}
