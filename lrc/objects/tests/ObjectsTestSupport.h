#pragma once
// Shared pieces of the record tests: a small federation FDD, a record log that writes into a
// file of the test's scratch directory, and helpers for saved forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDmanager.h"
#include "lrc/objects/RecordLog.h"
#include "runtime/Logger.h"
#include "runtime/ResourceManager.h"
#include "tests/support/ScratchDir.h"

namespace objtest {

using Bytes = std::vector<unsigned char>;

// Sample FDD:
//   update rates 1 "slow" 1.0, 2 "fast" 60.0, 3 "medium" 10.0, 4 "twin" 10.0, 5 "zero" 0.0,
//                6 "dust" 1e-30
//   object classes 0 HLAobjectRoot [HLAprivilegeToDeleteObject, time-stamp order]
//                  1 A     [a1 (best effort, receive), a2 (reliable, time stamp)]
//                  2 A.C   [c1 (low-latency reliable), c2, c3]
//                  3 B     []
//   interaction classes 0 HLAinteractionRoot, 1 I (best effort, time stamp), 2 I.J (reliable,
//                  receive), 3 I.J.K, 4 L, 5 I.M
struct Sample {
  static constexpr std::uint32_t A = 1, C = 2, B = 3;
  static constexpr std::uint32_t a1 = 0x10001, a2 = 0x10002;
  static constexpr std::uint32_t c1 = 0x20001, c2 = 0x20002, c3 = 0x20003;
  static constexpr std::uint32_t I = 1, J = 2, K = 3, L = 4, M = 5;
  static constexpr std::uint32_t slow = 1, fast = 2, medium = 3, twin = 4, zero = 5, dust = 6;
};

inline std::unique_ptr<zorv::FDDmanager> sampleFdd() {
  using V = std::vector<std::wstring>;
  zorv::FDDdataModel m(nullptr, nullptr);
  m.prepareToAddData(4, 6, 6, 0, 0, 6);
  m.addUpdateRate(L"slow", 1.0);
  m.addUpdateRate(L"fast", 60.0);
  m.addUpdateRate(L"medium", 10.0);
  m.addUpdateRate(L"twin", 10.0);
  m.addUpdateRate(L"zero", 0.0);
  m.addUpdateRate(L"dust", 1e-30);
  m.fixDimensions();
  std::uint32_t h = 0;
  m.addObjectClass(L"HLAobjectRoot", false, 1, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
  m.setAttributeProperties(0, L"HLAprivilegeToDeleteObject", L"HLAreliable", V{}, 0, 2);
  m.addObjectClass(L"A", false, 2, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
  m.setAttributeProperties(Sample::A, L"a1", L"HLAbestEffort", V{}, 0, 1);
  m.setAttributeProperties(Sample::A, L"a2", L"HLAreliable", V{}, 0, 2);
  m.addObjectClass(L"C", false, 3, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, Sample::A, h);
  m.setAttributeProperties(Sample::C, L"c1", L"HLAlowLatencyReliable", V{}, 0, 1);
  m.setAttributeProperties(Sample::C, L"c2", L"HLAreliable", V{}, 0, 1);
  m.setAttributeProperties(Sample::C, L"c3", L"HLAreliable", V{}, 0, 1);
  m.addObjectClass(L"B", false, 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, 0, h);
  m.addInteractionClass(L"HLAinteractionRoot", 0, zorv::HLA_SHARING_NEITHER, L"HLAreliable", 1, V{}, 0, h);
  m.addInteractionClass(L"I", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAbestEffort", 2, V{}, 0, h);
  m.addInteractionClass(L"J", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{}, Sample::I, h);
  m.addInteractionClass(L"K", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{}, Sample::J, h);
  m.addInteractionClass(L"L", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{}, 0, h);
  m.addInteractionClass(L"M", 0, zorv::HLA_SHARING_PUBLISH_SUBSCRIBE, L"HLAreliable", 1, V{}, Sample::I, h);
  return std::make_unique<zorv::FDDmanager>(true, &m);
}

// A record log with a real logger writing into <scratch>/records_<time>.log and the texts of
// lrc_strings.res from the home the test runs against.
class LoggedRecords {
 public:
  LoggedRecords() : m_logger(Logger::PROGRAMM_GENERIC, (m_dir.path() + "/records").c_str()) {
    m_logger.setLogLevelFile(Logger::SEVERITY_WARNING);
    m_loaded = m_texts.initialise("lrc_strings.res") == 0;
    log.logger = &m_logger;
    log.texts = &m_texts;
  }
  bool textsLoaded() const { return m_loaded; }
  std::string logged() const { return zorv::test::readTextFile(std::string(m_logger.getName()) + ".log"); }

  zorv::RecordLog log;

 private:
  zorv::test::ScratchDir m_dir{"zorv-records"};
  Logger m_logger;
  zorv::ResourceManager m_texts;
  bool m_loaded = false;
};

// A record log that logs nothing.
inline const zorv::RecordLog& silent() {
  static const zorv::RecordLog none;
  return none;
}

// Little-endian builders of saved forms, written independently of the records' own writers.
inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Active flags, most significant bit first.
inline void putBits(Bytes& b, const std::vector<bool>& bits) {
  if (bits.empty()) return;
  Bytes mask((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) mask[i / 8] |= static_cast<unsigned char>(0x80u >> (i % 8));
  b.insert(b.end(), mask.begin(), mask.end());
}

// Saves a record into an exactly sized buffer.
template <typename Record>
Bytes saved(const Record& r) {
  Bytes out(r.savedSize());
  EXPECT_EQ(r.save(out.data(), static_cast<std::uint32_t>(out.size())), out.size());
  return out;
}

// The first n bytes, in a buffer of exactly that size (so a read past the end is caught by the
// address sanitizer).
inline Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// Fake region-set pointers: records keep and compare them, never follow them.
template <typename T>
T* fakePointer(std::uintptr_t n) {
  return reinterpret_cast<T*>(n * 64);
}

}  // namespace objtest
