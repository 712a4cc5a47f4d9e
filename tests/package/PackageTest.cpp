// A federate project builds the way projects build against other libraries, against the build's
// home (<build>/home) and against a home that cmake --install wrote into a scratch prefix: a tiny
// federate of each interface (tests/package/federate) is configured with find_package(zorv),
// built and run; the same sources also build with the flags of the pkg-config files alone and
// start without LD_LIBRARY_PATH. The homes' programs and libraries find their libraries relative
// to themselves, never in the build folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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

struct Home {
  const char* what;
  std::string path;
};

std::vector<Home> homes() { return {{"installed home", installHome()}, {"the build's home", ZORV_TEST_HOME}}; }

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name.find('.') != 0) names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

// The RUNPATH of an ELF file; "" when it has none.
std::string runpath(const std::string& file) {
  std::string output;
  if (run("readelf -d " + quoted(file), output) != 0) return "readelf failed: " + output;
  const std::size_t at = output.find("(RUNPATH)");
  if (at == std::string::npos) return "";
  const std::size_t open = output.find('[', at), close = output.find(']', at);
  return output.substr(open + 1, close - open - 1);
}

const char* const kFederateOutput = "federate ok 1234567890123 -42 Y 17\n";
const char* const kFederate2000Output = "federate2000 ok 8 final\n";
// The empty name, then the two standard names.
const char* const kClockOutput = "clock HLAfloat64Time HLAfloat64Time HLAinteger64Time ok\n";

// The libraries an ELF file names as needed; "readelf failed" when it cannot be read.
std::string needed(const std::string& file) {
  std::string output, names;
  if (run("readelf -d " + quoted(file), output) != 0) return "readelf failed";
  for (std::size_t at = output.find("(NEEDED)"); at != std::string::npos; at = output.find("(NEEDED)", at + 1)) {
    const std::size_t open = output.find('[', at), close = output.find(']', at);
    names += output.substr(open + 1, close - open - 1) + " ";
  }
  return names;
}

}  // namespace

TEST(Package, TheHomesProgramsAndLibrariesLookOnlyInTheirHome) {
  std::string output;
  if (run("readelf --version", output) != 0) GTEST_SKIP() << "readelf is not installed";
  for (const Home& home : homes()) {
    SCOPED_TRACE(home.what);
    for (const auto& [folder, expected] :
         std::vector<std::pair<std::string, std::string>>{{"lib", "$ORIGIN"}, {"bin", "$ORIGIN/../lib"}}) {
      std::size_t files = 0;
      for (const std::string& name : entries(home.path + "/" + folder)) {
        const std::string file = home.path + "/" + folder + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ++files;
        EXPECT_EQ(runpath(file), expected) << file;
      }
      EXPECT_GE(files, 4u) << folder;
    }
  }
}

TEST(Package, FederateProjectsBuildWithFindPackage) {
  for (const Home& home : homes()) {
    SCOPED_TRACE(home.what);
    for (const char* file : {"lib/cmake/zorv/zorvConfig.cmake", "lib/cmake/zorv/zorvConfigVersion.cmake",
                             "lib/cmake/zorv/zorvTargets.cmake", "lib/libhlalink.so", "lib/libfedclock.so",
                             "lib/libzorvlink.so", "lib/libzorvclock.so",
                             "include/rti1516e/RTI/encoding/EncodingConfig.h", "include/rti1516/RTI/RTI1516.h"})
      EXPECT_EQ(::access((home.path + "/" + file).c_str(), R_OK), 0) << file;

    const std::string build = cwd() + "/federate-build-" + (home.path == ZORV_TEST_HOME ? "built" : "installed");
    std::string output;
    ASSERT_EQ(run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " -S " + quoted(ZORV_PACKAGE_PROJECT) + " -B " +
                      quoted(build) + " -G " + quoted(ZORV_PACKAGE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" +
                      quoted(ZORV_PACKAGE_MAKE_PROGRAM) + " -DCMAKE_CXX_COMPILER=" + quoted(ZORV_PACKAGE_CXX) +
                      " -DCMAKE_CXX_FLAGS=" + quoted(ZORV_PACKAGE_CXX_FLAGS) + " -DCMAKE_EXE_LINKER_FLAGS=" +
                      quoted(ZORV_PACKAGE_LINK_FLAGS) + " -DCMAKE_PREFIX_PATH=" + quoted(home.path) +
                      " -DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                  output),
              0)
        << output;
    ASSERT_EQ(run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " --build " + quoted(build), output), 0) << output;
    // The imported targets carried the home's include folders, and nothing of the source tree.
    const std::string commands = zorv::test::readTextFile(build + "/compile_commands.json");
    EXPECT_NE(commands.find(home.path + "/include/rti1516e"), std::string::npos) << commands;
    EXPECT_NE(commands.find(home.path + "/include/rti1516 "), std::string::npos) << commands;
    EXPECT_EQ(commands.find(ZORV_TEST_SOURCE_DIR "/include"), std::string::npos) << commands;
    if (home.path != ZORV_TEST_HOME) {
      EXPECT_EQ(commands.find(ZORV_TEST_BINARY_DIR "/home"), std::string::npos) << commands;
    }

    ASSERT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(build + "/tiny_federate"), output), 0) << output;
    EXPECT_EQ(output, kFederateOutput);
    ASSERT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(build + "/tiny_federate2000"), output), 0) << output;
    EXPECT_EQ(output, kFederate2000Output);
    ASSERT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(build + "/tiny_clock"), output), 0)
        << output << "needs: " << needed(build + "/tiny_clock");
    EXPECT_EQ(output, kClockOutput);
  }

  // A component that is not installed fails the search with a message.
  const std::string home = cwd() + "/home";
  const std::string missing = cwd() + "/missing";
  ASSERT_EQ(::mkdir(missing.c_str(), 0755), 0);
  ASSERT_TRUE(zorv::test::writeTextFile(missing + "/CMakeLists.txt",
                                        "cmake_minimum_required(VERSION 3.16)\nproject(m LANGUAGES NONE)\n"
                                        "find_package(zorv REQUIRED COMPONENTS nolink)\n"));
  std::string output;
  EXPECT_NE(run(std::string(quoted(ZORV_PACKAGE_CMAKE)) + " -S " + quoted(missing) + " -B " +
                    quoted(missing + "/build") + " -DCMAKE_PREFIX_PATH=" + quoted(home),
                output),
            0)
      << output;
  EXPECT_NE(output.find("nolink"), std::string::npos) << output;
}

TEST(Package, FederatesBuildWithThePkgConfigFlagsAloneAndStartWithoutLibraryPath) {
  std::string output;
  if (run("pkg-config --version", output) != 0) GTEST_SKIP() << "pkg-config is not installed";
  struct Program {
    const char* package;
    const char* source;
    const char* expected;
    const char* include;
  };
  const Program programs[] = {{"hlalink", "federate.cpp", kFederateOutput, "/include/rti1516e"},
                              {"zorvlink", "federate2000.cpp", kFederate2000Output, "/include/rti1516"}};
  for (const Home& home : homes()) {
    for (const Program& p : programs) {
      SCOPED_TRACE(std::string(home.what) + ", " + p.package);
      const std::string env = "PKG_CONFIG_PATH=" + quoted(home.path + "/lib/pkgconfig") + " ";
      ASSERT_EQ(run(env + "pkg-config --cflags --libs " + p.package, output), 0) << output;
      // The flags name the home's folders, wherever it lies.
      EXPECT_NE(output.find(p.include), std::string::npos) << output;
      EXPECT_NE(output.find(std::string("-l") + p.package), std::string::npos) << output;

      const std::string program = cwd() + "/" + p.package + (home.path == ZORV_TEST_HOME ? "-built" : "-installed");
      ASSERT_EQ(run(quoted(ZORV_PACKAGE_CXX) + " -std=c++17 " + ZORV_PACKAGE_CXX_FLAGS " " ZORV_PACKAGE_LINK_FLAGS
                        " -o " + quoted(program) + " " + quoted(std::string(ZORV_PACKAGE_PROJECT) + "/" + p.source) +
                        " $(" + env + "pkg-config --cflags --libs " + p.package + ")",
                    output),
                0)
          << output;
      ASSERT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(program), output), 0) << output;
      EXPECT_EQ(output, p.expected);
    }
  }
}

// A program that only asks fedclock's chooser for the standard factories gets them however it is
// linked as the README says: the plain compiler line and the pkg-config flags (the CMake package:
// FederateProjectsBuildWithFindPackage), whether or not the linker kept hlalink.
TEST(Package, AProgramThatOnlyAsksForTheStandardTimeFactoriesGetsThem) {
  std::string output;
  const bool pkgConfig = run("pkg-config --version", output) == 0;
  const std::string source = quoted(std::string(ZORV_PACKAGE_PROJECT) + "/clock.cpp");
  for (const Home& home : homes()) {
    struct Way {
      const char* what;
      std::string flags;
    };
    std::vector<Way> ways{{"compiler line", "-I" + quoted(home.path + "/include/rti1516e") + " -L" +
                                                quoted(home.path + "/lib") + " -Wl,-rpath," +
                                                quoted(home.path + "/lib") + " -lhlalink -lfedclock"}};
    if (pkgConfig)
      ways.push_back({"pkg-config", "$(PKG_CONFIG_PATH=" + quoted(home.path + "/lib/pkgconfig") +
                                        " pkg-config --cflags --libs hlalink)"});
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(home.what) + ", " + way.what);
      const std::string program = cwd() + "/clock-" + std::to_string(&way - ways.data()) +
                                  (home.path == ZORV_TEST_HOME ? "-built" : "-installed");
      ASSERT_EQ(run(quoted(ZORV_PACKAGE_CXX) + " -std=c++17 " + ZORV_PACKAGE_CXX_FLAGS " " ZORV_PACKAGE_LINK_FLAGS
                        " -o " + quoted(program) + " " + source + " " + way.flags,
                    output),
                0)
          << output;
      ASSERT_EQ(run("env -u LD_LIBRARY_PATH " + quoted(program), output), 0) << output << "needs: " << needed(program);
      EXPECT_EQ(output, kClockOutput) << "needs: " << needed(program);
    }
  }
}
