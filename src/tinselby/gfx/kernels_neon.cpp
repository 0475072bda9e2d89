// The vector kernels with 128-bit NEON lanes, which every 64-bit ARM CPU
// has; elsewhere the NEON set is the scalar one.
#include <tinselby/gfx/kernels.h>

#if defined(__ARM_NEON) && defined(__aarch64__)
#include <tinselby/gfx/kernels_simd.h>

namespace tinselby {

const KernelSet& neonKernels()
{
    static const KernelSet set = vectorKernelSet(KernelPath::neon);
    return set;
}

} // namespace tinselby
#else
namespace tinselby {

const KernelSet& neonKernels() { return scalarKernels(); }

} // namespace tinselby
#endif
