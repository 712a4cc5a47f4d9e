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
  // Sends every message back unchanged and serves no protocol.
  bool echo = false;
  // v2 of the answer to a connect: 0x1 the CRC wants heartbeats.
  std::uint32_t capabilities = 0x1;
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
  // The qualifier of every defined GALT: 2 (a grant needs a time below it), or 1 (a request at
  // GALT may be granted) when a test forces it.
  std::uint32_t galtQualifier = 2;
  // FIFO for commands; empty: none.
  std::string controlPath;
};

// The request types answered with a 5, to which the knobs apply.
bool isAnsweredRequest(unsigned type);

// False with a one-line reason in error when the command line is not usable.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

const char* usageText();

}  // namespace zorv::crc
