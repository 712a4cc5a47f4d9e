/*
 * Builds the inputs that the region tests compare against: an FDD model filled in memory, and byte
 * images of region, realization and update set forms. sampleFdd adds dimensions and classes in a
 * fixed order, and the constants in S repeat the handles that order is expected to give, so the
 * two must change together. The form builders append little-endian fields to a Bytes vector and
 * put the total size first, computed from the element counts. updateSetForm nests the other two
 * builders for its pairs. Nothing is checked on the way, so a test can ask for odd values.
 */
#pragma once
// Shared pieces of the region tests: a small FDD with dimensions, little-endian builders of
// forms written independently of the records' own writers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"

namespace ddmtest {

using Bytes = std::vector<unsigned char>;

// Dimensions 1 "X" (bound 100, default [0, 100)), 2 "Y" (bound 50, default [10, 20)),
//            3 "Z" (bound 10, default [0, 0)), 4 "W" (bound 1000, default [500, 600))
// Object classes 0 root, 1 A [a1 {X, Y}, a2 {Z}], 2 B [b1 {}]
// Interaction classes 0 root, 1 I {X, W}, 2 N {}
struct S {
  static constexpr std::uint32_t X = 1, Y = 2, Z = 3, W = 4;
  static constexpr std::uint32_t A = 1, B = 2;
  // An attribute handle holds its class handle in the high 16 bits and a number counted from 1 in
  // the low ones: b1 is (2 << 16) | 1.
  static constexpr std::uint32_t a1 = 0x10001, a2 = 0x10002, b1 = 0x20001;
  static constexpr std::uint32_t I = 1, N = 2;
};

inline std::unique_ptr<zorv::FDDmanager> sampleFdd() {
  using V = std::vector<std::wstring>;
  zorv::FDDdataModel m(nullptr, nullptr);
  // Keep these counts in step with the calls below, which add three object classes, three
  // interaction classes, four attributes and four dimensions.
  m.prepareToAddData(3, 3, 4, 0, 4, 0);
  m.addDimension(L"X", L"", 100, 0, 100);
  m.addDimension(L"Y", L"", 50, 10, 20);
  m.addDimension(L"Z", L"", 10, 0, 0);
  m.addDimension(L"W", L"", 1000, 500, 600);
  m.fixDimensions();
  std::uint32_t h = 0;
  m.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
  m.setAttributeProperties(0, L"HLAprivilegeToDeleteObject", L"HLAreliable", V{}, 0, 2);
  m.addObjectClass(L"A", false, 2, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
  m.setAttributeProperties(S::A, L"a1", L"HLAreliable", V{L"X", L"Y"}, 0, 1);
  m.setAttributeProperties(S::A, L"a2", L"HLAreliable", V{L"Z"}, 0, 1);
  m.addObjectClass(L"B", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
  m.setAttributeProperties(S::B, L"b1", L"HLAreliable", V{}, 0, 1);
  m.addInteractionClass(L"HLAinteractionRoot", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, V{}, 0, h);
  m.addInteractionClass(L"I", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{L"X", L"W"}, 0, h);
  m.addInteractionClass(L"N", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{}, 0, h);
  // m is a local and dies on return, so the manager can use the pointer only while it is being
  // constructed.
  return std::make_unique<zorv::FDDmanager>(true, &m);
}

// Drops whatever lies above bit 15: 0x10003 is written as the bytes 03 00.
inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
inline void put64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

struct Dim {
  std::uint32_t handle, lower, upper;
};

// A region form.
inline Bytes regionForm(std::uint32_t handle, std::uint32_t version, const std::vector<Dim>& dims) {
  Bytes b;
  // 12 header bytes (4 + 4 + 2 + 2) and 10 per dimension, 2 for the handle and 8 for the bounds;
  // two dimensions give 32.
  put32(b, 12 + 10 * static_cast<std::uint32_t>(dims.size()));
  put32(b, handle);
  put16(b, version);
  put16(b, static_cast<std::uint32_t>(dims.size()));
  // Two passes are needed because the form lists the handles together before the first bounds.
  for (const Dim& d : dims) put16(b, d.handle);
  for (const Dim& d : dims) {
    put32(b, d.lower);
    put32(b, d.upper);
  }
  return b;
}

// A realization form.
inline Bytes realizationForm(std::uint64_t identifier, std::uint32_t region, const std::vector<std::uint32_t>& defaults) {
  Bytes b;
  // 18 is 4 + 8 + 4 + 2, so one default dimension makes 20 bytes.
  put32(b, 18 + 2 * static_cast<std::uint32_t>(defaults.size()));
  put64(b, identifier);
  put32(b, region);
  put16(b, static_cast<std::uint32_t>(defaults.size()));
  for (std::uint32_t d : defaults) put16(b, d);
  return b;
}

struct Pair {
  std::uint64_t realization;
  std::vector<std::uint32_t> defaults;
  std::uint32_t region;
  std::uint32_t version;
  std::vector<Dim> dims;
};

// An update region set form (the body of message 129).
inline Bytes updateSetForm(std::uint64_t identifier, std::uint32_t object, std::uint32_t version,
                           const std::vector<std::uint32_t>& attributes, const std::vector<std::uint32_t>& space,
                           const std::vector<Pair>& pairs) {
  // The tail is built first because the size field in front has to count it.
  Bytes tail;
  put16(tail, static_cast<std::uint32_t>(space.size()));
  for (std::uint32_t d : space) put16(tail, d);
  put16(tail, static_cast<std::uint32_t>(pairs.size()));
  for (const Pair& p : pairs) {
    append(tail, realizationForm(p.realization, p.region, p.defaults));
    append(tail, regionForm(p.region, p.version, p.dims));
  }
  Bytes b;
  put32(b, 24 + 4 * static_cast<std::uint32_t>(attributes.size()) + static_cast<std::uint32_t>(tail.size()));
  put64(b, identifier);
  put32(b, object);
  put32(b, version);
  put32(b, static_cast<std::uint32_t>(attributes.size()));
  for (std::uint32_t a : attributes) put32(b, a);
  append(b, tail);
  return b;
}

}  // namespace ddmtest
