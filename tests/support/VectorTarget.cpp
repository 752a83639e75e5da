// Linked into the test programs of the vector code: with MIRVANE_VECTOR_TARGET set to the
// name of one of the instruction sets Highway builds for (as hwy::TargetName
// gives it: AVX3, AVX2, SSE4, SSSE3, NEON, SVE, SCALAR, EMU128, ...), every test runs with
// that build chosen, so that the code other processors get is tested on this one. On a
// processor that lacks it, or in a program not built for it, every test is skipped.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

class TVectorTarget : public ::testing::Environment {
public:
    void SetUp() override {
        const char* wanted = std::getenv("MIRVANE_VECTOR_TARGET");
        if (wanted == nullptr || *wanted == '\0') return;
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            if (std::string_view(hwy::TargetName(target)) == wanted) {
                hwy::SetSupportedTargetsForTest(target);
                return;
            }
        }
        GTEST_SKIP() << "this processor or program has no " << wanted << " build of the vector code";
    }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

const auto* const kVectorTarget = ::testing::AddGlobalTestEnvironment(new TVectorTarget);

}  // namespace
