#pragma once
// Object models for tests. Tests that need a federation's classes use ours (tests/fom), so that
// they run from a clone alone. Documents written outside this project lie in ../shared/fom beside
// the clone (or the folder ZORV_TEST_FOM_DIR names); only the tests that check our readers
// against them use them, and those skip, saying why, where the folder is not there.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zorv::test {

// The 2010 FOM module of the test restaurant, and a SOM module of its cash desk that gives the
// update rate "Low" another rate (with the FOM module it makes an inconsistent FDD).
inline const std::string kRestaurantFom = ZORV_TEST_SOURCE_DIR "/tests/fom/RestaurantTestFOM.xml";
inline const std::string kRestaurantSom = ZORV_TEST_SOURCE_DIR "/tests/fom/RestaurantTestSOM.xml";
// An FDD in the 2000 form, with part of the MOM and a DTD that is not there.
inline const std::string kWorkshop2000 = ZORV_TEST_SOURCE_DIR "/tests/fom/Workshop2000.xml";

// Why a test that reads the outside documents skipped.
inline const char* const kNoOutsideFom =
    "this test reads object-model documents written outside zorv, and there are none: put them in "
    "../shared/fom beside the clone, or name their folder in ZORV_TEST_FOM_DIR";

// The folder of the outside documents when it holds `file`; empty when it does not.
inline std::string outsideFomDir(const std::string& file) {
  const char* env = std::getenv("ZORV_TEST_FOM_DIR");
  const std::string dir = env && *env ? env : ZORV_SHARED_FOM_DIR;
  return ::access((dir + "/" + file).c_str(), R_OK) == 0 ? dir : std::string();
}

}  // namespace zorv::test
