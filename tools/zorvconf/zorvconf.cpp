// zorvconf [crc|pdex|lrc] — reads a program's configuration the way that program does and
// shows every parameter with its type, value and where the value came from. The search and
// the values read are logged to the console with the system's numbered texts.
#include <cstdio>
#include <cstring>

#include "runtime/ConfigurationManager.h"
#include "runtime/Logger.h"
#include "runtime/ZorvHome.h"

namespace {

const char* typeName(unsigned type) {
  switch (type) {
    case zorv::ConfigurationParameter::TYPE_BOOLEAN: return "boolean";
    case zorv::ConfigurationParameter::TYPE_INTEGER: return "integer";
    case zorv::ConfigurationParameter::TYPE_ENUMERATION: return "enumeration";
    case zorv::ConfigurationParameter::TYPE_IP_ADDRESS: return "ip address";
    case zorv::ConfigurationParameter::TYPE_STRING: return "string";
    default: return "unparsed";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* which = argc > 1 ? argv[1] : "lrc";
  Logger::ZORV_PROGRAMM program;
  int first, last;
  if (std::strcmp(which, "crc") == 0) {
    program = Logger::PROGRAMM_CRC, first = 4, last = 26;
  } else if (std::strcmp(which, "pdex") == 0) {
    program = Logger::PROGRAMM_PDEX, first = 54, last = 93;
  } else if (std::strcmp(which, "lrc") == 0) {
    program = Logger::PROGRAMM_LRC, first = 27, last = 53;
  } else {
    std::fprintf(stderr, "usage: zorvconf [crc|pdex|lrc]\n");
    return 2;
  }
  Logger logger(Logger::PROGRAMM_GENERIC, "zorvconf");
  logger.setLogLevelConsole(Logger::SEVERITY_CONFIGURATION);
  zorv::ConfigurationManager config(program, &logger, nullptr);
  unsigned rc = config.read(false);
  // The listing goes on with the built-in defaults.
  if (rc == 8) zorv::reportUnsetZorvHome("zorvconf");
  std::printf("\n%s: %s (result %u)\n\n", config.getFileName(),
              *config.getConfigurationPath() ? config.getConfigurationPath() : "not found, built-in defaults", rc);
  for (int code = first; code <= last; ++code) {
    Logger::ZORV_PROGRAMM owner;
    zorv::ConfigurationParameter* p = config.getParameter(code, &owner);
    char value[2048] = "";
    p->getValueAsString(value, sizeof value);
    const char* origin = p->getState() == zorv::ConfigurationParameter::STATE_FILE ? "file" : "default";
    std::printf("%3d  %-40s %-12s %-8s %s\n", code, p->getStringId() ? p->getStringId() : "?",
                typeName(p->getType()), origin, value);
  }
  return 0;
}
