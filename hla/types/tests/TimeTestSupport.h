#pragma once
// Helpers shared by the logical-time tests.
#include <RTI/Exception.h>
#include <RTI/VariableLengthData.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hla/types/ExceptionMessages.h"

namespace zorv {
namespace test {

inline std::vector<unsigned char> bytesOf(const rti1516e::VariableLengthData& v) {
  const unsigned char* p = static_cast<const unsigned char*>(v.data());
  return std::vector<unsigned char>(p, p + v.size());
}

inline rti1516e::VariableLengthData dataOf(std::vector<unsigned char> b) {
  return rti1516e::VariableLengthData(b.data(), b.size());
}

// Runs f, expecting exception E carrying own text n.
template <typename E, typename F>
void expectOwn(F f, unsigned n) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected own text " << n;
  } catch (E const& e) {
    EXPECT_EQ(e.what(), std::wstring(zorv::ExceptionMessages[n])) << "own text " << n;
  } catch (rti1516e::Exception const& e) {
    ADD_FAILURE() << "other exception class, own text " << n;
  }
}

}  // namespace test
}  // namespace zorv
