// The desktop program: the card in a window, with its music.
#include <algorithm>

#include <tinselby/app/app.h>
#include <tinselby/image/resource.h>
#include <tinselby/platform/sdl/sdl_internal.h>

namespace tinselby {
extern const ResourceTable programResourceTable;
} // namespace tinselby

int main()
{
    tinselby::programModule = &tinselby::programResourceTable;
    const int status = tinselby::programMain(1);
    // The card's own exits all return 0; the desktop adds the cases in which
    // it could not show the card at all.
    return std::max(status, tinselby::platform::sdl::exitStatus());
}
