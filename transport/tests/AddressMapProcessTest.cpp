// Several processes of one host on the address map: attaching at once, a process killed and
// cleaned up after, the last one removing the file, the start of the daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"
#include "transport/MemoryCleaner.h"
#include "transport/TransportQueue.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using mtest::MapView;
using zorv::test::Child;
using zorv::test::waitUntil;

namespace {

constexpr int kProcesses = 50;

struct Shared {
  mtest::Barrier start;
  std::atomic<int> index[kProcesses];
  std::atomic<int> leave{0};
  std::atomic<int> ready{0};
  // Children forked before this process starts a thread of its own (a fork taken while its map's
  // threads run may copy a lock one of them holds) wait for their turn here.
  std::atomic<int> go[2];
};

void awaitTurn(const std::atomic<int>& go) {
  while (go.load() == 0) usleep(1000);
}

std::uint32_t stateOf(std::uint32_t index) {
  MapView view;
  return view.ok() ? view.local(index).state : ME_NONE;
}

}  // namespace

TEST(AddressMapProcesses, FiftyProcessesAttachAtOnceAndOneDaemonStarts) {
  mtest::Home home(true);
  const TransportSettings settings = home.settings();
  Shared* shared = ttest::sharedArray<Shared>(1);
  for (auto& i : shared->index) i = -1;
  std::vector<Child> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Child::fork([&, p] {
      shared->start.arriveAndWait(kProcesses);
      auto map = mtest::registeredMap(AT_LRC, settings);
      if (!map) return 1;
      shared->index[p] = map->getOwnID().local;
      while (shared->leave.load() == 0) usleep(1000);
      return 0;
    }));
  }
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(std::begin(shared->index), std::end(shared->index), [](const auto& i) { return i >= 0; });
  }, 60000));
  std::set<int> indexes;
  for (const auto& i : shared->index) indexes.insert(i.load());
  EXPECT_EQ(static_cast<std::size_t>(kProcesses), indexes.size());
  EXPECT_EQ(1, *indexes.begin());
  EXPECT_EQ(kProcesses, *indexes.rbegin());
  ASSERT_TRUE(waitUntil([] { return stateOf(0) == ME_PDEX; }, 10000));
  {
    MapView view;
    EXPECT_EQ(static_cast<std::uint32_t>(kProcesses + 1), view.header()->connected);
  }
  shared->leave = 1;
  for (auto& child : children) EXPECT_EQ(0, child.waitExitCode(30000));
  const auto launches = home.launches();
  EXPECT_EQ(1u, launches.size()) << (launches.empty() ? "" : launches.back());
  mtest::stopRegisteredDaemon();
  // The daemon was the last abonent.
  EXPECT_TRUE(waitUntil([] { return !mtest::mapFileExists(); }, 5000));
}

TEST(AddressMapProcesses, TwoProcessesOnAnEmptyHostStartOneDaemon) {
  mtest::Home home(true);
  const TransportSettings settings = home.settings();
  Shared* shared = ttest::sharedArray<Shared>(1);
  std::vector<Child> children;
  for (int p = 0; p < 2; ++p) {
    children.push_back(Child::fork([&] {
      shared->start.arriveAndWait(2);
      auto map = mtest::registeredMap(AT_LRC, settings);
      if (!map) return 1;
      ++shared->ready;
      while (shared->leave.load() == 0) usleep(1000);
      return 0;
    }));
  }
  ASSERT_TRUE(waitUntil([&] { return shared->ready.load() == 2; }, 10000));
  ASSERT_TRUE(waitUntil([] { return stateOf(0) == ME_PDEX; }, 10000));
  shared->leave = 1;
  for (auto& child : children) EXPECT_EQ(0, child.waitExitCode(10000));
  EXPECT_EQ(1u, home.launches().size());
  mtest::stopRegisteredDaemon();
}

TEST(AddressMapProcesses, AMissingDaemonProgramIsReportedAndTheProcessGoesOn) {
  mtest::Home home(false);
  ttest::Log log;
  auto map = mtest::registeredMap(AT_LRC, home.settings(), nullptr, &log.logger, &log.texts);
  ASSERT_TRUE(map);
  EXPECT_EQ(ME_LRC_ATTACHED, map->getMyState());
  EXPECT_TRUE(log.contains("No host daemon registered; abonent 1 starts one"));
  EXPECT_TRUE(log.contains("Cannot run the host daemon " + home.path() + "/bin/pdex: No such file or directory"));
}

TEST(AddressMapProcesses, AKilledProcessIsCleanedItsEntryReusedAndItsRingsSwept) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = ttest::sharedArray<Shared>(1);
  Child victim = Child::fork([&] {
    awaitTurn(shared->go[0]);
    auto map = mtest::registeredMap(AT_LRC, settings);
    if (!map) return 1;
    TransportQueue bulk(nullptr, nullptr);
    const std::uint32_t index = map->getOwnID().local;
    if (bulk.create(65536, index, QT_BULK, QT_BULK, AT_LRC, settings, map.get()) != 0) return 2;
    const std::vector<std::string> files = {"/dev/shm" + TransportQueue::generateName(index, QT_SIGNAL),
                                            "/dev/shm" + TransportQueue::generateName(index, QT_BULK)};
    if (startMemoryCleanerFromProcessThread(files, settings) <= 0) return 3;
    shared->index[0] = static_cast<int>(index);
    pause();
    return 0;
  });
  mtest::Events events;
  auto daemon = mtest::registeredMap(AT_PDEX, settings, &events);
  ASSERT_TRUE(daemon);
  shared->go[0] = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return shared->index[0].load() > 0; }, {&victim}, 10000));
  const std::uint32_t index = static_cast<std::uint32_t>(shared->index[0].load());
  ASSERT_TRUE(events.waitFor(static_cast<int>(index), ME_LRC_ATTACHED));
  const std::string signalRing = TransportQueue::generateName(index, QT_SIGNAL);
  const std::string bulkRing = TransportQueue::generateName(index, QT_BULK);
  EXPECT_TRUE(mtest::shmFileExists(signalRing));
  EXPECT_TRUE(mtest::shmFileExists(bulkRing));
  EXPECT_EQ(2u, daemon->getNLocalabonents());

  victim.kill();
  EXPECT_TRUE(waitUntil([&] { return !mtest::shmFileExists(signalRing) && !mtest::shmFileExists(bulkRing); }, 10000));

  // The next process to attach finds it dead; the daemon hears of it.
  auto newcomer = std::make_unique<AddressMap>(nullptr, settings, nullptr, nullptr);
  ASSERT_EQ(0u, newcomer->connect_begin(AT_LRC));
  EXPECT_EQ(ME_DEAD, stateOf(index));
  EXPECT_TRUE(events.waitFor(static_cast<int>(index), ME_DEAD));
  EXPECT_EQ(2u, daemon->getNLocalabonents());
  newcomer.reset();
  EXPECT_EQ(1u, daemon->periodicPDEXtask());

  // With every other entry taken, the dead one is reused.
  {
    MapView view;
    for (std::uint32_t i = 1; i < kMapLocalCapacity; ++i) {
      if (i == index) continue;
      view.local(i).state = ME_LRC_ATTACHED;
      view.local(i).pid = getpid();
    }
  }
  AddressMap reuser(nullptr, settings, nullptr, nullptr);
  ASSERT_EQ(0u, reuser.connect_begin(AT_LRC));
  EXPECT_EQ(index, reuser.getOwnID().local);
  MapView view;
  for (std::uint32_t i = 1; i < kMapLocalCapacity; ++i)
    if (i != index) view.local(i).state = ME_FREE;
}

TEST(AddressMapProcesses, TheLastToLeaveRemovesTheMapAndReservedEntriesCount) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = ttest::sharedArray<Shared>(1);
  // The second only claims its entry: its signal thread never starts.
  Child second = Child::fork([&] {
    awaitTurn(shared->go[0]);
    AddressMap map(nullptr, settings, nullptr, nullptr);
    if (map.connect_begin(AT_LRC) != 0) return 1;
    shared->ready = 1;
    while (shared->leave.load() == 0) usleep(1000);
    map.disconnect();
    return mtest::mapFileExists() ? 2 : 0;
  });
  auto first = mtest::registeredMap(AT_OTHER, settings);
  ASSERT_TRUE(first);
  shared->go[0] = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return shared->ready.load() == 1; }, {&second}, 10000));
  EXPECT_EQ(2u, first->getNLocalabonents());
  first.reset();
  EXPECT_TRUE(mtest::mapFileExists());
  EXPECT_EQ(ME_REMOVED, stateOf(1));
  shared->leave = 1;
  EXPECT_EQ(0, second.waitExitCode(10000));
  EXPECT_FALSE(mtest::mapFileExists());

  // The next process makes a new one.
  AddressMap next(nullptr, settings, nullptr, nullptr);
  EXPECT_EQ(0u, next.connect_begin(AT_LRC));
  EXPECT_TRUE(next.isCreator());
}

// An entry may name a process that lives but uses the map no more: one that ran another
// program without leaving (or whose id was taken by another process). The last one to leave
// removes the map all the same, since no other process holds it; nobody else would.
TEST(AddressMapProcesses, TheLastToLeaveRemovesTheMapBesideAnEntryWhoseProcessUsesItNoMore) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = ttest::sharedArray<Shared>(1);
  // Forked before this process starts a thread.
  Child other = Child::fork([&] {
    auto map = mtest::registeredMap(AT_LRC, settings);
    if (!map) return 1;
    shared->ready = 1;
    while (shared->leave.load() == 0) usleep(1000);
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    return 2;
  });
  ASSERT_TRUE(waitUntil([&] { return shared->ready.load() == 1; }, 10000));
  auto last = mtest::registeredMap(AT_OTHER, settings);
  ASSERT_TRUE(last);
  EXPECT_EQ(2u, last->getNLocalabonents());
  shared->leave = 1;
  // It runs the other program and has let go of the map: the system drops the lock of a
  // close-on-exec descriptor only a while after the new program's name shows.
  const std::string comm = "/proc/" + std::to_string(other.pid()) + "/comm";
  const std::string mapFile = std::string("/dev/shm") + AddressMap::kMapName;
  ASSERT_TRUE(zorv::test::waitWhileRunning(
      [&] { return zorv::test::readTextFile(comm) == "sleep\n" && !zorv::test::holdsFlock(other.pid(), mapFile); },
      {&other}, 10000));
  // Its entry still names a living process.
  EXPECT_EQ(ME_LRC_ATTACHED, stateOf(1));
  last.reset();
  EXPECT_FALSE(mtest::mapFileExists());
  other.kill();
}

TEST(AddressMapProcesses, TheDaemonsDeathTakesHostsRemoteAbonentsAndFederations) {
  for (bool localCrc : {false, true}) {
    SCOPED_TRACE(localCrc ? "with a living CRC" : "without a CRC");
    mtest::Home home(false);
    const TransportSettings settings = home.settings();
    Shared* shared = ttest::sharedArray<Shared>(1);
    Child daemonProcess = Child::fork([&] {
      awaitTurn(shared->go[0]);
      auto map = mtest::registeredMap(AT_PDEX, settings);
      if (!map) return 1;
      const std::uint32_t hostA = 0x0200000Au, hostB = 0x0300000Au;
      if (map->addHost(hostA) != 0 || map->addHost(hostB) != 0) return 2;
      std::vector<sRemoteMapEntry_t> remote(2);
      remote[0].state = ME_CRC;
      remote[0].id.host = hostA;
      remote[0].id.local = 1;
      remote[1].state = ME_FEDERATE_JOINED;
      remote[1].id.host = hostB;
      remote[1].id.local = 4;
      remote[1].federateId = {7, 3};
      if (map->modifyRemoteAbonents(remote) != 0) return 3;
      if (map->addFederation(3) != 0 || map->addFederation(5) != 0) return 4;
      shared->ready = 1;
      pause();
      return 0;
    });
    std::unique_ptr<AddressMap> crc;
    if (localCrc) {
      crc = mtest::registeredMap(AT_CRC, settings);
      ASSERT_TRUE(crc);
    }
    shared->go[0] = 1;
    ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return shared->ready.load() == 1; }, {&daemonProcess}, 10000));
    mtest::Events events;
    auto lrc = mtest::registeredMap(AT_LRC, settings, &events);
    ASSERT_TRUE(lrc);
    // Marked paced as the daemon would: nobody but that daemon would ever clear it.
    lrc->setPaced(lrc->getOwnID().local, true);
    ASSERT_TRUE(lrc->isPaced());
    daemonProcess.kill();
    lrc->cleanup(false);
    // The process's daemon watch may be cleaning up at the same time, having seen the death
    // first: the clean-up is over once its announcement came.
    ASSERT_TRUE(events.waitFor(0, ME_DEAD));
    EXPECT_EQ(ME_DEAD, stateOf(0));
    MapView view;
    EXPECT_EQ(0u, view.header()->hostCount);
    EXPECT_EQ(0u, view.host(0).address);
    EXPECT_EQ(0u, view.host(1).address);
    EXPECT_EQ(ME_CRC_DEAD, view.remote(0).state);
    EXPECT_EQ(ME_DEAD, view.remote(1).state);
    EXPECT_EQ(localCrc ? 1u : 0u, view.federation(3));
    EXPECT_EQ(localCrc ? 1u : 0u, view.federation(5));
    EXPECT_EQ(localCrc ? 2u : 0u, view.header()->federationCount);
    EXPECT_FALSE(lrc->isPaced());
    EXPECT_TRUE(events.waitFor(0, ME_DEAD));
    lrc.reset();
    crc.reset();
    EXPECT_FALSE(mtest::mapFileExists());
  }
}

// Nobody has to look for it: every other process hears of the daemon's end as it happens, also
// of the end of a daemon that registered after the process did.
TEST(AddressMapProcesses, TheDaemonsEndIsHeardWithoutAnyoneLookingAlsoOfALaterDaemon) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = ttest::sharedArray<Shared>(1);
  // Both daemons are forked before this process has a thread; each registers on its turn.
  auto daemonOnTurn = [&](int turn) {
    return Child::fork([&, turn] {
      awaitTurn(shared->go[turn]);
      auto map = mtest::registeredMap(AT_PDEX, settings);
      if (!map) return 1;
      shared->ready = 1;
      pause();
      return 0;
    });
  };
  Child first = daemonOnTurn(0), second = daemonOnTurn(1);
  auto startDaemon = [&](int turn, Child& daemon) {
    shared->ready = 0;
    shared->go[turn] = 1;
    EXPECT_TRUE(zorv::test::waitWhileRunning([&] { return shared->ready.load() == 1; }, {&daemon}, 10000));
  };
  startDaemon(0, first);
  mtest::Events events;
  auto lrc = mtest::registeredMap(AT_LRC, settings, &events);
  ASSERT_TRUE(lrc);
  first.kill();
  EXPECT_TRUE(events.waitFor(0, ME_DEAD, 20000));
  EXPECT_EQ(ME_DEAD, stateOf(0));

  startDaemon(1, second);
  ASSERT_EQ(ME_PDEX, stateOf(0));
  second.kill();
  EXPECT_TRUE(waitUntil([&] { return events.count(0, ME_DEAD) == 2; }, 20000));
  EXPECT_EQ(ME_DEAD, stateOf(0));
  lrc.reset();
}

namespace {

// A daemon process that retires on request, and another process of its host.
struct RetireShared {
  std::atomic<int> daemonReady{0};
  std::atomic<int> claimed{0};
  std::atomic<int> asked{0};
  std::atomic<int> answered{0};
  std::atomic<int> retired[2];
  std::atomic<int> refused{0};
  std::atomic<int> leave{0};
  std::atomic<int> daemonLeaves{0};
};

bool waitShared(const std::atomic<int>& flag, int atLeast) {
  return waitUntil([&] { return flag.load() >= atLeast; }, 30000);
}

}  // namespace

// The daemon leaves the register only once no other process of its host lives: a process that
// has only claimed its entry (its signal thread not yet running) keeps it as surely as a
// registered one, since it is about to rely on it. Once that process is gone, the daemon
// retires and takes with it what it had learnt from the other hosts, and learns nothing more.
TEST(AddressMapProcesses, TheDaemonRetiresOnlyOnceNoOtherProcessOfItsHostLivesReservedEntriesIncluded) {
  struct Case {
    const char* what;
    bool registers;          // the other process completes its registration
    std::uint32_t state;     // of its entry while it lives
  };
  const Case cases[] = {
      {"an entry only reserved, its process dying without leaving", false, ME_RESERVED},
      {"a registered LRC that leaves in order", true, ME_LRC_ATTACHED},
  };
  const std::uint32_t otherHost = 0x0900000Au;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mtest::Home home(false);
    const TransportSettings settings = home.settings();
    RetireShared* shared = ttest::sharedArray<RetireShared>(1);
    // Both forked before anything here starts a thread.
    Child daemon = Child::fork([&] {
      auto map = mtest::registeredMap(AT_PDEX, settings);
      if (!map) return 1;
      std::vector<sRemoteMapEntry_t> remote(2);
      remote[0].state = ME_CRC;
      remote[0].id.host = otherHost;
      remote[0].id.local = 1;
      remote[1].state = ME_FEDERATE_JOINED;
      remote[1].id.host = otherHost;
      remote[1].id.local = 2;
      remote[1].federateId = {7, 3};
      if (map->addHost(otherHost) != 0 || map->modifyRemoteAbonents(remote) != 0 || map->addFederation(3) != 0)
        return 2;
      shared->daemonReady = 1;
      for (int k = 0; k < 2; ++k) {
        if (!waitShared(shared->asked, k + 1)) return 3;
        shared->retired[k] = map->retireIfAlone() ? 1 : 0;
        // What the other hosts still tell a retired daemon, until its receivers stop, stays
        // out of the map.
        if (shared->retired[k] == 1)
          shared->refused = (map->addHost(otherHost) == RC_NOT_OPEN) +
                            (map->modifyRemoteAbonents(remote) == RC_NOT_OPEN) + (map->addFederation(3) == RC_NOT_OPEN);
        shared->answered = k + 1;
      }
      return waitShared(shared->daemonLeaves, 1) ? 0 : 4;
    });
    Child other = Child::fork([&] {
      if (!waitShared(shared->daemonReady, 1)) return 1;
      if (!c.registers) {
        // Never deleted: the process ends with its entry still reserved.
        auto* map = new AddressMap(nullptr, settings, nullptr, nullptr);
        if (map->connect_begin(AT_LRC) != 0) return 2;
        shared->claimed = map->getOwnID().local;
        return waitShared(shared->leave, 1) ? 0 : 3;
      }
      auto map = mtest::registeredMap(AT_LRC, settings);
      if (!map) return 2;
      shared->claimed = map->getOwnID().local;
      if (!waitShared(shared->leave, 1)) return 3;
      map.reset();
      return 0;
    });
    ASSERT_TRUE(waitShared(shared->claimed, 1)) << "daemon exit " << daemon.waitExitCode(0) << ", other exit "
                                                << other.waitExitCode(0);
    const std::uint32_t index = static_cast<std::uint32_t>(shared->claimed.load());
    {
      MapView view;
      ASSERT_TRUE(view.ok());
      EXPECT_EQ(c.state, view.local(index).state);
      EXPECT_EQ(other.pid(), view.local(index).claimer);
      EXPECT_EQ(2u, view.header()->connected);
    }

    // Refused while the other lives: the daemon stays registered with all it knew.
    shared->asked = 1;
    ASSERT_TRUE(waitShared(shared->answered, 1)) << "daemon exit " << daemon.waitExitCode(0);
    EXPECT_EQ(0, shared->retired[0].load());
    {
      MapView view;
      EXPECT_EQ(ME_PDEX, view.local(0).state);
      EXPECT_EQ(2u, view.header()->connected);
      EXPECT_EQ(1u, view.header()->hostCount);
      EXPECT_EQ(otherHost, view.host(0).address);
      EXPECT_EQ(ME_CRC, view.remote(0).state);
      EXPECT_EQ(ME_FEDERATE_JOINED, view.remote(1).state);
      EXPECT_EQ(1u, view.federation(3));
    }

    // Once it has gone, the daemon retires in one step.
    shared->leave = 1;
    EXPECT_EQ(0, other.waitExitCode(30000));
    shared->asked = 2;
    ASSERT_TRUE(waitShared(shared->answered, 2)) << "daemon exit " << daemon.waitExitCode(0);
    EXPECT_EQ(1, shared->retired[1].load());
    EXPECT_EQ(3, shared->refused.load());
    {
      MapView view;
      ASSERT_TRUE(view.ok());
      EXPECT_EQ(ME_REMOVED, view.local(0).state);
      EXPECT_EQ(0u, view.header()->connected);
      EXPECT_EQ(0u, view.header()->hostCount);
      EXPECT_EQ(0u, view.host(0).address);
      EXPECT_EQ(ME_CRC_DEAD, view.remote(0).state);
      EXPECT_EQ(ME_DEAD, view.remote(1).state);
      EXPECT_EQ(0u, view.federation(3));
      EXPECT_EQ(0u, view.header()->federationCount);
    }
    shared->daemonLeaves = 1;
    EXPECT_EQ(0, daemon.waitExitCode(30000));
    EXPECT_FALSE(mtest::mapFileExists());
  }
}

namespace {

struct TakeOverShared {
  std::atomic<int> retired{0};
  std::atomic<int> go{0};
  std::atomic<int> ready{0};
  std::atomic<int> asked{0};
  std::atomic<int> refused{-1};
  std::atomic<int> leave{0};
};

}  // namespace

// A daemon that retired, and whose entry a later daemon has taken, still hears from the other
// hosts until its receivers stop: none of it goes into the map the later daemon now keeps.
TEST(AddressMapProcesses, ARetiredDaemonPutsNothingIntoTheMapOfTheDaemonThatTookItsEntry) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  TakeOverShared* shared = ttest::sharedArray<TakeOverShared>(1);
  const std::uint32_t otherHost = 0x0900000Au;
  // Both forked before anything here starts a thread.
  Child retired = Child::fork([&] {
    auto map = mtest::registeredMap(AT_PDEX, settings);
    if (!map) return 1;
    if (!map->retireIfAlone()) return 2;
    shared->retired = 1;
    if (!waitShared(shared->asked, 1)) return 3;
    std::vector<sRemoteMapEntry_t> remote(1);
    remote[0].state = ME_CRC;
    remote[0].id.host = otherHost;
    remote[0].id.local = 1;
    shared->refused = (map->addHost(otherHost) == RC_NOT_OPEN) + (map->modifyRemoteAbonents(remote) == RC_NOT_OPEN) +
                      (map->addFederation(3) == RC_NOT_OPEN);
    return waitShared(shared->leave, 1) ? 0 : 4;
  });
  Child later = Child::fork([&] {
    awaitTurn(shared->go);
    auto map = mtest::registeredMap(AT_PDEX, settings);
    if (!map) return 1;
    shared->ready = 1;
    return waitShared(shared->leave, 1) ? 0 : 2;
  });
  auto exits = [&] {
    return "retired daemon exit " + std::to_string(retired.waitExitCode(0)) + ", later daemon exit " +
           std::to_string(later.waitExitCode(0));
  };
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return shared->retired.load() == 1; }, {&retired}, 30000))
      << exits();
  shared->go = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return shared->ready.load() == 1; }, {&later}, 30000)) << exits();
  {
    MapView view;
    ASSERT_TRUE(view.ok());
    ASSERT_EQ(ME_PDEX, view.local(0).state);
    ASSERT_EQ(later.pid(), view.local(0).claimer);
  }
  shared->asked = 1;
  ASSERT_TRUE(zorv::test::waitWhileRunning([&] { return shared->refused.load() >= 0; }, {&retired}, 30000))
      << exits();
  EXPECT_EQ(3, shared->refused.load());
  {
    MapView view;
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(0u, view.header()->hostCount);
    EXPECT_EQ(0u, view.host(0).address);
    EXPECT_NE(ME_CRC, view.remote(0).state);
    EXPECT_EQ(0u, view.federation(3));
    EXPECT_EQ(0u, view.header()->federationCount);
  }
  shared->leave = 1;
  EXPECT_EQ(0, retired.waitExitCode(30000));
  EXPECT_EQ(0, later.waitExitCode(30000));
  EXPECT_FALSE(mtest::mapFileExists());
}
