// The vector kernels with 256-bit lanes. This file alone is compiled for
// AVX2 (see CMakeLists.txt), so it includes nothing whose inline code other
// files share, and its functions run only after the CPU has been asked.
#include <tinselby/gfx/kernels.h>

#if defined(__AVX2__)
#include <tinselby/gfx/kernels_simd.h>

namespace tinselby {

const KernelSet& avx2Kernels()
{
    static const KernelSet set = vectorKernelSet(KernelPath::avx2);
    return set;
}

} // namespace tinselby
#else
namespace tinselby {

const KernelSet& avx2Kernels() { return sse2Kernels(); }

} // namespace tinselby
#endif
