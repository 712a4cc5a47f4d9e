// A test program with one test that fails and one that passes, each with a scratch folder that
// holds a log, for ScratchDirTest. Built only, never registered with ctest.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/ScratchDir.h"

namespace {

void leaveALog(bool fail) {
  zorv::test::ScratchDir dir("zorv-keep-probe");
  zorv::test::writeTextFile(dir.file("probe.log"), "what the probe did\n");
  std::printf("folder %s\n", dir.path().c_str());
  std::fflush(stdout);
  if (fail) ADD_FAILURE() << "the probe fails on purpose";
}

}  // namespace

TEST(KeepProbe, Fails) { leaveALog(true); }

TEST(KeepProbe, Passes) { leaveALog(false); }
