#pragma once
// The daemon's one registry of TCP streams to peer daemons: per peer host the streams of both
// reliable distributors, the peer daemon process each belongs to (its tag) and which are still
// usable. Threads borrow streams with a reference and give them back; a stream is deleted once
// it is marked to be erased and nobody holds it.
#include <sys/select.h>

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "daemon/WakeEvent.h"
#include "transport/TransportTypes.h"

namespace pdex {

class NetMsg;
class TCPStream;

using TagType = std::uint32_t;

class SocketDB {
 public:
  struct StreamEntry {
    TCPStream* stream;
    libtransport::eNetTransport_t transport;
    TagType tag;
    // Not read by the receiver until whoever registered it has finished bringing it in.
    bool held = false;
  };

  static SocketDB& getInstance();

  // Registers s (owned from now on) for its peer host; true when it replaced a usable
  // stream of that host on nt. Leaves one reference on s for the caller. A held stream is
  // left out of the receiver's waits until release(s).
  bool registerStream(libtransport::eNetTransport_t nt, TCPStream* s, bool held = false);
  void release(TCPStream* s);
  TCPStream* lockStream(libtransport::eNetTransport_t nt, std::uint32_t host);
  void unlockStream(libtransport::eNetTransport_t nt, TCPStream* s);
  // One more reference on a stream the caller holds already; given back with unlockStream.
  void retainStream(TCPStream* s);
  void setTag(TCPStream* s, TagType tag);
  // The tag of s's entry: 0 until its peer daemon introduced itself, and for unknown streams.
  TagType getTag(TCPStream* s);
  // s failed: it and the streams of its peer daemon are marked to be erased (true when any was).
  // With report, the peer daemon is kept for the failed-hosts message to the other peers (a
  // peer that ended its streams itself is seen to do so by every host, and is not reported);
  // with reset, each of its connections ends with a reset once closed.
  bool streamFailed(TCPStream* s, bool report = true, bool reset = false);
  // s ended cleanly: when another stream of the same peer daemon is still usable, s alone is
  // marked to be erased (true), and its host stays until that stream ends too; otherwise
  // nothing changes (false) and s is to be handled as failed.
  bool streamEnded(TCPStream* s);
  // Whether s is listed and not marked to be erased.
  bool isUsable(TCPStream* s);
  // The peer daemon with that tag on host was given up by another host: its streams are marked
  // to be erased and end with a reset (true when any was).
  bool hostFailed(std::uint32_t host, std::uint32_t tag);
  // Whether a stream of the peer daemon with that tag on host is still usable.
  bool holdsUsable(std::uint32_t host, std::uint32_t tag);
  void getPeers(std::vector<std::uint32_t>* hosts);
  // Borrows every usable stream of nt into set and out; the largest descriptor, 0 when none.
  // Descriptors that do not fit an fd_set are never registered (see registerStream).
  int fillFdSet(libtransport::eNetTransport_t nt, fd_set* set, std::vector<TCPStream*>& out);
  void extractSockets(libtransport::eNetTransport_t nt, const fd_set* set, std::vector<TCPStream*>& streams);
  std::uint32_t fillFailedHostsMessage(NetMsg& msg);
  // Readable once the streams of nt changed (one registered, failed or shut down) since the
  // receiver of nt last drained it: that receiver waits on its streams without a time limit
  // and must then look at the registry again. -1 for a net transport other than TCP.
  int changeDescriptor(libtransport::eNetTransport_t nt);
  void drainChanges(libtransport::eNetTransport_t nt);
  void shutdown(libtransport::eNetTransport_t nt);
  void dump(std::uint32_t host);

  // For tests: the entries of a host, newest first.
  std::vector<StreamEntry> entriesOf(std::uint32_t host);
  // For tests: the references held on the streams of a host, all together.
  int referencesOf(std::uint32_t host);
  // Forgets everything, deleting the streams nobody holds (tests; the daemon never calls it).
  void clearForTests();
  // Deletes every stream still listed and forgets everything: the daemon's clean-up, once the
  // threads that borrow streams have been joined and while the streams' logger still exists.
  void closeAll();

 private:
  SocketDB() = default;
  ~SocketDB() = default;
  SocketDB(const SocketDB&) = delete;
  SocketDB& operator=(const SocketDB&) = delete;

  using EntryList = std::list<StreamEntry>;
  EntryList* findEntry(TCPStream* s, EntryList::iterator* where);
  void checkErase(std::uint32_t host);
  WakeEvent* changesOf(libtransport::eNetTransport_t nt);
  void noteChange(libtransport::eNetTransport_t nt);
  void noteChangeOfAll();

  std::map<std::uint32_t, EntryList> m_streams;
  std::recursive_mutex m_mutex;
  std::vector<std::uint32_t> m_failedHosts;
  std::vector<std::uint32_t> m_failedTags;
  // One per reliable distributor: TCP low latency, TCP bulk.
  WakeEvent m_changes[2];
};

}  // namespace pdex
