/*
 * Runs the tool without arguments on a pipe, a file and a terminal, expecting 605 bytes and status
 * 0 each time.
 */
#include <gtest/gtest.h>

#include "support/process.h"

using namespace testsupport;

TEST(Smoke, HelpThroughEveryKindOfStandardOutput) {
  for (TStream kind : {TStream::Pipe, TStream::File, TStream::Terminal}) {
    TLaunch launch;
    launch.out = kind;
    TRunResult result = RunTool(launch);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.size(), 605u);
    EXPECT_EQ(result.err, "");
  }
}
