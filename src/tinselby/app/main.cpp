// The desktop program: the card in a window, with its music.
#include <tinselby/app/app.h>
#include <tinselby/image/resource.h>

namespace tinselby {
extern const ResourceTable programResourceTable;
} // namespace tinselby

int main()
{
    tinselby::programModule = &tinselby::programResourceTable;
    return tinselby::programMain(1);
}
