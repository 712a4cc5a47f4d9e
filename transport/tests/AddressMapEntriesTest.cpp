// Entries, federate identities, federations, hosts and remote abonents.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/Process.h"
#include "transport/TransportUtilities.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using mtest::MapView;
using zorv::test::waitUntil;

namespace {

sAbonentID_t remoteID(std::uint32_t host, std::uint8_t index) {
  sAbonentID_t id;
  id.host = host;
  id.local = index;
  return id;
}

// The handles default to 0 for abonents that have not joined; fields not set here stay zero.
sRemoteMapEntry_t record(std::uint32_t state, std::uint32_t host, std::uint8_t index, std::uint32_t federate = 0,
                         std::uint32_t federation = 0) {
  sRemoteMapEntry_t r{};
  r.state = state;
  r.id = remoteID(host, index);
  r.federateId = {federate, federation};
  return r;
}

// The constants are written as a little-endian machine holds network order, with the last octet in
// the top byte. Adding 0x01000000 therefore gives the next host address.
constexpr std::uint32_t kHostA = 0x0200000Au;  // 10.0.0.2
constexpr std::uint32_t kHostB = 0x0300000Au;

// One host with a daemon, a CRC and two LRCs, each with its own map object and event collector.
// The maps are declared last and so destroyed first, while the collectors, the log and the home
// they were given still exist.
class Entries : public testing::Test {
 protected:
  void SetUp() override {
    daemon_ = mtest::registeredMap(AT_PDEX, settings_, &daemonEvents_, &log_.logger, &log_.texts);
    // The daemon's second handler gets its own collector, so a test can tell which of the two was
    // called.
    daemon_->setPDEXEventHandler([this](const sSignalData_t& e) { pdexEvents_.abonentHandler(e); });
    crc_ = mtest::registeredMap(AT_CRC, settings_, &crcEvents_);
    lrc1_ = mtest::registeredMap(AT_LRC, settings_, &lrc1Events_, &log_.logger, &log_.texts);
    lrc2_ = mtest::registeredMap(AT_LRC, settings_, &lrc2Events_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the four
    // pointers unchecked.
    ASSERT_TRUE(daemon_ && crc_ && lrc1_ && lrc2_);
  }

  // The order matters: setFederate refuses an abonent that is only attached, so it has to be
  // connected first. A failed ASSERT leaves this helper only; the calling test goes on with the
  // failure recorded.
  void join(AddressMap& lrc, std::uint32_t federate, std::uint32_t federation) {
    ASSERT_EQ(0u, lrc.setState(lrc.getOwnID(), ME_LRC_CONNECTED));
    ASSERT_EQ(0u, lrc.setFederate(lrc.getOwnID(), {federate, federation}));
  }

  mtest::Home home_{false};
  TransportSettings settings_ = home_.settings();
  ttest::Log log_;
  mtest::Events daemonEvents_, pdexEvents_, crcEvents_, lrc1Events_, lrc2Events_;
  std::unique_ptr<AddressMap> daemon_, crc_, lrc1_, lrc2_;
};

}  // namespace

TEST_F(Entries, FederateIdentitiesFromConnectionToJoin) {
  const sAbonentID_t l1 = lrc1_->getOwnID();
  // The LRC is registered but not yet connected (state 3, ME_LRC_ATTACHED), so it cannot take a
  // federate.
  EXPECT_EQ(RC_INVALID_ARGUMENT, lrc1_->setFederate(l1, {7, 3}));
  EXPECT_TRUE(log_.contains("in state 3 cannot take a federate"));
  EXPECT_EQ(RC_INVALID_ARGUMENT, lrc1_->setState(l1, ME_DEAD));
  // 256 is one past the highest federation handle, and the logged text shows that the handle
  // itself is what is refused.
  EXPECT_EQ(RC_INVALID_ARGUMENT, lrc1_->setFederate(l1, {7, 256}));
  EXPECT_TRUE(log_.contains("Federation handle 256 lies beyond"));
  sAbonentID_t found;
  // RC_EXISTS also stands for "not there": nobody has joined as federate 7 of federation 3 yet.
  EXPECT_EQ(RC_EXISTS, daemon_->getAbonentID({7, 3}, found));
  join(*lrc1_, 7, 3);
  // setFederate alone moved the state from connected to joined; join never sets ME_FEDERATE_JOINED
  // itself.
  EXPECT_EQ(ME_FEDERATE_JOINED, lrc1_->getMyState());
  EXPECT_EQ(3u, lrc1_->getOwnFederation());
  ASSERT_EQ(0u, daemon_->getAbonentID({7, 3}, found));
  EXPECT_EQ(l1, found);
  // Federate 0 is the CRC, whatever the federation.
  ASSERT_EQ(0u, lrc2_->getAbonentID({0, 99}, found));
  EXPECT_EQ(crc_->getOwnID(), found);
  sFederateID_t federate;
  ASSERT_EQ(0u, lrc2_->getFederateHandle(federate, l1, false));
  EXPECT_EQ(7u, federate.federate);
  EXPECT_EQ(3u, federate.federation);
  // Events may arrive after the call that caused them has returned, so they are waited for rather
  // than checked at once. The joining of a local LRC reaches both of the daemon's handlers.
  EXPECT_TRUE(daemonEvents_.waitFor(l1.local, ME_FEDERATE_JOINED));
  EXPECT_TRUE(pdexEvents_.waitFor(l1.local, ME_FEDERATE_JOINED));

  // The CRC renumbers; the daemon hears of it.
  ASSERT_EQ(0u, crc_->changeFederateHandle(l1, 9));
  ASSERT_EQ(0u, daemon_->getAbonentID({9, 3}, found));
  // The second LRC is only attached and has no federate handle to change.
  EXPECT_EQ(RC_INVALID_ARGUMENT, crc_->changeFederateHandle(lrc2_->getOwnID(), 4));
}

TEST_F(Entries, RemovingAFederationMovesItsFederatesBackToConnected) {
  // An out-of-range handle is answered differently by the two calls: adding 256 reports a full
  // table, removing it below reports an invalid argument.
  EXPECT_EQ(RC_TABLE_FULL, crc_->addFederation(256));
  ASSERT_EQ(0u, crc_->addFederation(3));
  EXPECT_EQ(RC_EXISTS, crc_->addFederation(3));
  // A federation event carries the unset id, whose index has no meaning, so the wait names none
  // and passes -1.
  EXPECT_TRUE(daemonEvents_.waitFor(-1, ME_FEDERATION_CREATED));
  join(*lrc1_, 1, 3);
  join(*lrc2_, 2, 3);
  ASSERT_EQ(0u, crc_->removeFederation(3));
  EXPECT_EQ(RC_EXISTS, crc_->removeFederation(3));
  EXPECT_EQ(RC_INVALID_ARGUMENT, crc_->removeFederation(256));
  // The states are changed in the shared map by removeFederation itself, so they can be read
  // without waiting.
  EXPECT_EQ(ME_LRC_CONNECTED, lrc1_->getMyState());
  EXPECT_EQ(ME_LRC_CONNECTED, lrc2_->getMyState());
  // These waits must come before the check of getOwnFederation, whose value follows only when the
  // LRC's signal thread has handled the event.
  EXPECT_TRUE(lrc1Events_.waitFor(lrc1_->getOwnID().local, ME_LRC_CONNECTED));
  EXPECT_TRUE(lrc2Events_.waitFor(lrc2_->getOwnID().local, ME_LRC_CONNECTED));
  // Each signal thread saw its own entry leave the federation.
  EXPECT_EQ(0u, lrc1_->getOwnFederation());
  EXPECT_TRUE(daemonEvents_.waitFor(-1, ME_FEDERATION_DESTROYED));
  std::vector<std::uint32_t> federations;
  ASSERT_EQ(0u, daemon_->getFederations(federations));
  EXPECT_TRUE(federations.empty());
}

TEST_F(Entries, HostsAreKeptOnceAndTheirAbonentsFallWithThem) {
  ASSERT_EQ(0u, daemon_->addHost(kHostA));
  // Adding a known host succeeds again but leaves one table entry and raises no second event.
  ASSERT_EQ(0u, daemon_->addHost(kHostA));
  EXPECT_EQ(1u, daemon_->getNhosts());
  // Counted without a wait: the handler has been called by the time addHost returns.
  EXPECT_EQ(1u, pdexEvents_.count(0, ME_HOST_ADDED));
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_CRC, kHostA, 1), record(ME_FEDERATE_JOINED, kHostA, 2, 5, 3),
                                               record(ME_PDEX, kHostA, 0)}));
  MapView view;
  // The host's count takes in all three records, the remote daemon's too, although the listing
  // below leaves that one out.
  EXPECT_EQ(3u, view.host(0).abonents);
  std::vector<sAbonentInfo_t> infos;
  ASSERT_EQ(0u, daemon_->getAbonentsOnHost(kHostA, infos));
  EXPECT_EQ(2u, infos.size());  // a remote daemon is not listed
  EXPECT_EQ(RC_INVALID_ARGUMENT, daemon_->getAbonentsOnHost(kHostB, infos));
  // The list still held two abonents from the call before; a failed call empties it.
  EXPECT_TRUE(infos.empty());
  sAbonentID_t found;
  // An LRC finds the remote federate through the shared map, although the daemon alone was given
  // the record.
  ASSERT_EQ(0u, lrc1_->getAbonentID({5, 3}, found));
  EXPECT_EQ(remoteID(kHostA, 2), found);

  ASSERT_EQ(0u, daemon_->removeHost(kHostA));
  EXPECT_EQ(RC_INVALID_ARGUMENT, daemon_->removeHost(kHostA));
  EXPECT_TRUE(log_.contains("Host 10.0.0.2 is not in the host table"));
  EXPECT_EQ(0u, daemon_->getNhosts());
  // The entries stay in their places and only change state. The CRC gets a dead state of its own,
  // while the federate and the daemon both become ME_DEAD.
  EXPECT_EQ(ME_CRC_DEAD, view.remote(0).state);
  EXPECT_EQ(ME_DEAD, view.remote(1).state);
  EXPECT_EQ(ME_DEAD, view.remote(2).state);
  EXPECT_TRUE(pdexEvents_.waitFor(0, ME_HOST_REMOVED));
  // Remote entries are announced to everyone.
  EXPECT_TRUE(lrc2Events_.waitFor(1, ME_CRC_DEAD));
  EXPECT_TRUE(crcEvents_.waitFor(2, ME_DEAD));
  EXPECT_EQ(RC_EXISTS, lrc1_->getAbonentID({5, 3}, found));
  sFederateID_t federate;
  // With false as the last argument a dead entry is not found; with true it still gives the
  // handles it had when it died.
  EXPECT_EQ(RC_EXISTS, daemon_->getFederateHandle(federate, remoteID(kHostA, 2), false));
  ASSERT_EQ(0u, daemon_->getFederateHandle(federate, remoteID(kHostA, 2), true));
  EXPECT_EQ(5u, federate.federate);
}

TEST_F(Entries, HostsAddedFromManyThreadsAllArrive) {
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each address is distinct: thread 3 with h = 4 gives 10.1.3.5. Results are not checked here
      // because 8 * 30 = 240 hosts are offered to a table that takes 200, so 40 calls must fail.
      for (std::uint32_t h = 0; h < 30; ++h) daemon_->addHost(htonl(0x0A010000u + t * 256 + h + 1));
    });
  for (auto& thread : threads) thread.join();
  std::vector<std::uint32_t> hosts;
  ASSERT_EQ(0u, daemon_->getHosts(hosts));
  EXPECT_EQ(200u, hosts.size());
  EXPECT_EQ(200u, daemon_->getNhosts());
  // Exactly one event for each host that found room; the 40 refused ones raise none.
  EXPECT_EQ(200u, pdexEvents_.count(-1, ME_HOST_ADDED));
  EXPECT_TRUE(log_.contains("The host table is full"));
}

TEST_F(Entries, RemoteRecordsOverwriteTheirIdAndStopWhenTheTableIsFull) {
  ASSERT_EQ(0u, daemon_->addHost(kHostA));
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_LRC_ATTACHED, kHostA, 3)}));
  // The same id again, now joined: the record replaces entry 0, entry 1 stays free and the host
  // still counts one abonent.
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_FEDERATE_JOINED, kHostA, 3, 8, 2)}));
  MapView view;
  EXPECT_EQ(ME_FEDERATE_JOINED, view.remote(0).state);
  EXPECT_EQ(ME_FREE, view.remote(1).state);
  EXPECT_EQ(1u, view.host(0).abonents);
  // Lost: announced to all and counted off the host.
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_LRC_DISCONNECTED, kHostA, 3)}));
  EXPECT_TRUE(lrc1Events_.waitFor(3, ME_LRC_DISCONNECTED));
  EXPECT_TRUE(log_.contains("is lost"));
  // The abonent is already lost, so its death must not be counted off the host a second time.
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_DEAD, kHostA, 3)}));
  EXPECT_EQ(0u, view.host(0).abonents);
  // A federate whose process ended: its host tells so without handles. The entry still names
  // the federate that ended, as when its host goes, but reaches it no more.
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_FEDERATE_JOINED, kHostA, 4, 9, 2)}));
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_DEAD, kHostA, 4)}));
  EXPECT_TRUE(lrc1_->namesFederate({9, 2}));
  sAbonentID_t ended;
  EXPECT_EQ(RC_EXISTS, lrc1_->getAbonentID({9, 2}, ended));
  sFederateID_t was;
  ASSERT_EQ(0u, daemon_->getFederateHandle(was, remoteID(kHostA, 4), true));
  EXPECT_EQ(9u, was.federate);
  EXPECT_EQ(2u, was.federation);
  // Handles that no entry has carried are not named, in contrast to those of the ended federate
  // above.
  EXPECT_FALSE(lrc1_->namesFederate({7, 2}));
  // The id's next abonent takes its own handles.
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_LRC_ATTACHED, kHostA, 4)}));
  EXPECT_FALSE(lrc1_->namesFederate({9, 2}));

  std::vector<sRemoteMapEntry_t> many;
  // Five records more than the table holds. Indexes run from 0 to 199 on each host, then the
  // address moves on: record 200 is index 0 on 10.0.0.4. No id repeats, so each record needs an
  // entry of its own.
  for (std::uint32_t i = 0; i < kMapRemoteCapacity + 5; ++i)
    many.push_back(record(ME_LRC_ATTACHED, kHostB + (i / 200) * 0x01000000u, static_cast<std::uint8_t>(i % 200)));
  EXPECT_EQ(RC_TABLE_FULL, daemon_->modifyRemoteAbonents(many));
  std::vector<sRemoteMapEntry_t> remote;
  ASSERT_EQ(0u, daemon_->getRemoteAbonents(remote));
  EXPECT_EQ(kMapRemoteCapacity, remote.size());  // the dead entry was reused

  // A record for a local entry only renumbers a joined federate.
  join(*lrc1_, 4, 1);
  sRemoteMapEntry_t local = record(ME_FEDERATE_JOINED, mtest::ownAddress(), lrc1_->getOwnID().local, 11, 1);
  // The full table is reported for the second record, whose index 250 was not used above and so
  // needs a new entry. The local record before it needs no remote entry and still takes effect, as
  // the lookup of federate 11 shows.
  ASSERT_EQ(RC_TABLE_FULL, daemon_->modifyRemoteAbonents({local, record(ME_LRC_ATTACHED, kHostB, 250)}));
  sAbonentID_t found;
  EXPECT_EQ(0u, daemon_->getAbonentID({11, 1}, found));
}

TEST_F(Entries, SetStateOfARemoteAbonentTellsTheDaemonAndTheCRC) {
  ASSERT_EQ(0u, daemon_->addHost(kHostA));
  ASSERT_EQ(0u, daemon_->modifyRemoteAbonents({record(ME_LRC_CONNECTED, kHostA, 6)}));
  // The change is made by an LRC, not by the daemon, and both the daemon and the CRC still hear of
  // it.
  ASSERT_EQ(0u, lrc1_->setState(remoteID(kHostA, 6), ME_LRC_DISCONNECTED));
  EXPECT_TRUE(daemonEvents_.waitFor(6, ME_LRC_DISCONNECTED));
  EXPECT_TRUE(crcEvents_.waitFor(6, ME_LRC_DISCONNECTED));
  // No entry exists for this id, and setState does not create one.
  EXPECT_EQ(RC_EXISTS, lrc1_->setState(remoteID(kHostB, 6), ME_LRC_DISCONNECTED));
  EXPECT_EQ(0u, daemon_->checkRemoteAbonent(remoteID(kHostA, 6)));
  EXPECT_EQ(RC_EXISTS, daemon_->checkRemoteAbonent(remoteID(kHostB, 6)));
}

TEST_F(Entries, LocalAbonentsAsEachKindOfProcessSeesThem) {
  join(*lrc1_, 1, 3);
  std::map<std::uint32_t, std::uint32_t> seen;
  const std::uint32_t d = 0, c = crc_->getOwnID().local, l1 = lrc1_->getOwnID().local, l2 = lrc2_->getOwnID().local;
  // The daemon sees the CRC and both LRCs whatever their state, but does not list itself.
  EXPECT_EQ(3u, daemon_->getLocalAbonents(seen));
  EXPECT_EQ((std::map<std::uint32_t, std::uint32_t>{{c, ME_CRC}, {l1, ME_FEDERATE_JOINED}, {l2, ME_LRC_ATTACHED}}), seen);
  // The map still holds the daemon's answer; the comparison below shows that it is replaced, not
  // added to.
  EXPECT_EQ(2u, lrc2_->getLocalAbonents(seen));  // not joined: daemon and CRC only
  EXPECT_EQ((std::map<std::uint32_t, std::uint32_t>{{d, ME_PDEX}, {c, ME_CRC}}), seen);
  join(*lrc2_, 2, 3);
  // Having joined the same federation, the LRC now sees the other federate besides the daemon and
  // the CRC, but again not itself.
  EXPECT_EQ(3u, lrc2_->getLocalAbonents(seen));
  EXPECT_EQ(ME_FEDERATE_JOINED, seen[l1]);
  std::vector<sRemoteMapEntry_t> entries;
  // The overload for entries does not filter by caller: all four local abonents come back, the
  // calling LRC among them.
  ASSERT_EQ(0u, lrc2_->getLocalAbonents(entries));
  EXPECT_EQ(4u, entries.size());
  std::map<std::uint32_t, sHostsInfo_t> hosts;
  ASSERT_EQ(0u, daemon_->getHostsInfo(hosts));
  ASSERT_EQ(1u, hosts.count(mtest::ownAddress()));
  const sHostsInfo_t& own = hosts[mtest::ownAddress()];
  EXPECT_TRUE(own.crc);
  // Two of the four local entries are counted, the joined LRCs; the CRC is told by its flag
  // instead.
  EXPECT_EQ(2u, own.abonents);
  // addFederation was not called in this test, so the one federation counted comes from the joined
  // federates.
  EXPECT_EQ(1u, own.federations);
  EXPECT_NE('\0', own.hostName[0]);
  // A lost LRC is no longer living.
  EXPECT_TRUE(daemon_->checkLocalAbonent(l1));
  ASSERT_EQ(0u, daemon_->disconnectLocalAbonent(static_cast<std::uint8_t>(l1)));
  EXPECT_FALSE(daemon_->checkLocalAbonent(l1));
  EXPECT_TRUE(daemonEvents_.waitFor(l1, ME_LRC_DISCONNECTED));
  // The CRC's entry is refused: this call is for LRCs.
  EXPECT_EQ(RC_INVALID_ARGUMENT, daemon_->disconnectLocalAbonent(static_cast<std::uint8_t>(c)));
}

// The daemon marks a local abonent paced and clears the mark; the abonent reads its own mark
// only, and indexes beyond the table change nothing.
TEST_F(Entries, APaceMarkIsSetByTheDaemonAndSeenByItsOwnAbonentOnly) {
  const std::uint8_t l1 = lrc1_->getOwnID().local;
  EXPECT_FALSE(lrc1_->isPaced());
  daemon_->setPaced(l1, true);
  EXPECT_TRUE(lrc1_->isPaced());
  EXPECT_FALSE(lrc2_->isPaced());
  EXPECT_FALSE(daemon_->isPaced());
  EXPECT_FALSE(crc_->isPaced());
  // The marks are independent of each other: setting the second and then clearing the first leaves
  // the second set.
  daemon_->setPaced(lrc2_->getOwnID().local, true);
  EXPECT_TRUE(lrc2_->isPaced());
  daemon_->setPaced(l1, false);
  EXPECT_FALSE(lrc1_->isPaced());
  EXPECT_TRUE(lrc2_->isPaced());
  // 255 is the highest index the eight-bit argument can name, and it is a real entry of the table,
  // so the mark is stored there.
  daemon_->setPaced(255, true);
  {
    MapView view;
    EXPECT_EQ(1u, view.local(255).paced);
  }
  daemon_->setPaced(255, false);
  // A map not attached has no entry to mark or read.
  AddressMap unattached(nullptr, settings_, nullptr, nullptr);
  // The index is valid in the fixture's map, so the check on lrc1_ proves that the unattached
  // object wrote nothing to it.
  unattached.setPaced(l1, true);
  EXPECT_FALSE(lrc1_->isPaced());
  EXPECT_FALSE(unattached.isPaced());
}

TEST(HostNames, AnAddressWithoutANameYieldsItsDottedForm) {
  char name[255];
  std::uint32_t address = 0;
  inet_pton(AF_INET, "192.0.2.77", &address);
  getHostnameByAddress(address, name, sizeof name);
  EXPECT_STREQ("192.0.2.77", name);
  char tiny[5];
  // Five bytes leave room for four characters and the terminator, so the dotted form is cut to
  // "192.".
  getHostnameByAddress(address, tiny, sizeof tiny);
  EXPECT_STREQ("192.", tiny);
}
