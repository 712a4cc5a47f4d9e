#pragma once
// A federation of real processes for end-to-end tests: a private installation home (the real
// programs and resources of the build, with configuration files of the test's choosing), the
// stand-in crc, and federate programs whose output is kept line by line. Everything started is
// stopped and reaped when the scenario ends, also when the test fails, and the scenario waits
// until the host's shared memory is empty again. Call it inside the test's private
// namespaces.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace zorv::test {

struct FederationConfig {
  // Lines added to the default lrc.cfg, crc.cfg and pdex.cfg of the home.
  std::string lrc;
  std::string crc;
  std::string pdex;
  // pdex.cfg names this host 127.0.0.1; false leaves TRANSPORT.OWN_ADDRESS to the host, as the
  // home's file does.
  bool ownAddressLoopback = true;
};

class Federation {
 public:
  explicit Federation(const FederationConfig& config = {});
  ~Federation();
  Federation(const Federation&) = delete;
  Federation& operator=(const Federation&) = delete;

  const std::string& home() const { return m_home.path(); }
  // A file in the working directory of the scenario's processes (their logs land there).
  std::string file(const std::string& name) const { return m_work.file(name); }

  // Starts crc with the options (and the environment's words added); waits until it has
  // registered. False when it did not.
  bool startCrc(const std::vector<std::string>& options = {}, const std::vector<std::string>& env = {});
  Child& crc() { return m_crc; }
  // The path of crc's control channel (crc is started with --control on it).
  std::string controlPath() const { return m_work.file("crc.control"); }
  // Writes one command line into crc's control channel.
  bool control(const std::string& command) const;
  // crc's log files, joined.
  std::string crcLog() const;
  // The log files of the daemon that crc started, joined.
  std::string pdexLog() const;

  // Starts a federate program under a name; its output goes to <name>.out.
  Child& start(const std::string& name, const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});
  std::string output(const std::string& name) const;
  // Waits until the federate's output holds the text; gives up as soon as the federate has
  // ended without it, and then says so with its exit code.
  bool waitFor(const std::string& name, const std::string& text, int timeoutMs = 20000);
  // Kills the federate (SIGKILL) and reaps it.
  void kill(const std::string& name);
  // Waits for the federate's exit; its exit code (128 + signal), -1 on time-out.
  int finish(const std::string& name, int timeoutMs = 30000);

  // Names of the files in /dev/shm.
  static std::string shmListing();

 private:
  ScratchDir m_home{"zorv-fed-home"};
  ScratchDir m_work{"zorv-fed-work"};
  Child m_crc;
  std::map<std::string, Child> m_federates;
};

}  // namespace zorv::test
