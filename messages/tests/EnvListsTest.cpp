// The monitoring list messages: entry layouts, round trips and malformed lists.
#include <gtest/gtest.h>

#include "messages/MsgEnvLists.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/tests/MessageTestSupport.h"

using namespace zorv;
using namespace zorv::test;

namespace {
constexpr auto kBE = rti1516e::TRANSPORTATION_BEST_EFFORT;
}

TEST(EnvLists, ObjectAttributeFlagWord) {
  using L = MsgEnvFedObjectAttrList;
  L m(kBE, 3, 4, 0x10001, 1);
  // Numbers beyond 16 bits are accepted and cut when packed: 70000 - 65536 = 4464.
  EXPECT_TRUE(m.addAttrProp(0x20001, L"speed", L::OWNERSHIP_ACQUIRING, L::SCOPE_IN, 1, 2, 70000, true));
  EXPECT_TRUE(m.addAttrProp(0x20002, L"", L::OWNERSHIP_NOT_OWNED, L::SCOPE_OUT, 0, 0, 0, false));
  EXPECT_TRUE(m.addAttrProp(0x20003, L"x", L::OWNERSHIP_OWNED, L::SCOPE_OUT_WITH_REGION, 0, 0, 0, false));
  Bytes b = packed(m);
  EXPECT_EQ(204u, get16(b, 0));
  EXPECT_EQ(0x10001u, get32(b, 12));
  EXPECT_EQ(3u, get16(b, 16));
  // The first entry starts at 18, behind header, object and count, and its flag word follows the
  // 4-byte attribute. Ownership, scope and the bool share that word: this mix gives 0x0112, while
  // NOT_OWNED, SCOPE_OUT and false give 0.
  EXPECT_EQ(0x0112u, get16(b, 18 + 4));
  // An entry is 12 fixed bytes and then its name, so the place of each later entry depends on the
  // names before it.
  std::size_t second = 18 + 12 + 8;  // "speed" is 8 bytes on the wire
  EXPECT_EQ(0u, get16(b, second + 4));
  // As with the other lists, packing closes it, and the refused entry must not change the bytes.
  EXPECT_FALSE(m.addAttrProp(1, L"late", L::OWNERSHIP_OWNED, L::SCOPE_IN, 0, 0, 0, false));
  EXPECT_EQ(b, packed(m));

  auto back = parse<L>(b);
  ASSERT_TRUE(back->valid());
  EXPECT_EQ(0x10001u, back->getObject());
  unsigned attribute, v1, v2, v3;
  std::wstring name;
  L::OwnershipType own;
  L::ScopeType scope;
  bool flag;
  ASSERT_TRUE(back->getAttrProp(0, attribute, name, own, scope, v1, v2, v3, flag));
  EXPECT_EQ(0x20001u, attribute);
  EXPECT_EQ(L"speed", name);
  EXPECT_EQ(L::OWNERSHIP_ACQUIRING, own);
  EXPECT_EQ(L::SCOPE_IN, scope);
  EXPECT_EQ(4464u, v3);  // 70000 travels in 16 bits
  EXPECT_TRUE(flag);
  ASSERT_TRUE(back->getAttrProp(1, attribute, name, own, scope, v1, v2, v3, flag));
  EXPECT_EQ(L::OWNERSHIP_NOT_OWNED, own);
  EXPECT_EQ(L::SCOPE_OUT, scope);
  ASSERT_TRUE(back->getAttrProp(2, attribute, name, own, scope, v1, v2, v3, flag));
  EXPECT_EQ(L::OWNERSHIP_OWNED, own);
  EXPECT_EQ(L::SCOPE_OUT_WITH_REGION, scope);
  EXPECT_FALSE(back->getAttrProp(3, attribute, name, own, scope, v1, v2, v3, flag));
}

TEST(EnvLists, ClassListsRoundTrip) {
  MsgEnvFedClassAttrList attrs(MsgEnvFedClassAttrList::TYPE_196, kBE, 1, 2, 42, 0);
  attrs.addAttrProp(0x2A0001, L"a", true, 7);
  auto a = parse<MsgEnvFedClassAttrList>(packed(attrs));
  ASSERT_TRUE(a->valid());
  EXPECT_EQ(196u, a->getType());
  EXPECT_EQ(42u, a->getObjectClass());
  unsigned h, v, v2;
  bool flag;
  std::wstring n;
  ASSERT_TRUE(a->getAttrProp(0, h, n, flag, v));
  EXPECT_EQ(0x2A0001u, h);
  EXPECT_TRUE(flag);
  EXPECT_EQ(7u, v);
  // The shorter overload reads the same entry without its flag and number.
  EXPECT_TRUE(a->getAttrProp(0, h, n));
  EXPECT_FALSE(a->getAttrProp(1, h, n));

  MsgEnvFedObjClassList classes(MsgEnvFedObjClassList::TYPE_190, kBE, 1, 2, 0);
  classes.addClassProp(5, L"Vehicle", 70000, 3);
  auto c = parse<MsgEnvFedObjClassList>(packed(classes));
  ASSERT_TRUE(c->getClassProp(0, h, n, v, v2));
  // This count travels in 16 bits as well, so 70000 comes back as 4464.
  EXPECT_EQ(4464u, v);
  EXPECT_EQ(3u, v2);
  EXPECT_EQ(L"Vehicle", n);
  ASSERT_TRUE(c->getClassProp(0, h, n, v));

  MsgEnvFedIntClassList interactions(MsgEnvFedIntClassList::TYPE_200, kBE, 1, 2, 0);
  interactions.addClassProp(9, L"Fire", true, 5, 0xFFFFFFFF);
  Bytes b = packed(interactions);
  // Flag and number share one word two bytes into the entry: the flag is the top bit and 5 the
  // rest. Only 31 bits are left for the number, while the one after it keeps all 32.
  EXPECT_EQ(0x80000005u, get32(b, 14 + 2));
  auto i = parse<MsgEnvFedIntClassList>(b);
  ASSERT_TRUE(i->getClassProp(0, h, n, flag, v, v2));
  EXPECT_TRUE(flag);
  EXPECT_EQ(5u, v);
  EXPECT_EQ(0xFFFFFFFFu, v2);
}

TEST(EnvLists, ObjectFederateFedexAndSyncpointLists) {
  MsgEnvFedObjectList empty(kBE, 1, 2, 0);
  Bytes b = packed(empty);
  EXPECT_EQ(14u, b.size());
  auto e = parse<MsgEnvFedObjectList>(b);
  EXPECT_TRUE(e->valid());
  EXPECT_EQ(0u, e->getEntryCount());
  // With a count of 0 the message must end at byte 14; one spare byte makes it invalid.
  b.push_back(0);
  EXPECT_FALSE(parse<MsgEnvFedObjectList>(b)->valid());

  MsgEnvFedObjectList objects(kBE, 1, 2, 0);
  objects.addObjectProp(0x10002, L"car", L"Vehicle", true, false, 1, 2, 3, 4, 5, 6);
  auto o = parse<MsgEnvFedObjectList>(packed(objects));
  unsigned h, v[6];
  std::wstring n1, n2, n3, n4;
  bool b0, b1, b2;
  ASSERT_TRUE(o->getObjectProp(0, h, n1, n2, b0, b1, v[0], v[1], v[2], v[3], v[4], v[5]));
  EXPECT_EQ(L"Vehicle", n2);
  EXPECT_TRUE(b0);
  EXPECT_FALSE(b1);
  EXPECT_EQ(6u, v[5]);

  std::wstring time = L"1.5";
  // This constructor makes a federate's own answer, which holds exactly one entry: it accepts no
  // further ones and is read through the getter without an index.
  MsgEnvFederateList self(kBE, 1, 3, L"fed", L"type", true, false, true, &time, nullptr);
  EXPECT_FALSE(self.addFederateProp(4, L"x", L"y", false, false, nullptr, nullptr));
  auto s = parse<MsgEnvFederateList>(packed(self));
  ASSERT_TRUE(s->getFederateProp(h, n1, n2, b0, b1, b2, n3, n4));
  EXPECT_EQ(3u, h);
  EXPECT_EQ(L"fed", n1);
  EXPECT_TRUE(b0);
  EXPECT_FALSE(b1);
  EXPECT_TRUE(b2);
  EXPECT_EQ(L"1.5", n3);
  // A null time pointer travels as an empty name, so the reader cannot tell it from an empty time.
  EXPECT_EQ(L"", n4);

  MsgEnvFederateList all(kBE, 1, 0, 2);
  EXPECT_TRUE(all.addFederateProp(4, L"a", L"b", true, true, nullptr, &time));
  // The getter without an index works for a federate's own answer only and fails on a general
  // list, whose entries are read by index.
  EXPECT_FALSE(all.getFederateProp(h, n1, n2, b0, b1, b2, n3, n4));
  auto f = parse<MsgEnvFederateList>(packed(all));
  ASSERT_TRUE(f->getFederateProp(0, h, n1, n2, b1, b2, n3, n4));
  EXPECT_EQ(4u, h);
  EXPECT_TRUE(b1);
  EXPECT_EQ(L"1.5", n4);

  MsgEnvFedexList fedexes(kBE, 0);
  fedexes.addFedexProp(2, L"Fed", L"HLAfloat64Time", L"", 3, 4);
  auto x = parse<MsgEnvFedexList>(packed(fedexes));
  EXPECT_EQ(0u, x->getSourceFederation());
  ASSERT_TRUE(x->getFedexProp(0, h, n1, n2, n3, v[0], v[1]));
  EXPECT_EQ(L"HLAfloat64Time", n2);
  EXPECT_EQ(4u, v[1]);

  MsgEnvSyncpointList points(kBE, 6, 0);
  EXPECT_TRUE(points.addSyncpointProp(L"ready", 1, {5, 3}, {7}, {}));
  EXPECT_TRUE(points.addSyncpointProp(L"go", 2, {}, {}, {8, 9}));
  Bytes sb = packed(points);
  // Each entry has 8 fixed bytes, 2 for each handle of its three lists, and the label: "ready"
  // takes 8 bytes and "go" 5. That is 14 + 22 + 17 = 53.
  EXPECT_EQ(14u + (8 + 2 * 3 + 8) + (8 + 2 * 2 + 5), sb.size());
  auto p = parse<MsgEnvSyncpointList>(sb);
  ASSERT_TRUE(p->valid());
  std::vector<unsigned> first, second, restricted;
  std::wstring label;
  unsigned value;
  ASSERT_TRUE(p->getSyncpointProp(0, label, value, first, second));
  // The handles were given as 5, 3 and come back in ascending order.
  EXPECT_EQ((std::vector<unsigned>{3, 5}), first);
  EXPECT_EQ((std::vector<unsigned>{7}), second);
  // False means the point has no restricted participants. A null pointer, as in the next line,
  // asks just whether there are any.
  EXPECT_FALSE(p->getSyncpointRestrictedParticipants(0, &restricted));
  EXPECT_TRUE(p->getSyncpointRestrictedParticipants(1, nullptr));
  EXPECT_TRUE(p->getSyncpointRestrictedParticipants(1, &restricted));
  EXPECT_EQ((std::vector<unsigned>{8, 9}), restricted);
  EXPECT_FALSE(p->getSyncpointRestrictedParticipants(2, &restricted));
}

TEST(EnvLists, CountsAndEntriesMustAgreeWithTheBytes) {
  MsgEnvFedObjClassList three(MsgEnvFedObjClassList::TYPE_194, kBE, 1, 2, 0);
  for (unsigned i = 0; i < 3; ++i) three.addClassProp(i, L"c", 0, 0);
  Bytes b = packed(three);
  // Every row spoils one thing in a good message. The count stands at 12, and the last name, "c",
  // takes 2 + 1 + 1 bytes, so its length word lies 4 bytes before the end.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"count 2, three entries", [&] { Bytes x = b; put16(x, 12, 2); return x; }()},
      {"count 4, three entries", [&] { Bytes x = b; put16(x, 12, 4); return x; }()},
      {"last entry cut", Bytes(b.begin(), b.end() - 1)},
      {"below the fixed part", Bytes(b.begin(), b.begin() + 13)},
      {"name length past the end", [&] { Bytes x = b; put16(x, b.size() - 4, 200); return x; }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse<MsgEnvFedObjClassList>(c.bytes)->valid()) << c.what;

  MsgEnvSyncpointList sp(kBE, 1, 0);
  sp.addSyncpointProp(L"a", 0, {1}, {}, {});
  Bytes s = packed(sp);
  // The first handle count of the first entry lies 2 bytes into it. 500 handles would need 1000
  // bytes, which the parser has to notice before it reads them.
  put16(s, 14 + 2, 500);  // more handles than bytes
  EXPECT_FALSE(parse<MsgEnvSyncpointList>(s)->valid());
  // The fixed part is 18 bytes, as the entry offsets above show; this is one less.
  EXPECT_FALSE(parse<MsgEnvFedObjectAttrList>(Bytes(17, 0))->valid());
  EXPECT_FALSE(parse<MsgEnvFedClassAttrList>(Bytes(15, 0))->valid());
}

// A federate's own answer (181) may carry its time state behind its entry: the logical time, the
// flags, the request it waits in with its time, and the earliest message it holds, each time as
// u16 length and bytes. Malformed forms at each limit.
TEST(EnvLists, AFederatesAnswerCarriesItsTimeStateBehindItsEntry) {
  std::wstring time = L"own 1.5";
  MsgEnvFederateList self(kBE, 1, 3, L"fed", L"type", true, true, true, &time, nullptr);
  MsgEnvFederateList::TimeReport report;
  // The times differ in content, and the last one also in length, so a mix-up between them cannot
  // pass.
  report.logicalTime = {1, 2, 3, 4, 5, 6, 7, 8};
  report.closed = true;
  report.waiting = 3;
  report.requested = {9, 9, 9, 9, 9, 9, 9, 9};
  report.earliestHeld = {7, 7, 7};
  ASSERT_TRUE(self.setTimeReport(report));
  const Bytes b = packed(self);
  auto s = parse<MsgEnvFederateList>(b);
  ASSERT_TRUE(s->valid());
  unsigned h;
  std::wstring n1, n2, n3, n4;
  bool b0, b1, b2;
  ASSERT_TRUE(s->getFederateProp(h, n1, n2, b0, b1, b2, n3, n4));
  EXPECT_EQ(L"own 1.5", n3);
  // The report belongs to the parsed message, so the pointer is good only while s lives.
  const MsgEnvFederateList::TimeReport* got = s->timeReport();
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(report.logicalTime, got->logicalTime);
  EXPECT_TRUE(got->closed);
  EXPECT_EQ(3u, got->waiting);
  EXPECT_EQ(report.requested, got->requested);
  EXPECT_EQ(report.earliestHeld, got->earliestHeld);
  // The trailer: 2 + 8, 2, 2, 2 + 8, 2 + 3 bytes.
  const std::size_t trailer = 29;
  // The trailer starts where a message without a report would end, which the size of the plain
  // form confirms below.
  const std::size_t entryEnd = b.size() - trailer;
  EXPECT_EQ(8u, get16(b, entryEnd));

  // None told: the old form, which still reads.
  MsgEnvFederateList plain(kBE, 1, 3, L"fed", L"type", true, true, true, &time, nullptr);
  const Bytes p = packed(plain);
  ASSERT_EQ(entryEnd, p.size());
  auto plainBack = parse<MsgEnvFederateList>(p);
  ASSERT_TRUE(plainBack->valid());
  // Null tells that no report was sent, which is not the same as a report with empty times.
  EXPECT_EQ(nullptr, plainBack->timeReport());
  // Only a 181 before packing takes one.
  EXPECT_FALSE(self.setTimeReport(report));
  MsgEnvFederateList all(kBE, 1, 0, 1);
  EXPECT_FALSE(all.setTimeReport(report));

  // The held time is last, 2 + 3 bytes, so its length word is 5 before the end. The logical time
  // and the flags take 10 + 2 bytes, so a cut at 12 loses the waiting kind. A cut right at
  // entryEnd is missing here because it leaves the valid plain form.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"the last byte of the held time missing", Bytes(b.begin(), b.end() - 1)},
      {"one byte more", [&] { Bytes x = b; x.push_back(0); return x; }()},
      {"the held time's length one too high", [&] { Bytes x = b; put16(x, b.size() - 5, 4); return x; }()},
      {"the logical time's length past the end", [&] { Bytes x = b; put16(x, entryEnd, 200); return x; }()},
      {"only the first length word", Bytes(b.begin(), b.begin() + static_cast<long>(entryEnd) + 2)},
      {"one byte of a trailer", Bytes(b.begin(), b.begin() + static_cast<long>(entryEnd) + 1)},
      {"cut before the kind", Bytes(b.begin(), b.begin() + static_cast<long>(entryEnd) + 12)},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse<MsgEnvFederateList>(c.bytes)->valid()) << c.what;
  // Exactly enough: empty times are fine.
  MsgEnvFederateList bare(kBE, 1, 3, L"fed", L"type", true, true, true, &time, nullptr);
  ASSERT_TRUE(bare.setTimeReport(MsgEnvFederateList::TimeReport{}));
  const Bytes e = packed(bare);
  // Three zero lengths, the flags and the waiting kind, 2 bytes each.
  EXPECT_EQ(p.size() + 10, e.size());
  auto bareBack = parse<MsgEnvFederateList>(e);
  ASSERT_TRUE(bareBack->valid());
  ASSERT_NE(nullptr, bareBack->timeReport());
  EXPECT_TRUE(bareBack->timeReport()->logicalTime.empty());
}

TEST(EnvLists, Utf8StringList) {
  MsgEnvUTF8stringList lines(MsgEnvUTF8stringList::TYPE_152, kBE, 0, 2, 5, 7, false, 0);
  EXPECT_TRUE(lines.addString("a"));
  EXPECT_TRUE(lines.addString("bc"));
  // The strings are stored one after another, each ended by a NUL, so an inner NUL would turn one
  // string into two.
  EXPECT_FALSE(lines.addString(std::string("x\0y", 3)));
  Bytes b = packed(lines);
  // 28 fixed bytes, then "a" and "bc" with their NULs: 28 + 2 + 3.
  ASSERT_EQ(33u, b.size());
  EXPECT_FALSE(lines.addString("d"));
  auto back = parse<MsgEnvUTF8stringList>(b);
  ASSERT_TRUE(back->valid());
  std::string s;
  EXPECT_EQ(2u, back->getStringCount());
  EXPECT_TRUE(back->getString(1, s));
  EXPECT_EQ("bc", s);
  EXPECT_TRUE(back->isLRCreport());
  EXPECT_FALSE(back->isCRCreport());
  // The cut removes the NUL of the last string.
  EXPECT_FALSE(parse<MsgEnvUTF8stringList>(b, 32)->valid());
  // The string count at 12 now says 3 while the text still holds two.
  put32(b, 12, 3);
  EXPECT_FALSE(parse<MsgEnvUTF8stringList>(b)->valid());
  EXPECT_FALSE(parse<MsgEnvUTF8stringList>(Bytes(27, 0))->valid());

  // The literal adds a NUL of its own, so the array has 9 bytes; the length 8 passed below leaves
  // that one out.
  char block[] = "one\0two\0";
  MsgEnvUTF8stringList extract(MsgEnvUTF8stringList::TYPE_156, kBE, 10, 2, 8, block, 1, 0, true, 12);
  // A message made from a ready block takes no more strings, even before it is packed.
  EXPECT_FALSE(extract.addString("x"));
  EXPECT_EQ(36u, extract.packedSize());
  EXPECT_TRUE(extract.isCRCreport());
  auto log = parse<MsgEnvUTF8stringList>(packed(extract));
  ASSERT_TRUE(log->valid());
  EXPECT_EQ(10u, log->getStartIndex());
  EXPECT_EQ(12u, log->getEndIndex());
  EXPECT_TRUE(log->isMore());
  EXPECT_TRUE(log->getString(0, s));
  EXPECT_EQ("one", s);

  // The two numbers before the bool decide the reporter: 5, 7 in the first list make an LRC
  // report, 1, 0 in the extract a CRC report, and 0, 5 here neither.
  MsgEnvUTF8stringList anonymous(MsgEnvUTF8stringList::TYPE_152, kBE, 0, 0, 0, 5, false, 0);
  EXPECT_FALSE(anonymous.isLRCreport());
  EXPECT_FALSE(anonymous.isCRCreport());
}
