// zorvconf [crc|pdex|lrc] — reads a program's configuration the way that program does and
// shows every parameter with its type, the value it uses and where that came from. The search and
// the values read are logged to the console with the system's numbered texts.
// Exit status 0 after the listing (also with the built-in defaults alone) and after --help; 2
// for a wrong command line.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The heading: which file the program reads, with its full path and why that one (the first found
// of the search order; the daemon never looks in its working folder), or that there is none.
std::string heading(const zorv::ConfigurationManager& config, unsigned rc, const char* variable, bool looksHere) {
  const std::string name = config.getFileName();
  const char* path = config.getConfigurationPath();
  if (rc == 8 || !*path) return name + ": not found, built-in defaults";
  const char* named = std::getenv(variable);
  std::string why;
  if (looksHere && name == path)
    why = "the one in this folder";
  else if (named && std::strcmp(named, path) == 0)
    why = std::string("named by ") + variable;
  else
    why = "the home's";
  // A path found relative to this folder, from the top (links left as they are).
  std::string full = path;
  char here[PATH_MAX];
  if (path[0] != '/' && ::getcwd(here, sizeof here)) full = std::string(here) + "/" + path;
  std::string text = name + ": read " + full + " (" + why + ")";
  if (rc == 10) text += ", up to a read error: the lines after it have no effect";
  else if (rc != 0) text += ", result " + std::to_string(rc);
  return text;
}

const char kUsage[] = "usage: zorvconf [crc|pdex|lrc]\n       zorvconf --help\n";

const char kHelp[] =
    "zorvconf, the configuration as a program reads it: which file crc, pdex or a federate (lrc,\n"
    "the default) would read when started in this folder, and every parameter of that program\n"
    "with its type, its value and whether the value comes from the file or is the built-in\n"
    "default. A value in the file that the program does not take is listed as the default the\n"
    "program uses instead, with the value refused and what the parameter takes. The search and\n"
    "the values read are logged first, one line each.\n"
    "\n"
    "usage: zorvconf [crc|pdex|lrc]\n"
    "       zorvconf --help\n"
    "\n"
    "The file is the first found of: crc.cfg or lrc.cfg in the working folder (never for pdex),\n"
    "the file named by CRC_CONFIG, PDEX_CONFIG or LRC_CONFIG, and conf/<name> of the installation\n"
    "home (the folder above the bin/ zorvconf lies in, or ZORV_HOME when that is set). Without one\n"
    "the built-in defaults are listed. Starts nothing and writes no file.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  if (argc > 2) {
    std::fprintf(stderr, "zorvconf: one program at most, not \"%s\" too\n%s", argv[2], kUsage);
    return 2;
  }
  const char* which = argc > 1 ? argv[1] : "lrc";
  Logger::ZORV_PROGRAMM program;
  int first, last;
  const char* variable;
  if (std::strcmp(which, "crc") == 0) {
    program = Logger::PROGRAMM_CRC, first = 4, last = 26, variable = "CRC_CONFIG";
  } else if (std::strcmp(which, "pdex") == 0) {
    program = Logger::PROGRAMM_PDEX, first = 54, last = 93, variable = "PDEX_CONFIG";
  } else if (std::strcmp(which, "lrc") == 0) {
    program = Logger::PROGRAMM_LRC, first = 27, last = 53, variable = "LRC_CONFIG";
  } else {
    std::fprintf(stderr, "zorvconf: unknown program \"%s\"\n%s", which, kUsage);
    return 2;
  }
  Logger logger(Logger::PROGRAMM_GENERIC, "zorvconf");
  logger.setLogLevelConsole(Logger::SEVERITY_CONFIGURATION);
  zorv::ConfigurationManager config(program, &logger, nullptr);
  unsigned rc = config.read(false);
  // The listing goes on with the built-in defaults.
  if (rc == 8) zorv::reportUnsetZorvHome("zorvconf");
  std::printf("\n%s\n\n", heading(config, rc, variable, program != Logger::PROGRAMM_PDEX).c_str());
  for (int code = first; code <= last; ++code) {
    Logger::ZORV_PROGRAMM owner;
    zorv::ConfigurationParameter* p = config.getParameter(code, &owner);
    char value[2048] = "";
    std::string shown;
    if (p->getValueAsString(value, sizeof value)) shown = value;
    // A value the program refused leaves the default in force: that is what it uses.
    if (const char* refused = p->getRefusedValue()) {
      const std::string allowed = p->describeAllowed();
      shown = p->defaultAsString() + "  (the file's \"" + refused + "\" is not allowed" +
              (allowed.empty() ? std::string() : ": " + allowed) + ")";
    }
    const char* origin = p->getState() == zorv::ConfigurationParameter::STATE_FILE ? "file" : "default";
    std::printf("%3d  %-40s %-12s %-8s %s\n", code, p->getStringId() ? p->getStringId() : "?",
                typeName(p->getType()), origin, shown.c_str());
  }
  return 0;
}
