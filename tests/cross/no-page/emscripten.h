// For building the web build's sound layer (src/tinselby/audio/hss_web.cpp)
// into the card for another target: each call it makes into the page
// behaves as in a page that has no sound player, returning zero (no sound
// opens) and doing nothing. The card then runs silent, as it does in such a
// page; its frames do not depend on the sound.
#pragma once

#define EM_JS(ret, name, params, ...) \
    ret name params { return ret(); }
