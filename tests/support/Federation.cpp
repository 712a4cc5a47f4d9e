/*
 * Runs one test scenario in a scratch home of its own: crc and named federates as child processes,
 * with linked programs and configuration written for the scenario. The constructor lays out the
 * home and sets ZORV_HOME before anything starts; every child then writes to <name>.out in the
 * shared working folder. Tests judge progress from outside, by searching that output and the logs
 * beside it, and give crc orders through its control path. The destructor ends the federates
 * before crc, then waits for /dev/shm to empty.
 */
#include "tests/support/Federation.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zorv::test {

namespace {

// The texts are joined in readdir's order, which is unspecified: callers may search the result but
// not rely on which file comes first. A folder that cannot be opened gives an empty text.
std::string filesStartingWith(const std::string& dir, const char* prefix) {
  std::string all;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0) all += readTextFile(dir + "/" + e->d_name);
    closedir(d);
  }
  return all;
}

}  // namespace

Federation::Federation(const FederationConfig& config) {
  const std::string& h = m_home.path();
  ::mkdir((h + "/bin").c_str(), 0755);
  ::mkdir((h + "/conf").c_str(), 0755);
  for (const char* program : {"pdex", "shmsweep", "crc"})
    ::symlink((std::string(ZORV_TEST_HOME "/bin/") + program).c_str(), (h + "/bin/" + program).c_str());
  ::symlink(ZORV_TEST_HOME "/resources", (h + "/resources").c_str());
  ::symlink(ZORV_TEST_HOME "/lib", (h + "/lib").c_str());
  ::symlink(ZORV_TEST_HOME "/include", (h + "/include").c_str());
  const std::string ownAddress = config.ownAddressLoopback ? "TRANSPORT.OWN_ADDRESS=127.0.0.1\n" : "";
  writeTextFile(h + "/conf/pdex.cfg", ownAddress + "CRC.ADDRESS=127.0.0.1\n" + config.pdex);
  writeTextFile(h + "/conf/lrc.cfg", "LRC.LOG_LEVEL_FILE=ОТЛАДКА\n" + config.lrc);
  writeTextFile(h + "/conf/crc.cfg", "CRC.LOG_LEVEL_FILE=ИНФОРМАЦИОННОЕ\n" + config.crc);
  ::setenv("ZORV_HOME", h.c_str(), 1);
}

Federation::~Federation() {
  for (auto& [name, child] : m_federates) child.kill();
  m_federates.clear();
  if (m_crc.running()) {
    m_crc.signal(SIGTERM);
    // A negative result means crc did not end within five seconds of SIGTERM; only then is it
    // killed.
    if (m_crc.waitExitCode(5000) < 0) m_crc.kill();
  }
  // The daemon leaves once alone, and the sweepers of processes that died remove their files:
  // the next scenario starts from an empty host.
  waitUntil([] { return shmListing().empty(); }, 10000);
}

bool Federation::startCrc(const std::vector<std::string>& options, const std::vector<std::string>& env) {
  std::vector<std::string> args = options;
  args.push_back("--control");
  args.push_back(controlPath());
  std::vector<std::string> environment = env;
  environment.push_back("ZORV_HOME=" + home());
  m_crc = Child::spawn(home() + "/bin/crc", args, environment, m_work.path(), file("crc.out"));
  // Both are needed: the log line alone does not show that control() has a path to open.
  const auto registered = [&] {
    return crcLog().find("registered as abonent") != std::string::npos && access(controlPath().c_str(), F_OK) == 0;
  };
  // On a machine at a load of a hundred, crc and the daemon it starts take more than ten seconds;
  // a crc that ended will not register.
  waitUntil([&] { return registered() || !m_crc.running(); }, 60000);
  // The wait also stops for a crc that has ended, so the answer comes from a fresh look.
  return registered();
}

bool Federation::control(const std::string& command) const {
  // Non-blocking, so that a crc that is gone cannot hang the test.
  const int fd = ::open(controlPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // If the path is a FIFO without a reader, this open fails at once with ENXIO.
  if (fd < 0) return false;
  const std::string line = command + "\n";
  // True means the whole line was handed over, not that crc has acted on it.
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

std::string Federation::crcLog() const { return filesStartingWith(m_work.path(), "crc_"); }

std::string Federation::pdexLog() const { return filesStartingWith(m_work.path(), "pdex_"); }

Child& Federation::start(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  std::vector<std::string> environment = env;
  environment.push_back("ZORV_HOME=" + home());
  // A map reference stays valid while other federates are added, so callers may keep it until the
  // destructor clears the map.
  Child& child = m_federates[name];
  child = Child::spawn(program, args, environment, m_work.path(), file(name + ".out"));
  return child;
}

std::string Federation::output(const std::string& name) const { return readTextFile(file(name + ".out")); }

bool Federation::waitFor(const std::string& name, const std::string& text, int timeoutMs) {
  auto it = m_federates.find(name);
  // A name without a federate leaves this null and only its file is watched: "crc" reads crc.out,
  // but crc's end does not cut the wait short.
  Child* child = it != m_federates.end() ? &it->second : nullptr;
  bool ended = false;
  waitUntil(
      [&] {
        // Looked at before the output, so that an exit never hides what was said just before it.
        ended = child && !child->running();
        return ended || output(name).find(text) != std::string::npos;
      },
      timeoutMs);
  // Once the child has ended, the wait skips the output, so its last words are found here.
  if (output(name).find(text) != std::string::npos) return true;
  if (ended)
    std::fprintf(stderr, "federate %s ended with exit code %d before it said \"%s\"\n", name.c_str(),
                 child->waitExitCode(0), text.c_str());
  return false;
}

void Federation::kill(const std::string& name) {
  auto it = m_federates.find(name);
  // The entry stays in the map, so finish() can still be asked about it.
  if (it != m_federates.end()) it->second.kill();
}

int Federation::finish(const std::string& name, int timeoutMs) {
  auto it = m_federates.find(name);
  // An unknown name gives -1 without waiting.
  if (it == m_federates.end()) return -1;
  return it->second.waitExitCode(timeoutMs);
}

// Takes in every name in /dev/shm, whichever program made it, each followed by a space.
std::string Federation::shmListing() {
  std::string names;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names += std::string(e->d_name) + " ";
    closedir(d);
  }
  return names;
}

}  // namespace zorv::test
