// fedclock in a program that links nothing else of the federate library: for the two standard
// names (and the empty one) it loads the federate library from beside itself and hands out its
// factories; for any other name it loads nothing. Alone in a folder, it has no factory.
#include <RTI/LogicalTimeFactory.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/Process.h"

namespace {

bool federateLibraryLoaded() {
  void* library = ::dlopen("libhlalink.so", RTLD_LAZY | RTLD_NOLOAD);
  if (library) ::dlclose(library);
  return library != nullptr;
}

}  // namespace

TEST(Fedclock, LoadsTheFederateLibraryBesideItselfForTheStandardNames) {
  ASSERT_FALSE(federateLibraryLoaded()) << "this program must not link the federate library";
  for (const wchar_t* name : {L"MyTime", L"hlafloat64time", L"HLAinteger64TimeX"})
    EXPECT_FALSE(rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(name)) << std::wstring(name).size();
  EXPECT_FALSE(federateLibraryLoaded());

  struct Case {
    const wchar_t* asked;
    const wchar_t* made;
  } cases[] = {
      {L"HLAinteger64Time", L"HLAinteger64Time"}, {L"", L"HLAfloat64Time"}, {L"HLAfloat64Time", L"HLAfloat64Time"}};
  for (const Case& c : cases) {
    auto factory = rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(c.asked);
    ASSERT_TRUE(factory) << std::wstring(c.asked).size();
    EXPECT_EQ(factory->getName(), c.made);
    auto time = factory->makeFinal();
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->isFinal());
    EXPECT_EQ(time->encodedLength(), 8u);
  }
  EXPECT_TRUE(federateLibraryLoaded());
}

TEST(Fedclock, AloneInAFolderItHasNoFactory) {
  const std::string folder = zorv::test::currentDir() + "/alone";
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
  {
    std::ifstream in(ZORV_TEST_HOME "/lib/libfedclock.so", std::ios::binary);
    std::ofstream out(folder + "/libfedclock.so", std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in && out);
  }
  // In a child, so that nothing this test program loaded meanwhile counts.
  zorv::test::Child child = zorv::test::Child::fork([&folder] {
    if (federateLibraryLoaded()) return 2;
    void* library = ::dlopen((folder + "/libfedclock.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return 3;
    using Chooser = std::unique_ptr<rti1516e::LogicalTimeFactory> (*)(std::wstring const&);
    auto choose = reinterpret_cast<Chooser>(::dlsym(
        library,
        "_ZN8rti1516e25LogicalTimeFactoryFactory22makeLogicalTimeFactoryERKNSt7__cxx1112basic_stringIwSt11char_"
        "traitsIwESaIwEEE"));
    if (!choose) return 4;
    for (const wchar_t* name : {L"", L"HLAfloat64Time", L"HLAinteger64Time", L"MyTime"})
      if (choose(name)) return 5;
    return federateLibraryLoaded() ? 6 : 0;
  });
  EXPECT_EQ(0, child.waitExitCode(30000));
}
