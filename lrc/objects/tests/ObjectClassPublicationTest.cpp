// The published attributes of one object class: the implied privilege to delete, the walk,
// the intersection with a list, and the saved form at its limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lrc/objects/ObjectClassPublication.h"
#include "lrc/objects/tests/ObjectsTestSupport.h"

namespace {

using objtest::Bytes;
using objtest::prefix;
using objtest::put32;
using zorv::ObjectClassPublication;

constexpr std::uint32_t kPriv = 1;  // HLAprivilegeToDeleteObject
// In decimal, as the expected strings below print them, these are 458753, 458754 and 458755:
// 0x70001 is 7 * 65536 + 1.
constexpr std::uint32_t A = 0x70001, B = 0x70002, C = 0x70003;

// The flag comes first, then the handles in the order attributes() yields them, so one string
// comparison checks flag, content and order. An implied privilege shows as the word alone; handle
// 1 is listed once it was added explicitly.
std::string described(const ObjectClassPublication& p) {
  std::string text = p.isPrivilegeImplied() ? "implied" : "-";
  for (std::uint32_t a : p.attributes()) text += " " + std::to_string(a);
  return text;
}

// The steps run on one object, each starting from the set the previous one left, so inserting or
// moving a row changes what later rows must expect. An explicit add replaces the flag, and taking
// it out again does not bring the flag back, although A is still published.
TEST(ObjectClassPublication, ThePrivilegeToDeleteFollowsTheSet) {
  ObjectClassPublication p;
  struct Step {
    const char* what;
    bool add;
    std::uint32_t attribute;
    // What the add or remove returns: true when it changed the set, false for a repeat.
    bool result;
    const char* after;
    bool privilegePublished;
  } steps[] = {
      {"A into the empty set implies the privilege", true, A, true, "implied 458753", true},
      {"A again", true, A, false, "implied 458753", true},
      {"B leaves the flag", true, B, true, "implied 458753 458754", true},
      {"removing A keeps the flag", false, A, true, "implied 458754", true},
      {"removing A again changes nothing", false, A, false, "implied 458754", true},
      {"removing the last clears the flag", false, B, true, "-", false},
      {"A again", true, A, true, "implied 458753", true},
      {"the privilege explicitly clears the flag", true, kPriv, true, "- 1 458753", true},
      {"removing the explicit privilege takes it out", false, kPriv, true, "- 458753", false},
      {"removing A empties the set", false, A, true, "-", false},
      {"explicit privilege, no flag", true, kPriv, true, "- 1", true},
      {"A after it leaves the flag clear", true, A, true, "- 1 458753", true},
      {"removing the explicit privilege again takes it out", false, kPriv, true, "- 458753", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.result, s.add ? p.addAttribute(s.attribute) : p.removeAttribute(s.attribute));
    EXPECT_EQ(s.after, described(p));
    EXPECT_EQ(s.privilegePublished, p.isPublished(kPriv));
  }
  // Removing the implied privilege alone.
  ObjectClassPublication q;
  // B alone implies the privilege, so the first removal has a flag to clear and returns true; the
  // second finds neither flag nor handle.
  q.addAttribute(B);
  EXPECT_TRUE(q.removeAttribute(kPriv));
  EXPECT_EQ("- 458754", described(q));
  EXPECT_FALSE(q.removeAttribute(kPriv));
  EXPECT_FALSE(q.empty());
  EXPECT_TRUE(q.isPublished(B));
  EXPECT_FALSE(q.isPublished(A));
}

TEST(ObjectClassPublication, WalkAndIntersection) {
  ObjectClassPublication p;
  std::uint32_t previous = 0;
  ObjectClassPublication::iterator cursor;
  // Zero means both "start from the beginning" as the argument and "no more" as the result.
  EXPECT_EQ(0u, p.getNextAttribute(0, cursor));
  // Added in descending order, so the walk below shows that it yields ascending handles.
  p.addAttribute(C);
  p.addAttribute(A);
  std::vector<std::uint32_t> walked;
  for (std::uint32_t a = p.getNextAttribute(previous, cursor); a != 0; a = p.getNextAttribute(a, cursor))
    walked.push_back(a);
  EXPECT_EQ((std::vector<std::uint32_t>{A, C}), walked);
  // Past the end it stays at the end.
  EXPECT_EQ(0u, p.getNextAttribute(C, cursor));

  struct Row {
    std::vector<std::uint32_t> list;
    std::vector<std::uint32_t> expected;
  } rows[] = {
      {{}, {}},
      {{A}, {A}},
      {{A, B, C}, {A, C}},
      {{B}, {}},
      {{kPriv, B, C}, {kPriv, C}},  // implied privilege leading the list
      {{kPriv}, {kPriv}},
      {{C, 0x70009}, {C}},
  };
  for (const Row& r : rows) {
    // The stale 99 shows that the result replaces what the vector held instead of being appended.
    std::vector<std::uint32_t> out{99};
    p.getIntersection(r.list, out);
    EXPECT_EQ(r.expected, out);
  }
  ObjectClassPublication empty;
  std::vector<std::uint32_t> out{99};
  // With nothing published no privilege is implied, so even kPriv finds no match.
  empty.getIntersection({kPriv, A}, out);
  EXPECT_TRUE(out.empty());
  // An explicit privilege is matched once.
  ObjectClassPublication explicitPrivilege;
  explicitPrivilege.addAttribute(kPriv);
  explicitPrivilege.addAttribute(A);
  explicitPrivilege.getIntersection({kPriv, A}, out);
  EXPECT_EQ((std::vector<std::uint32_t>{kPriv, A}), out);
}

TEST(ObjectClassPublication, SavedFormRoundTripsAndRefusesShortData) {
  ObjectClassPublication p;
  Bytes small(7);
  // A buffer too small yields the needed size negated, as unsigned. An empty set needs 8 bytes: a
  // word for the flag and a word for the count.
  EXPECT_EQ(static_cast<std::uint32_t>(-8), p.save(small.data(), 7));
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0}), objtest::saved(p));
  p.addAttribute(B);
  p.addAttribute(A);
  Bytes expected;
  // Flag, count, then the handles ascending, although B was added first: 4 + 4 + 2 * 4 = 16 bytes.
  put32(expected, 1);
  put32(expected, 2);
  put32(expected, A);
  put32(expected, B);
  const Bytes image = objtest::saved(p);
  EXPECT_EQ(expected, image);
  EXPECT_EQ(16u, p.savedSize());
  Bytes tight(15);
  EXPECT_EQ(static_cast<std::uint32_t>(-16), p.save(tight.data(), 15));

  ObjectClassPublication back;
  // Restore returns the bytes it consumed; 0 stands for refusal, which no valid image yields, as
  // the shortest takes 8.
  EXPECT_EQ(16u, back.restore(image.data(), 16));
  EXPECT_EQ(described(p), described(back));
  // Every shorter prefix is refused, and the set stays empty.
  for (std::size_t n = 0; n < image.size(); ++n) {
    SCOPED_TRACE(n);
    ObjectClassPublication r;
    // Filled beforehand, so that the empty set afterwards proves a refused restore discards the
    // earlier content.
    r.addAttribute(C);
    const Bytes part = prefix(image, n);
    EXPECT_EQ(0u, r.restore(part.data(), static_cast<std::uint32_t>(n)));
    EXPECT_TRUE(r.empty());
  }
  // Three values 1, 1 and one handle; a repeated handle goes in once; a count the data cannot
  // hold; a flag other than 1 counts as set.
  Bytes one;
  put32(one, 1);
  put32(one, 1);
  put32(one, 0x70001);
  EXPECT_EQ(12u, back.restore(one.data(), 12));
  EXPECT_EQ("implied 458753", described(back));
  Bytes twice;
  put32(twice, 7);
  put32(twice, 2);
  put32(twice, A);
  put32(twice, A);
  EXPECT_EQ(16u, back.restore(twice.data(), 16));
  EXPECT_EQ("implied 458753", described(back));
  Bytes huge;
  put32(huge, 0);
  // Times 4 this count is 0x100000004, which wraps to 4 in 32 bits; with the 8 bytes ahead that
  // makes 12, exactly the length passed. A size check in 32-bit arithmetic would accept it.
  put32(huge, 0x40000001u);
  put32(huge, A);
  EXPECT_EQ(0u, back.restore(huge.data(), 12));
  EXPECT_TRUE(back.empty());
}

}  // namespace
