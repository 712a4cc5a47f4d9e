// The FOM module list: statuses of construction and of the cached standard MIM, adding and
// merging modules, the key, key-list and module-text byte forms and their decoders.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fdd/FOMmoduleList.h"
#include "fdd/tests/FragmentTestSupport.h"
#include "runtime/CRC32.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fragtest::FragmentTest;
using zorv::FDDfragment;
using zorv::FOMmoduleList;
namespace msg = zorv::txt::fdd_mgr;

// Tests the FOM module list from its construction to its byte forms. A list holds one entry per
// module, made of a key, a designator and, if asked for, the encoded fragment and the module text;
// a list that merges also holds one fragment into which its modules go. Adding returns whether
// something was recorded, while getStatus() tells whether it failed. The byte tests carry keys,
// fragments and texts from one list to another. The tests need ZORV_HOME to lead to the cached
// standard MIM and its XML, and they write their own input files.
const char* kVehicles = R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Vehicle</name><sharing>PublishSubscribe</sharing>
  <attribute><name>fuel</name><transportation>HLAreliable</transportation><order>TimeStamp</order></attribute>
 </objectClass></objectClass></objects>)";
// Has only the root class in common with kVehicles, so the two modules can be merged in either
// order without a conflict.
const char* kBoats = R"(<objects><objectClass><name>HLAobjectRoot</name>
 <objectClass><name>Boat</name><sharing>Subscribe</sharing>
  <attribute><name>draft</name><transportation>HLAbestEffort</transportation><order>Receive</order></attribute>
 </objectClass></objectClass></objects>)";

// getenv returns null for an unset variable, and a std::string must not be built from null. The
// path then starts at the file system root, and the tests that need the cache fail on their checks
// of its size or status.
std::string homePath(const char* relative) {
  const char* home = std::getenv("ZORV_HOME");
  return std::string(home ? home : "") + "/" + relative;
}
std::string cachePath() { return homePath("resources/bin/HLAstandardMIM.model"); }

// A file that cannot be opened gives an empty vector and no error, so a size check belongs before
// any indexing into the result.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is closed when the function returns, so the bytes are complete on disk before a list
// opens the file.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// getEncodedKeyLength() without an index already includes the four bytes of the count, so the
// buffer fits exactly. encodeKeys returns the number of bytes written, or the needed size as a
// negative number if the buffer is too small.
std::vector<unsigned char> keyList(const FOMmoduleList& list) {
  std::vector<unsigned char> b(list.getEncodedKeyLength());
  EXPECT_EQ(list.encodeKeys(b.data(), static_cast<std::uint32_t>(b.size())), static_cast<int>(b.size()));
  return b;
}

// Provides the two kinds of list that the tests play against each other. Among the constructor
// arguments the second turns merging on, the third keeps the encoded fragments and the sixth keeps
// the module texts.
class ModuleListTest : public FragmentTest {
 public:
  // The list of create: merged fragment, the cached standard MIM as first module.
  std::unique_ptr<FOMmoduleList> createList(bool keepTexts = false, const wchar_t* mim = L"",
                                            const std::string& cache = cachePath()) {
    // An empty cache name is passed as null, meaning that no cache exists. For the MIM the two
    // differ: an empty designator asks for the cached standard MIM, while null asks for no MIM at
    // all.
    return std::make_unique<FOMmoduleList>(4, true, false, false, nullptr, keepTexts, mim,
                                           cache.empty() ? nullptr : cache.c_str(), &logger, &texts);
  }
  // The list of join: no MIM, no merging, encoded fragments kept.
  std::unique_ptr<FOMmoduleList> joinList(bool keepTexts = false) {
    return std::make_unique<FOMmoduleList>(4, false, true, false, nullptr, keepTexts, nullptr, nullptr, &logger,
                                           &texts);
  }
};

// ---- Construction and the cached MIM ---------------------------------------------------------

TEST_F(ModuleListTest, ListWithoutMimHasNothingLoadedUntilTheFirstModule) {
  auto list = std::make_unique<FOMmoduleList>(2, true, true, false, nullptr, false, nullptr, nullptr, &logger, &texts);
  EXPECT_EQ(list->getStatus(), FOMmoduleList::kNothingLoaded);
  EXPECT_EQ(list->getModuleCount(), 0u);
  EXPECT_EQ(list->getManagedFragment(), nullptr);
  // getNextModule takes the index of the previous entry and returns the next live one, so -1
  // starts the walk. It also returns -1 when there is none left, which ends it.
  EXPECT_EQ(list->getNextModule(-1), -1);
  // An empty list still writes its count, so its byte form is four zero bytes and not nothing.
  EXPECT_EQ(keyList(*list), (std::vector<unsigned char>{0, 0, 0, 0}));

  const std::wstring designator = moduleFile(kVehicles, "Vehicles", "1.0");
  EXPECT_TRUE(list->addModule(designator));
  EXPECT_EQ(list->getStatus(), FOMmoduleList::kGood);
  ASSERT_NE(list->getManagedFragment(), nullptr);
  EXPECT_EQ(list->getManagedFragment()->getObjectClassId(L"Vehicle"), 1u);
  std::wstring name, version;
  std::uint32_t length = 0, crc = 0;
  ASSERT_TRUE(list->getKey(0, name, version, length, crc));
  EXPECT_EQ(name, L"Vehicles");
  EXPECT_EQ(version, L"1.0");
  EXPECT_EQ(*list->getDesignator(0), designator);
  // The kept encoded fragment is the module's fragment, which the key identifies.
  const std::uint8_t* bytes = list->getEncodedFragmentRef(0);
  ASSERT_NE(bytes, nullptr);
  // The length in the key is the size of the encoded fragment, so the stored bytes can be checked
  // against the key alone.
  EXPECT_EQ(list->getEncodedFragmentLength(0), length);
  FDDfragment back(bytes, length, &logger, &texts);
  ASSERT_TRUE(back.isValid());
  EXPECT_EQ(back.getSerializedCRC(), crc);
  EXPECT_EQ(back.getName(), L"Vehicles");
  zorv::CRC32 check;
  // The last four bytes of an encoded fragment hold its CRC, and the sum covers what comes before
  // them. Including them here would give another value than the one in the key.
  EXPECT_EQ(check.calc(bytes, length - 4), crc);
}

TEST_F(ModuleListTest, EmptyMimDesignatorTakesTheCachedStandardMim) {
  const std::vector<unsigned char> cache = fileBytes(cachePath());
  ASSERT_GT(cache.size(), 16u);
  auto list = createList();
  ASSERT_EQ(list->getStatus(), FOMmoduleList::kGood);
  ASSERT_EQ(list->getModuleCount(), 1u);
  EXPECT_EQ(*list->getDesignator(0), L"HLAstandardMIM");
  std::wstring name, version;
  std::uint32_t length = 0, crc = 0;
  ASSERT_TRUE(list->getKey(0, name, version, length, crc));
  EXPECT_EQ(name, L"HLAstandardMIM");
  EXPECT_EQ(length, cache.size());
  // The key takes its CRC from the end of the cached file, just as for an ordinary module, so the
  // MIM can be compared between lists by its key.
  EXPECT_EQ(crc, fragtest::u32At(cache, cache.size() - 4));
  EXPECT_EQ(list->getEncodedFragmentRef(0), nullptr);
  EXPECT_EQ(list->getEncodedModuleLength(0), 0u);
  ASSERT_NE(list->getManagedFragment(), nullptr);
  EXPECT_TRUE(list->getManagedFragment()->isCompleteFDD(true));

  // Whatever the flags say, the cached MIM keeps neither a copy nor a text.
  auto keeping = std::make_unique<FOMmoduleList>(1, true, true, false, nullptr, true, L"", cachePath().c_str(),
                                                 &logger, &texts);
  ASSERT_EQ(keeping->getStatus(), FOMmoduleList::kGood);
  EXPECT_EQ(keeping->getEncodedFragmentRef(0), nullptr);
  EXPECT_TRUE(keeping->getXMLcontent(0)->empty());

  // No cache named and no MIM designator: nothing loaded.
  EXPECT_EQ(createList(false, L"", "")->getStatus(), FOMmoduleList::kNothingLoaded);
}

// The file starts with a 32-bit length that counts its own four bytes. Status 7 means that no
// whole form could be read by that length, 8 that a form was read but is no valid fragment. A
// length of 4 passes the first test and fails the second, while 3 fails the first.
TEST_F(ModuleListTest, CachedMimStatuses) {
  const std::vector<unsigned char> good = fileBytes(cachePath());
  ASSERT_GT(good.size(), 16u);
  // Builds a zero-filled file of the given size with only the length word set. With 65 in a file
  // of 64 bytes the form would end one byte past the file.
  auto withWord = [](std::uint32_t word, std::size_t size) {
    std::vector<unsigned char> b(size, 0);
    std::memcpy(b.data(), &word, 4);
    return b;
  };
  std::vector<unsigned char> badCrc = good;
  // One flipped bit in the middle leaves the length word and the size alone, so the form is read
  // as a whole and only the CRC can reject it.
  badCrc[good.size() / 2] ^= 0x10;
  std::vector<unsigned char> trailing = good;
  // The length word decides where the form ends, so a hundred further bytes are ignored and the
  // cache still loads.
  trailing.insert(trailing.end(), 100, 0xEE);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::uint32_t status;
  } cases[] = {
      {"shorter than the length word", {1, 2, 3}, 7},
      {"empty", {}, 7},
      {"length word 0", withWord(0, 64), 7},
      {"length word below 4", withWord(3, 64), 7},
      {"length word beyond the file", withWord(65, 64), 7},
      {"length word beyond any MIM", withWord(0xFFFFFFF0u, 64), 7},
      {"length word of the word alone", withWord(4, 64), 8},
      {"one byte short", std::vector<unsigned char>(good.begin(), good.end() - 1), 7},
      {"bad CRC", badCrc, 8},
      {"bytes after the form", trailing, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each row gets a file of its own, so the message looked for in the log names this row and
    // cannot come from an earlier one.
    const std::string file = "cache" + std::to_string(n++) + ".model";
    writeBytes(file, c.bytes);
    auto list = createList(false, L"", file);
    EXPECT_EQ(list->getStatus(), c.status) << c.what;
    // A MIM that failed to load leaves no entry behind, so a list has either the complete first
    // module or none.
    EXPECT_EQ(list->getModuleCount(), c.status == 0 ? 1u : 0u) << c.what;
    if (c.status == 7) {
      EXPECT_NE(log().find(Logger::sprintf_(&texts, msg::CACHED_MIM_UNREADABLE, file.c_str())), std::string::npos)
          << c.what;
    }
  }
}

TEST_F(ModuleListTest, MissingCacheIsStatusSixWithTwoMessages) {
  // The second path is a directory. It counts as a file that cannot be opened, not as one with
  // unreadable content, which would be status 7.
  for (const std::string path : {"no-such.model", "."}) {
    auto list = createList(false, L"", path);
    EXPECT_EQ(list->getStatus(), FOMmoduleList::kCachedMIMUnopenable) << path;
    const std::string log = this->log();
    EXPECT_NE(log.find(Logger::sprintf_(&texts, msg::MODULE_NO_DOCUMENT)), std::string::npos);
    EXPECT_NE(log.find(Logger::sprintf_(&texts, msg::CACHED_MIM_UNREADABLE, path.c_str())), std::string::npos);
  }
}

// What a program without the module reader (crc) starts a list with: the same first module and
// merged fragment as a create's list, whose switches a later model may set otherwise.
TEST_F(ModuleListTest, AnEmptyListStartsWithTheCachedMimAsACreateDoes) {
  const std::uint32_t noKeys = 0;
  // Four zero bytes are a key list with the count 0, whatever the byte order. The list built from
  // it is good and empty, which is the state startWithCachedMIM requires.
  FOMmoduleList list(&noKeys, 4, &logger, &texts);
  ASSERT_EQ(list.getStatus(), FOMmoduleList::kGood);
  ASSERT_TRUE(list.startWithCachedMIM(cachePath().c_str()));
  auto created = createList();
  EXPECT_EQ(keyList(list), keyList(*created));
  ASSERT_NE(list.getManagedFragment(), nullptr);
  // Equal CRCs stand for equal serialised content, so the two merged fragments need not be
  // compared item by item.
  EXPECT_EQ(list.getManagedFragment()->getSerializedCRC(), created->getManagedFragment()->getSerializedCRC());
  FDDfragment reporting(*list.getManagedFragment());
  // Negating the current value makes sure that the switch differs from the MIM's, whichever way
  // the cached file sets it.
  reporting.setServiceReportingSwitch(!reporting.isServiceReportingEnabled());
  std::vector<std::wstring> leftOut;
  EXPECT_TRUE(list.getManagedFragment()->mergeKeepingOwn(reporting, leftOut));
  // Between two ordinary fragments a differing switch would be refused and listed here. The empty
  // list shows that switch values that come from the cached MIM give way to those of a later
  // model.
  EXPECT_TRUE(leftOut.empty());

  // Only an empty list starts so; a file that cannot be read sets the status as for a create.
  EXPECT_FALSE(list.startWithCachedMIM(cachePath().c_str()));
  EXPECT_EQ(list.getModuleCount(), 1u);
  std::vector<unsigned char> badCrc = fileBytes(cachePath());
  badCrc[badCrc.size() / 2] ^= 0x10;
  writeBytes("bad.model", badCrc);
  struct Case {
    const char* path;
    std::uint32_t status;
  } cases[] = {{"no-such.model", FOMmoduleList::kCachedMIMUnopenable}, {"bad.model", FOMmoduleList::kInvalidFragment}};
  for (const Case& c : cases) {
    // Each row needs a new list, because only an empty one can start this way. After a failure
    // neither an entry nor a merged fragment is left.
    FOMmoduleList empty(&noKeys, 4, &logger, &texts);
    EXPECT_FALSE(empty.startWithCachedMIM(c.path)) << c.path;
    EXPECT_EQ(empty.getStatus(), c.status) << c.path;
    EXPECT_EQ(empty.getModuleCount(), 0u) << c.path;
    EXPECT_EQ(empty.getManagedFragment(), nullptr) << c.path;
  }
}

TEST_F(ModuleListTest, DesignatedMimIsCheckedAgainstTheCache) {
  std::string mim = zorv::test::readTextFile(homePath("resources/xml/HLAstandardMIM.xml"));
  ASSERT_NE(mim.find("HLAfederateType"), std::string::npos);
  write("MyMIM.xml", mim);
  auto same = createList(true, L"MyMIM.xml");
  ASSERT_EQ(same->getStatus(), FOMmoduleList::kGood);
  ASSERT_EQ(same->getModuleCount(), 1u);
  EXPECT_EQ(*same->getDesignator(0), L"MyMIM.xml");
  // The text is kept here because this MIM was read from an XML module. A MIM taken from the cache
  // has an empty text even if the same flag is set.
  EXPECT_FALSE(same->getXMLcontent(0)->empty());
  EXPECT_TRUE(same->getManagedFragment()->isCompleteFDD(true));

  // The same MIM without one attribute of HLAmanager.HLAfederate.
  const std::size_t name = mim.find("<name>HLAfederateType</name>");
  // The search goes back from the name to the opening tag and forward to the closing one, so the
  // whole attribute element is cut out and the document stays well formed.
  const std::size_t from = mim.rfind("<attribute>", name);
  const std::size_t to = mim.find("</attribute>", name) + std::strlen("</attribute>");
  mim.erase(from, to - from);
  write("ShortMIM.xml", mim);
  // The log keeps growing over the test. Remembering its size lets the checks below look only at
  // what the next list adds.
  const std::size_t before = log().size();
  auto lacking = createList(false, L"ShortMIM.xml");
  EXPECT_EQ(lacking->getStatus(), FOMmoduleList::kInvalidFragment);
  EXPECT_EQ(lacking->getModuleCount(), 0u);
  const std::string added = log().substr(before);
  const std::string line =
      Logger::sprintf_(&texts, msg::MODULE_ERROR, text(msg::OBJECT_CLASS_REDEFINED, L"HLAmanager.HLAfederate").c_str());
  EXPECT_NE(added.find(line), std::string::npos) << added;
  // The first and the last occurrence being the same means that the message was written exactly
  // once.
  EXPECT_EQ(added.find(line), added.rfind(line));
  // Without a cache there is nothing to check against.
  EXPECT_EQ(createList(false, L"ShortMIM.xml", "")->getStatus(), FOMmoduleList::kGood);
  // A MIM designator that names no file: the reader's status.
  EXPECT_EQ(createList(false, L"NoSuchMIM.xml")->getStatus(), zorv::FOMmodule::kNoDocument);
}

// ---- Adding modules ---------------------------------------------------------------------------

TEST_F(ModuleListTest, SameDesignatorTwiceIsRecordedOnce) {
  auto list = joinList();
  const std::wstring designator = moduleFile(kVehicles);
  EXPECT_TRUE(list->addModule(designator));
  // False here means that nothing was added, not that something went wrong. Only the status tells
  // the two apart, and it stays good.
  EXPECT_FALSE(list->addModule(designator));
  EXPECT_EQ(list->getStatus(), FOMmoduleList::kGood);
  const std::vector<unsigned char> keys = keyList(*list);
  EXPECT_EQ(fragtest::u32At(keys, 0), 1u);
  EXPECT_EQ(list->findModule(designator), 0);
}

TEST_F(ModuleListTest, ModuleAlreadyInTheMergedFragmentIsNotRecorded) {
  auto list = createList();
  ASSERT_TRUE(list->addModule(moduleFile(kVehicles, "Vehicles", "1")));
  EXPECT_EQ(list->getModuleCount(), 2u);
  // The second module has another name, version and designator but the same content. In a list
  // that merges, a module that changes nothing in the merged fragment is not recorded, so the
  // count stays at the MIM and Vehicles.
  EXPECT_FALSE(list->addModule(moduleFile(kVehicles, "VehiclesAgain", "2")));
  EXPECT_EQ(list->getStatus(), FOMmoduleList::kGood);
  EXPECT_EQ(list->getModuleCount(), 2u);
  EXPECT_TRUE(list->addModule(moduleFile(kBoats)));
  EXPECT_EQ(list->getModuleCount(), 3u);
  EXPECT_NE(list->getManagedFragment()->getObjectClassId(L"Boat"), 0u);
}

TEST_F(ModuleListTest, FailuresSetTheStatusAndKeepEarlierModules) {
  auto list = createList();
  ASSERT_TRUE(list->addModule(moduleFile(kVehicles)));
  // A conflicting class: messages 11 (the text) and 12 (the designator).
  const std::wstring clash = moduleFile(fragtest::replaced(kVehicles, "<sharing>PublishSubscribe</sharing>",
                                                           "<sharing>Publish</sharing>"));
  EXPECT_FALSE(list->addModule(clash));
  EXPECT_EQ(list->getStatus(), FOMmoduleList::kInvalidFragment);
  EXPECT_EQ(list->getModuleCount(), 2u);
  // The failed module gets no entry, but the merged fragment was changed in place and is now
  // invalid. The two earlier entries stay, while the list cannot go on merging into that fragment.
  EXPECT_FALSE(list->getManagedFragment()->isValid());
  const std::string log = this->log();
  EXPECT_NE(log.find(Logger::sprintf_(&texts, msg::MODULE_MERGE_FAILED,
                                      text(msg::OBJECT_CLASS_REDEFINED, L"Vehicle").c_str())),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(Logger::sprintf_(&texts, msg::MODULE_NAME_TEXT, clash.c_str())), std::string::npos);
  EXPECT_NE(log.find("FOMmoduleList.addModule"), std::string::npos);

  // The MIM's switch values give way to a module's; two modules that declare a switch
  // differently clash, and the text names the switch.
  auto other = createList();
  EXPECT_TRUE(other->addModule(moduleFile("<switches><serviceReporting isEnabled=\"true\"/></switches>")));
  EXPECT_TRUE(other->getManagedFragment()->isServiceReportingEnabled());
  EXPECT_FALSE(other->addModule(moduleFile("<switches><serviceReporting isEnabled=\"false\"/></switches>")));
  EXPECT_EQ(other->getStatus(), FOMmoduleList::kInvalidFragment);
  EXPECT_EQ(other->getErrorText(), L"ServiceReporting");
  EXPECT_NE(this->log().find(Logger::sprintf_(&texts, msg::MODULE_MERGE_FAILED, L"ServiceReporting")),
            std::string::npos);

  // A file that is not there, and one that is no module.
  auto join = joinList();
  EXPECT_FALSE(join->addModule(L"missing.xml"));
  EXPECT_EQ(join->getStatus(), zorv::FOMmodule::kNoDocument);
  EXPECT_FALSE(join->addModule(fomtest::wide(write("broken.xml", "<objectModel"))));
  EXPECT_EQ(join->getStatus(), zorv::FOMmodule::kParseFailed);
  // A list that does not merge has no shared fragment to spoil, so it recovers: the next good
  // module is recorded and sets the status back to good.
  EXPECT_TRUE(join->addModule(moduleFile(kBoats)));
  EXPECT_EQ(join->getStatus(), FOMmoduleList::kGood);
}

TEST_F(ModuleListTest, ModuleGivenAsSerialisedFragment) {
  auto source = fragment(kBoats, "Boats", "3");
  const std::vector<unsigned char> bytes = fragtest::serialized(*source);
  auto list = createList();
  ASSERT_TRUE(list->addModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), L"boats.xml", L"from the CRC"));
  std::wstring name, version;
  std::uint32_t length = 0, crc = 0;
  // Index 0 is the MIM, so the added module is entry 1. Its name comes from the fragment's own
  // bytes, not from the designator boats.xml.
  ASSERT_TRUE(list->getKey(1, name, version, length, crc));
  EXPECT_EQ(name, L"Boats");
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(crc, source->getSerializedCRC());
  EXPECT_NE(list->getManagedFragment()->getObjectClassId(L"Boat"), 0u);

  std::vector<unsigned char> damaged = bytes;
  // A single flipped bit is enough, because the CRC at the end of the bytes no longer matches and
  // the fragment is rejected before it can be merged.
  damaged[10] ^= 1;
  EXPECT_FALSE(list->addModule(damaged.data(), static_cast<std::uint32_t>(damaged.size()), L"x", L""));
  EXPECT_EQ(list->getStatus(), FOMmoduleList::kInvalidFragment);

  // A list that keeps encoded fragments keeps the given bytes and the extra text travels on.
  auto join = joinList();
  ASSERT_TRUE(join->addModule(bytes.data(), static_cast<std::uint32_t>(bytes.size()), L"boats.xml", L"extra"));
  ASSERT_NE(join->getEncodedFragmentRef(0), nullptr);
  EXPECT_EQ(std::memcmp(join->getEncodedFragmentRef(0), bytes.data(), bytes.size()), 0);
  auto merged = createList();
  EXPECT_TRUE(merged->mergeWith(*join));
  FOMmoduleList copy(*merged);
  // The designator survives two steps, the merge of one list into another and the copy of the
  // result. It is at 1 because the MIM came first.
  EXPECT_EQ(copy.findModule(L"boats.xml"), 1);
}

// ---- Byte forms --------------------------------------------------------------------------------

TEST_F(ModuleListTest, KeySizes) {
  // One key whose designator, name and version are empty: 14 bytes.
  std::vector<unsigned char> bytes = {1, 0, 0, 0, 9, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // After the count 1 the key has a length of 9, a CRC of 7 and three strings, each with a
  // two-byte count of 0. That makes 4 + 4 + 3 x 2 = 14 bytes for the key and 18 with the count in
  // front.
  FOMmoduleList list(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &logger, &texts);
  EXPECT_EQ(list.getStatus(), FOMmoduleList::kGood);
  ASSERT_EQ(list.getModuleCount(), 1u);
  EXPECT_EQ(list.getEncodedKeyLength(0), 14u);
  EXPECT_EQ(list.getEncodedKeyLength(), 18u);
  EXPECT_EQ(list.getEncodedKeyLength(1), 0u);
  // The length comes from the key, so it is known although no fragment bytes are stored in this
  // list.
  EXPECT_EQ(list.getEncodedFragmentLength(0), 9u);
  EXPECT_EQ(keyList(list), bytes);
  // An empty designator marks a deleted entry: counted and written, never found.
  EXPECT_EQ(list.getNextModule(-1), -1);

  // The count promises one key but no bytes follow. The list must report that it is incomplete,
  // unlike the next one, whose count of 0 is complete with the same four bytes.
  FOMmoduleList none(bytes.data(), 4, &logger, &texts);
  EXPECT_EQ(none.getStatus(), FOMmoduleList::kNothingLoaded);
  const unsigned char zero[4] = {0, 0, 0, 0};
  FOMmoduleList empty(zero, 4, &logger, &texts);
  EXPECT_EQ(empty.getStatus(), FOMmoduleList::kGood);
  EXPECT_EQ(keyList(empty), (std::vector<unsigned char>{0, 0, 0, 0}));
  // Three bytes cannot hold the count, so nothing is read from them.
  FOMmoduleList tiny(zero, 3, &logger, &texts);
  EXPECT_EQ(tiny.getStatus(), FOMmoduleList::kNothingLoaded);
}

TEST_F(ModuleListTest, KeyListRoundTripAndTruncations) {
  auto list = joinList();
  ASSERT_TRUE(list->addModule(moduleFile(kVehicles, "Vehicles", "1")));
  ASSERT_TRUE(list->addModule(moduleFile(kBoats, "Boats", "2")));
  const std::vector<unsigned char> keys = keyList(*list);
  EXPECT_EQ(keys.size(), 4u + list->getEncodedKeyLength(0) + list->getEncodedKeyLength(1));

  std::vector<unsigned char> one(list->getEncodedKeyLength(1));
  // A buffer one byte too small gives the needed size as a negative number, so a caller can
  // allocate and try again. An index past the end gives 0, which is neither a size nor a success.
  EXPECT_EQ(list->encodeKey(1, one.data(), static_cast<std::uint32_t>(one.size()) - 1), -static_cast<int>(one.size()));
  EXPECT_EQ(list->encodeKey(1, one.data(), static_cast<std::uint32_t>(one.size())), static_cast<int>(one.size()));
  // A key encoded alone has the same bytes as within the list, where it starts behind the count
  // and the first key.
  EXPECT_EQ(std::memcmp(one.data(), keys.data() + 4 + list->getEncodedKeyLength(0), one.size()), 0);
  EXPECT_EQ(list->encodeKey(2, one.data(), 100), 0);
  EXPECT_EQ(list->encodeKeys(one.data(), 3), -static_cast<int>(keys.size()));

  FOMmoduleList back(keys.data(), static_cast<std::uint32_t>(keys.size()), &logger, &texts);
  ASSERT_EQ(back.getStatus(), FOMmoduleList::kGood);
  ASSERT_EQ(back.getModuleCount(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    std::wstring n1, v1, n2, v2;
    std::uint32_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    ASSERT_TRUE(list->getKey(i, n1, v1, l1, c1));
    ASSERT_TRUE(back.getKey(i, n2, v2, l2, c2));
    EXPECT_EQ(n1, n2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(*list->getDesignator(i), *back.getDesignator(i));
    // Keys describe the fragments without carrying them. A list rebuilt from keys has to be given
    // the bytes later through saveEncodedFragment.
    EXPECT_EQ(back.getEncodedFragmentRef(i), nullptr);
  }
  EXPECT_EQ(keyList(back), keys);

  // Every truncation: the keys that are whole are kept, the status says the list is short.
  const std::uint32_t firstEnd = 4 + list->getEncodedKeyLength(0);
  for (std::uint32_t n = 4; n < keys.size(); ++n) {
    FOMmoduleList cut(keys.data(), n, &logger, &texts);
    EXPECT_EQ(cut.getStatus(), FOMmoduleList::kNothingLoaded) << n;
    EXPECT_EQ(cut.getModuleCount(), n >= firstEnd ? 1u : 0u) << n;
    FOMmoduleList::ModuleInfo info;
    // decodeKey returns the number of bytes it used, or 0 for an incomplete key. It is given one
    // key without the count in front, hence the four bytes taken off on both sides.
    EXPECT_EQ(FOMmoduleList::decodeKey(keys.data() + 4, n - 4, info), n >= firstEnd ? firstEnd - 4 : 0u) << n;
  }
  // A count far beyond the bytes reserves nothing of it and reads what is there.
  std::vector<unsigned char> huge = keys;
  // Byte 3 is the highest byte of the little-endian count, so 2 becomes 0x7F000002. Reserving that
  // many entries before reading would ask for a huge amount of memory.
  huge[3] = 0x7F;
  FOMmoduleList many(huge.data(), static_cast<std::uint32_t>(huge.size()), &logger, &texts);
  EXPECT_EQ(many.getStatus(), FOMmoduleList::kNothingLoaded);
  EXPECT_EQ(many.getModuleCount(), 2u);
  // A string whose count runs past the bytes, and one without its NUL.
  std::vector<unsigned char> bad = keys;
  // The designator's count stands behind the length and the CRC, at offset 8 of the key. The two
  // bytes make it 0x7FFF, more than the list has left, so the first key fails and no later one is
  // read.
  bad[4 + 8] = 0xFF;
  bad[4 + 9] = 0x7F;
  EXPECT_EQ(FOMmoduleList(bad.data(), static_cast<std::uint32_t>(bad.size()), &logger, &texts).getModuleCount(), 0u);
  bad = keys;
  // The count includes the terminating NUL. The string starts at 4 + 10, behind the list's count,
  // the length, the CRC and its own count, so its last byte is the NUL that gets overwritten.
  const std::uint32_t designatorBytes = bad[4 + 8] | (bad[4 + 9] << 8);
  bad[4 + 10 + designatorBytes - 1] = 'x';
  EXPECT_EQ(FOMmoduleList(bad.data(), static_cast<std::uint32_t>(bad.size()), &logger, &texts).getModuleCount(), 0u);
  FOMmoduleList::ModuleInfo info;
  // Seven bytes are too few even for the length and the CRC.
  EXPECT_EQ(FOMmoduleList::decodeKey(keys.data() + 4, 7, info), 0u);
  EXPECT_EQ(FOMmoduleList::decodeKey(nullptr, 100, info), 0u);
}

TEST_F(ModuleListTest, ModuleTextsTravelAsKeyCountAndUnits) {
  auto list = joinList(true);
  ASSERT_TRUE(list->addModule(moduleFile(kVehicles, "Vehicles", "1")));
  ASSERT_TRUE(list->addModule(moduleFile(kBoats, "Boats", "2")));
  const std::vector<std::uint16_t>* units = list->getXMLcontent(1);
  ASSERT_NE(units, nullptr);
  ASSERT_GT(units->size(), 2u);
  EXPECT_NE(fomtest::narrow(fomtest::decodeUnicodeString(*units)).find("Boat"), std::string::npos);

  const std::uint32_t keySize = list->getEncodedKeyLength(1);
  const std::uint32_t size = list->getEncodedModuleLength(1);
  // The form is the key, a 32-bit count of units and then two bytes for each unit, so the size
  // follows from the key and the text alone.
  EXPECT_EQ(size, keySize + 4 + 2 * units->size());
  // The buffer is filled with a pattern so that the refused call below can be shown to write
  // nothing, not even the part of the key that would fit.
  std::vector<unsigned char> text(size + 1, 0xCC);
  EXPECT_EQ(list->getEncodedModule(1, text.data(), size - 1), -static_cast<int>(size));
  EXPECT_EQ(text[0], 0xCC);
  ASSERT_EQ(list->getEncodedModule(1, text.data(), size), static_cast<int>(size));
  std::vector<unsigned char> key(keySize);
  list->encodeKey(1, key.data(), keySize);
  EXPECT_EQ(std::memcmp(text.data(), key.data(), keySize), 0);
  EXPECT_EQ(fragtest::u32At(text, keySize), units->size());
  EXPECT_EQ(std::memcmp(text.data() + keySize + 4, units->data(), 2 * units->size()), 0);
  text.resize(size);

  // The entry already holds a text.
  EXPECT_FALSE(list->setEncodedModule(text.data(), size));

  // A list rebuilt from the keys takes the text once, with exactly the right length.
  const std::vector<unsigned char> keys = keyList(*list);
  FOMmoduleList crcSide(keys.data(), static_cast<std::uint32_t>(keys.size()), &logger, &texts);
  // The rebuilt list knows the key but has no text yet, so there is nothing to write and the
  // result is 0.
  EXPECT_EQ(crcSide.getEncodedModule(1, text.data(), size), 0);
  std::vector<unsigned char> longer = text;
  longer.push_back(0);
  EXPECT_FALSE(crcSide.setEncodedModule(longer.data(), size + 1));
  EXPECT_FALSE(crcSide.setEncodedModule(text.data(), size - 1));
  // A unit count chosen so that 2 x N wraps around to the length in 32 bits.
  std::vector<unsigned char> wrapped = text;
  // With 100 units the count becomes 0x80000064, and doubled in 32 bits it is 200 again, the true
  // length. A check done in 32 bits would accept it and then copy far past the end, so the product
  // has to be formed without wrapping.
  const std::uint32_t n = static_cast<std::uint32_t>(units->size()) + 0x80000000u;
  std::memcpy(wrapped.data() + keySize, &n, 4);
  EXPECT_FALSE(crcSide.setEncodedModule(wrapped.data(), size));
  // No units at all: nothing to store.
  std::vector<unsigned char> none(text.begin(), text.begin() + keySize + 4);
  std::memset(none.data() + keySize, 0, 4);
  EXPECT_FALSE(crcSide.setEncodedModule(none.data(), keySize + 4));
  EXPECT_TRUE(crcSide.setEncodedModule(text.data(), size));
  ASSERT_NE(crcSide.getXMLcontent(1), nullptr);
  EXPECT_EQ(*crcSide.getXMLcontent(1), *units);
  EXPECT_FALSE(crcSide.setEncodedModule(text.data(), size));
  // A key that names no entry.
  std::vector<unsigned char> stranger = text;
  stranger[4] ^= 0xFF;  // the CRC
  // crcSide already holds the text and would refuse any further one. Only a list without texts
  // shows that the unknown key is the reason.
  FOMmoduleList again(keys.data(), static_cast<std::uint32_t>(keys.size()), &logger, &texts);
  EXPECT_FALSE(again.setEncodedModule(stranger.data(), size));
  // A null buffer of size 0 works as a question for the size, since nothing is written when the
  // buffer is too small.
  EXPECT_EQ(list->getEncodedModule(0, nullptr, 0), -static_cast<int>(list->getEncodedModuleLength(0)));
  EXPECT_EQ(list->getEncodedModule(5, text.data(), size), 0);
}

TEST_F(ModuleListTest, DeletedEntriesAreSkippedButStillWritten) {
  auto list = joinList();
  const std::wstring a = moduleFile(kVehicles, "Vehicles", "1"), b = moduleFile(kBoats, "Boats", "2");
  ASSERT_TRUE(list->addModule(a));
  ASSERT_TRUE(list->addModule(b));
  std::wstring name, version;
  std::uint32_t length = 0, crc = 0;
  ASSERT_TRUE(list->getKey(0, name, version, length, crc));
  EXPECT_TRUE(list->deleteModule(0));
  EXPECT_FALSE(list->deleteModule(2));
  EXPECT_EQ(list->getNextModule(-1), 1);
  EXPECT_EQ(list->getNextModule(1), -1);
  // The failed call must leave its arguments alone, because name, version, length and crc are used
  // below with the values read before the deletion.
  EXPECT_FALSE(list->getKey(0, name, version, length, crc));
  EXPECT_EQ(list->findModule(name, version, length, crc), -1);
  EXPECT_EQ(list->findModule(a), -1);
  EXPECT_EQ(list->getXMLcontent(0), nullptr);
  ASSERT_NE(list->getDesignator(0), nullptr);
  EXPECT_TRUE(list->getDesignator(0)->empty());
  EXPECT_EQ(list->getDesignator(2), nullptr);
  const std::vector<unsigned char> keys = keyList(*list);
  // The deleted entry still counts and still takes its place, so the entries behind it keep their
  // index. Its length is still in the key, while its designator is empty, which is how a reader
  // recognises it.
  EXPECT_EQ(fragtest::u32At(keys, 0), 2u);
  EXPECT_EQ(fragtest::u32At(keys, 4), length);
  // Its encoded fragment stays until the packed fragments are cleared.
  EXPECT_NE(list->getEncodedFragmentRef(0), nullptr);
  list->clearPackedFragments();
  EXPECT_EQ(list->getEncodedFragmentRef(1), nullptr);
  // Clearing drops the bytes only. The length belongs to the key and stays, so a fragment stored
  // later can still be checked against it.
  EXPECT_NE(list->getEncodedFragmentLength(1), 0u);
}

TEST_F(ModuleListTest, EncodedFragmentsAreStoredOnce) {
  auto list = joinList();
  ASSERT_TRUE(list->addModule(moduleFile(kVehicles)));
  const std::uint32_t length = list->getEncodedFragmentLength(0);
  std::vector<unsigned char> copy(length);
  EXPECT_EQ(list->getEncodedFragment(0, copy.data(), length - 1), -static_cast<int>(length));
  EXPECT_EQ(list->getEncodedFragment(0, copy.data(), length), static_cast<int>(length));
  EXPECT_EQ(list->getEncodedFragment(3, copy.data(), length), 0);
  EXPECT_FALSE(list->saveEncodedFragment(0, copy.data(), length));  // already stored
  list->clearPackedFragments();
  // After the clearing nothing is written and 0 comes back, so copy still holds the bytes fetched
  // above. The rest of the test stores them again.
  EXPECT_EQ(list->getEncodedFragment(0, copy.data(), length), 0);
  EXPECT_EQ(list->getEncodedFragmentLength(0), length);
  // Only bytes of exactly the length in the key are accepted, and only for an entry that exists.
  // The next two calls cover a wrong index and the correct case.
  EXPECT_FALSE(list->saveEncodedFragment(0, copy.data(), length - 1));
  EXPECT_FALSE(list->saveEncodedFragment(1, copy.data(), length));
  EXPECT_TRUE(list->saveEncodedFragment(0, copy.data(), length));
  std::vector<unsigned char> again(length);
  EXPECT_EQ(list->getEncodedFragment(0, again.data(), length), static_cast<int>(length));
  EXPECT_EQ(again, copy);
}

TEST_F(ModuleListTest, MergingLists) {
  auto created = createList(true);
  ASSERT_TRUE(created->addModule(moduleFile(kVehicles, "Vehicles", "1")));
  ASSERT_NE(created->getManagedFragment(), nullptr);
  // Merging a list with itself finds each key already present and adds nothing. The merged
  // fragment is dropped all the same, so it must not be used after mergeWith, whatever the result.
  EXPECT_FALSE(created->mergeWith(*created));
  EXPECT_EQ(created->getManagedFragment(), nullptr);
  EXPECT_EQ(created->getModuleCount(), 2u);

  auto joined = joinList(true);
  ASSERT_TRUE(joined->addModule(moduleFile(kVehicles, "Vehicles", "1")));
  ASSERT_TRUE(joined->addModule(moduleFile(kBoats, "Boats", "2")));
  // Entries are matched by their key. Vehicles is already known and is skipped, and Boats is
  // appended at 2 behind the MIM and Vehicles.
  EXPECT_TRUE(created->mergeWith(*joined));
  ASSERT_EQ(created->getModuleCount(), 3u);
  std::wstring name, version;
  std::uint32_t length = 0, crc = 0;
  ASSERT_TRUE(created->getKey(2, name, version, length, crc));
  EXPECT_EQ(name, L"Boats");
  EXPECT_EQ(*created->getXMLcontent(2), *joined->getXMLcontent(1));
  EXPECT_EQ(created->getEncodedFragmentRef(2), nullptr);  // this list keeps none
  EXPECT_FALSE(created->mergeWith(*joined));

  // The other way round the encoded fragments travel along.
  auto target = joinList();
  EXPECT_TRUE(target->mergeWith(*joined));
  // The receiving list decides what is copied. This one keeps encoded fragments but no texts, so
  // it takes the former and leaves the text empty although the source has one.
  EXPECT_NE(target->getEncodedFragmentRef(1), nullptr);
  EXPECT_TRUE(target->getXMLcontent(1)->empty());
}

TEST_F(ModuleListTest, CopiesAreDeep) {
  auto list = createList(true);
  ASSERT_TRUE(list->addModule(moduleFile(kVehicles)));
  FOMmoduleList copy(*list);
  ASSERT_NE(copy.getManagedFragment(), nullptr);
  // Different addresses with equal serialised bytes show that the copy owns a fragment of its own.
  // The deletions below would otherwise reach into the original list.
  EXPECT_NE(copy.getManagedFragment(), list->getManagedFragment());
  EXPECT_EQ(fragtest::serialized(*copy.getManagedFragment()), fragtest::serialized(*list->getManagedFragment()));
  EXPECT_EQ(keyList(copy), keyList(*list));
  EXPECT_EQ(*copy.getXMLcontent(1), *list->getXMLcontent(1));
  copy.deleteModule(1);
  copy.clearManagedFragment();
  EXPECT_NE(list->getNextModule(0), -1);
  EXPECT_NE(list->getManagedFragment(), nullptr);

  // setManagedFragment holds a copy of a given model as a complete fragment.
  zorv::FDDdataModel model(&logger, &texts);
  copy.setManagedFragment(&model);
  ASSERT_NE(copy.getManagedFragment(), nullptr);
  // 2047 sets the bits of all the switches, so the given model counts as declaring each of them
  // and is treated as complete.
  EXPECT_EQ(copy.getManagedFragment()->getPartMask(), 2047u);
}

}  // namespace
