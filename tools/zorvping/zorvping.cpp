// zorvping [count] [bytes] — starts the transport as a federate-side process (which waits for a
// registered CRC and starts the host daemon when none runs), sends count messages of the given
// size to the CRC (federate handle 0) and waits for each echo (run `crc --echo`). Prints the
// round-trip times; every message is checked byte for byte on its way back.
// Exit status 0 when every echo came back intact and after --help; 1 when the transport does not
// start or an echo is missing or differs; 2 for a wrong command line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ZorvHome.h"
#include "transport/RTITransport.h"

using namespace libtransport;

namespace {

const char kUsage[] = "usage: zorvping [COUNT [BYTES]]\n       zorvping --help\n";

const char kHelp[] =
    "zorvping, a round trip through the transport: it starts the transport as a federate does\n"
    "(waiting for the CRC of this host, starting the host daemon pdex when none runs), sends\n"
    "COUNT messages of BYTES bytes one after another to the CRC, waits for each to come back,\n"
    "checks it byte for byte, and prints the round-trip times (minimum, median, 99%, maximum).\n"
    "The CRC must send every message back: start `crc --echo` first.\n"
    "\n"
    "usage: zorvping [COUNT [BYTES]]\n"
    "       zorvping --help\n"
    "\n"
    "  COUNT  messages to send, 1 to 1000000 (default 1000)\n"
    "  BYTES  size of each, 12 (a message header) to 1048576 (default 64)\n"
    "\n"
    "Its installation home is the folder above the bin/ it lies in, or ZORV_HOME when that is\n"
    "set; reads lrc.cfg and pdex.cfg as a federate does.\n";

// A whole decimal argument within [least, most]; false for anything else.
bool readCount(const char* text, long least, long most, long& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < least || n > most) return false;
  value = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  long count = 1000;
  long bytes = 64;
  if (argc > 3) {
    std::fprintf(stderr, "zorvping: two arguments at most, not \"%s\" too\n%s", argv[3], kUsage);
    return 2;
  }
  if (argc > 1 && !readCount(argv[1], 1, 1000000, count)) {
    std::fprintf(stderr, "zorvping: COUNT \"%s\" is not a number from 1 to 1000000\n%s", argv[1], kUsage);
    return 2;
  }
  if (argc > 2 && !readCount(argv[2], 12, 1024 * 1024, bytes)) {
    std::fprintf(stderr, "zorvping: BYTES \"%s\" is not a number from 12 to 1048576\n%s", argv[2], kUsage);
    return 2;
  }
  // Without the home the transport finds neither its texts nor the daemon.
  if (zorv::reportUnsetZorvHome("zorvping")) return 1;
  Logger logger(Logger::PROGRAMM_GENERIC, "zorvping");
  logger.setLogLevelConsole(Logger::SEVERITY_ERROR);
  zorv::ConfigurationManager configuration(Logger::PROGRAMM_LRC, &logger, nullptr);
  configuration.read(true);
  RTITransport transport(&logger, &configuration);
  std::uint32_t rc = transport.init(AT_LRC);
  if (rc != RC_SUCCESS) {
    std::fprintf(stderr, "zorvping: the transport did not start (result %u); is `crc --echo` running?\n", rc);
    return 1;
  }
  std::printf("zorvping: registered as %s, %ld messages of %ld bytes to the CRC\n",
              transport.whoAmI().toString().c_str(), count, bytes);

  std::vector<unsigned char> out(static_cast<std::size_t>(bytes)), in(static_cast<std::size_t>(bytes) + 64);
  std::vector<double> rtt;
  rtt.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    // A 12-byte message header (type 1, request tag i) and a recognisable body.
    std::uint16_t type = 1, zero = 0;
    std::uint32_t tag = static_cast<std::uint32_t>(i);
    std::memcpy(&out[0], &type, 2);
    std::memcpy(&out[2], &zero, 2);
    std::memcpy(&out[4], &zero, 2);
    std::memcpy(&out[6], &zero, 2);
    std::memcpy(&out[8], &tag, 4);
    for (std::size_t k = 12; k < out.size(); ++k) out[k] = static_cast<unsigned char>(k + i);
    auto t0 = std::chrono::steady_clock::now();
    rc = transport.putMessage(out.data(), static_cast<std::uint32_t>(out.size()), 0u, 0u, DT_RELIABLE,
                              QT_LOW_LATENCY, 1000000);
    if (rc != RC_SUCCESS) {
      std::fprintf(stderr, "zorvping: send %ld failed (result %u)\n", i, rc);
      return 1;
    }
    std::uint32_t length = 0, delivery = 0, needed = 0, queue = 0;
    sAbonentID_t sender;
    for (int tries = 0;; ++tries) {
      if (tries == 5) {
        std::fprintf(stderr, "zorvping: no echo for message %ld\n", i);
        return 1;
      }
      if (transport.waitForMessage(1000000, queue) != RC_SUCCESS) continue;
      if (transport.getMessage(in.data(), static_cast<std::uint32_t>(in.size()), length, delivery, sender, queue,
                               1000000, needed) == RC_SUCCESS)
        break;
    }
    rtt.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (length != out.size() || std::memcmp(in.data(), out.data(), out.size()) != 0) {
      std::fprintf(stderr, "zorvping: echo %ld differs from what was sent\n", i);
      return 1;
    }
  }
  std::sort(rtt.begin(), rtt.end());
  auto at = [&](double q) { return rtt[static_cast<std::size_t>(q * static_cast<double>(rtt.size() - 1))]; };
  std::printf("zorvping: %ld echoes intact; round trip min %.1f us, median %.1f us, 99%% %.1f us, max %.1f us\n",
              count, rtt.front(), at(0.5), at(0.99), rtt.back());
  return 0;
}
