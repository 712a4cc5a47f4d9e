// Received daemon frames: the net header parse (unicast and group contexts, with a group
// table that knows a group), every control-body reader and the group-message bodies over
// arbitrary bytes, and the monitoring requests and answers the daemon reads; nothing may be
// read outside the frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "daemon/BEMFacade.h"
#include "daemon/BEMPeer.h"
#include "daemon/NetMsg.h"
#include "messages/MsgEnvDaemon.h"

namespace {

constexpr std::uint32_t kOwn = 0x0100D50A;
constexpr std::uint32_t kGroup = 0x010000EF;

void setUpGroups() {
  static bool done = false;
  if (done) return;
  done = true;
  pdex::BEMSettings s;
  s.ownAddress = kOwn;
  s.baseGroupAddress = 0x000000EF;
  pdex::BEMFacade::initialize(s);
  pdex::BEMFacade* f = pdex::BEMFacade::getInstance();
  f->lock();
  pdex::TargetSet members;
  members.addHost(0x0200D50A);
  members.addHost(kOwn);
  f->groups().setGroup(kGroup, 1, members);
  f->unlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  setUpGroups();
  const bool group = data[0] & 1;
  ++data;
  --size;
  const libtransport::sAbonentID_t sender;
  zorv::MsgEnvGetLog logRequest(data, static_cast<unsigned>(size), sender);
  zorv::MsgEnvHostStat hostStat(data, static_cast<unsigned>(size), sender);
  zorv::MsgEnvAbonStat abonStat(data, static_cast<unsigned>(size), sender);
  if (abonStat.valid()) abonStat.pack();

  pdex::NetMsg msg(static_cast<std::uint32_t>(size), pdex::NMT_UNKNOWN);
  if (size > msg.getBufferSize()) return 0;
  std::memcpy(msg.getBuffer(), data, size);
  // The length word must not claim more than the bytes that arrived.
  if (size >= 4) {
    std::uint32_t length = 0;
    std::memcpy(&length, data, 4);
    if (length > size) return 0;
  }
  if (msg.parseNetHeader({group ? kGroup : kOwn, group}, kOwn) != 0) return 0;
  std::vector<std::uint32_t> a, b;
  std::vector<libtransport::sRemoteMapEntry_t> records;
  std::uint32_t version = 0, pid = 0;
  pdex::unpackAddHostsMessage(&msg, a);
  pdex::unpackHostsFailedMessage(&msg, a, b);
  pdex::unpackInitMessage(&msg, version, pid);
  pdex::unpackHostDoneMessage(&msg, version, pid);
  pdex::AbonentMsg::getAbonents(msg, &records);
  pdex::FedMsg::getFederations(msg, &a);
  pdex::GroupMessageBody body;
  pdex::BEMPeer::parseMessage(msg, body);
  return 0;
}
