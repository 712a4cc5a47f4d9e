#pragma once
// Another member of the federation, played by the test: an abonent of the host's address map
// under a federate handle, so that what an LRC sends to that federate lands in its rings, and
// through which the test sends as that federate. Replies that an LRC addresses to the sender's
// abonent land here too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <mutex>

#include "lrc/core/LRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessage.h"
#include "messages/RTImessageFactory.h"
#include "runtime/ResourceManager.h"
#include "transport/TransportTypes.h"
#include "tests/support/Process.h"
#include "transport/tests/InterfaceTestSupport.h"

namespace ddmtest {

class Peer {
 public:
  Peer(std::uint32_t federate, std::uint32_t federation)
      : m_federate(federate),
        m_federation(federation),
        m_abonent(("peer" + std::to_string(federate)).c_str()) {
    m_texts.initialise("messages_strings.res");
    m_joined = m_abonent.joinAs(federate, federation) == 0;
    m_factory = std::make_unique<zorv::RTImessageFactory>(m_abonent.transport.get(), &m_abonent.logger, &m_texts,
                                                         true, true);
    m_factory->setFederationID(federation);
    m_factory->setFederateID(federate);
  }
  ~Peer() { m_factory.reset(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool joined() const { return m_joined; }
  std::uint32_t handle() const { return m_federate; }

  // Sends the message as this federate to another one.
  bool send(zorv::RTImessage& message, std::uint32_t to) {
    message.addDestination(to);
    return m_factory->send(&message, m_federation);
  }
  bool sendRaw(unsigned type, const std::vector<unsigned>& ints, std::uint32_t to, const std::vector<unsigned char>& data = {}) {
    zorv::MsgRawData m(static_cast<zorv::MsgRawData::MessageType>(type), ints, static_cast<unsigned>(data.size()),
                       data.empty() ? nullptr : data.data());
    return send(m, to);
  }

  // What the LRC of federate `to` has sent here so far, in arrival order: a request it answers
  // to this abonent goes behind everything sent before (the same ring, read in order), and the
  // answer comes back after all it sent before; the fence itself is not returned. Empty (with
  // `ok` false) when the answer does not come.
  std::vector<std::unique_ptr<zorv::RTImessage>> drain(std::uint32_t to, bool* ok = nullptr) {
    std::vector<std::unique_ptr<zorv::RTImessage>> out;
    zorv::MsgBasic fence(zorv::MsgBasic::TYPE_187, zorv::TRANSPORTATION_LL_RELIABLE, m_federation, m_federate);
    bool fenced = send(fence, to);
    bool answered = false;
    while (fenced && !answered) {
      itest::Received in;
      if (itest::receive(*m_abonent.transport, in, 10000) != 0) break;
      std::unique_ptr<zorv::RTImessage> m(
          m_factory->rebuild(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender));
      if (!m) continue;
      if (m->getType() == 188) {
        answered = true;
        continue;
      }
      out.push_back(std::move(m));
    }
    // What was put into the other rings before the answer is there by now.
    itest::Received in;
    while (answered && itest::receive(*m_abonent.transport, in, 0) == 0) {
      std::unique_ptr<zorv::RTImessage> m(
          m_factory->rebuild(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender));
      if (m) out.push_back(std::move(m));
      in = itest::Received();
    }
    if (ok) *ok = answered;
    return out;
  }

  // The types of what `drain` returns, as "129 131 ...".
  std::string drainTypes(std::uint32_t to) {
    bool ok = false;
    std::string types;
    for (const auto& m : drain(to, &ok)) types += (types.empty() ? "" : " ") + std::to_string(m->getType());
    return ok ? types : "no answer to the fence";
  }

 private:
  std::uint32_t m_federate;
  std::uint32_t m_federation;
  itest::Abonent m_abonent;
  zorv::ResourceManager m_texts;
  std::unique_ptr<zorv::RTImessageFactory> m_factory;
  bool m_joined = false;
};

// The integers of a raw-data message, as "a,b,c".
inline std::string integers(const zorv::RTImessage& message) {
  const auto& raw = static_cast<const zorv::MsgRawData&>(message);
  std::string out;
  for (unsigned i = 0; i < raw.getIntCount(); ++i) {
    unsigned v = 0;
    raw.getInt(i, v);
    out += (i ? "," : "") + std::to_string(v);
  }
  return out;
}

// A federation whose other members the test plays, and whose central component's messages it
// puts into self's rings.
class PeerFixture : public ltest::FederationFixture {
 protected:
  // A member played by the test, which the LRC has been told of.
  std::unique_ptr<Peer> member(std::uint32_t handle) {
    auto p = std::make_unique<Peer>(handle, lrc->federationHandle());
    EXPECT_TRUE(p->joined());
    zorv::MsgRawData joined(zorv::MsgRawData::TYPE_15, std::vector<std::wstring>{L"peer" + std::to_wstring(handle)},
                            std::vector<unsigned>{handle}, 0, nullptr);
    arrive(joined);
    EXPECT_TRUE(zorv::test::waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(lrc->stateMutex());
          return lrc->isMemberLocked(handle);
        },
        10000));
    return p;
  }

  // A message from the central component.
  void arrive(zorv::RTImessage& message) {
    message.setSourceFederate(0, 0);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    ASSERT_TRUE(crc->sendRaw(packed, message.packedSize(), self));
  }
  void arriveRaw(unsigned type, const std::vector<unsigned>& ints, const std::vector<std::wstring>& names = {}) {
    zorv::MsgRawData m(static_cast<zorv::MsgRawData::MessageType>(type), names, ints, 0, nullptr);
    arrive(m);
  }

  // The lines `told` gives after everything that arrived so far: a name notice put behind the
  // rest is delivered after it. The fence lines are left out.
  std::vector<std::string> fenced(const std::function<std::vector<std::string>()>& told) {
    const std::wstring mark = L"fence" + std::to_wstring(++fences);
    zorv::MsgName fence(zorv::MsgName::TYPE_65, mark, 0, 0);
    arrive(fence);
    const std::string reserved = "reserved " + ltest::narrow(mark);
    EXPECT_TRUE(zorv::test::waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.0, 0.05);
          for (const std::string& l : told())
            if (l == reserved) return true;
          return false;
        },
        10000));
    const std::vector<std::string> all = told();
    std::vector<std::string> out;
    for (std::size_t i = seen; i < all.size(); ++i)
      if (all[i].rfind("reserved fence", 0) != 0) out.push_back(all[i]);
    seen = all.size();
    return out;
  }

  std::uint32_t self = 0;
  unsigned fences = 0;
  std::size_t seen = 0;
};

}  // namespace ddmtest
