#include <gtest/gtest.h>

#include "dsp/core/Progress.h"

namespace emesig::dsp {
namespace {

TEST(ProgressTest, TellsTheTimeTakenAndEstimatesTheRestOnceItMeansSomething) {
  struct Case {
    double fraction, elapsed;
    const char* shown;
  };
  for (const Case& c : {
           Case{0.0, 0.0, "0:00"}, Case{0.01, 30, "0:30"},  // too little done to estimate
           Case{0.5, 0.5, "0:01"},                          // too soon to estimate
           Case{0.25, 10, "0:10, about 0:30 left"}, Case{0.5, 95, "1:35, about 1:35 left"},
           Case{0.1, 400, "6:40, about 1:00:00 left"},
           Case{1.0, 3725, "1:02:05"},  // done: nothing left to guess
       }) {
    EXPECT_EQ(Progress::Timing(c.fraction, c.elapsed), c.shown) << c.fraction << " after " << c.elapsed;
  }
}

}  // namespace
}  // namespace emesig::dsp
