/*
 * Runs each case that SweepCases returns as a GoogleTest case of its own, named by SweepCaseName,
 * and leaves rendering and comparing to ExpectSweepMatchesReference.
 */
#include "RenderSweep.h"

#include <gtest/gtest.h>

namespace mirvane::test {
namespace {

class RenderSweep : public testing::TestWithParam<TSweepCase> {};

TEST_P(RenderSweep, EveryWidthAndSetOfMapsMatchesTheReference) { ExpectSweepMatchesReference(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, RenderSweep, testing::ValuesIn(SweepCases()),
                         [](const auto& info) { return SweepCaseName(info.param); });

}  // namespace
}  // namespace mirvane::test
