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

// How long a wait lasts when nothing else bounds it: the give-up time, and at least one
// PDEX.TCP_SOCKET_TIMEOUT (a daemon without a give-up time still stops, and a kernel that
// cannot tell holds nothing for ever).
double waitBound() {
  return std::max(static_cast<double>(getTcpReadWriteTimeout()) * getMaxTcpReadWriteAttempts(),
                  static_cast<double>(getTcpReadWriteTimeout())) /
         1000.0;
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

RUDistributor::MarkState RUDistributor::lookLocked(const SendOrder::Mark& mark, double now, double* progressAt) {
  SocketDB& db = SocketDB::getInstance();
  TCPStream* s = db.lockStream(m_transport, mark.host);
  // A host given up, or a stream replaced, has nothing more to acknowledge.
  if (!s) return MarkState::kDone;
  MarkState state = MarkState::kDone;
  if (s->getSerial() == mark.stream) {
    std::uint64_t end = 0, written = 0;
    bool known;
    {
      // What the writer thread sends of the stream's queue moves its count of bytes written.
      std::lock_guard<std::mutex> out(m_outMutex);
      known = s->acknowledgedEnd(&end);
      written = s->queuedEnd() - s->queuedBytes();
    }
    SendOrder::Progress& p = m_order.progress[mark.host];
    if (p.stream != mark.stream) p = SendOrder::Progress{mark.stream, end, now, false};
    if (!known) {
      // Not taken for an acknowledgement: the wait then lasts its bound.
      state = MarkState::kUnknown;
      if (!p.unknownTold && m_logger)
        m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_resources, txt::ORDER_UNKNOWN, m_name.c_str(),
                             addressToString(mark.host).c_str(), static_cast<unsigned>(waitBound() * 1000.0));
      p.unknownTold = true;
    } else {
      state = mark.end <= written && end >= mark.end ? MarkState::kDone : MarkState::kWaits;
      if (end > p.acknowledged) {
        p.acknowledged = end;
        p.at = now;
      }
    }
    if (progressAt) *progressAt = p.at;
  }
  db.unlockStream(m_transport, s);
  return state;
}

void RUDistributor::settleLateLocked(bool stopping) {
  SocketDB& db = SocketDB::getInstance();
  const double now = monotonicSeconds();
  for (auto late = m_order.late.begin(); late != m_order.late.end();) {
    const SendOrder::Late& l = late->second;
    bool settled = stopping;
    if (TCPStream* s = db.lockStream(m_transport, late->first)) {
      std::uint64_t end = 0;
      bool known;
      {
        std::lock_guard<std::mutex> out(m_outMutex);
        known = s->acknowledgedEnd(&end);
      }
      if (s->getSerial() != l.stream || (known && l.known && end > l.acknowledged)) settled = true;
      db.unlockStream(m_transport, s);
    } else {
      settled = true;
    }
    if (!settled) {
      ++late;
      continue;
    }
    if (l.more != 0 && m_logger)
      m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_resources, txt::ORDER_WAITS_COUNTED, m_name.c_str(),
                           l.more, addressToString(late->first).c_str(), static_cast<unsigned>((now - l.since) * 1000.0));
    late = m_order.late.erase(late);
  }
}

std::vector<SendOrder::Mark> RUDistributor::unacknowledgedLocked(std::uint8_t sender) {
  std::vector<SendOrder::Mark> marks;
  auto it = m_order.lastSent.find(sender);
  if (it == m_order.lastSent.end()) return marks;
  const double now = monotonicSeconds();
  for (auto m = it->second.begin(); m != it->second.end();) {
    if (lookLocked(m->second, now, nullptr) == MarkState::kDone) {
      m = it->second.erase(m);
    } else {
      marks.push_back(m->second);
      ++m;
    }
  }
  if (it->second.empty()) m_order.lastSent.erase(it);
  return marks;
}

void RUDistributor::enqueueLocked(std::uint8_t sender, std::unique_ptr<NetMsg> frame,
                                  std::vector<SendOrder::Mark> marks) {
  const bool waits = !marks.empty();
  if (waits && m_logger)
    m_logger->logMessage(kSource, Logger::SEVERITY_DEBUG_2, m_resources, txt::ORDER_WAIT, m_name.c_str(),
                         static_cast<unsigned>(sender), static_cast<unsigned>(marks.size()));
  m_order.add(sender, std::move(frame), std::move(marks), monotonicSeconds());
  // What it waits for may still be kept in its streams: it has to go out to be acknowledged.
  if (waits && !m_holding.empty()) flushHeldLocked();
  keepBoundLocked();
  m_waitingCount.store(m_order.frames, std::memory_order_release);
}

bool RUDistributor::takeWaitingCopyLocked(std::map<std::uint32_t, std::vector<std::uint8_t>>* recipients,
                                          BlMsg* msg, std::uint8_t sender, std::uint32_t count, bool ordersTime) {
  if (!ordersSends()) return false;
  auto it = recipients->find(m_crcAddress);
  if (it == recipients->end()) return false;
  // A time message waits for acknowledgements; any frame waits behind one of its sender's that
  // waits.
  std::vector<SendOrder::Mark> marks;
  if (ordersTime) marks = unacknowledgedLocked(sender);
  if (marks.empty() && !m_order.holds(sender)) return false;
  std::unique_ptr<BlMsg> copy = SendOrder::copyFor(*msg, it->second, sender, count);
  // One that cannot be made ready goes the ordinary way, which says why it is not sent.
  if (!copy) return false;
  enqueueLocked(sender, std::move(copy), std::move(marks));
  return true;
}

void RUDistributor::noteRanOutLocked(std::uint8_t sender, const SendOrder::Mark& mark, double waited) {
  // Those bytes were waited for as long as a wait lasts: the sender's later frames do not wait
  // for them again, only for what it sends there afterwards.
  auto sent = m_order.lastSent.find(sender);
  if (sent != m_order.lastSent.end()) {
    auto m = sent->second.find(mark.host);
    if (m != sent->second.end() && m->second.stream == mark.stream && m->second.end <= mark.end)
      sent->second.erase(m);
    if (sent->second.empty()) m_order.lastSent.erase(sent);
  }
  auto late = m_order.late.find(mark.host);
  if (late != m_order.late.end() && late->second.stream == mark.stream) {
    ++late->second.more;
    return;
  }
  // Told once; until the host acknowledges more, the next run-outs are counted.
  const SendOrder::Progress& p = m_order.progress[mark.host];
  const bool known = p.stream == mark.stream && !p.unknownTold;
  m_order.late[mark.host] = SendOrder::Late{mark.stream, known ? p.acknowledged : 0, known, monotonicSeconds(), 0};
  if (m_logger)
    m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_resources, txt::ORDER_WAIT_ENDED, m_name.c_str(),
                         static_cast<unsigned>(sender), static_cast<unsigned>(waited * 1000.0),
                         addressToString(mark.host).c_str());
}

void RUDistributor::keepBoundLocked() {
  // Beyond the bound a sender that adds to the lines waits in its own process before its next
  // message, until the lines have drained to half of it: a time message never goes without its
  // wait for room's sake.
  if (m_order.bytes <= SendOrder::kBound) return;
  const std::uint64_t cause = Pacing::orderCause(m_transport);
  for (const auto& line : m_order.lines)
    if (!line.second.frames.empty() && Pacing::instance().pace(line.first, cause) && m_logger)
      m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_resources, txt::ORDER_BOUND, m_name.c_str(),
                           static_cast<unsigned>(SendOrder::kBound), static_cast<unsigned>(line.first));
}

bool RUDistributor::releaseWaiting() {
  std::unique_lock<std::mutex> lock = sendLock();
  return releaseWaitingLocked(false);
}

bool RUDistributor::releaseWaitingLocked(bool stopping) {
  // As long as the marks' hosts live: a host that takes nothing is given up within the give-up
  // time, and one that takes data slowly paces its senders' time too. At a stop, or where the
  // kernel cannot tell, no longer than the host acknowledges nothing for the wait's bound.
  const double bound = waitBound();
  const double now = monotonicSeconds();
  bool waits = false;
  for (auto line = m_order.lines.begin(); line != m_order.lines.end();) {
    while (!line->second.frames.empty()) {
      SendOrder::Waiting& w = line->second.frames.front();
      bool unknown = false;
      double progress = w.since;
      for (auto m = w.marks.begin(); m != w.marks.end();) {
        double at = w.since;
        const MarkState state = lookLocked(*m, now, &at);
        if (state == MarkState::kDone) {
          m = w.marks.erase(m);
          continue;
        }
        if (state == MarkState::kUnknown) unknown = true;
        progress = std::max(progress, at);
        ++m;
      }
      if (!w.marks.empty()) {
        const double waited = now - w.since;
        const bool over = (unknown && waited >= bound) || (stopping && now - progress >= bound);
        if (!over) {
          waits = true;
          break;
        }
        for (const SendOrder::Mark& m : w.marks) noteRanOutLocked(line->first, m, waited);
      }
      std::unique_ptr<NetMsg> frame = m_order.take(line);
      // Counted out before it goes: whoever sees it arrive finds it no longer waiting.
      m_waitingCount.store(m_order.frames, std::memory_order_release);
      sendOneLocked(m_crcAddress, frame.get());
    }
    if (line->second.frames.empty()) line = m_order.lines.erase(line);
    else ++line;
  }
  m_waitingCount.store(m_order.frames, std::memory_order_release);
  if (m_order.bytes <= SendOrder::kBound / 2) Pacing::instance().release(Pacing::orderCause(m_transport));
  if (!m_order.late.empty()) settleLateLocked(false);
  if (waits && !m_holding.empty()) flushHeldLocked();
  return m_order.frames != 0;
}

void RUDistributor::releaseAllWaitingLocked() {
  if (m_order.frames == 0) return;
  std::uint32_t first = 0;
  for (const auto& line : m_order.lines)
    for (const SendOrder::Waiting& w : line.second.frames)
      if (first == 0 && !w.marks.empty()) first = w.marks.front().host;
  if (m_logger)
    m_logger->logMessage(kSource, Logger::SEVERITY_WARNING, m_resources, txt::ORDER_STOP, m_name.c_str(),
                         static_cast<unsigned>(m_order.frames), addressToString(first).c_str());
  for (auto line = m_order.lines.begin(); line != m_order.lines.end(); line = m_order.lines.erase(line))
    while (!line->second.frames.empty()) {
      std::unique_ptr<NetMsg> frame = m_order.take(line);
      // Counted out before it goes: whoever sees it arrive finds it no longer waiting.
      m_waitingCount.store(m_order.frames, std::memory_order_release);
      sendOneLocked(m_crcAddress, frame.get());
    }
  m_waitingCount.store(0, std::memory_order_release);
  Pacing::instance().release(Pacing::orderCause(m_transport));
  settleLateLocked(true);
}

std::uint64_t RUDistributor::waitingBytes() {
  std::unique_lock<std::mutex> lock = sendLock();
  return m_order.bytes;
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
