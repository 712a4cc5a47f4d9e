// Creating and attaching the address map, the choice of entries, the header checks and the
// transactions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/TransportQueue.h"
#include "transport/TransportUtilities.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using mtest::MapView;

namespace {

// settings_ is initialised from home_, so home_ must stay declared before it.
class Attachment : public testing::Test {
 protected:
  mtest::Home home_{false};
  TransportSettings settings_ = home_.settings();
  ttest::Log log_;

  // Gives a new, unattached map on each call. All of them write to the same log_, so a search
  // there also finds lines of earlier maps in the test.
  std::unique_ptr<AddressMap> map() { return std::make_unique<AddressMap>(nullptr, settings_, &log_.logger, &log_.texts); }
};

}  // namespace

TEST_F(Attachment, FirstCreatesThenOthersAttachAndClaimTheirEntries) {
  auto first = map();
  EXPECT_EQ(ME_NONE, first->getMyState());
  EXPECT_EQ(0u, first->getNLocalabonents());
  ASSERT_EQ(0u, first->connect_begin(AT_LRC));
  EXPECT_TRUE(first->isCreator());
  // The first LRC gets entry 1 although the whole table is empty: entry 0 is kept for the daemon.
  EXPECT_EQ(1, first->getOwnID().local);
  EXPECT_EQ(ME_RESERVED, first->getMyState());
  EXPECT_EQ(4u, first->connect_begin(AT_LRC));
  {
    MapView view;
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(kMapFileSize, view.header()->totalSize);
    EXPECT_EQ(256u, view.header()->localCapacity);
    EXPECT_EQ(1200u, view.header()->remoteCapacity);
    EXPECT_EQ(200u, view.header()->hostCapacity);
    EXPECT_EQ(256u, view.header()->federationCapacity);
    EXPECT_EQ(1u, view.header()->connected);
    // connect_begin only reserves: the claimer is recorded while pid is still 0.
    EXPECT_EQ(getpid(), view.local(1).claimer);
    EXPECT_EQ(0, view.local(1).pid);
  }
  auto daemon = map();
  // The daemon takes entry 0 whenever it comes, here after an LRC has already created the map.
  ASSERT_EQ(0u, daemon->connect_begin(AT_PDEX));
  EXPECT_FALSE(daemon->isCreator());
  EXPECT_EQ(0, daemon->getOwnID().local);
  auto second = map();
  ASSERT_EQ(0u, second->connect_begin(AT_LRC));
  EXPECT_EQ(2, second->getOwnID().local);
  // Reserved entries count as connected.
  EXPECT_EQ(3u, second->getNLocalabonents());
  EXPECT_EQ(2u, map()->connect_begin(99));
}

TEST_F(Attachment, AClaimedEntryStartsZeroedButKeepsItsLastWord) {
  auto first = map();
  // Creates the map and occupies entry 0, which leaves entry 1 as the first one the LRC below can
  // claim.
  ASSERT_EQ(0u, first->connect_begin(AT_PDEX));
  {
    MapView view;
    sLocalEntry_t& e = view.local(1);
    // Fills every field with a non-zero pattern, so that whatever the claim fails to clear shows
    // up in the checks. The state is then set to free to make the entry claimable, and reserved3
    // gets a value of its own to be recognised by.
    std::memset(static_cast<void*>(&e), 0x5A, sizeof e);
    e.state = ME_FREE;
    e.reserved3 = 0xABCD1234u;
  }
  auto second = map();
  ASSERT_EQ(0u, second->connect_begin(AT_LRC));
  ASSERT_EQ(1, second->getOwnID().local);
  MapView view;
  const sLocalEntry_t& e = view.local(1);
  EXPECT_EQ(ME_RESERVED, e.state);
  EXPECT_EQ(0, e.pid);
  EXPECT_EQ(0u, e.federate);
  EXPECT_EQ(0u, e.federation);
  EXPECT_EQ(0u, e.statistics);
  // A mark left by the daemon for the entry's last owner does not hold the new one back.
  EXPECT_EQ(0u, e.paced);
  EXPECT_FALSE(second->isPaced());
  EXPECT_EQ(0u, e.sent[2].bytes);
  EXPECT_EQ(0u, e.mcBytes);
  EXPECT_EQ(0xABCD1234u, e.reserved3);
}

// With no free entry left, a claim falls back on entries whose owner is gone. An LRC passes over
// the CRC states, while a CRC accepts them as well as the plain dead one.
TEST_F(Attachment, AFullTableReusesTheLowestDeadEntryFittingTheType) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::pair<int, std::uint32_t>> dead;  // index, state
    std::uint32_t result;
    int index;
  };
  // In the first row entries 12 and 20 would both suit an LRC, and 9 is lower but in a CRC state,
  // so 12 is taken. For a CRC the same kind of entry 9 is good enough. An index of -1 means that
  // no entry is checked.
  const Case cases[] = {
      {"LRC takes removed or dead", AT_LRC, {{9, ME_CRC_DEAD}, {12, ME_DEAD}, {20, ME_REMOVED}}, 0, 12},
      {"LRC passes over CRC states", AT_LRC, {{9, ME_CRC_DEAD}, {10, ME_CRC_DISCONNECTED}}, RC_TABLE_FULL, -1},
      {"CRC takes any dead state", AT_CRC, {{9, ME_CRC_DISCONNECTED}, {12, ME_DEAD}}, 0, 9},
      {"other takes removed", AT_OTHER, {{30, ME_REMOVED}}, 0, 30},
      {"nothing reusable", AT_LRC, {}, RC_TABLE_FULL, -1},
  };
  auto daemon = map();
  ASSERT_EQ(0u, daemon->connect_begin(AT_PDEX));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      MapView view;
      // Starts at 1 to leave the daemon's entry alone. The loop refills the table for each row,
      // which also wipes out the entry claimed in the row before. The pid is that of this running
      // process, so the entries belong to a living owner.
      for (std::uint32_t i = 1; i < kMapLocalCapacity; ++i) {
        view.local(i).state = ME_LRC_ATTACHED;
        view.local(i).pid = getpid();
      }
      for (const auto& d : c.dead) view.local(d.first).state = d.second;
    }
    auto m = map();
    EXPECT_EQ(c.result, m->connect_begin(c.type));
    if (c.index >= 0) {
      EXPECT_EQ(c.index, m->getOwnID().local);
    }
    if (c.result != 0) {
      // A refused map must come away without any entry of its own.
      EXPECT_EQ(ME_NONE, m->getMyState());
    }
  }
}

// A second daemon, CRC or tool is turned away while the first is reserved or registered, but a
// dead predecessor does not stand in the way.
TEST_F(Attachment, DaemonCrcAndOtherAreSingletons) {
  struct Case {
    const char* name;
    int index;
    std::uint32_t state;
    std::uint32_t type;
    std::uint32_t result;
    const char* logged;
  };
  const Case cases[] = {
      {"daemon reserved", 0, ME_RESERVED, AT_PDEX, RC_EXISTS, "A host daemon is reserved or registered already"},
      {"daemon registered", 0, ME_PDEX, AT_PDEX, RC_EXISTS, "A host daemon is reserved or registered already"},
      {"daemon dead", 0, ME_DEAD, AT_PDEX, 0, nullptr},
      {"CRC registered", 5, ME_CRC, AT_CRC, RC_EXISTS, "A CRC is registered already in address-map entry 5"},
      {"other registered", 6, ME_OTHER, AT_OTHER, RC_EXISTS, "is registered already in address-map entry 6"},
      {"CRC dead", 5, ME_CRC_DEAD, AT_CRC, 0, nullptr},
  };
  auto owner = map();
  // An LRC creates the map and sits in entry 1, clear of entries 0, 5 and 6, which the rows set by
  // hand.
  ASSERT_EQ(0u, owner->connect_begin(AT_LRC));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      MapView view;
      view.local(c.index).state = c.state;
      view.local(c.index).pid = getpid();
    }
    auto m = map();
    EXPECT_EQ(c.result, m->connect_begin(c.type));
    if (c.logged) {
      EXPECT_TRUE(log_.contains(c.logged));
    }
    // The map under test lets go before the entry is set free. Without the reset to ME_FREE the
    // state of one row would decide the next: a CRC left in entry 5 would still block the later
    // rows that ask for one.
    m.reset();
    MapView view;
    view.local(c.index).state = ME_FREE;
  }
}

// A host's map has places for its daemon and 255 other abonents, and every host keeps the
// abonents of all the others in its 1200 remote entries: an abonent that either would go beyond
// is refused (8) before it claims anything, with a line that names the limit (and the host whose
// map could not hold it); at each exact limit the last one is taken. This map tells what the
// others hold: a host in its table holds at least its daemon, lost abonents hold nothing, and this
// host's daemon counts whether it runs yet or not. The daemon itself is never refused.
TEST_F(Attachment, AnAbonentIsRefusedWhereAMapHasNoPlaceForItWithALineNamingTheLimit) {
  auto ipWord = [](const std::string& dotted) { return static_cast<std::uint32_t>(inet_addr(dotted.c_str())); };
  const std::uint32_t kB = ipWord("10.0.0.11");
  // One row describes the whole table before the claim. ofB, others and dead together must not
  // exceed the 1200 remote entries, as they are written one after the other, and locals must not
  // exceed 255.
  struct Case {
    const char* name;
    std::uint32_t type;
    std::uint32_t locals;   // living local abonents besides the daemon
    std::uint32_t ofB;      // living remote entries of host B, which is in the host table
    std::uint32_t others;   // living remote entries of hosts that hold many each
    std::uint32_t dead;     // lost remote entries of those hosts besides
    std::uint32_t result;
    std::string line;
  };
  const std::string full = "This host's address map is full: its 256 places hold the daemon and 255 other abonents "
                           "(the CRC where it runs, federates, tools), the most one host serves; no place is left "
                           "for this process";
  // The count in the line includes the process being refused, so the first refusal names 1201 and
  // not 1200.
  auto beyond = [](std::uint32_t holds) {
    return "The address map of host 10.0.0.11 would hold " + std::to_string(holds) +
           " abonents of other hosts with this process, more than its 1200 places for them (every host holds the "
           "abonents of all others); no place is left for this process";
  };
  // B's map would hold the living remote entries less B's own (at least one, its daemon), plus
  // this host's daemon, its other abonents and the newcomer. At the limit: 1199 - 1 + 1 + 0 + 1 =
  // 1200. With 10 locals and 1188 others: 1189 - 1 + 1 + 10 + 1 = 1200, and one more remote entry
  // makes 1201. Where B has no records, one is still taken off for its daemon: 1199 - 1 + 1 + 0 +
  // 1 = 1200 is accepted, and a single local abonent more is refused.
  const Case cases[] = {
      {"the last place of this host's map", AT_LRC, 254, 1, 0, 0, 0, ""},
      {"this host's map full", AT_LRC, 255, 1, 0, 0, RC_TABLE_FULL, full},
      {"this host's map full, a CRC", AT_CRC, 255, 1, 0, 0, RC_TABLE_FULL, full},
      {"this host's map full, a tool", AT_OTHER, 255, 1, 0, 0, RC_TABLE_FULL, full},
      {"another host's map at its limit", AT_LRC, 0, 1, 1198, 0, 0, ""},
      {"another host's map one beyond", AT_LRC, 0, 1, 1199, 0, RC_TABLE_FULL, beyond(1201)},
      {"this host's abonents count", AT_LRC, 10, 1, 1188, 0, 0, ""},
      {"this host's abonents count, one beyond", AT_LRC, 10, 1, 1189, 0, RC_TABLE_FULL, beyond(1201)},
      {"a host without records holds its daemon", AT_LRC, 0, 0, 1199, 0, 0, ""},
      {"a host without records, one beyond", AT_LRC, 1, 0, 1199, 0, RC_TABLE_FULL, beyond(1201)},
      {"a tool counts as any abonent", AT_OTHER, 0, 1, 1199, 0, RC_TABLE_FULL, beyond(1201)},
      {"lost abonents hold nothing", AT_LRC, 0, 1, 1, 1198, 0, ""},
      {"the daemon is never refused", AT_PDEX, 255, 1, 1199, 0, 0, ""},
  };
  auto owner = map();
  ASSERT_EQ(0u, owner->connect_begin(AT_PDEX));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      MapView view;
      // The owner's entry 0 is free for a daemon of its own row.
      view.local(0).state = c.type == AT_PDEX ? ME_DEAD : ME_RESERVED;
      // Living locals fill the table from entry 1 upwards: 254 of them leave just entry 255 free,
      // 255 leave nothing.
      for (std::uint32_t i = 1; i < kMapLocalCapacity; ++i) {
        view.local(i).state = i <= c.locals ? ME_LRC_ATTACHED : ME_FREE;
        view.local(i).pid = getpid();
      }
      // Hosts and remote entries are cleared for each row, as a leftover from the row before would
      // change the sums.
      for (std::uint32_t i = 0; i < kMapHostCapacity; ++i) view.host(i) = sHostRecord_t{};
      view.host(0).address = kB;
      for (std::uint32_t i = 0; i < kMapRemoteCapacity; ++i) view.remote(i) = sRemoteMapEntry_t{};
      std::uint32_t at = 0;
      for (std::uint32_t i = 0; i < c.ofB; ++i, ++at) {
        // B's first record is its daemon, at local index 0; the others follow with rising indexes.
        view.remote(at).state = i == 0 ? ME_PDEX : ME_LRC_ATTACHED;
        view.remote(at).id.host = kB;
        view.remote(at).id.local = static_cast<std::uint8_t>(i);
      }
      // Up to 200 on each of the hosts 10.0.1.1, 10.0.1.2, ...
      for (std::uint32_t i = 0; i < c.others + c.dead; ++i, ++at) {
        view.remote(at).state = i < c.others ? ME_LRC_ATTACHED : ME_DEAD;
        view.remote(at).id.host = ipWord("10.0.1." + std::to_string(1 + i / 200));
        view.remote(at).id.local = static_cast<std::uint8_t>(i % 200);
      }
    }
    // The log runs on through all rows, so only the part added by this claim is searched; a
    // refusal from an earlier row would otherwise count for this one.
    const std::size_t before = log_.contents().size();
    auto m = map();
    EXPECT_EQ(c.result, m->connect_begin(c.type));
    // refusal() must give the same text as the log line, and an empty string when the claim went
    // through.
    EXPECT_EQ(c.line, m->refusal());
    const std::string lines = log_.contents().substr(before);
    if (c.result == 0) {
      EXPECT_EQ(std::string::npos, lines.find("no place is left for this process")) << lines;
    } else {
      EXPECT_NE(std::string::npos, lines.find(c.line)) << lines;
      EXPECT_EQ(ME_NONE, m->getMyState());
      // Nothing was claimed.
      MapView view;
      // Entry 255 must still read as the row set it up: free with fewer than 255 locals, attached
      // when the table was filled.
      EXPECT_EQ(c.locals < 255 ? static_cast<std::uint32_t>(ME_FREE) : static_cast<std::uint32_t>(ME_LRC_ATTACHED),
                view.local(255).state);
    }
  }
  // Takes the invented locals out again and gives entry 0 back its reserved state, since owner is
  // still attached and is destroyed only after this.
  MapView view;
  for (std::uint32_t i = 0; i < kMapLocalCapacity; ++i) view.local(i).state = ME_FREE;
  view.local(0).state = ME_RESERVED;
}

TEST_F(Attachment, HeaderThatDoesNotFitTheLayoutIsRefused) {
  // Starts from a properly formatted map, so each refusal below comes from the one field that was
  // changed. Every later step first restores the field spoilt by the step before.
  ASSERT_TRUE(ttest::formatMapFile(log_));
  {
    MapView view;
    view.header()->localCapacity = 300;
  }
  EXPECT_EQ(RC_SYSTEM_ERROR, map()->connect_begin(AT_LRC));
  EXPECT_TRUE(log_.contains("has a header that does not fit its layout"));
  {
    MapView view;
    view.header()->localCapacity = kMapLocalCapacity;
    view.header()->remoteCapacity = 100000;
  }
  EXPECT_EQ(RC_SYSTEM_ERROR, map()->connect_begin(AT_LRC));
  {
    MapView view;
    view.header()->remoteCapacity = kMapRemoteCapacity;
    // A total size one page of 4096 bytes beyond the expected one is refused as well: the size has
    // to match, not just suffice.
    view.header()->totalSize = kMapFileSize + 4096;
  }
  EXPECT_EQ(RC_SYSTEM_ERROR, map()->connect_begin(AT_LRC));
}

TEST_F(Attachment, AnUnfinishedFileIsNotUsed) {
  ASSERT_TRUE(ttest::formatMapFile(log_));
  {
    MapView view;
    // A total size of 0 stands for a map still being made. connect_begin gives up with an error
    // here and does not use what is there.
    view.header()->totalSize = 0;  // the creator never finished
  }
  EXPECT_EQ(RC_SYSTEM_ERROR, map()->connect_begin(AT_LRC));
  EXPECT_TRUE(log_.contains("or its creator has not finished it"));
}

// Misuse is answered with a code instead of blocking: beginning twice, completing what was not
// begun, an unknown type, or a wait that is too long.
TEST_F(Attachment, TransactionsNeverNestAndCheckTheirArguments) {
  auto m = map();
  EXPECT_EQ(RC_NOT_OPEN, m->beginTransaction(TT_READ));
  ASSERT_EQ(0u, m->connect_begin(AT_LRC));
  EXPECT_EQ(RC_EXISTS, m->completeTransaction(TT_READ));
  EXPECT_EQ(RC_INVALID_ARGUMENT, m->beginTransaction(2));
  // One more than the longest wait accepted; 1000000 itself is allowed and used further down.
  EXPECT_EQ(RC_SYSTEM_ERROR, m->beginTransaction(TT_READ, 1000001));
  ASSERT_EQ(0u, m->beginTransaction(TT_WRITE, 1000));
  // The thread already holds the write transaction, so waiting for the lock here would mean
  // waiting for itself. The call returns at once, whichever type is asked for.
  EXPECT_EQ(RC_EXISTS, m->beginTransaction(TT_READ));
  EXPECT_EQ(RC_EXISTS, m->beginTransaction(TT_WRITE, 1000));
  EXPECT_EQ(0u, m->completeTransaction(TT_WRITE));
  EXPECT_EQ(RC_EXISTS, m->completeTransaction(TT_WRITE));

  // Readers share; a writer waits for them (and gives up at its deadline).
  ASSERT_EQ(0u, m->beginTransaction(TT_READ));
  // 99 is none of the results expected below, so it would show if the thread had not stored one.
  std::uint32_t otherRead = 99, otherWrite = 99;
  std::thread([&] {
    // Uses the same map object while the main thread holds its read. Nesting is judged by thread,
    // not by object: this thread gets 0 and not RC_EXISTS.
    otherRead = m->beginTransaction(TT_READ, 100000);
    if (otherRead == 0) m->completeTransaction(TT_READ);
    otherWrite = m->beginTransaction(TT_WRITE, 100000);
    if (otherWrite == 0) m->completeTransaction(TT_WRITE);
  }).join();
  EXPECT_EQ(0u, otherRead);
  EXPECT_EQ(RC_TIMEOUT, otherWrite);
  EXPECT_EQ(0u, m->completeTransaction(TT_READ));
  // With the read gone the writer gets in, so the attempt that timed out has left nothing behind
  // in the lock.
  std::thread([&] {
    otherWrite = m->beginTransaction(TT_WRITE, 100000);
    if (otherWrite == 0) m->completeTransaction(TT_WRITE);
  }).join();
  EXPECT_EQ(0u, otherWrite);
}

TEST_F(Attachment, TransactionsOfProcessesThatDiedAreTakenBack) {
  auto m = map();
  ASSERT_EQ(0u, m->connect_begin(AT_PDEX));
  for (std::uint32_t type : {TT_WRITE, TT_READ}) {
    SCOPED_TRACE(type == TT_WRITE ? "writer" : "reader");
    // The child attaches with a map of its own, so the hold is recorded for the child and not for
    // this process. Exit codes 1 and 2 tell a failed preparation from the intended end.
    auto child = zorv::test::Child::fork([&] {
      AddressMap other(nullptr, settings_, nullptr, nullptr);
      if (other.connect_begin(AT_LRC) != 0) return 1;
      if (other.beginTransaction(type) != 0) return 2;
      return 0;  // ends holding it
    });
    ASSERT_EQ(0, child.waitExitCode(10000));
    // A write transaction needs the lock to itself, so it succeeds only if the dead holder has
    // been cleared away, be it a writer or a reader.
    ASSERT_EQ(0u, m->beginTransaction(TT_WRITE));
    EXPECT_EQ(0u, m->completeTransaction(TT_WRITE));
  }
  EXPECT_TRUE(log_.contains("died holding the write transaction"));
  EXPECT_TRUE(log_.contains("read transactions of processes that died are taken back"));
}

TEST_F(Attachment, AHolderThatDiedHalfWayThroughTakingTheLockKeepsNoWriterOut) {
  // A process killed between counting its hold and recording it (or between marking the lock
  // written and naming itself) leaves the lock's count apart from its records; the next
  // writer finds out and goes on instead of waiting for good.
  auto m = map();
  ASSERT_EQ(0u, m->connect_begin(AT_PDEX));
  for (bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "reader" : "writer");
    auto child = zorv::test::Child::fork([&] {
      // Works on the lock fields directly to stop at a point the normal calls pass through in an
      // instant. _exit runs no destructors, so the mutex is still locked when the process ends;
      // pthreads let the next locker continue after that only if the mutex is robust.
      AddressMap other(nullptr, settings_, nullptr, nullptr);
      if (other.connect_begin(AT_LRC) != 0) return 1;
      MapView view;
      sRWLockShm_t& lock = view.header()->lock;
      if (pthread_mutex_lock(&lock.mutex) != 0) return 2;
      // Does only the first half of taking the lock: the reader count goes up without a record of
      // who holds it, or the lock is marked written without a name.
      if (reader)
        ++lock.readers;
      else
        lock.writer = 1;
      _exit(0);  // dies with the mutex held, half-way
    });
    ASSERT_EQ(0, child.waitExitCode(10000));
    // The wait is bounded, so a lock that is not recovered fails the test instead of hanging it.
    ASSERT_EQ(0u, m->beginTransaction(TT_WRITE, 1000000)) << "the lock stayed taken";
    EXPECT_EQ(0u, m->completeTransaction(TT_WRITE));
    ASSERT_EQ(0u, m->beginTransaction(TT_READ));
    EXPECT_EQ(0u, m->completeTransaction(TT_READ));
    MapView view;
    // The lock must be repaired and not merely passed over: a reader count left at 1 would hold up
    // later writers.
    EXPECT_EQ(0u, view.header()->lock.readers);
    EXPECT_EQ(0u, view.header()->lock.writer);
  }
  EXPECT_TRUE(log_.contains("died holding the write transaction"));
  EXPECT_TRUE(log_.contains("read transactions of processes that died are taken back"));
}

TEST_F(Attachment, DumpListsEntriesFederationsAndHosts) {
  auto m = mtest::registeredMap(AT_PDEX, settings_);
  ASSERT_TRUE(m);
  // The address in network byte order: on a little-endian machine 0x0200000A lies in memory as 10,
  // 0, 0, 2, which the dump prints as 10.0.0.2.
  ASSERT_EQ(0u, m->addHost(0x0200000Au));
  ASSERT_EQ(0u, m->addFederation(4));
  m->dumpAddressMap();
  std::string dump = zorv::test::readTextFile("addressmap-dump.txt");
  // Each section is looked for by itself with its heading, count and rows, so the order of the
  // sections in the file is not fixed here. The row shows the daemon in entry 0 with the pid of
  // this process.
  EXPECT_NE(std::string::npos, dump.find("\nLocal Abonents (1)\ncnt\tst\th\tfh\tpid\n0\t65\t0\t0\t" +
                                         std::to_string(getpid()) + ":0\n"));
  EXPECT_NE(std::string::npos, dump.find("\nFederations (1)\nid\n4\n"));
  EXPECT_NE(std::string::npos, dump.find("\nHosts (1)\ncnt\tn\tip\n0\t0\t10.0.0.2\n"));
}
