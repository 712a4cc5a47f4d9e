#include "daemon/HostWatch.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "daemon/DaemonHost.h"
#include "daemon/PdexGlobals.h"
#include "transport/AddressMapLayout.h"

namespace pdex {

bool HostWatch::takesNothing(std::uint64_t stream, const StreamLook& look, double now) {
  auto found = m_streams.find(stream);
  if (found == m_streams.end()) {
    Progress p;
    p.acknowledged = look.acknowledged;
    p.delivered = look.delivered;
    p.at = p.lookedAt = now;
    p.kept = look.kept > 0;
    m_streams[stream] = p;
    return false;
  }
  Progress& p = found->second;
  if (m_giveUp > 0 && look.heardAgo >= m_giveUp + m_quiet) return true;
  // What the host took since the last look, when the stream kept bytes all the while: what its
  // path passes.
  const double interval = now - p.lookedAt;
  if (p.kept && look.kept > 0 && interval >= kShortestRateInterval && look.acknowledged >= p.acknowledged) {
    const double sample = static_cast<double>(look.acknowledged - p.acknowledged) / interval;
    p.rate = p.rate < 0 ? sample : (p.rate + sample) / 2;
  }
  p.lookedAt = now;
  p.kept = look.kept > 0;
  if (!look.waiting || look.acknowledged > p.acknowledged || look.delivered != p.delivered) {
    p.acknowledged = look.acknowledged;
    p.delivered = look.delivered;
    p.at = now;
    p.offeredAt = -1;
    return false;
  }
  if (look.heldBack && look.answered && !look.windowClosed) {
    // It answered all it was offered and has room: this host's timer holds the data back. The
    // host is asked again once the timer offers it.
    p.offeredAt = -1;
  } else if (p.offeredAt < 0) {
    // Asked for an answer once data went out to it after its last progress, or once it said it
    // has no room (where the kernel tells no window, from the first look without progress). The
    // last send is all the kernel tells, which may be later than the first: the host then has a
    // little longer, never less.
    const double sentAt = now - look.sentAgoMs / 1000.0;
    if (look.windowClosed || !look.windowKnown) p.offeredAt = now;
    else if (sentAt > p.at) p.offeredAt = sentAt;
  }
  return m_giveUp > 0 && p.offeredAt >= 0 && now - p.offeredAt >= m_giveUp;
}

double HostWatch::takes(std::uint64_t stream) const {
  auto found = m_streams.find(stream);
  return found == m_streams.end() ? -1 : found->second.rate;
}

void HostWatch::forgetAllBut(const std::vector<std::uint64_t>& streams) {
  for (auto it = m_streams.begin(); it != m_streams.end();)
    it = std::find(streams.begin(), streams.end(), it->first) == streams.end() ? m_streams.erase(it) : std::next(it);
}

double HostWatch::silentFor(std::uint64_t stream, double now) const {
  auto found = m_streams.find(stream);
  if (found == m_streams.end() || found->second.offeredAt < 0) return 0;
  return now - found->second.offeredAt;
}

Pacing& Pacing::instance() {
  static Pacing pacing;
  return pacing;
}

bool Pacing::pace(std::uint8_t sender, std::uint64_t cause) {
  if (sender == 0) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::set<std::uint64_t>& causes = m_causes[sender];
  const bool first = causes.empty();
  const bool added = causes.insert(cause).second;
  if (first) tell(sender, true);
  return added;
}

void Pacing::release(std::uint64_t cause) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_causes.begin(); it != m_causes.end();) {
    if (it->second.erase(cause) != 0 && it->second.empty()) {
      tell(it->first, false);
      it = m_causes.erase(it);
    } else {
      ++it;
    }
  }
}

void Pacing::forget(std::uint8_t sender) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_causes.erase(sender);
}

bool Pacing::isPaced(std::uint8_t sender) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_causes.find(sender);
  return it != m_causes.end() && !it->second.empty();
}

bool Pacing::holds(std::uint64_t cause) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_causes)
    if (entry.second.count(cause) != 0) return true;
  return false;
}

void Pacing::setSink(std::function<void(std::uint8_t, bool)> sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sink = std::move(sink);
}

void Pacing::reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_causes.clear();
}

void Pacing::tell(std::uint8_t sender, bool paced) {
  if (m_sink) m_sink(sender, paced);
  else if (g_host) g_host->setPaced(sender, paced);
}

bool servesMembers(std::uint32_t host) {
  std::vector<libtransport::sRemoteMapEntry_t> entries;
  if (!g_host || g_host->getAllAbonents(&entries) != 0) return false;
  for (const auto& e : entries)
    if (e.id.host == host && (e.state == libtransport::ME_LRC_CONNECTED || e.state == libtransport::ME_FEDERATE_JOINED ||
                              e.state == libtransport::ME_CRC))
      return true;
  return false;
}

}  // namespace pdex
