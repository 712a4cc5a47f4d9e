#include "lrc/core/tests/LrcTestSupport.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "runtime/linux_gates.h"
#include "tests/support/ScratchDir.h"
#include "transport/RTITransport.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;

namespace ltest {

namespace {

struct Header {
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  std::uint16_t federation = 0;
  std::uint16_t federate = 0;
  std::uint32_t tag = 0;
};

Header header(const std::vector<unsigned char>& bytes) {
  Header h;
  if (bytes.size() >= 12) {
    std::memcpy(&h.type, &bytes[0], 2);
    std::memcpy(&h.flags, &bytes[2], 2);
    std::memcpy(&h.federation, &bytes[4], 2);
    std::memcpy(&h.federate, &bytes[6], 2);
    std::memcpy(&h.tag, &bytes[8], 4);
  }
  return h;
}

void put(RTITransport& transport, zorv::RTImessage& message, const sAbonentID_t& to) {
  const char* bytes = message.pack();
  transport.putMessage(bytes, message.packedSize(), to, DT_RELIABLE, QT_LOW_LATENCY, 1000000);
}

sAbonentID_t last(const CrcBoard& board) {
  sAbonentID_t id;
  id.host = board.lastHost.load();
  id.local = static_cast<std::uint8_t>(board.lastLocal.load());
  return id;
}

void sendLost(RTITransport& transport, const CrcBoard& board) {
  zorv::MsgName notice(zorv::MsgName::TYPE_4, L"declared lost by the test", 0, 0);
  put(transport, notice, last(board));
}

int serve(CrcBoard* board) {
  itest::Abonent crc("fakecrc", Logger::PROGRAMM_CRC);
  if (crc.init(AT_CRC) != 0) return 1;
  board->ready = 1;
  while (board->stop.load() == 0) {
    if (board->sendLostToLast.exchange(0) != 0) {
      sendLost(*crc.transport, *board);
      crc.transport->disconnected(last(*board));
      ++board->actionsDone;
    }
    if (board->sendLostOnly.exchange(0) != 0) {
      sendLost(*crc.transport, *board);
      ++board->actionsDone;
    }
    if (board->markNeighbourLost.exchange(0) != 0) {
      sAbonentID_t neighbour;
      neighbour.host = board->neighbourHost.load();
      neighbour.local = static_cast<std::uint8_t>(board->neighbourLocal.load());
      crc.transport->disconnected(neighbour);
      ++board->actionsDone;
    }
    itest::Received in;
    if (itest::receive(*crc.transport, in, 20) != 0) continue;
    const Header h = header(in.bytes);
    switch (h.type) {
      case 1: {
        ++board->connects;
        board->lastHost = in.sender.host;
        board->lastLocal = in.sender.local;
        if (board->silent.load() != 0) break;
        if (board->staleFirst.load() != 0) {
          zorv::Msg2Long stale(zorv::Msg2Long::TYPE_5, board->connectCode.load(), board->capabilities.load());
          stale.requestTag = h.tag - 1;
          put(*crc.transport, stale, in.sender);
        }
        if (board->replyType.load() == 5) {
          zorv::Msg2Long answer(zorv::Msg2Long::TYPE_5, board->connectCode.load(), board->capabilities.load());
          answer.requestTag = h.tag;
          put(*crc.transport, answer, in.sender);
        } else {
          // The other kind of reply, with the right tag.
          zorv::MsgRawData answer(zorv::MsgRawData::TYPE_14, 0, nullptr);
          answer.requestTag = h.tag;
          put(*crc.transport, answer, in.sender);
        }
        break;
      }
      case 2:
        ++board->disconnects;
        break;
      case 3: {
        const unsigned n = board->heartbeats.fetch_add(1);
        if (n < 16) board->heartbeatAtUs[n] = zorv::OsGetTimeCountMks();
        board->heartbeatFederation = h.federation;
        board->heartbeatFederate = h.federate;
        board->heartbeatQueue = in.queueType;
        break;
      }
      default:
        board->lastOtherType = h.type;
        ++board->others;
        break;
    }
  }
  return 0;
}

}  // namespace

std::unique_ptr<itest::Home> makeHome(const std::string& lrcLines) {
  auto home = std::make_unique<itest::Home>(lrcLines);
  ::symlink(ZORV_TEST_HOME "/bin/pdex", home->file("bin/pdex").c_str());
  return home;
}

FakeCrc::FakeCrc() : m_board(ttest::sharedArray<CrcBoard>(1)) {
  CrcBoard* board = m_board;
  m_child = zorv::test::Child::fork([board] { return serve(board); });
  zorv::test::waitUntil([board] { return board->ready.load() != 0; }, 10000);
}

FakeCrc::~FakeCrc() {
  if (m_child.running()) {
    m_board->stop = 1;
    m_child.waitExitCode(10000);
  }
}

bool FakeCrc::act(std::atomic<int> CrcBoard::*action, int timeoutMs) {
  const int before = m_board->actionsDone.load();
  (m_board->*action) = 1;
  return zorv::test::waitUntil([&] { return m_board->actionsDone.load() > before; }, timeoutMs);
}

void FakeCrc::kill() { m_child.kill(); }

void CountingAmbassador::connectionLost(std::wstring const& faultDescription) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastFault = faultDescription;
  }
  ++lost;
  if (throwKind == 1) throw rti1516e::FederateInternalError(L"the federate refuses");
  if (throwKind == 2) throw std::runtime_error("the federate fails");
}

std::wstring CountingAmbassador::lastFault() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lastFault;
}

int threadCount() {
  static const bool settled = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)settled;
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

std::string shmListing() {
  std::string names;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names += std::string(e->d_name) + " ";
    closedir(d);
  }
  return names;
}

std::string lrcLogs() {
  std::string all;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    closedir(d);
  }
  return all;
}

}  // namespace ltest
