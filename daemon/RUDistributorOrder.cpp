// The order of a sender's frames across hosts (SendOrder.h): the sending side holds a time
// message for the CRC's host until what its sender sent before it to other hosts has been
// acknowledged; the receiving side takes what is readable on the other streams before a frame
// from the CRC's host.
#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "daemon/PdexSettings.h"
#include "daemon/RUDistributor.h"
#include "daemon/RcvMsgDisp.h"
#include "daemon/SocketDB.h"
#include "daemon/TCPStream.h"
#include "transport/TransportUtilities.h"
#include "zorv/strings/pdex_strings.h"

namespace pdex {

namespace txt = zorv::txt::pdex;
using libtransport::addressToString;

namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);
const char* const kSource = "pdex.RUDistributor.order";

double monotonicSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

bool RUDistributor::ordersSends() const {
  // Time messages and time-stamped messages travel the low-latency way; on the CRC's own host
  // its answers leave through the same ring and stream as what its neighbours send.
  return m_transport == libtransport::TCP_LL && !m_onCRCHost && m_crcAddress != kLoopback;
}

bool RUDistributor::takesOthersFirst(std::uint32_t peer) const { return ordersSends() && peer == m_crcAddress; }

void RUDistributor::noteSentLocked(std::uint8_t sender, std::uint32_t host, TCPStream* stream) {
  if (!ordersSends() || host == m_crcAddress) return;
  m_order.lastSent[sender][host] = SendOrder::Mark{host, stream->getSerial(), stream->queuedEnd()};
}

bool RUDistributor::acknowledgedLocked(const SendOrder::Mark& mark) {
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(m_transport, mark.host);
  // A host given up, or a stream replaced, has nothing more to acknowledge.
  if (!s) return true;
  bool done;
  {
    // What the writer thread sends of the stream's queue moves its count of bytes written.
    std::lock_guard<std::mutex> out(m_outMutex);
    done = s->getSerial() != mark.stream || s->acknowledged(mark.end);
  }
  db.unlockStream(m_transport, s);
  return done;
}

std::vector<SendOrder::Mark> RUDistributor::unacknowledgedLocked(std::uint8_t sender) {
  std::vector<SendOrder::Mark> marks;
  auto it = m_order.lastSent.find(sender);
  if (it == m_order.lastSent.end()) return marks;
  for (auto m = it->second.begin(); m != it->second.end();) {
    if (acknowledgedLocked(m->second)) {
      m = it->second.erase(m);
    } else {
      marks.push_back(m->second);
      ++m;
    }
  }
  if (it->second.empty()) m_order.lastSent.erase(it);
  return marks;
}

bool RUDistributor::takeWaitingCopyLocked(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients,
                                          BlMsg* msg, std::uint8_t sender, std::uint32_t count) {
  if (!ordersSends()) return false;
  auto it = recipients->find(m_crcAddress);
  if (it == recipients->end()) return false;
  const std::uint64_t listSize = 4 + 8ull * count;
  const std::uint32_t length = msg->getRingLength();
  std::vector<SendOrder::Mark> marks;
  if (listSize <= length &&
      SendOrder::ordersTime(msg->getPayload() + listSize, length - static_cast<std::uint32_t>(listSize)))
    marks = unacknowledgedLocked(sender);
  if (marks.empty() && m_order.waiting.empty()) return false;
  std::unique_ptr<BlMsg> copy = SendOrder::copyFor(*msg, it->second, sender, count);
  // One that cannot be made ready goes the ordinary way, which says why it is not sent.
  if (!copy) return false;
  const bool waits = !marks.empty();
  if (waits && m_logger)
    m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::ORDER_WAIT, m_name.c_str(),
                         static_cast<unsigned>(sender), static_cast<unsigned>(marks.size()));
  m_order.waiting.push_back(SendOrder::Waiting{std::move(copy), std::move(marks), monotonicSeconds()});
  m_waitingCount.store(m_order.waiting.size(), std::memory_order_release);
  // What it waits for may still be kept in its streams: it has to go out to be acknowledged.
  if (waits && !m_holding.empty()) flushHeldLocked();
  return true;
}

bool RUDistributor::releaseWaiting() {
  std::unique_lock<std::mutex> lock = sendLock();
  const int timeoutMs = getTcpReadWriteTimeout();
  const int attempts = getMaxTcpReadWriteAttempts();
  // As long as a send waits for a host that takes nothing before giving it up; without a
  // give-up time, as long as the host's stream lives.
  const double limit = attempts > 0 ? static_cast<double>(timeoutMs) * attempts / 1000.0 : -1.0;
  const double now = monotonicSeconds();
  while (!m_order.waiting.empty()) {
    SendOrder::Waiting& w = m_order.waiting.front();
    w.marks.erase(std::remove_if(w.marks.begin(), w.marks.end(),
                                 [this](const SendOrder::Mark& m) { return acknowledgedLocked(m); }),
                  w.marks.end());
    if (!w.marks.empty()) {
      if (limit < 0 || now - w.since < limit) {
        if (!m_holding.empty()) flushHeldLocked();
        break;
      }
      if (m_logger)
        for (const SendOrder::Mark& m : w.marks)
          m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_resources, txt::ORDER_WAIT_ENDED, m_name.c_str(),
                               static_cast<unsigned>(w.frame->getSender()),
                               static_cast<unsigned>((now - w.since) * 1000.0), addressToString(m.host).c_str());
    }
    std::unique_ptr<BlMsg> frame = std::move(w.frame);
    m_order.waiting.pop_front();
    m_waitingCount.store(m_order.waiting.size(), std::memory_order_release);
    sendOneLocked(m_crcAddress, frame.get());
  }
  return !m_order.waiting.empty();
}

void RUDistributor::takeOthersFirst(TCPStream* from, RcvMsgDisp& dispatcher, NetMsg& spare,
                                    std::vector<std::uint32_t>& peers) {
  SocketDB& db = SocketDB::getInstance();
  fd_set unused;
  std::vector<TCPStream*> streams;
  db.fillFdSet(m_transport, &unused, streams);
  NetMsg* frame = dispatcher.getReceiveMessage();
  frame->swap(spare);
  for (TCPStream* s : streams) {
    int readable = 0;
    // Only what is readable now: what its sender's host acknowledged before the frame from the
    // CRC's host was sent is among it, whole. A frame begun but not complete is not waited for.
    if (s != from && s->getPeerAddress() != m_crcAddress && db.isUsable(s) &&
        ::ioctl(s->getDescriptor(), FIONREAD, &readable) == 0 && readable > 0) {
      const std::uint32_t start = s->getBytesReceived();
      for (;;) {
        const std::uint32_t before = s->getBytesReceived();
        const std::uint32_t rc = takeFrames(s, s->receive(frame, true), dispatcher, peers);
        const std::uint32_t taken = s->getBytesReceived() - start;
        if (rc != SE_TIMEOUT || taken >= static_cast<std::uint32_t>(readable) || s->getBytesReceived() == before ||
            !db.isUsable(s))
          break;
      }
    }
    db.unlockStream(m_transport, s);
  }
  frame->swap(spare);
}

}  // namespace pdex
