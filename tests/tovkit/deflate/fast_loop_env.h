// Which fast loop a deflate test binary runs: TOV_FAST_LOOP=plain forces
// the plain loop, =bmi2 the BMI2 one (skipping every test where the build
// or the processor has none), unset leaves the choice to CPUID.  ctest runs
// each of these binaries a second time with the plain loop (CMakeLists.txt),
// so a BMI2 machine tests both.
#ifndef TOV_TESTS_DEFLATE_FAST_LOOP_ENV_H
#define TOV_TESTS_DEFLATE_FAST_LOOP_ENV_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tovkit/deflate/deflate.h"

namespace deflate_test
{

class FastLoopFromEnvironment : public testing::Environment
{
  public:
    void SetUp() override
    {
        const char *name = std::getenv("TOV_FAST_LOOP");
        if (name == nullptr || *name == '\0')
            return;
        if (std::strcmp(name, "plain") == 0) {
            ASSERT_TRUE(tov::ChooseFastLoop(tov::FastLoopKind::Plain));
        } else if (std::strcmp(name, "bmi2") == 0) {
            if (!tov::ChooseFastLoop(tov::FastLoopKind::Bmi2))
                GTEST_SKIP() << "no BMI2 loop here";
        } else {
            FAIL() << "TOV_FAST_LOOP: plain or bmi2, not " << name;
        }
    }
};

inline testing::Environment *const fastLoopEnvironment =
    testing::AddGlobalTestEnvironment(new FastLoopFromEnvironment);

} // namespace deflate_test

#endif
