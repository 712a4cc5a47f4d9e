/*
 * Turns crc's command line into an Options record, and holds the usage and help texts and the
 * building and naming of the capability word. parseOptions goes through the arguments once, left
 * to right, and writes each accepted value straight into the record; the small parsers above it
 * check numbers, request types and TYPE=N pairs. The first bad argument ends the parse with false
 * and a message in error, and the record then keeps what was set before it. Nothing is printed
 * here: texts and errors go back to the caller.
 */
#include "tools/crc/CrcOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zorv::crc {

namespace {

// 24 hours (24 * 3600 * 1000). It bounds the longer regulation wait as well as the heartbeat
// timeout.
constexpr std::uint32_t kMaxHeartbeatTimeoutMs = 86400000;

// A whole unsigned 32-bit number, decimal or 0x hexadecimal; no sign, no trailing bytes.
bool parseNumber(const char* text, std::uint32_t& value) {
  // strtoull itself would skip leading blanks and take a sign, turning "-1" into a huge value, so
  // the first character must be a digit. This also refuses null and the empty string.
  if (!text || *text < '0' || *text > '9') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would fail a
  // good number.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, while a leading 0 means
  // octal, so "010" gives 8.
  unsigned long long n = std::strtoull(text, &end, 0);
  // ERANGE catches what exceeds 64 bits, the last test what exceeds 32: 4294967295 passes,
  // 4294967296 does not. On failure value stays untouched.
  if (errno != 0 || end == text || *end != '\0' || n > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

// The text must not be null, as it is quoted in the error; type is written only on success.
bool parseRequestType(const char* text, unsigned& type, std::string& error, const char* option) {
  std::uint32_t n = 0;
  if (!parseNumber(text, n) || !isAnsweredRequest(n)) {
    error = std::string(option) + ": \"" + text + "\" is not a request type answered by a 5 (1, 6, 7, 8, 10, 13)";
    return false;
  }
  type = n;
  return true;
}

// TYPE=N with TYPE a request type.
bool parsePair(const char* text, unsigned& type, std::uint32_t& value, std::string& error, const char* option) {
  // Splits at the first '=': "6=3" gives type 6 and value 3, while "6=3=1" fails because "3=1" has
  // trailing bytes. When only the number is bad, type has already been written.
  const char* equals = std::strchr(text, '=');
  if (!equals) {
    error = std::string(option) + ": \"" + text + "\" is not TYPE=NUMBER";
    return false;
  }
  // Copied out because parseNumber demands that the text end right after the number.
  const std::string typeText(text, equals);
  if (!parseRequestType(typeText.c_str(), type, error, option)) return false;
  if (!parseNumber(equals + 1, value)) {
    error = std::string(option) + ": \"" + (equals + 1) + "\" is not an unsigned 32-bit number";
    return false;
  }
  return true;
}

}  // namespace

// The error text in parseRequestType spells out the same types, so both must change together.
bool isAnsweredRequest(unsigned type) {
  return type == 1 || type == 6 || type == 7 || type == 8 || type == 10 || type == 13;
}

// helpText repeats this synopsis; a new option has to be added to both.
const char* usageText() {
  return "usage: crc [--echo]\n"
         "       crc [--capabilities N] [--refuse TYPE=CODE]... [--busy TYPE=N]... [--silent TYPE]...\n"
         "           [--heartbeat-timeout MS] [--ask-fragment INDEX]... [--damage-join-fdd]\n"
         "           [--galt-qualifier 1|2] [--regulation-wait MS,MS] [--control PATH]\n"
         "       crc --help\n";
}

// Defaults and capability bits are written out as plain text, not built from the constants, so a
// change to those must be made here by hand.
const char* helpText() {
  return "crc, the central RTI component of a federation: start it, then the federates. It serves\n"
         "from memory until SIGTERM, SIGINT or SIGHUP, and says on one line when it is ready.\n"
         "\n"
         "usage: crc [--echo]\n"
         "       crc [--capabilities N] [--refuse TYPE=CODE]... [--busy TYPE=N]... [--silent TYPE]...\n"
         "           [--heartbeat-timeout MS] [--ask-fragment INDEX]... [--damage-join-fdd]\n"
         "           [--galt-qualifier 1|2] [--regulation-wait MS,MS] [--control PATH]\n"
         "       crc --help\n"
         "\n"
         "  --capabilities N        the capability word crc offers the federates, the sum of:\n"
         "                            0x1 heartbeats wanted, 0x2 the MOM offered, 0x4 module texts\n"
         "                            wanted, 0x8 publishers told who receives their instances and\n"
         "                            interactions (without it updates and interactions sent right\n"
         "                            after registering or publishing may reach nobody)\n"
         "                          default: 0x8 and, from crc.cfg, CRC.USE_HEARTBEATS (0x1),\n"
         "                          CRC.SUPPORT_MOM (0x2), CRC.FOM_MODULE_DATA_REQUEST (0x4)\n"
         "  --heartbeat-timeout MS  a federate whose heartbeats stop this long is lost (default 15000)\n"
         "  --control PATH          make a FIFO at PATH and take commands from it\n"
         "  --echo                  send every message back to its sender; serve nothing else\n"
         "  --refuse TYPE=CODE, --busy TYPE=N, --silent TYPE, --ask-fragment INDEX,\n"
         "  --damage-join-fdd, --galt-qualifier 1|2, --regulation-wait MS,MS\n"
         "                          test knobs (tools/crc/README.md in the sources)\n"
         "  --help                  this text\n"
         "\n"
         "Its installation home is the folder above the bin/ it lies in, or ZORV_HOME when that is\n"
         "set. Reads crc.cfg from the working folder, from $CRC_CONFIG or from the home's conf/, and\n"
         "pdex.cfg like every process; writes its log (crc_<date>_<time>.log) into the working folder.\n";
}

// The subscriber accounts bit is set whatever the arguments. With the bit values given in the help
// text, heartbeats and module texts without the MOM make 0x1 + 0x4 + 0x8 = 0xd.
std::uint32_t capabilitiesFrom(bool heartbeats, bool mom, bool moduleTexts) {
  return (heartbeats ? kCapabilityHeartbeats : 0) | (mom ? kCapabilityMom : 0) |
         (moduleTexts ? kCapabilityModuleTexts : 0) | kCapabilitySubscriberAccounts;
}

std::string describeCapabilities(std::uint32_t word) {
  std::string text;
  auto add = [&text](const char* what) { text += (text.empty() ? "" : ", ") + std::string(what); };
  if (word & kCapabilityHeartbeats) add("heartbeats");
  if (word & kCapabilityMom) add("MOM");
  if (word & kCapabilityModuleTexts) add("module texts");
  if (word & kCapabilitySubscriberAccounts) add("subscriber accounts");
  // However many unnamed bits are set, they add one entry, so the text shows that the word holds
  // more than the names tell.
  if (word & ~(kCapabilityHeartbeats | kCapabilityMom | kCapabilityModuleTexts | kCapabilitySubscriberAccounts))
    add("other bits");
  return text.empty() ? "none" : text;
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
  // Set by every option but --echo and --help, and tested only after the loop, so that the clash
  // with --echo is found in either order.
  bool knobs = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      // Ends the parse at once: later arguments go unchecked and the --echo clash is not tested. A
      // bad argument before --help still fails.
      options.help = true;
      return true;
    }
    if (option == "--echo") {
      options.echo = true;
      continue;
    }
    if (option == "--damage-join-fdd") {
      options.damageJoinFdd = true;
      knobs = true;
      continue;
    }
    // Each name listed here needs its own branch below, because the final else takes whatever is
    // left as --control.
    const bool takesValue = option == "--capabilities" || option == "--refuse" || option == "--busy" ||
                            option == "--silent" || option == "--heartbeat-timeout" ||
                            option == "--ask-fragment" || option == "--galt-qualifier" || option == "--control" ||
                            option == "--regulation-wait";
    if (!takesValue) {
      error = "unknown option \"" + option + "\"";
      return false;
    }
    if (i + 1 >= argc) {
      error = option + " needs a value";
      return false;
    }
    // The next argument is the value whatever it looks like: "--control --echo" makes "--echo" the
    // path.
    const char* value = argv[++i];
    knobs = true;
    if (option == "--capabilities") {
      if (!parseNumber(value, options.capabilities)) {
        error = option + ": \"" + value + "\" is not an unsigned 32-bit number";
        return false;
      }
      // Lets an explicit 0 be told from an option not given.
      options.capabilitiesGiven = true;
    } else if (option == "--refuse") {
      unsigned type = 0;
      std::uint32_t code = 0;
      if (!parsePair(value, type, code, error, "--refuse")) return false;
      // Code 0 is the acceptance itself.
      if (code == 0) {
        error = "--refuse: code 0 means accepted; give a refusal code";
        return false;
      }
      // A type given again replaces its earlier code.
      options.refuse[type] = code;
    } else if (option == "--busy") {
      unsigned type = 0;
      std::uint32_t count = 0;
      if (!parsePair(value, type, count, error, "--busy")) return false;
      // Unlike a refusal code, a count of 0 is accepted.
      options.busy[type] = count;
    } else if (option == "--silent") {
      unsigned type = 0;
      if (!parseRequestType(value, type, error, "--silent")) return false;
      options.silent.insert(type);
    } else if (option == "--heartbeat-timeout") {
      std::uint32_t ms = 0;
      if (!parseNumber(value, ms) || ms == 0 || ms > kMaxHeartbeatTimeoutMs) {
        error = option + ": \"" + value + "\" is not a number of milliseconds from 1 to " +
                std::to_string(kMaxHeartbeatTimeoutMs);
        return false;
      }
      options.heartbeatTimeoutMs = ms;
    } else if (option == "--ask-fragment") {
      std::uint32_t index = 0;
      if (!parseNumber(value, index)) {
        error = option + ": \"" + value + "\" is not an unsigned 32-bit module index";
        return false;
      }
      options.askFragments.push_back(index);
    } else if (option == "--regulation-wait") {
      const std::string text = value;
      const std::size_t comma = text.find(',');
      std::uint32_t first = 0, longest = 0;
      // The missing comma must be tested first: npos + 1 wraps to 0, and the second substr would
      // then read the whole text. "500,2000" and "500,500" pass; "500,400" and "0,500" do not.
      if (comma == std::string::npos || !parseNumber(text.substr(0, comma).c_str(), first) ||
          !parseNumber(text.substr(comma + 1).c_str(), longest) || first == 0 || longest < first ||
          longest > kMaxHeartbeatTimeoutMs) {
        error = option + ": \"" + text + "\" is not two numbers of milliseconds, the first from 1, the second " +
                "no less than it and at most " + std::to_string(kMaxHeartbeatTimeoutMs);
        return false;
      }
      options.regulationWaitMs = first;
      options.regulationWaitLongestMs = longest;
    } else if (option == "--galt-qualifier") {
      const std::string word = value;
      // Compared as text, so "01" or "0x1" is refused though it would parse as 1.
      if (word != "1" && word != "2") {
        error = option + ": \"" + word + "\" is no qualifier of a defined GALT (1 or 2)";
        return false;
      }
      options.galtQualifier = word == "1" ? 1 : 2;
    } else {
      if (*value == '\0') {
        error = "--control needs a path";
        return false;
      }
      options.controlPath = value;
    }
  }
  // Echo serves no protocol, so its knobs would silently do nothing.
  if (options.echo && knobs) {
    error = "--echo takes no other option";
    return false;
  }
  return true;
}

}  // namespace zorv::crc
