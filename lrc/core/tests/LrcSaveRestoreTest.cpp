// Federation save and restore in one LRC against the scripted CRC: the federate state image
// (exact round trip, the capacity limits, every truncation, malformed fields at their limits,
// seeded mutations), the save exchange (save-begun notices counted once per participant,
// messages held back until the federation is saved) and the restore exchange (a damaged image
// answered with 42 and the state rolled back, a good one taken).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/SaveRestoreLRC.h"
#include "lrc/core/tests/LrcTimeSupport.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/WireFormat.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char* const kSaveConfig =
    "LRC.TRANSPORT_CRC_WAIT_TIMEOUT=1000\n"
    "LRC.PENDING_CRC_DATA_TIMEOUT=1000\n"
    "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n"
    "RTI_SERVICES.USE_SAVE_RESTORE=ДА\n"
    "LRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n";

// Writes the save and restore callbacks down, one line each.
class SaveAmbassador : public ltest::CountingAmbassador {
 public:
  // The time callbacks go to the fixture's federate, which the time fixture reads.
  explicit SaveAmbassador(ltest::CountingAmbassador& time) : m_time(time) {}
  void timeRegulationEnabled(hlaapi::LogicalTime const& t) override { m_time.timeRegulationEnabled(t); }
  void timeConstrainedEnabled(hlaapi::LogicalTime const& t) override { m_time.timeConstrainedEnabled(t); }
  void timeAdvanceGrant(hlaapi::LogicalTime const& t) override { m_time.timeAdvanceGrant(t); }
  void requestRetraction(hlaapi::MessageRetractionHandle h) override { m_time.requestRetraction(h); }
  void initiateFederateSave(std::wstring const& label) override { add("initiateSave " + ltest::narrow(label)); }
  void initiateFederateSave(std::wstring const& label, hlaapi::LogicalTime const&) override {
    add("initiateSave " + ltest::narrow(label) + " timed");
  }
  void federationSaved() override { add("saved"); }
  void federationNotSaved(hlaapi::SaveFailureReason reason) override {
    add("notSaved " + std::to_string(static_cast<int>(reason)));
  }
  void requestFederationRestoreSucceeded(std::wstring const& label) override {
    add("requestSucceeded " + ltest::narrow(label));
  }
  void requestFederationRestoreFailed(std::wstring const& label) override {
    add("requestFailed " + ltest::narrow(label));
  }
  void federationRestoreBegun() override { add("restoreBegun"); }
  void initiateFederateRestore(std::wstring const& label, std::wstring const& name,
                               hlaapi::FederateHandle handle) override {
    add("initiateRestore " + ltest::narrow(label) + " " + ltest::narrow(name) + " " +
        ltest::narrow(handle.toString()));
  }
  void federationRestored() override { add("restored"); }
  void federationNotRestored(hlaapi::RestoreFailureReason reason) override {
    add("notRestored " + std::to_string(static_cast<int>(reason)));
  }
  void synchronizationPointRegistrationSucceeded(std::wstring const& label) override {
    add("registered " + ltest::narrow(label));
  }
  std::vector<std::string> saveLines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_saveLines;
  }
  std::string all() const {
    std::string out;
    for (const std::string& line : saveLines()) out += (out.empty() ? "" : ", ") + line;
    return out;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_saveLines.push_back(line);
  }
  ltest::CountingAmbassador& m_time;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_saveLines;
};

// Offsets of the fields of the LRC's own block in an image.
struct Head {
  std::size_t components = 0;
  std::size_t syncCount = 0;
  std::size_t handleCount = 0;
  std::size_t nameCount = 0;
  std::size_t lastNameAt = 0;
  std::size_t end = 0;
};

std::size_t wireLength(const Bytes& image, std::size_t at) {
  const unsigned n = zorv::wire::get16(image.data() + at);
  return 2 + n;
}

Head parseHead(const Bytes& image) {
  Head h;
  std::size_t at = 12;
  at += wireLength(image, at);
  at += 1;
  h.components = at++;
  h.syncCount = at;
  unsigned n = zorv::wire::get16(image.data() + at);
  at += 2;
  for (unsigned k = 0; k < n; ++k) at += wireLength(image, at);
  h.handleCount = at;
  n = zorv::wire::get16(image.data() + at);
  at += 2 + 2 * n;
  h.nameCount = at;
  n = zorv::wire::get16(image.data() + at);
  at += 2;
  for (unsigned k = 0; k < n; ++k) {
    h.lastNameAt = at;
    at += wireLength(image, at);
  }
  h.end = at;
  return h;
}

class SaveRestoreTest : public ltest::TimeFixture {
 protected:
  void joinSaving() {
    try {
      joinSavingSteps();
    } catch (const hlaapi::Exception& e) {
      FAIL() << "joining: " << ltest::narrow(e.what());
    }
  }
  void joinSavingSteps() {
    home = ltest::makeHome(kSaveConfig);
    crc = std::make_unique<ltest::FakeCrc>();
    stack = newStack();
    lrc = stack->lrc();
    lrc->connect(&saver, zorv::LRC::kEvoked, L"");
    create(L"Clock", L"HLAfloat64Time");
    lrc->joinFederationExecution(L"clock", L"Clock", L"Clock", {});
    tm = stack->timeManager();
    ASSERT_NE(nullptr, tm);
  }

  // A state worth saving: other members, time management with queued time-stamped messages.
  void buildState() {
    try {
      buildStateSteps();
    } catch (const hlaapi::Exception& e) {
      FAIL() << "building the state: " << ltest::narrow(e.what());
    }
  }
  void buildStateSteps() {
    sync();
    sync();
    regulating(2.5);
    constrainedAt(1);
    tso(10, 1);
    tso(12, 2);
    sync();
  }

  Bytes image() {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    Bytes out(lrc->savedSize());
    EXPECT_EQ(out.size(), lrc->save(out.data(), static_cast<std::uint32_t>(out.size())));
    return out;
  }
  bool restore(const Bytes& bytes) { return restore(bytes, bytes.size()); }
  bool restore(const Bytes& bytes, std::size_t length) {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    return lrc->restore(bytes.data(), static_cast<std::uint32_t>(length));
  }

  // Packs a message as the CRC sends it.
  bool fromCrc(zorv::RTImessage& message) {
    message.setSourceFederate(1, 0);
    const char* bytes = message.pack();
    return bytes && crc->sendRaw(bytes, message.packedSize());
  }
  bool fromFederate(zorv::RTImessage& message, unsigned federate) {
    message.setSourceFederate(1, federate);
    const char* bytes = message.pack();
    return bytes && crc->sendRaw(bytes, message.packedSize());
  }

  // Delivers callbacks until the federate was told that line.
  bool told(const std::string& line) {
    return zorv::test::waitUntil(
        [&] {
          // As the time fixture delivers: whatever the queue lets through now.
          drain();
          for (const std::string& l : saver.saveLines())
            if (l == line) return true;
          return false;
        },
        10000);
  }

  // The input thread has handled what the scripted CRC sent before (a member notice seen).
  void settle() { sync(); }

  SaveAmbassador saver{federate};
};

TEST_F(SaveRestoreTest, ImageRoundTripIsExactAndHonoursTheCapacity) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  ASSERT_NO_FATAL_FAILURE(buildState());
  const Bytes first = image();
  ASSERT_GT(first.size(), 0u);
  ASSERT_EQ(0, std::memcmp(first.data(), "LRCSAVE", 8));
  // The image ends with an empty block of held messages.
  ASSERT_EQ(0, std::memcmp(first.data() + first.size() - 16, "IncomingSAV", 12));
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const std::uint32_t size = lrc->savedSize();
    Bytes buffer(size);
    EXPECT_EQ(0u - size, lrc->save(buffer.data(), size - 1));
    EXPECT_EQ(size, lrc->save(buffer.data(), size));
    EXPECT_EQ(first, buffer);
  }
  ASSERT_TRUE(restore(first));
  EXPECT_EQ(first, image());
  // The restored state goes on: the queued messages are still there, and a second round trip
  // gives the same bytes again.
  ASSERT_TRUE(restore(image()));
  EXPECT_EQ(first, image());
}

TEST_F(SaveRestoreTest, EveryTruncationFailsAndTheSavedStateComesBack) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  ASSERT_NO_FATAL_FAILURE(buildState());
  const Bytes original = image();
  for (std::size_t length = 0; length < original.size(); ++length) {
    ASSERT_FALSE(restore(original, length)) << "length " << length;
    ASSERT_TRUE(restore(original)) << "length " << length;
  }
  EXPECT_EQ(original, image());
}

TEST_F(SaveRestoreTest, MalformedFieldsAtTheirLimitsFail) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  ASSERT_NO_FATAL_FAILURE(buildState());
  const Bytes original = image();
  const Head h = parseHead(original);
  ASSERT_GT(zorv::wire::get16(original.data() + h.nameCount), 0u);
  struct Row {
    const char* what;
    Bytes bytes;
  };
  auto with = [&](auto change) {
    Bytes b = original;
    change(b);
    return b;
  };
  auto put16 = [](Bytes& b, std::size_t at, unsigned v) { zorv::wire::put16(b.data() + at, v); };
  const unsigned syncs = zorv::wire::get16(original.data() + h.syncCount);
  const unsigned handles = zorv::wire::get16(original.data() + h.handleCount);
  const unsigned names = zorv::wire::get16(original.data() + h.nameCount);
  const std::vector<Row> rows = {
      {"signature", with([](Bytes& b) { b[0] ^= 0x01; })},
      {"federate handle 0", with([](Bytes& b) { zorv::wire::put32(b.data() + 8, 0); })},
      {"federate handle 1001", with([](Bytes& b) { zorv::wire::put32(b.data() + 8, 1001); })},
      {"time management missing", with([&](Bytes& b) { b[h.components] &= 0x7F; })},
      {"DDM present", with([&](Bytes& b) { b[h.components] |= 0x40; })},
      {"MOM present", with([&](Bytes& b) { b[h.components] |= 0x20; })},
      {"unused component bit", with([&](Bytes& b) { b[h.components] |= 0x01; })},
      {"sync points one too many", with([&](Bytes& b) { put16(b, h.syncCount, syncs + 1); })},
      {"handles one too many", with([&](Bytes& b) { put16(b, h.handleCount, handles + 1); })},
      {"names one too many", with([&](Bytes& b) { put16(b, h.nameCount, names + 1); })},
      // The lists stay well formed but differ in length.
      {"one name fewer than handles", with([&](Bytes& b) {
         b.erase(b.begin() + static_cast<long>(h.lastNameAt), b.begin() + static_cast<long>(h.end));
         put16(b, h.nameCount, names - 1);
       })},
      {"handle 0 in the list", with([&](Bytes& b) { put16(b, h.handleCount + 2, 0); })},
      {"handle 1001 in the list", with([&](Bytes& b) { put16(b, h.handleCount + 2, 1001); })},
      {"declarations count all ones", with([&](Bytes& b) { put16(b, h.end + 8, 0xFFFF); })},
      {"held messages one too many", with([&](Bytes& b) { zorv::wire::put32(b.data() + b.size() - 4, 1); })},
      {"held block signature", with([&](Bytes& b) { b[b.size() - 16] ^= 0x20; })},
      {"one byte more", with([](Bytes& b) { b.push_back(0); })},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(restore(row.bytes)) << row.what;
    ASSERT_TRUE(restore(original)) << row.what;
    ASSERT_EQ(original, image()) << row.what;
  }
}

TEST_F(SaveRestoreTest, SeededMutationsNeverHurtAndTheSavedStateComesBack) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  ASSERT_NO_FATAL_FAILURE(buildState());
  const Bytes original = image();
  std::mt19937 random(20261213u);
  std::uniform_int_distribution<std::size_t> position(0, original.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7), kind(0, 2);
  unsigned refused = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes mutated = original;
    const int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      const std::size_t at = position(random);
      switch (kind(random)) {
        case 0:
          mutated[at] ^= static_cast<unsigned char>(1u << bit(random));
          break;
        case 1:
          mutated[at] = 0xFF;
          break;
        default:
          mutated.resize(at);
          break;
      }
      if (mutated.empty()) break;
    }
    if (!restore(mutated)) ++refused;
    ASSERT_TRUE(restore(original)) << "round " << round;
    ASSERT_EQ(original, image()) << "round " << round;
  }
  EXPECT_GT(refused, 0u);
}

TEST_F(SaveRestoreTest, SaveBegunNoticesCountOncePerParticipantAndHeldMessagesFollowTheSave) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  const unsigned self = lrc->federateHandle();
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"first", 2, nullptr);
  initiate.setParticipant(0, self);
  initiate.setParticipant(1, 5);
  ASSERT_TRUE(fromCrc(initiate));
  ASSERT_TRUE(told("initiateSave first"));
  ASSERT_TRUE(crc->waitReceived(25, 1));
  lrc->federateSaveBegun();
  ASSERT_TRUE(crc->waitReceived(26, 1));
  EXPECT_EQ("RTIinternalError", ltest::thrown([&] { lrc->federateSaveBegun(); }));
  lrc->federateSaveComplete(true);
  // The CRC's notice, twice: it counts once, so the image waits for federate 5.
  zorv::MsgBasic crcBegun(zorv::MsgBasic::TYPE_26, 1, 0);
  ASSERT_TRUE(fromCrc(crcBegun));
  ASSERT_TRUE(fromCrc(crcBegun));
  // A callback message that comes now is held back; it comes after the notices.
  ASSERT_TRUE(crc->send(19, "during", {0}));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return lrc->saveRestoreState() && lrc->saveRestoreState()->heldCount() == 1;
      },
      10000));
  EXPECT_EQ(0u, crc->board()->received[27].load());
  zorv::MsgBasic otherBegun(zorv::MsgBasic::TYPE_26, 1, 5);
  ASSERT_TRUE(fromFederate(otherBegun, 5));
  ASSERT_TRUE(crc->waitReceived(27, 1));
  EXPECT_EQ(1u, crc->board()->received[27].load());
  // Nothing held reaches the federate before it hears that the federation is saved.
  drain();
  EXPECT_EQ("initiateSave first", saver.all());
  zorv::MsgBasic saved(zorv::MsgBasic::TYPE_29, 1, 0);
  ASSERT_TRUE(fromCrc(saved));
  ASSERT_TRUE(told("registered during"));
  EXPECT_EQ("initiateSave first, saved, registered during", saver.all());
  std::lock_guard<std::mutex> lock(lrc->stateMutex());
  EXPECT_EQ(nullptr, lrc->saveRestoreState());
}

// A participant begins as soon as the CRC's initiation reaches it, and its notice may reach this
// federate before the CRC's initiation does. Each notice names its save in its request tag: one
// that comes early counts once the initiation of its save comes; one of another save counts for
// nothing, before or during this save.
TEST_F(SaveRestoreTest, ASaveBegunNoticeBeforeTheInitiationCountsForItsSaveOnly) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  const unsigned self = lrc->federateHandle();
  auto notice = [&](unsigned from, unsigned tag) {
    zorv::MsgBasic begun(zorv::MsgBasic::TYPE_26, 1, 0);
    begun.requestTag = tag;
    return fromFederate(begun, from);
  };
  ASSERT_TRUE(notice(6, 42));
  ASSERT_TRUE(notice(5, 41));
  settle();
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"early", 3, nullptr);
  initiate.setParticipant(0, self);
  initiate.setParticipant(1, 5);
  initiate.setParticipant(2, 6);
  initiate.requestTag = 42;
  ASSERT_TRUE(fromCrc(initiate));
  ASSERT_TRUE(told("initiateSave early"));
  lrc->federateSaveBegun();
  ASSERT_TRUE(crc->waitReceived(26, 1));
  // The own notice names the save too.
  EXPECT_EQ(42u, crc->board()->lastRequestTag[26].load());
  lrc->federateSaveComplete(true);
  zorv::MsgBasic crcBegun(zorv::MsgBasic::TYPE_26, 1, 0);
  ASSERT_TRUE(fromCrc(crcBegun));
  // Federate 5's notice of the other save counts neither then nor now.
  EXPECT_TRUE(ltest::lrcLogs().find("1 save-begun notices that came before a save was initiated here belong to no "
                                    "save of it") != std::string::npos)
      << ltest::lrcLogs();
  ASSERT_TRUE(notice(5, 41));
  ASSERT_TRUE(zorv::test::waitUntil(
      [] { return ltest::lrcLogs().find("A save-begun notice arrives after the save has ended here") != std::string::npos; },
      10000))
      << ltest::lrcLogs();
  EXPECT_EQ(0u, crc->board()->received[27].load());
  ASSERT_TRUE(notice(5, 42));
  ASSERT_TRUE(crc->waitReceived(27, 1));
  EXPECT_EQ(1u, crc->board()->received[27].load());
  zorv::MsgBasic saved(zorv::MsgBasic::TYPE_29, 1, 0);
  ASSERT_TRUE(fromCrc(saved));
  ASSERT_TRUE(told("saved"));
}

TEST_F(SaveRestoreTest, NoticeFromANonParticipantIsDroppedAndNotCompleteGoesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"lone", 1, nullptr);
  initiate.setParticipant(0, lrc->federateHandle());
  ASSERT_TRUE(fromCrc(initiate));
  ASSERT_TRUE(told("initiateSave lone"));
  EXPECT_EQ("FederateHasNotBegunSave", ltest::thrown([&] { lrc->federateSaveComplete(true); }));
  lrc->federateSaveBegun();
  zorv::MsgBasic stranger(zorv::MsgBasic::TYPE_26, 1, 9);
  ASSERT_TRUE(fromFederate(stranger, 9));
  lrc->federateSaveComplete(false);
  ASSERT_TRUE(crc->waitReceived(28, 1));
  zorv::MsgLong notSaved(zorv::MsgLong::TYPE_30, hlaapi::FEDERATE_REPORTED_FAILURE_DURING_SAVE, 1, 0);
  ASSERT_TRUE(fromCrc(notSaved));
  ASSERT_TRUE(told("notSaved 1"));
  EXPECT_FALSE(lrc->isSaving());
}

// Another member's save-begun notice may come after this member's failure ended the save: a
// race that is told in the log below the error level, so never on the console.
TEST_F(SaveRestoreTest, SaveBegunNoticeAfterTheSaveEndedIsAnInformationNotAnError) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"pair", 2, nullptr);
  initiate.setParticipant(0, lrc->federateHandle());
  initiate.setParticipant(1, 5);
  ASSERT_TRUE(fromCrc(initiate));
  ASSERT_TRUE(told("initiateSave pair"));
  lrc->federateSaveBegun();
  lrc->federateSaveComplete(false);
  ASSERT_TRUE(crc->waitReceived(28, 1));
  zorv::MsgLong notSaved(zorv::MsgLong::TYPE_30, hlaapi::FEDERATE_REPORTED_FAILURE_DURING_SAVE, 1, 0);
  ASSERT_TRUE(fromCrc(notSaved));
  ASSERT_TRUE(told("notSaved 1"));
  zorv::MsgBasic late(zorv::MsgBasic::TYPE_26, 1, 5);
  ASSERT_TRUE(fromFederate(late, 5));
  const std::string text = "A save-begun notice arrives after the save has ended here";
  ASSERT_TRUE(zorv::test::waitUntil([&] { return ltest::lrcLogs().find(text) != std::string::npos; }, 10000))
      << ltest::lrcLogs();
  const std::string logs = ltest::lrcLogs();
  const std::size_t at = logs.find(text);
  const std::size_t lineStart = logs.rfind('\n', at) == std::string::npos ? 0 : logs.rfind('\n', at) + 1;
  EXPECT_NE(std::string::npos, logs.substr(lineStart, at - lineStart).find("ИНФОРМАЦИОННОЕ")) << logs;
  EXPECT_EQ(std::string::npos, logs.find("not in the state this needs")) << logs;
  EXPECT_EQ(0u, crc->board()->received[27].load());
  EXPECT_FALSE(lrc->isSaving());
}

TEST_F(SaveRestoreTest, RestoreTakesAGoodImageAndRollsBackFromADamagedOne) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  // Other members make the state; the time state has its own tests above.
  sync();
  sync();
  const Bytes saved = image();
  // The federate goes on: another member and another queued message.
  sync();
  const Bytes later = image();
  ASSERT_NE(saved, later);

  // A damaged image: 42, no initiateFederateRestore, the state as it was.
  zorv::MsgName begun(zorv::MsgName::TYPE_37, L"s1", 1, 0);
  ASSERT_TRUE(fromCrc(begun));
  ASSERT_TRUE(told("restoreBegun"));
  ASSERT_TRUE(crc->waitReceived(38, 1));
  zorv::MsgRawData damaged(zorv::MsgRawData::TYPE_39, static_cast<unsigned>(saved.size() - 1), saved.data());
  ASSERT_TRUE(fromCrc(damaged));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        drain();
        return crc->board()->received[42].load() >= 1;
      },
      10000));
  EXPECT_EQ(1u, crc->board()->received[40].load());
  EXPECT_EQ(later, image());
  zorv::MsgLong notRestored(zorv::MsgLong::TYPE_44, hlaapi::FEDERATE_REPORTED_FAILURE_DURING_RESTORE, 1, 0);
  ASSERT_TRUE(fromCrc(notRestored));
  ASSERT_TRUE(told("notRestored 1"));
  EXPECT_EQ("restoreBegun, notRestored 1", saver.all());
  EXPECT_EQ(later, image());

  // A good image: the state of the save, kept when the federation is restored.
  ASSERT_TRUE(fromCrc(begun));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        drain();
        return crc->board()->received[38].load() >= 2;
      },
      10000));
  zorv::MsgRawData good(zorv::MsgRawData::TYPE_39, static_cast<unsigned>(saved.size()), saved.data());
  ASSERT_TRUE(fromCrc(good));
  const std::string handle = ltest::narrow(hlaapi::FederateHandleFriend::create(lrc->federateHandle()).toString());
  ASSERT_TRUE(told("initiateRestore s1 clock " + handle));
  EXPECT_EQ(saved, image());
  EXPECT_EQ("RestoreInProgress", ltest::thrown([&] { lrc->requestFederationSave(L"no"); }));
  EXPECT_EQ("RestoreInProgress", ltest::thrown([&] { lrc->queryFederationSaveStatus(); }));
  lrc->federateRestoreComplete(true);
  ASSERT_TRUE(crc->waitReceived(41, 1));
  zorv::MsgBasic restored(zorv::MsgBasic::TYPE_43, 1, 0);
  ASSERT_TRUE(fromCrc(restored));
  ASSERT_TRUE(told("restored"));
  EXPECT_EQ(saved, image());
  EXPECT_FALSE(lrc->isRestoring());
}

TEST_F(SaveRestoreTest, ASecondRestoreRequestWaitsForTheAnswerToTheFirst) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  lrc->requestFederationRestore(L"s3");
  EXPECT_EQ("RTIinternalError", ltest::thrown([&] { lrc->requestFederationRestore(L"s3"); }));
  ASSERT_TRUE(crc->waitReceived(34, 1));
  zorv::MsgName failed(zorv::MsgName::TYPE_36, L"s3", 1, 0);
  ASSERT_TRUE(fromCrc(failed));
  ASSERT_TRUE(told("requestFailed s3"));
  lrc->requestFederationRestore(L"s3");
  ASSERT_TRUE(crc->waitReceived(34, 2));
}

TEST_F(SaveRestoreTest, NotCompleteRollsBackAtOnce) {
  ASSERT_NO_FATAL_FAILURE(joinSaving());
  // Other members make the state; the time state has its own tests above.
  sync();
  sync();
  const Bytes saved = image();
  sync();
  const Bytes later = image();
  zorv::MsgName begun(zorv::MsgName::TYPE_37, L"s2", 1, 0);
  ASSERT_TRUE(fromCrc(begun));
  ASSERT_TRUE(told("restoreBegun"));
  EXPECT_EQ("RestoreInProgress", ltest::thrown([&] { lrc->requestFederationRestore(L"x"); }));
  zorv::MsgRawData good(zorv::MsgRawData::TYPE_39, static_cast<unsigned>(saved.size()), saved.data());
  ASSERT_TRUE(fromCrc(good));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        drain();
        return saver.saveLines().size() >= 2;
      },
      10000));
  EXPECT_EQ(saved, image());
  lrc->federateRestoreComplete(false);
  ASSERT_TRUE(crc->waitReceived(42, 1));
  EXPECT_EQ(later, image());
}

}  // namespace
