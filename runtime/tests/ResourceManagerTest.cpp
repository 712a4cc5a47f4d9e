/*
 * Checks how a file of numbered strings is loaded, looked up and refused. The tests write small
 * files by relative name, load them with initialise and read the strings back in narrow and wide
 * form, where null means that the number is not there. Refusals run from a table that pairs a
 * file's content with the return code and the exact text expected on standard output. The last
 * test covers where a file is looked for, steered through ZORV_HOME.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "runtime/ResourceManager.h"
#include "tests/support/ScratchDir.h"

namespace {

struct LoadCase {
  const char* name;
  std::string content;
  unsigned result;
  const char* message;  // printed on rejection
};

// Names the case in test output (in place of a dump of its bytes).
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class ResourceFile : public testing::TestWithParam<LoadCase> {};

}  // namespace

TEST(ResourceManager, LoadsAndLooksUpByNumber) {
  ASSERT_TRUE(zorv::test::writeTextFile("t.res", "10001=first\r\n10002=second %d\n"));
  zorv::ResourceManager m;
  ASSERT_EQ(0u, m.initialise("t.res"));
  EXPECT_STREQ("first", m.getString(10001));
  EXPECT_STREQ("second %d", m.getString(10002));
  EXPECT_STREQ(L"second %d", m.getWstring(10002));
  // The first line sets the lowest number: 10000 and 10003 lie just outside 10001 to 10002 on
  // either side.
  EXPECT_EQ(nullptr, m.getString(10000));
  EXPECT_EQ(nullptr, m.getString(10003));
  EXPECT_EQ(nullptr, m.getWstring(10003));
  // A second load keeps the first file.
  ASSERT_TRUE(zorv::test::writeTextFile("u.res", "1=other\n"));
  EXPECT_EQ(6u, m.initialise("u.res"));
  EXPECT_STREQ("first", m.getString(10001));
}

TEST(ResourceManager, TextRules) {
  // Byte-order mark, "\n" expansion keeping the length, a second "=" kept, UTF-8 in both forms.
  ASSERT_TRUE(zorv::test::writeTextFile("t.res", "\xEF\xBB\xBF" "5=a\\nb\n6=x=y\n7=Журнал\n8=\n"));
  zorv::ResourceManager m;
  ASSERT_EQ(0u, m.initialise("t.res"));
  // Backslash and n become a space and a line feed, so the text still has four characters.
  EXPECT_STREQ("a \nb", m.getString(5));
  EXPECT_STREQ(L"a \nb", m.getWstring(5));
  EXPECT_STREQ("x=y", m.getString(6));
  EXPECT_STREQ(L"Журнал", m.getWstring(7));
  // An entry with nothing after "=" is present and empty, not null.
  EXPECT_STREQ("", m.getString(8));
}

TEST(ResourceManager, EmptyFileAnswersNothing) {
  ASSERT_TRUE(zorv::test::writeTextFile("empty.res", ""));
  zorv::ResourceManager m;
  ASSERT_EQ(0u, m.initialise("empty.res"));
  EXPECT_EQ(nullptr, m.getString(0));
  EXPECT_EQ(nullptr, m.getWstring(0));
  EXPECT_EQ(nullptr, m.getString(1));
}

TEST_P(ResourceFile, IsRejectedWithItsMessage) {
  const LoadCase& c = GetParam();
  ASSERT_TRUE(zorv::test::writeTextFile("bad.res", c.content));
  zorv::ResourceManager m;
  // The capture ends before the checks, so it holds what initialise printed and none of the test's
  // own failure output.
  testing::internal::CaptureStdout();
  unsigned rc = m.initialise("bad.res");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.result, rc);
  EXPECT_EQ(c.message, out);
  EXPECT_EQ(nullptr, m.getString(1));
  // A failed load leaves the manager free for another try.
  ASSERT_TRUE(zorv::test::writeTextFile("good.res", "1=ok\n"));
  EXPECT_EQ(0u, m.initialise("good.res"));
}

INSTANTIATE_TEST_SUITE_P(
    Rejections, ResourceFile,
    testing::Values(
        LoadCase{"ZeroIndex", "0=x\n", 5, "ResourceManager: Line [1]: Error when reading line index."},
        LoadCase{"MissingIndex", "=x\n", 5, "ResourceManager: Line [1]: Error when reading line index."},
        LoadCase{"IndexGap", "1=a\n2=b\n4=c\n", 5, "ResourceManager: Line [3]: Index shift detected."},
        LoadCase{"EmptyLine", "1=a\n\n2=b\n", 5, "ResourceManager: Line [2]: Symbol '=' not found."},
        LoadCase{"BadUtf8", "1=a\n2=\xC3\x28\n", 5, "ResourceManager: Line [1]: Failed to convert UTF-8 to wide char."}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(ResourceManager, SearchOrder) {
  zorv::ResourceManager m;
  EXPECT_EQ(1u, m.initialise(nullptr));
  // Not in the current directory: taken from $ZORV_HOME/resources/strings/.
  zorv::test::ScratchDir home("zorv-home");
  ASSERT_EQ(0, ::mkdir(home.file("resources").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(home.file("resources/strings").c_str(), 0755));
  ASSERT_TRUE(zorv::test::writeTextFile(home.file("resources/strings/h.res"), "3=from home\n"));
  ::setenv("ZORV_HOME", home.path().c_str(), 1);
  EXPECT_EQ(0u, m.initialise("h.res"));
  EXPECT_STREQ("from home", m.getString(3));

  // A fresh manager, since m is loaded by now and would answer 6. The three refusals below leave n
  // unloaded, so it can still take h.res at the end.
  zorv::ResourceManager n;
  EXPECT_EQ(4u, n.initialise("nowhere.res"));
  ::setenv("ZORV_HOME", std::string(3000, 'x').c_str(), 1);
  EXPECT_EQ(3u, n.initialise("nowhere.res"));
  ::setenv("ZORV_HOME", std::string(2030, 'x').c_str(), 1);
  // 2030 characters grow to 2060 with "/resources/strings/" (19) and the file name (11).
  EXPECT_EQ(2u, n.initialise("nowhere.res"));
  // The current directory comes first.
  ::setenv("ZORV_HOME", home.path().c_str(), 1);
  ASSERT_TRUE(zorv::test::writeTextFile("h.res", "3=from cwd\n"));
  EXPECT_EQ(0u, n.initialise("h.res"));
  EXPECT_STREQ("from cwd", n.getString(3));
}
