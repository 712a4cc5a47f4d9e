// A federate project builds the way projects build against other libraries: the build is
// installed into a scratch prefix, and a tiny federate (tests/package/federate) is configured
// with find_package(zorv), built and run; the same source also builds with the flags of the
// pkg-config file. Nothing of the source tree or the build tree is on its include path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/ScratchDir.h"

namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its exit status, with standard output and error in `output`.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string cwd() {
  char buffer[4096] = {};
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Installs this build under <cwd>/home; the prefix.
std::string installHome() {
  const std::string home = cwd() + "/home";
  std::string output;
  const int rc = run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " --install " + quoted(ZORV_TEST_BINARY_DIR) +
                         " --prefix " + quoted(home),
                     output);
  EXPECT_EQ(rc, 0) << output;
  return home;
}

}  // namespace

TEST(Package, FederateProjectBuildsWithFindPackageAgainstAnInstalledHome) {
  const std::string home = installHome();
  for (const char* file : {"lib/cmake/zorv/zorvConfig.cmake", "lib/cmake/zorv/zorvConfigVersion.cmake",
                           "lib/cmake/zorv/zorvTargets.cmake", "lib/libhlalink.so", "lib/libfedclock.so",
                           "include/rti1516e/RTI/encoding/EncodingConfig.h"})
    EXPECT_EQ(::access((home + "/" + file).c_str(), R_OK), 0) << file;

  const std::string build = cwd() + "/federate-build";
  std::string output;
  ASSERT_EQ(run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " -S " + quoted(ZORV_PACKAGE_PROJECT) + " -B " +
                    quoted(build) + " -G " + quoted(ZORV_PACKAGE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" +
                    quoted(ZORV_PACKAGE_MAKE_PROGRAM) + " -DCMAKE_CXX_COMPILER=" + quoted(ZORV_PACKAGE_CXX) +
                    " -DCMAKE_CXX_FLAGS=" + quoted(ZORV_PACKAGE_CXX_FLAGS) + " -DCMAKE_EXE_LINKER_FLAGS=" +
                    quoted(ZORV_PACKAGE_LINK_FLAGS) + " -DCMAKE_PREFIX_PATH=" + quoted(home) +
                    " -DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                output),
            0)
      << output;
  ASSERT_EQ(run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " --build " + quoted(build), output), 0) << output;
  // The imported target carried the installed include folder, and nothing else of ours.
  const std::string commands = zorv::test::readTextFile(build + "/compile_commands.json");
  EXPECT_NE(commands.find(home + "/include/rti1516e"), std::string::npos) << commands;
  EXPECT_EQ(commands.find(ZORV_TEST_SOURCE_DIR "/include"), std::string::npos) << commands;
  EXPECT_EQ(commands.find(ZORV_TEST_BINARY_DIR "/home"), std::string::npos) << commands;

  ASSERT_EQ(run(quoted(build + "/tiny_federate"), output), 0) << output;
  EXPECT_EQ(output, "federate ok 1234567890123 -42 Y 17\n");

  // A component that is not installed fails the search with a message.
  const std::string missing = cwd() + "/missing";
  ASSERT_EQ(::mkdir(missing.c_str(), 0755), 0);
  ASSERT_TRUE(zorv::test::writeTextFile(missing + "/CMakeLists.txt",
                                        "cmake_minimum_required(VERSION 3.16)\nproject(m LANGUAGES NONE)\n"
                                        "find_package(zorv REQUIRED COMPONENTS nolink)\n"));
  EXPECT_NE(run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " -S " + quoted(missing) + " -B " +
                    quoted(missing + "/build") + " -DCMAKE_PREFIX_PATH=" + quoted(home),
                output),
            0)
      << output;
  EXPECT_NE(output.find("nolink"), std::string::npos) << output;
}

TEST(Package, FederateBuildsWithThePkgConfigFlags) {
  std::string output;
  if (run("pkg-config --version", output) != 0) GTEST_SKIP() << "pkg-config is not installed";
  const std::string home = installHome();
  const std::string env = "PKG_CONFIG_PATH=" + quoted(home + "/lib/pkgconfig") + " ";
  ASSERT_EQ(run(env + "pkg-config --cflags --libs hlalink", output), 0) << output;
  // The flags name the installed folders, wherever the prefix lies.
  EXPECT_NE(output.find("/include/rti1516e"), std::string::npos) << output;
  EXPECT_NE(output.find("-lhlalink"), std::string::npos) << output;

  const std::string program = cwd() + "/tiny_federate";
  ASSERT_EQ(run(quoted(ZORV_PACKAGE_CXX) + " -std=c++17 " + ZORV_PACKAGE_CXX_FLAGS " " ZORV_PACKAGE_LINK_FLAGS " -o " +
                    quoted(program) + " " +
                    quoted(std::string(ZORV_PACKAGE_PROJECT) + "/federate.cpp") + " $(" + env +
                    "pkg-config --cflags --libs hlalink) -Wl,-rpath," + quoted(home + "/lib"),
                output),
            0)
      << output;
  ASSERT_EQ(run(quoted(program), output), 0) << output;
  EXPECT_EQ(output, "federate ok 1234567890123 -42 Y 17\n");
}
