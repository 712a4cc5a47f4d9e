#include "runtime/ZorvHome.h"

#include <cstdio>
#include <cstdlib>

namespace zorv {

const char* const kSetZorvHome = "set ZORV_HOME to the installation home";

bool isZorvHomeSet() {
  const char* home = std::getenv("ZORV_HOME");
  return home && *home;
}

bool reportUnsetZorvHome(const char* program) {
  if (isZorvHomeSet()) return false;
  std::fprintf(stderr, "%s: %s\n", program ? program : "", kSetZorvHome);
  std::fflush(stderr);
  return true;
}

}  // namespace zorv
