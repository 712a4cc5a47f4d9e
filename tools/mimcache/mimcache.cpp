// zorv_mimcache <module.xml> <DIF schema> <fdd_mgr_strings.res> <output>
//
// Reads the standard MIM module with schema validation, builds its FDD fragment and writes
// the fragment's serialised form: the cached standard MIM that module lists load.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"

namespace {

int fail(const char* what, const char* detail) {
  std::fprintf(stderr, "zorv_mimcache: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  return 1;
}

std::string fileUrl(const std::string& path) {
  char resolved[4096];
  if (::realpath(path.c_str(), resolved) != nullptr) return std::string("file://") + resolved;
  return "file://" + path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: zorv_mimcache <module.xml> <DIF schema> <fdd_mgr_strings.res> <output>", nullptr);
  const std::string module = argv[1], schema = argv[2], texts = argv[3], output = argv[4];

  Logger logger(Logger::PROGRAMM_GENERIC, "zorv_mimcache");
  logger.setLogLevelConsole(Logger::SEVERITY_WARNING);
  zorv::ResourceManager resources;
  if (resources.initialise(texts.c_str()) != 0) return fail("cannot load the string file", texts.c_str());

  const std::string location = "http://standards.ieee.org/IEEE1516-2010 " + fileUrl(schema);
  zorv::FOMmodule mim(Logger::utf8ToWstring(module.c_str()), true, location.c_str(), &logger, &resources);
  if (mim.getStatus() != zorv::FOMmodule::kComplete) return fail("the module does not read or validate", module.c_str());
  zorv::FDDfragment fragment(mim, &logger, &resources);
  if (!fragment.isValid()) return fail("the module does not build a fragment", module.c_str());
  // The standard MIM declares every switch and both roots: it is a complete FDD by itself.
  if (!fragment.isCompleteFDD(true)) return fail("the module is not a complete FDD", module.c_str());

  std::vector<unsigned char> bytes(fragment.getSerializedSize());
  if (fragment.getSerialized(bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
    return fail("the fragment does not serialise", nullptr);

  // Written beside the target and renamed, so that a failed run never leaves half a file.
  const std::string temporary = output + ".tmp";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return fail("cannot write", temporary.c_str());
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    return fail("cannot write", temporary.c_str());
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    return fail("cannot rename", output.c_str());
  }
  return 0;
}
