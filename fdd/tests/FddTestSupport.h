#pragma once
// Shared pieces of the object-model tests: the string file, a sample model and a hand-written
// writer of the data-model block that is independent of the model's own encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "runtime/ResourceManager.h"

namespace fddtest {

using zorv::FDDdataModel;

// fdd_mgr_strings.res from the home the test runs against.
class FddTexts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(texts.initialise("fdd_mgr_strings.res"), 0u); }
  zorv::ResourceManager texts;
};

// Runs f and returns the wide text it throws; fails the test when nothing is thrown.
template <typename F>
std::wstring thrownText(F&& f) {
  try {
    f();
  } catch (const std::wstring& text) {
    return text;
  }
  ADD_FAILURE() << "nothing thrown";
  return L"<nothing thrown>";
}

// Sample model:
//   dimensions X (1, default range 0..50), Y (2, no default range), Z (3, default range 1..2)
//   transportation types 7 "FastLane" (best effort), 8 "Safe" (reliable)
//   update rates 1 "slow" 1.0, 2 "fast" 60.0
//   object classes 0 HLAobjectRoot [HLAprivilegeToDeleteObject]
//                  1 A   [a1 (X,Y), a2]
//                  2 B   [b1 (Y)]
//                  3 A.C [c1 (X,Y), c2 (Z)]
//                  4 B.D (scaffolding until defined)
//   interaction classes 0 HLAinteractionRoot, 1 Msg [p1, p2] (X,Z), 2 Msg.Sub [p3]
//   switches autoProvide and serviceReporting on, automatic resign action 3
struct SampleHandles {
  std::uint32_t A = 0, B = 0, C = 0, D = 0, Msg = 0, Sub = 0;
};

inline SampleHandles buildSample(FDDdataModel& m) {
  using V = std::vector<std::wstring>;
  SampleHandles h;
  m.prepareToAddData(5, 3, 8, 3, 3, 2);
  m.addTransportation(L"FastLane", false);
  m.addTransportation(L"Safe", true);
  m.addUpdateRate(L"slow", 1.0);
  m.addUpdateRate(L"fast", 60.0);
  m.addDimension(L"X", L"linear", 100, 0, 50);
  m.addDimension(L"Y", L"linear", 10, 0, 0);
  m.addDimension(L"Z", L"enum", 5, 1, 2);
  m.fixDimensions();
  std::uint32_t root = 0;
  m.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, root);
  m.setAttributeProperties(root, L"HLAprivilegeToDeleteObject", L"HLAreliable", V{}, 0, 2);
  m.addObjectClass(L"A", false, 2, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h.A);
  m.setAttributeProperties(h.A, L"a1", L"HLAbestEffort", V{L"X", L"Y"}, 3, 1);
  m.setAttributeProperties(h.A, L"a2", L"Safe", V{}, 0, 2);
  m.addObjectClass(L"B", false, 1, zorv::HLA_SHARING_PUBLISH, 0, h.B);
  m.setAttributeProperties(h.B, L"b1", L"FastLane", V{L"Y"}, 1, 1);
  m.addObjectClass(L"C", false, 2, zorv::HLA_SHARING_SUBSCRIBE, h.A, h.C);
  m.setAttributeProperties(h.C, L"c1", L"HLAlowLatencyReliable", V{L"Y", L"X"}, 2, 1);
  m.setAttributeProperties(h.C, L"c2", L"HLAreliable", V{L"Z"}, 0, 1);
  m.addObjectClass(L"D", false, 0, zorv::HLA_SHARING_NOT_GIVEN, h.B, h.D);
  std::uint32_t iroot = 0;
  m.addInteractionClass(L"HLAinteractionRoot", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, V{}, 0, iroot);
  m.addInteractionClass(L"Msg", 2, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAbestEffort", 2, V{L"X", L"Z"}, 0, h.Msg);
  m.setParameterProperties(h.Msg, L"p1");
  m.setParameterProperties(h.Msg, L"p2");
  m.addInteractionClass(L"Sub", 1, zorv::HLA_SHARING_PUBLISH, L"Safe", 1, V{}, h.Msg, h.Sub);
  m.setParameterProperties(h.Sub, L"p3");
  m.setAutoProvideSwitch(true);
  m.setServiceReportingSwitch(true);
  m.setAutomaticResignActionSwitch(3);
  return h;
}

inline std::vector<std::uint8_t> encoded(FDDdataModel& m) {
  std::vector<std::uint8_t> out(m.getEncodedLength());
  EXPECT_EQ(m.encode(out.data(), static_cast<std::uint32_t>(out.size())), out.size());
  return out;
}

// ---- A hand-written data-model block -------------------------------------------------------

struct RawDim {
  std::string name, normalization;
  std::uint32_t upper = 0, lower = 0, defaultUpper = 0;
};
struct RawClass {
  std::string name;
  std::uint16_t superclass = 0, prev = 0, next = 0, first = 0, last = 0;
  std::uint32_t firstAttribute = 0;
  std::uint16_t count = 0, sharing = 0;
};
struct RawAttr {
  std::string name;
  std::uint32_t mask = 0;
  std::uint16_t transportation = 0;
  std::uint8_t ownership = 0, order = 0;
};
struct RawInt {
  std::string name;
  std::uint16_t superclass = 0, prev = 0, next = 0, first = 0, last = 0;
  std::uint32_t mask = 0, firstParameter = 0;
  std::uint16_t count = 0, sharing = 0, transportation = 0, order = 0;
};
struct RawMasks {
  std::uint32_t count = 0, width = 0;
  std::vector<std::uint8_t> bytes;
};

struct RawBlock {
  std::uint16_t switches = 0, resign = 1;
  std::vector<RawDim> dims;
  std::vector<RawClass> classes{{"HLAobjectRoot"}};
  std::vector<RawAttr> attrs;
  std::vector<RawInt> ints{{"HLAinteractionRoot"}};
  std::vector<std::string> params;
  RawMasks attrMasks, intMasks;
  std::vector<std::pair<std::string, std::uint16_t>> transports;
  std::vector<std::pair<std::string, double>> rates;

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b;
    auto put = [&b](const void* p, std::size_t n) {
      b.insert(b.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    auto u8 = [&](std::uint8_t v) { put(&v, 1); };
    auto u16 = [&](std::uint16_t v) { put(&v, 2); };
    auto u32 = [&](std::uint32_t v) { put(&v, 4); };
    auto str = [&](const std::string& s) {
      u16(s.empty() ? 0 : static_cast<std::uint16_t>(s.size() + 1));
      if (!s.empty()) put(s.c_str(), s.size() + 1);
    };
    u16(switches);
    u16(resign);
    u16(static_cast<std::uint16_t>(dims.size()));
    for (const auto& d : dims) {
      str(d.name);
      str(d.normalization);
      u32(d.upper);
      u32(d.lower);
      u32(d.defaultUpper);
    }
    u16(static_cast<std::uint16_t>(classes.size()));
    for (const auto& c : classes) {
      str(c.name);
      for (std::uint16_t l : {c.superclass, c.prev, c.next, c.first, c.last}) u16(l);
      u32(c.firstAttribute);
      u16(c.count);
      u16(c.sharing);
    }
    u32(static_cast<std::uint32_t>(attrs.size()));
    for (const auto& a : attrs) {
      str(a.name);
      u32(a.mask);
      u16(a.transportation);
      u8(a.ownership);
      u8(a.order);
    }
    u16(static_cast<std::uint16_t>(ints.size()));
    for (const auto& c : ints) {
      str(c.name);
      for (std::uint16_t l : {c.superclass, c.prev, c.next, c.first, c.last}) u16(l);
      u32(c.mask);
      u32(c.firstParameter);
      u16(c.count);
      u16(c.sharing);
      u16(c.transportation);
      u16(c.order);
    }
    u32(static_cast<std::uint32_t>(params.size()));
    for (const auto& p : params) str(p);
    for (const RawMasks* m : {&attrMasks, &intMasks}) {
      u32(m->count);
      u32(m->width);
      put(m->bytes.data(), m->bytes.size());
    }
    u16(static_cast<std::uint16_t>(transports.size()));
    for (const auto& t : transports) {
      str(t.first);
      u16(t.second);
    }
    u16(static_cast<std::uint16_t>(rates.size()));
    for (const auto& r : rates) {
      str(r.first);
      put(&r.second, 8);
    }
    return b;
  }
};

// A small consistent block: dimension "X"; object classes root, A (1), A.B (2) with one
// attribute each in A and B (B's has dimension X); interaction root and Ping (1) with one
// parameter and dimension X.
inline RawBlock smallBlock() {
  RawBlock r;
  r.dims = {{"X", "linear", 100, 0, 50}};
  r.classes[0].first = 1;
  r.classes[0].last = 1;
  r.classes.push_back({"A", 0, 0, 0, 2, 2, 0, 1, 4});
  r.classes.push_back({"B", 1, 0, 0, 0, 0, 1, 1, 2});
  r.attrs = {{"a", 0, 1, 0, 1}, {"b", 1, 2, 3, 2}};
  r.ints[0].first = 1;
  r.ints[0].last = 1;
  r.ints.push_back({"Ping", 0, 0, 0, 0, 0, 1, 0, 1, 4, 3, 1});
  r.params = {"p"};
  r.attrMasks = {2, 1, {0x00, 0x80}};
  r.intMasks = {2, 1, {0x00, 0x80}};
  r.transports = {{"Lane", 1}};
  r.rates = {{"slow", 0.5}};
  return r;
}

}  // namespace fddtest
