#pragma once
// An LRC as crc sees it, speaking the messages by hand from an abonent of the test process:
// connect, create (6, 7), join (13, the fragments asked for in 8), resign, and reading what
// crc sends, message by message and by type. The FDDs and key lists come from the federate
// side's own classes, so crc reads exactly the forms an LRC writes.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "runtime/Logger.h"
#include "tools/crc/tests/CrcTestSupport.h"
#include "transport/tests/InterfaceTestSupport.h"

namespace crctest {

constexpr unsigned kJoin2010 = 0x100;
constexpr unsigned kJoinHeartbeats = 0x200;

// crc.cfg lines for tests whose members are abonents of the test process: they read only when
// a step of the test asks them to, unlike an LRC's input thread, so on a busy machine one may
// leave a wake-up unanswered for longer than the transport's default dead-lock time-out, and
// crc would take it for dead-locked. No time-out (0) for them.
inline const char* const kStandInCrcConfig = "CRC.TRANSPORT_DEADLOCK_TIMEOUT=0\n";

inline std::wstring wide(const std::string& s) { return Logger::utf8ToWstring(s.c_str()); }

// A federation FDD without classes of its own and a key list without modules: the least a
// create can carry, for tests that need a federation and nothing in it.
inline std::vector<unsigned char> emptyFdd() {
  zorv::FDDmanager fdd(nullptr, nullptr);
  std::vector<unsigned char> out(fdd.getSerializedSize());
  fdd.getSerialized(out.data(), static_cast<unsigned>(out.size()));
  return out;
}
inline std::vector<unsigned char> emptyKeyList() { return std::vector<unsigned char>(4, 0); }

// The forms a joining LRC holds for its additional modules: the key list and, per module
// index, the serialised fragment and the module text.
struct JoinModules {
  std::vector<unsigned char> keys;
  std::vector<std::vector<unsigned char>> fragments;
  std::vector<std::vector<unsigned char>> texts;
};

struct Answer {
  unsigned type = 0;  // 5 or 14; 0 when nothing came
  unsigned code = 0, value = 0;
  std::uint32_t tag = 0;
  std::unique_ptr<zorv::MsgRawData> accepted;  // the 14
  // Fragment indices asked for on the way, in order.
  std::vector<unsigned> asked;
};

class RawLrc {
 public:
  // The transport starts at once unless told otherwise (then init() starts it).
  explicit RawLrc(const std::string& name, bool start = true) : m_abonent(name.c_str()) {
    if (start) init();
  }
  std::uint32_t init() { return initResult = m_abonent.init(libtransport::AT_LRC); }

  std::uint32_t initResult = 0;
  unsigned federation = 0, federate = 0;
  unsigned directiveWord = 0;

  libtransport::RTITransport& transport() { return *m_abonent.transport; }
  libtransport::sAbonentID_t id() const { return m_abonent.id(); }
  std::string idText() const { return id().toString(); }

  // To the CRC with a fresh tag and, when stamp is on, the LRC's handles as source.
  std::uint32_t send(zorv::RTImessage& message, bool stamp = true, std::uint32_t queue = libtransport::QT_LOW_LATENCY,
                     std::uint32_t delivery = libtransport::DT_RELIABLE) {
    message.requestTag = ++m_tag;
    if (stamp) message.setSourceFederate(federation, federate);
    return toCrc(transport(), packed(message), queue, delivery) == 0 ? m_tag : 0;
  }
  std::uint32_t sendBytes(const std::vector<unsigned char>& bytes) { return toCrc(transport(), bytes); }

  // The next message of that type, waiting up to timeoutMs; others that come first are kept.
  bool next(unsigned type, itest::Received& out, int timeoutMs = 10000) {
    for (auto it = m_stash.begin(); it != m_stash.end(); ++it)
      if (typeOf(*it) == type) {
        out = *it;
        m_stash.erase(it);
        return true;
      }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      itest::Received got;
      if (itest::receive(transport(), got, static_cast<int>(left.count())) != 0) return false;
      if (typeOf(got) == type) {
        out = got;
        return true;
      }
      m_stash.push_back(got);
    }
  }
  // Everything before the next message of that type, kept ones first; the message itself is
  // taken too. False when it does not come within timeoutMs.
  bool until(unsigned type, std::vector<itest::Received>& before, int timeoutMs = 10000) {
    before.clear();
    for (auto it = m_stash.begin(); it != m_stash.end(); ++it)
      if (typeOf(*it) == type) {
        before.assign(m_stash.begin(), it);
        m_stash.erase(m_stash.begin(), it + 1);
        return true;
      }
    before.assign(m_stash.begin(), m_stash.end());
    m_stash.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      itest::Received got;
      if (itest::receive(transport(), got, static_cast<int>(left.count())) != 0) return false;
      if (typeOf(got) == type) return true;
      before.push_back(got);
    }
  }
  std::unique_ptr<zorv::MsgRawData> nextRecord(unsigned type, int timeoutMs = 10000) {
    itest::Received got;
    if (!next(type, got, timeoutMs)) return nullptr;
    auto m = std::make_unique<zorv::MsgRawData>(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
    return m->valid() ? std::move(m) : nullptr;
  }
  // Types of everything that arrives within waitMs, kept ones first; the kept ones are taken.
  std::vector<unsigned> drain(int waitMs) {
    std::vector<unsigned> types;
    for (const auto& m : m_stash) types.push_back(typeOf(m));
    m_stash.clear();
    itest::Received got;
    while (itest::receive(transport(), got, waitMs) == 0) types.push_back(typeOf(got));
    return types;
  }

  // A blocking request: sends it and waits for the 5 or 14 that carries its tag.
  Answer request(zorv::RTImessage& message, int timeoutMs = 10000) {
    Answer a;
    a.tag = send(message);
    if (a.tag == 0) return a;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      itest::Received got;
      if (itest::receive(transport(), got, 100) != 0) continue;
      const unsigned type = typeOf(got);
      if (type == 5) {
        zorv::Msg2Long reply(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
        if (reply.valid() && reply.requestTag == a.tag) {
          a.type = 5;
          a.code = reply.getValue1();
          a.value = reply.getValue2();
          return a;
        }
      } else if (type == 14) {
        auto accepted =
            std::make_unique<zorv::MsgRawData>(got.bytes.data(), static_cast<unsigned>(got.bytes.size()), got.sender);
        if (accepted->valid() && accepted->requestTag == a.tag) {
          a.type = 14;
          a.accepted = std::move(accepted);
          return a;
        }
      }
      m_stash.push_back(got);
    }
    return a;
  }

  bool connect() {
    zorv::MsgLong request(zorv::MsgLong::TYPE_1, rti1516e::TRANSPORTATION_LL_RELIABLE, 0x020000A4, 0, 0);
    Answer a = this->request(request);
    return a.type == 5 && a.code == 0;
  }

  // 6, and on code 2 the FDD in 7: the last answer's code (0 created), 1000 + type when the
  // answer is missing.
  unsigned create(const std::wstring& name, const std::vector<unsigned char>& fdd = emptyFdd(),
                  const std::vector<unsigned char>& keys = emptyKeyList(), const std::wstring& timeName = L"") {
    zorv::MsgRawData six(zorv::MsgRawData::TYPE_6, std::vector<std::wstring>{name, timeName},
                         static_cast<unsigned>(keys.size()), keys.data());
    Answer a = request(six);
    if (a.type != 5) return 1006;
    if (a.code != 2) return a.code;
    zorv::MsgRawData seven(zorv::MsgRawData::TYPE_7, std::vector<std::wstring>{name}, static_cast<unsigned>(fdd.size()),
                           fdd.data());
    a = request(seven);
    return a.type == 5 ? a.code : 1007;
  }

  // 13, each fragment asked for in 8 from `modules`: the last answer. On a 14 the handles
  // and the directive word are taken over, as an LRC does.
  Answer join(const std::wstring& federationName, const std::wstring& name, const JoinModules* modules = nullptr,
              unsigned flags = kJoin2010 | kJoinHeartbeats, const std::wstring& type = L"tester") {
    const std::vector<unsigned char> none;
    const std::vector<unsigned char>& keys = modules ? modules->keys : none;
    zorv::MsgRawData thirteen(zorv::MsgRawData::TYPE_13, std::vector<std::wstring>{federationName, type, name},
                              std::vector<unsigned>{flags}, static_cast<unsigned>(keys.size()), keys.data());
    Answer a = request(thirteen);
    std::vector<unsigned> asked;
    while (a.type == 5 && a.code == 2) {
      asked.push_back(a.value);
      if (!modules || a.value >= modules->fragments.size()) break;
      const auto& fragment = modules->fragments[a.value];
      zorv::MsgRawData eight(zorv::MsgRawData::TYPE_8, std::vector<std::wstring>{federationName},
                             std::vector<unsigned>{a.value}, static_cast<unsigned>(fragment.size()), fragment.data());
      a = request(eight);
    }
    a.asked = asked;
    if (a.type == 14) {
      a.accepted->getInt(0, federation);
      a.accepted->getInt(1, federate);
      a.accepted->getInt(2, directiveWord);
    }
    return a;
  }

  void resign(unsigned action) {
    zorv::MsgLong sixteen(zorv::MsgLong::TYPE_16, rti1516e::TRANSPORTATION_LL_RELIABLE, action, 0, 0);
    send(sixteen);
    federation = federate = 0;
  }

  void heartbeat() {
    zorv::MsgBasic beat(zorv::MsgBasic::TYPE_3, rti1516e::TRANSPORTATION_LL_BEST_EFFORT, 0, 0);
    send(beat, true, libtransport::QT_CONTROL, libtransport::DT_BEST_EFFORT);
  }

  static unsigned typeOf(const itest::Received& m) {
    return m.bytes.size() >= 2 ? static_cast<unsigned>(m.bytes[0] | (m.bytes[1] << 8)) : 0;
  }

 private:
  itest::Abonent m_abonent;
  std::deque<itest::Received> m_stash;
  std::uint32_t m_tag = 0x5EED0000;
};

// The integers and names of a record, for comparing in one line.
inline std::vector<unsigned> intsOf(const zorv::MsgRawData& m) {
  std::vector<unsigned> out(m.getIntCount());
  for (unsigned i = 0; i < out.size(); ++i) m.getInt(i, out[i]);
  return out;
}
inline std::vector<std::wstring> namesOf(const zorv::MsgRawData& m) {
  std::vector<std::wstring> out(m.getNameCount());
  for (unsigned i = 0; i < out.size(); ++i) m.getName(i, out[i]);
  return out;
}
inline std::vector<unsigned char> dataOf(const zorv::MsgRawData& m) {
  const char* d = m.getData();
  return d ? std::vector<unsigned char>(d, d + m.getDataLength()) : std::vector<unsigned char>();
}

}  // namespace crctest
