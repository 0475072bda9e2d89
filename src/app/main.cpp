// The desktop program: the card in a window, with its music.
#include "app/app.h"
#include "image/resource.h"

extern const ResourceTable programResourceTable;

int main()
{
    programModule = &programResourceTable;
    return programMain(1);
}
