// A scenario's every interleaving, or every schedule within a bound, for tests: the scenarios'
// exploration (scenarios/support/exploration.h) with a test's own EXPECT_... and ASSERT_...
// checks collected schedule by schedule as the scenario's are, and each schedule's replay named
// by this test program and this test. In a test program a scenario's failed check is a
// GoogleTest failure too, wherever it runs. Host builds only.
#pragma once

#include <functional>

#include "scenarios/support/exploration.h"

ExploreResult ExploreEverySchedule(const Exploration& exploration, const std::function<void()>& scenario);
