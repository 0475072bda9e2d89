// The vector kernels with 128-bit lanes: SSE2, which every x86-64 CPU has.
#include <tinselby/gfx/kernels.h>

#if defined(__SSE2__) && !defined(__wasm__)
#include <tinselby/gfx/kernels_simd.h>

namespace tinselby {

const KernelSet& sse2Kernels()
{
    static const KernelSet set = vectorKernelSet(KernelPath::sse2);
    return set;
}

} // namespace tinselby
#else
namespace tinselby {

const KernelSet& sse2Kernels() { return scalarKernels(); }

} // namespace tinselby
#endif
