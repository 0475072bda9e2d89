// A line for the platform's call trace from code above the platform (the
// sound layer records its calls this way). The desktop keeps no trace.
#pragma once

namespace tinselby {

namespace platform {

// `line`: the call's name, then its arguments, separated by spaces.
void traceCall(const char* line);

} // namespace platform

} // namespace tinselby
