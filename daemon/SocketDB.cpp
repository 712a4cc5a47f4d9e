/*
 * Lists the TCP streams by peer host, newest first, and decides when each is deleted. A stream is
 * registered, borrowed through a reference count, marked once it fails, ends or is replaced, and
 * deleted by checkErase when its place in the list allows it. Streams with the same non-zero tag
 * belong to one peer daemon and fail together. Changes to the lists are posted to the wake events,
 * so that a receiver waiting on its descriptors looks again. One recursive mutex guards the lists;
 * findEntry and checkErase rely on the caller holding it.
 */
#include "daemon/SocketDB.h"

#include <cstdio>
#include <iterator>

#include "daemon/NetMsg.h"
#include "daemon/TCPStream.h"

namespace pdex {

using Lock = std::lock_guard<std::recursive_mutex>;

// The instance's destructor deletes no streams, since the lists hold plain pointers; closeAll has
// to do that earlier.
SocketDB& SocketDB::getInstance() {
  static SocketDB instance;
  return instance;
}

bool SocketDB::registerStream(libtransport::eNetTransport_t nt, TCPStream* s, bool held) {
  Lock lock(m_mutex);
  const std::uint32_t host = s->getPeerAddress();
  EntryList& list = m_streams[host];
  bool replaced = false;
  for (StreamEntry& e : list) {
    if (e.transport != nt || e.stream->isToBeErased()) continue;
    e.stream->markToBeErased();
    // Tag 0 means "not introduced yet" and can be shared by unrelated streams, so it must not pull
    // others along.
    if (e.tag != 0)
      for (StreamEntry& same : list)
        if (same.tag == e.tag) same.stream->markToBeErased();
    replaced = true;
  }
  // Must go in front: lockStream, getPeers and fillFdSet stop at the first entry of a transport,
  // so that entry is the current one.
  list.push_front({s, nt, 0, held});
  // Taken before checkErase runs; the caller gives it back with unlockStream.
  s->incrementRefCount();
  checkErase(host);
  noteChange(nt);
  return replaced;
}

void SocketDB::release(TCPStream* s) {
  Lock lock(m_mutex);
  EntryList::iterator entry;
  // Without a held entry nothing changes. Otherwise the receiver is woken, because its last
  // fillFdSet left this stream out.
  if (!findEntry(s, &entry) || !entry->held) return;
  entry->held = false;
  noteChange(entry->transport);
}

TCPStream* SocketDB::lockStream(libtransport::eNetTransport_t nt, std::uint32_t host) {
  Lock lock(m_mutex);
  auto it = m_streams.find(host);
  if (it == m_streams.end()) return nullptr;
  for (StreamEntry& e : it->second) {
    if (e.transport != nt) continue;
    // A marked newest stream means there is none: older entries behind it are not tried. A held
    // stream can be borrowed, as held concerns only the receiver.
    if (e.stream->isToBeErased()) return nullptr;
    e.stream->incrementRefCount();
    return e.stream;
  }
  return nullptr;
}

void SocketDB::unlockStream(libtransport::eNetTransport_t, TCPStream* s) {
  Lock lock(m_mutex);
  s->decrementRefCount();
  // May delete s when this was its last reference, so the caller must not touch s afterwards.
  checkErase(s->getPeerAddress());
}

// Reads the peer address from s, so s must still exist. The iterator stays valid until its own
// entry is erased, as the container is a list.
SocketDB::EntryList* SocketDB::findEntry(TCPStream* s, EntryList::iterator* where) {
  auto it = m_streams.find(s->getPeerAddress());
  if (it == m_streams.end()) return nullptr;
  for (auto e = it->second.begin(); e != it->second.end(); ++e)
    if (e->stream == s) {
      *where = e;
      return &it->second;
    }
  return nullptr;
}

void SocketDB::setTag(TCPStream* s, TagType tag) {
  Lock lock(m_mutex);
  EntryList::iterator e;
  if (findEntry(s, &e)) e->tag = tag;
}

TagType SocketDB::getTag(TCPStream* s) {
  Lock lock(m_mutex);
  EntryList::iterator e;
  return findEntry(s, &e) ? e->tag : 0;
}

void SocketDB::retainStream(TCPStream* s) {
  Lock lock(m_mutex);
  s->incrementRefCount();
}

bool SocketDB::isUsable(TCPStream* s) {
  Lock lock(m_mutex);
  EntryList::iterator e;
  return findEntry(s, &e) && !s->isToBeErased();
}

bool SocketDB::streamFailed(TCPStream* s, bool report, bool reset) {
  Lock lock(m_mutex);
  EntryList::iterator entry;
  EntryList* list = findEntry(s, &entry);
  // A stream that ended before its pair (streamEnded) and fails afterwards, a write to it
  // refused, takes nothing more with it: the other stream is read to its own end.
  if (!list || s->isToBeErased()) return false;
  // Host and tag are copied because checkErase may delete the entry and the stream.
  const std::uint32_t host = s->getPeerAddress();
  const TagType tag = entry->tag;
  int marked = 0;
  if (tag == 0) {
    s->markToBeErased();
    if (reset) s->resetOnClose();
    ++marked;
  } else {
    for (StreamEntry& e : *list)
      if (e.tag == tag && !e.stream->isToBeErased()) {
        e.stream->markToBeErased();
        if (reset) e.stream->resetOnClose();
        ++marked;
      }
  }
  // Only the call that marks something reports, so two failing streams of one daemon give one
  // report. Both vectors grow together: equal indexes belong to the same daemon.
  if (marked > 0 && tag != 0 && report) {
    m_failedHosts.push_back(host);
    m_failedTags.push_back(tag);
  }
  checkErase(host);
  // A receiver may hold a marked stream in its wait; it gives it back once woken.
  if (marked > 0) noteChangeOfAll();
  return marked > 0;
}

// Answers false for an unlisted, untagged or already marked stream, and for the last usable one of
// its tag.
bool SocketDB::streamEnded(TCPStream* s) {
  Lock lock(m_mutex);
  EntryList::iterator entry;
  EntryList* list = findEntry(s, &entry);
  if (!list || entry->tag == 0 || s->isToBeErased()) return false;
  bool other = false;
  for (const StreamEntry& e : *list)
    if (e.stream != s && e.tag == entry->tag && !e.stream->isToBeErased()) other = true;
  if (!other) return false;
  s->markToBeErased();
  // Copied before checkErase can remove the entry. Only s was marked, so waking the receiver of
  // its transport is enough.
  const libtransport::eNetTransport_t nt = entry->transport;
  checkErase(s->getPeerAddress());
  noteChange(nt);
  return true;
}

// Adds nothing to the failed-hosts lists: the news came from another host and is not reported
// again from here.
bool SocketDB::hostFailed(std::uint32_t host, std::uint32_t tag) {
  Lock lock(m_mutex);
  auto it = m_streams.find(host);
  if (it == m_streams.end() || tag == 0) return false;
  bool marked = false;
  for (StreamEntry& e : it->second)
    if (e.tag == tag && !e.stream->isToBeErased()) {
      e.stream->markToBeErased();
      e.stream->resetOnClose();
      marked = true;
    }
  checkErase(host);
  if (marked) noteChangeOfAll();
  return marked;
}

bool SocketDB::holdsUsable(std::uint32_t host, std::uint32_t tag) {
  Lock lock(m_mutex);
  auto it = m_streams.find(host);
  if (it == m_streams.end() || tag == 0) return false;
  for (const StreamEntry& e : it->second)
    if (e.tag == tag && !e.stream->isToBeErased()) return true;
  return false;
}

void SocketDB::getPeers(std::vector<std::uint32_t>* hosts) {
  Lock lock(m_mutex);
  hosts->clear();
  for (auto& [host, list] : m_streams)
    for (StreamEntry& e : list)
      if (e.transport == libtransport::TCP_LL) {
        if (!e.stream->isToBeErased()) hosts->push_back(host);
        // Only the newest low-latency entry counts, so a host appears at most once, and not at all
        // while that entry is marked.
        break;
      }
}

int SocketDB::fillFdSet(libtransport::eNetTransport_t nt, fd_set* set, std::vector<TCPStream*>& out) {
  Lock lock(m_mutex);
  FD_ZERO(set);
  int largest = 0;
  for (auto& [host, list] : m_streams)
    for (StreamEntry& e : list)
      if (e.transport == nt) {
        const int fd = e.stream->getDescriptor();
        // FD_SET with a number of FD_SETSIZE or more would write outside the set.
        if (!e.held && !e.stream->isToBeErased() && fd >= 0 && fd < FD_SETSIZE) {
          // Each stream put in out carries a reference; extractSockets gives back those that are
          // not ready, the caller the rest with unlockStream.
          e.stream->incrementRefCount();
          FD_SET(fd, set);
          out.push_back(e.stream);
          if (fd > largest) largest = fd;
        }
        break;
      }
  return largest;
}

void SocketDB::extractSockets(libtransport::eNetTransport_t, const fd_set* set, std::vector<TCPStream*>& streams) {
  Lock lock(m_mutex);
  std::vector<TCPStream*> kept;
  for (TCPStream* s : streams) {
    const int fd = s->getDescriptor();
    if (fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, set) && !s->isToBeErased()) {
      kept.push_back(s);
      continue;
    }
    s->decrementRefCount();
    // Giving back the last reference can make a marked stream deletable; an unmarked one stays
    // listed.
    if (s->isToBeErased()) checkErase(s->getPeerAddress());
  }
  streams.swap(kept);
}

std::uint32_t SocketDB::fillFailedHostsMessage(NetMsg& msg) {
  Lock lock(m_mutex);
  if (m_failedHosts.empty()) return 0;
  // One message takes at most 255 peers; the rest waits for the next report.
  const std::size_t n = std::min<std::size_t>(m_failedHosts.size(), 255);
  std::vector<std::uint32_t> hosts(m_failedHosts.begin(), m_failedHosts.begin() + n);
  std::vector<std::uint32_t> tags(m_failedTags.begin(), m_failedTags.begin() + n);
  // When packing fails both lists stay as they are, so a later call tries again. After success
  // only the front goes: of 300 peers, 255 are sent and 45 wait.
  if (!packHostsFailedMessage(&msg, hosts, tags)) return 0;
  m_failedHosts.erase(m_failedHosts.begin(), m_failedHosts.begin() + n);
  m_failedTags.erase(m_failedTags.begin(), m_failedTags.begin() + n);
  return static_cast<std::uint32_t>(n);
}

void SocketDB::shutdown(libtransport::eNetTransport_t nt) {
  Lock lock(m_mutex);
  // Hosts are collected first, since checkErase can remove a host from the map and would
  // invalidate the loop over it.
  std::vector<std::uint32_t> hosts;
  for (auto& [host, list] : m_streams) {
    for (StreamEntry& e : list)
      if (e.transport == nt) e.stream->markToBeErased();
    hosts.push_back(host);
  }
  for (std::uint32_t h : hosts) checkErase(h);
  noteChange(nt);
}

// Index 0 is low latency, 1 bulk. For other transports the null makes posting and draining do
// nothing.
WakeEvent* SocketDB::changesOf(libtransport::eNetTransport_t nt) {
  if (nt == libtransport::TCP_LL) return &m_changes[0];
  if (nt == libtransport::TCP_BULK) return &m_changes[1];
  return nullptr;
}

void SocketDB::noteChange(libtransport::eNetTransport_t nt) {
  if (WakeEvent* e = changesOf(nt)) e->post();
}

void SocketDB::noteChangeOfAll() {
  for (WakeEvent& e : m_changes) e.post();
}

int SocketDB::changeDescriptor(libtransport::eNetTransport_t nt) {
  WakeEvent* e = changesOf(nt);
  return e ? e->descriptor() : -1;
}

void SocketDB::drainChanges(libtransport::eNetTransport_t nt) {
  if (WakeEvent* e = changesOf(nt)) e->drain();
}

// Deletes what can be erased, but only behind the entries that still stand for the host. It can
// remove the host's whole list, so callers must not use references into it afterwards.
void SocketDB::checkErase(std::uint32_t host) {
  auto it = m_streams.find(host);
  if (it == m_streams.end() || it->second.empty()) return;
  EntryList& list = it->second;
  auto first = list.begin();
  auto from = list.end();
  if (first->tag != 0) {
    auto second = std::next(first);
    // A tagged front entry needs its partner next to it: same tag, other transport. Until that is
    // so, nothing is deleted.
    if (second == list.end() || second->tag != first->tag || second->transport == first->transport) return;
    // The pair goes only when both can be erased. With a pair of tag 7 in front and an old stream
    // of tag 3 third, the old one can go while the pair stays.
    from = first->stream->canBeErased() && second->stream->canBeErased() ? first : std::next(second);
  } else {
    // With an untagged newest stream the first four entries are kept: of six, only the fifth and
    // sixth are candidates.
    if (list.size() < 5) return;
    from = std::next(first, 4);
  }
  for (auto e = from; e != list.end();) {
    if (e->stream->canBeErased()) {
      delete e->stream;
      e = list.erase(e);
    } else {
      ++e;
    }
  }
  if (list.empty()) m_streams.erase(it);
}

void SocketDB::dump(std::uint32_t host) {
  Lock lock(m_mutex);
  std::printf("----- SocketDB dump, %s -----\n", libtransport::addressToString(host).c_str());
  for (auto& [h, list] : m_streams) {
    std::printf("%15s\n", libtransport::addressToString(h).c_str());
    // Columns: references, marked to be erased, tag, transport.
    for (StreamEntry& e : list)
      std::printf("   %2d %d %d %d\n", e.stream->getRefCount(), e.stream->isToBeErased() ? 1 : 0, e.tag,
                  static_cast<int>(e.transport));
  }
}

// A copy of the list that takes no references, so the streams in it can be deleted while it is
// held.
std::vector<SocketDB::StreamEntry> SocketDB::entriesOf(std::uint32_t host) {
  Lock lock(m_mutex);
  auto it = m_streams.find(host);
  if (it == m_streams.end()) return {};
  return std::vector<StreamEntry>(it->second.begin(), it->second.end());
}

int SocketDB::referencesOf(std::uint32_t host) {
  Lock lock(m_mutex);
  auto it = m_streams.find(host);
  int references = 0;
  if (it != m_streams.end())
    for (const StreamEntry& e : it->second) references += e.stream->getRefCount();
  return references;
}

// Deletes streams whatever their reference count, so a borrowed pointer is invalid afterwards.
void SocketDB::closeAll() {
  Lock lock(m_mutex);
  for (auto& [host, list] : m_streams)
    for (StreamEntry& e : list) delete e.stream;
  m_streams.clear();
  m_failedHosts.clear();
  m_failedTags.clear();
}

// Streams still held are dropped from the registry but not deleted. While their host is unlisted,
// a later unlockStream only lowers their count.
void SocketDB::clearForTests() {
  Lock lock(m_mutex);
  for (auto& [host, list] : m_streams)
    for (StreamEntry& e : list)
      if (e.stream->getRefCount() == 0) delete e.stream;
  m_streams.clear();
  m_failedHosts.clear();
  m_failedTags.clear();
}

}  // namespace pdex
