// What stays in /dev/shm when processes die without their sweepers, or when the map cannot be
// made: nothing, once the dead are found, the last process leaves or a new map is made.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "transport/MemoryCleaner.h"
#include "transport/TransportQueue.h"
#include "transport/tests/AddressMapTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;
using mtest::MapView;
using zorv::test::Child;
using zorv::test::waitUntil;
using zorv::test::waitWhileRunning;

namespace {

constexpr int kSlots = 2;

struct Shared {
  std::atomic<int> go[kSlots];
  std::atomic<int> index[kSlots];
  std::atomic<int> sweeper[kSlots];
};

// A process as the transport makes one: its entry, its signal and bulk rings, and a sweeper
// that names them and the map. It waits for its turn (it is forked before the test starts a
// thread) and then until it is killed.
Child ringOwner(Shared* shared, int slot, const TransportSettings& settings) {
  return Child::fork([shared, slot, settings] {
    while (shared->go[slot].load() == 0) usleep(1000);
    auto map = mtest::registeredMap(AT_LRC, settings);
    if (!map) return 1;
    TransportQueue bulk(nullptr, nullptr);
    const std::uint32_t index = map->getOwnID().local;
    if (bulk.create(65536, index, QT_BULK, QT_BULK, AT_LRC, settings, map.get()) != 0) return 2;
    const std::vector<std::string> files = {std::string("/dev/shm") + AddressMap::kMapName,
                                            "/dev/shm" + TransportQueue::generateName(index, QT_SIGNAL),
                                            "/dev/shm" + TransportQueue::generateName(index, QT_BULK)};
    const pid_t sweeper = startMemoryCleanerFromProcessThread(files, settings);
    if (sweeper <= 0) return 3;
    shared->sweeper[slot] = sweeper;
    shared->index[slot] = static_cast<int>(index);
    for (;;) pause();
  });
}

std::vector<std::string> ringsOf(int index) {
  return {TransportQueue::generateName(static_cast<std::uint32_t>(index), QT_SIGNAL),
          TransportQueue::generateName(static_cast<std::uint32_t>(index), QT_BULK)};
}

bool anyExists(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (mtest::shmFileExists(n)) return true;
  return false;
}

bool allExist(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (!mtest::shmFileExists(n)) return false;
  return true;
}

// Kills the sweeper first (once it is gone it can remove nothing), then the process.
void killWithSweeper(Child& owner, pid_t sweeper) {
  ASSERT_EQ(0, ::kill(sweeper, SIGKILL));
  // A zombie counts as gone: it is the owner's child until the owner dies.
  ASSERT_TRUE(waitUntil([&] { return !zorv::test::processAlive(sweeper); }, 10000));
  owner.kill();
}

std::vector<std::string> shmFiles() {
  std::vector<std::string> names;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

Shared* newShared() {
  Shared* shared = ttest::sharedArray<Shared>(1);
  for (int s = 0; s < kSlots; ++s) {
    shared->go[s] = 0;
    shared->index[s] = -1;
    shared->sweeper[s] = 0;
  }
  return shared;
}

}  // namespace

// Found dead by the daemon's round: its rings go with its entry; those of the living stay.
TEST(AddressMapLeftovers, RingsOfAProcessKilledWithItsSweeperGoWhenItIsFoundDead) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = newShared();
  Child victim = ringOwner(shared, 0, settings);
  Child living = ringOwner(shared, 1, settings);
  auto daemon = mtest::registeredMap(AT_PDEX, settings);
  ASSERT_TRUE(daemon);
  shared->go[0] = 1;
  ASSERT_TRUE(waitWhileRunning([&] { return shared->index[0].load() > 0; }, {&victim}, 10000));
  shared->go[1] = 1;
  ASSERT_TRUE(waitWhileRunning([&] { return shared->index[1].load() > 0; }, {&living}, 10000));
  const int index = shared->index[0].load();
  const std::vector<std::string> rings = ringsOf(index);
  ASSERT_TRUE(allExist(rings));
  const std::vector<std::string> livingRings = ringsOf(shared->index[1].load());
  ASSERT_TRUE(allExist(livingRings));

  killWithSweeper(victim, shared->sweeper[0].load());
  if (HasFatalFailure()) return;
  // Nobody removed them on the way.
  EXPECT_TRUE(allExist(rings));

  EXPECT_EQ(2u, daemon->periodicPDEXtask());
  {
    MapView view;
    EXPECT_EQ(ME_DEAD, view.local(static_cast<std::uint32_t>(index)).state);
  }
  EXPECT_FALSE(anyExists(rings));
  EXPECT_TRUE(allExist(livingRings));
  EXPECT_TRUE(mtest::shmFileExists(TransportQueue::generateName(0, QT_SIGNAL)));
  EXPECT_TRUE(mtest::mapFileExists());
  EXPECT_TRUE(living.running());
}

// An entry that had already left the register (as a daemon that retires does) while its process
// still ran is never found dead: the last process to leave takes its rings with the map.
TEST(AddressMapLeftovers, TheLastToLeaveTakesTheRingsOfAProcessThatLeftAndWasKilledWithItsSweeper) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = newShared();
  Child victim = ringOwner(shared, 0, settings);
  auto last = mtest::registeredMap(AT_OTHER, settings);
  ASSERT_TRUE(last);
  shared->go[0] = 1;
  ASSERT_TRUE(waitWhileRunning([&] { return shared->index[0].load() > 0; }, {&victim}, 10000));
  const int index = shared->index[0].load();
  const std::vector<std::string> rings = ringsOf(index);
  ASSERT_TRUE(allExist(rings));
  {
    MapView view;
    view.local(static_cast<std::uint32_t>(index)).state = ME_REMOVED;
  }
  killWithSweeper(victim, shared->sweeper[0].load());
  if (HasFatalFailure()) return;
  EXPECT_TRUE(allExist(rings));

  last.reset();
  EXPECT_FALSE(mtest::mapFileExists());
  EXPECT_EQ(std::vector<std::string>{}, shmFiles());
}

// The map itself went with the sweeper of another process that died; the next map to be made
// takes the rings of the one whose sweeper was killed.
TEST(AddressMapLeftovers, ANewMapTakesTheRingsOfProcessesThatDiedWithTheirSweepersUnderTheLastMap) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Shared* shared = newShared();
  Child victim = ringOwner(shared, 0, settings);
  Child other = ringOwner(shared, 1, settings);
  shared->go[0] = 1;
  ASSERT_TRUE(waitWhileRunning([&] { return shared->index[0].load() > 0; }, {&victim}, 10000));
  shared->go[1] = 1;
  ASSERT_TRUE(waitWhileRunning([&] { return shared->index[1].load() > 0; }, {&other}, 10000));
  const std::vector<std::string> rings = ringsOf(shared->index[0].load());
  ASSERT_TRUE(allExist(rings));

  killWithSweeper(victim, shared->sweeper[0].load());
  if (HasFatalFailure()) return;
  // The other one's sweeper removes its rings and, since nobody holds it any more, the map.
  other.kill();
  ASSERT_TRUE(waitUntil([&] { return !mtest::mapFileExists() && !anyExists(ringsOf(shared->index[1].load())); },
                        10000));
  EXPECT_TRUE(allExist(rings));

  AddressMap next(nullptr, settings, nullptr, nullptr);
  ASSERT_EQ(0u, next.connect_begin(AT_LRC));
  EXPECT_TRUE(next.isCreator());
  EXPECT_FALSE(anyExists(rings));
  EXPECT_EQ(std::vector<std::string>{".zorv_map"}, shmFiles());
}

namespace {

// Processes that live on after their entries were marked: each leaves the map (its entry marked
// removed, as a daemon that retires does) while its ring stays, made whole or still being made.
constexpr int kLivers = 4;
struct Livers {
  std::atomic<int> go[kLivers];
  std::atomic<int> index[kLivers];
};

// Forked before the test starts a thread; it begins on its turn.
Child liver(Livers* livers, int slot, bool whole, const TransportSettings& settings) {
  return Child::fork([livers, slot, whole, settings] {
    while (livers->go[slot].load() == 0) usleep(1000);
    auto map = mtest::registeredMap(AT_LRC, settings);
    if (!map) return 1;
    const std::uint32_t index = map->getOwnID().local;
    TransportQueue bulk(nullptr, nullptr);
    if (whole) {
      if (bulk.create(65536, index, QT_BULK, QT_BULK, AT_LRC, settings, nullptr) != 0) return 2;
    } else {
      // A ring whose maker has not written its size yet.
      const int fd = ::shm_open(TransportQueue::generateName(index, QT_BULK).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 || ::ftruncate(fd, 65536) != 0) return 3;
      ::close(fd);
    }
    map.reset();
    livers->index[slot] = static_cast<int>(index);
    for (;;) pause();
  });
}

}  // namespace

// A ring stays while the process that owns it lives, whatever its entry says: at the last leave
// and when a new map is made, the rings of processes whose entries are marked removed or dead, but
// which still run, are left alone, made whole or still being made.
TEST(AddressMapLeftovers, RingsOfALivingProcessStayWhateverItsEntrySays) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Livers* livers = ttest::sharedArray<Livers>(1);
  for (auto& g : livers->go) g = 0;
  for (auto& i : livers->index) i = -1;
  // Rows: whole or being made, entry marked removed (as it leaves) or dead.
  const struct {
    bool whole;
    std::uint32_t state;
  } rows[kLivers] = {{true, ME_REMOVED}, {true, ME_DEAD}, {false, ME_REMOVED}, {false, ME_DEAD}};
  std::vector<Child> children;
  for (int k = 0; k < kLivers; ++k) children.push_back(liver(livers, k, rows[k].whole, settings));
  auto last = mtest::registeredMap(AT_OTHER, settings);
  ASSERT_TRUE(last);
  std::vector<std::string> rings;
  for (int k = 0; k < kLivers; ++k) {
    livers->go[k] = 1;
    ASSERT_TRUE(waitWhileRunning([&] { return livers->index[k].load() > 0; }, {&children[k]}, 10000));
    rings.push_back(TransportQueue::generateName(static_cast<std::uint32_t>(livers->index[k].load()), QT_BULK));
    ASSERT_TRUE(mtest::shmFileExists(rings.back()));
    MapView view;
    sLocalEntry_t& entry = view.local(static_cast<std::uint32_t>(livers->index[k].load()));
    EXPECT_EQ(ME_REMOVED, entry.state);
    EXPECT_EQ(children[k].pid(), entry.pid != 0 ? entry.pid : entry.claimer);
    entry.state = rows[k].state;
  }

  // The last to leave.
  last.reset();
  EXPECT_FALSE(mtest::mapFileExists());
  for (int k = 0; k < kLivers; ++k) EXPECT_TRUE(mtest::shmFileExists(rings[k])) << "row " << k;

  // A new map: its entries know nothing of the livers; their whole rings still say whose they
  // are. (A ring being made needs a map its maker holds, so none is made under no map.)
  for (int k = 0; k < kLivers; ++k) {
    if (!rows[k].whole) {
      ASSERT_EQ(0, ::shm_unlink(rings[k].c_str()));
    }
  }
  {
    AddressMap next(nullptr, settings, nullptr, nullptr);
    ASSERT_EQ(0u, next.connect_begin(AT_LRC));
    EXPECT_TRUE(next.isCreator());
    for (int k = 0; k < kLivers; ++k) {
      if (rows[k].whole) {
        EXPECT_TRUE(mtest::shmFileExists(rings[k])) << "row " << k;
      }
    }
    // Once they have died, the last to leave takes them.
    for (Child& c : children) c.kill();
  }
  EXPECT_EQ(std::vector<std::string>{}, shmFiles());
}

namespace {

// In a forked child: every flock() of this process fails with ENOLCK from now on.
bool failEveryFlock() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// A process that makes the map but cannot hold it fails, and leaves no file that every later
// process would wait for in vain.
TEST(AddressMapLeftovers, AMapThatCannotBeHeldWhileItIsMadeIsRemovedAgain) {
  mtest::Home home(false);
  const TransportSettings settings = home.settings();
  Child maker = Child::fork([settings] {
    if (!failEveryFlock()) return 100;
    AddressMap map(nullptr, settings, nullptr, nullptr);
    const std::uint32_t rc = map.connect_begin(AT_LRC);
    return static_cast<int>(rc);
  });
  EXPECT_EQ(static_cast<int>(RC_SYSTEM_ERROR), maker.waitExitCode(30000));
  EXPECT_FALSE(mtest::mapFileExists());
  EXPECT_EQ(std::vector<std::string>{}, shmFiles());

  AddressMap next(nullptr, settings, nullptr, nullptr);
  ASSERT_EQ(0u, next.connect_begin(AT_LRC));
  EXPECT_TRUE(next.isCreator());
}
