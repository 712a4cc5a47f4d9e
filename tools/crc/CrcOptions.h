#pragma once
// The command line of crc: echo mode, or the protocol with its test knobs (capability word,
// refusal codes, busy answers, silence per request type, heartbeat time-out, control channel).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorv::crc {

struct Options {
  // --help: the usage on standard output, nothing else.
  bool help = false;
  // Sends every message back unchanged and serves no protocol.
  bool echo = false;
  // v2 of the answer to a connect: 0x1 the CRC wants heartbeats, 0x2 it offers the MOM, 0x4 it
  // wants the module texts, 0x8 it tells publishers who receives the instances they register.
  // Without --capabilities it comes from crc.cfg (capabilitiesFrom).
  std::uint32_t capabilities = 0x1;
  bool capabilitiesGiven = false;
  // Request type -> answer code given instead of the normal answer.
  std::map<unsigned, std::uint32_t> refuse;
  // Request type -> number of busy answers (code 1) before the normal one.
  std::map<unsigned, std::uint32_t> busy;
  // Request types never answered.
  std::set<unsigned> silent;
  std::uint32_t heartbeatTimeoutMs = 15000;
  // Module indices asked of every 2010 join first (code 2), in this order, whether or not the
  // module is known and whether or not the index lies in the join's key list.
  std::vector<std::uint32_t> askFragments;
  // Every 14 carries the FDD with a damaged CRC-32.
  bool damageJoinFdd = false;
  // The qualifier of every defined GALT: 0 (the default) for 1 where nothing at GALT may come any
  // more and 2 otherwise; 1 or 2 where a test forces one.
  std::uint32_t galtQualifier = 0;
  // How long a regulation waits for the other members' answers (long enough for a busy host,
  // short enough that one that never answers, stopped or gone with its host, holds it only
  // briefly; a round of next events waits as long before it asks again), and how long at most
  // while one that owes an answer still talks or crc's own input holds unread messages.
  std::uint32_t regulationWaitMs = 2000;
  std::uint32_t regulationWaitLongestMs = 30000;
  // FIFO for commands; empty: none.
  std::string controlPath;
};

// The request types answered with a 5, to which the knobs apply.
bool isAnsweredRequest(unsigned type);

// False with a one-line reason in error when the command line is not usable.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

const char* usageText();
// usageText() and what each option does, for --help.
const char* helpText();

// Capability bits of the answer to a connect.
constexpr std::uint32_t kCapabilityHeartbeats = 0x1;
constexpr std::uint32_t kCapabilityMom = 0x2;
constexpr std::uint32_t kCapabilityModuleTexts = 0x4;
// Publishers hear who receives their instances (70 in crc's class form) and of their
// interactions (56), and the account each publication brings ends with 70 [0, 0, class] or 56
// [class, 0]. Always offered unless --capabilities leaves it out.
constexpr std::uint32_t kCapabilitySubscriberAccounts = 0x8;

// The capability word crc.cfg asks for: CRC.USE_HEARTBEATS, CRC.SUPPORT_MOM and
// CRC.FOM_MODULE_DATA_REQUEST, each its default when the file does not set it, and the
// subscriber accounts.
std::uint32_t capabilitiesFrom(bool heartbeats, bool mom, bool moduleTexts);

// "heartbeats, MOM" and the like; "none" for 0.
std::string describeCapabilities(std::uint32_t word);

}  // namespace zorv::crc
