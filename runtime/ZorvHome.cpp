#include "runtime/ZorvHome.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorv {

namespace {

// The home above a file that lies in <home>/<leaf>/, when that folder holds the string files.
std::string homeAbove(const std::string& file, const char* leaf) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return "";
  const std::string folder = file.substr(0, slash);
  const std::size_t up = folder.rfind('/');
  if (up == std::string::npos || folder.compare(up + 1, std::string::npos, leaf) != 0) return "";
  const std::string home = up == 0 ? "/" : folder.substr(0, up);
  struct stat st {};
  if (::stat((home + "/resources/strings").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return home;
}

// A library is looked for where it was loaded from (a home whose lib/ is a link stays that
// home), then where that path leads (a library linked from elsewhere to its own home); a
// program where the system says it runs from.
std::string homeOfThisCode() {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&homeOfThisCode), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
      map && map->l_name && map->l_name[0] != '\0') {
    std::string loaded = map->l_name;
    char cwd[PATH_MAX];
    if (loaded[0] != '/' && ::getcwd(cwd, sizeof cwd)) loaded = std::string(cwd) + "/" + loaded;
    std::string home = homeAbove(loaded, "lib");
    if (!home.empty()) return home;
    char resolved[PATH_MAX];
    if (::realpath(loaded.c_str(), resolved)) home = homeAbove(resolved, "lib");
    if (!home.empty()) return home;
  }
  char program[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return "";
  program[n] = '\0';
  return homeAbove(program, "bin");
}

}  // namespace

const char* const kSetZorvHome = "set ZORV_HOME to the installation home";

const char* zorvHome() {
  if (isZorvHomeSet()) return std::getenv("ZORV_HOME");
  // Never destroyed: a destructor at exit may still ask.
  static const std::string& found = *new std::string(homeOfThisCode());
  return found.empty() ? nullptr : found.c_str();
}

bool isZorvHomeSet() {
  const char* home = std::getenv("ZORV_HOME");
  return home && *home;
}

bool reportUnsetZorvHome(const char* program) {
  if (zorvHome()) return false;
  std::fprintf(stderr, "%s: %s\n", program ? program : "", kSetZorvHome);
  std::fflush(stderr);
  return true;
}

}  // namespace zorv
