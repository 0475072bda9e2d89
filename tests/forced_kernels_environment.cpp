// A kernel set forced on the whole suite (TINSELBY_KERNELS=sse2 ctest, or
// the kernels.* cases) draws every in-process test with that set, and stays
// out of what the tests read of the programs themselves: the set is chosen
// once, before any test, and the variable then removed from this process's
// environment. Otherwise every program the tests run, in this process or as
// a child, would add its notice of the forced set to standard error, which
// the tests of the programs' messages read line by line. The tests of the
// variable itself give it to the programs they run explicitly.
#include <gtest/gtest.h>

#include <cstdlib>

#include <tinselby/gfx/kernels.h>

namespace tinselby {

namespace {

class ForcedKernelsChosenFirst : public ::testing::Environment {
public:
    void SetUp() override
    {
        (void)activeKernels();
        ::unsetenv("TINSELBY_KERNELS");
    }
};

const ::testing::Environment* const forcedKernelsChosenFirst =
    ::testing::AddGlobalTestEnvironment(new ForcedKernelsChosenFirst);

} // namespace

} // namespace tinselby
