// The vector kernels with 128-bit WebAssembly SIMD lanes, in a web build
// compiled with -msimd128; elsewhere the wasm set is the scalar one.
#include <tinselby/gfx/kernels.h>

#if defined(__wasm_simd128__)
#include <tinselby/gfx/kernels_simd.h>

namespace tinselby {

const KernelSet& wasmKernels()
{
    static const KernelSet set = vectorKernelSet(KernelPath::wasm);
    return set;
}

} // namespace tinselby
#else
namespace tinselby {

const KernelSet& wasmKernels() { return scalarKernels(); }

} // namespace tinselby
#endif
