/*
 * Turns the callbacks a federate receives into lines of text, so that a test can compare what was
 * told, and in which order, with plain strings. The overrides format handles as numbers and pass a
 * finished line to add, which appends it to m_lines under m_lock. A test reads through all, which
 * copies the lines under the same lock, so callbacks may arrive on another thread meanwhile.
 * Callbacks without an override here stay with ltest::CountingAmbassador.
 */
#pragma once
// What a federate of the region tests is told, written down one line each.
#include <mutex>
#include <string>
#include <vector>

#include "hla/api/flavour.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/tests/LrcFederationFixture.h"

namespace ddmtest {

inline std::string id(const hlaapi::ObjectInstanceHandle& h) {
  return std::to_string(hlaapi::ObjectInstanceHandleFriend::getId(h));
}

// Joins the numbers in the set's own order. An empty set gives an empty string, so a line built
// from it ends in a space.
inline std::string handles(const hlaapi::AttributeHandleSet& set) {
  std::string out;
  for (const auto& h : set) out += (out.empty() ? "" : ",") + std::to_string(hlaapi::AttributeHandleFriend::getId(h));
  return out;
}

// Writes down what the federate is told, one line each, with plain numbers:
//   "discover O C[ from F]", "in scope O a,b", "out of scope O a,b", "on O a,b", "off O a,b",
//   "interaction C tag", "reserved NAME".
class Told : public ltest::CountingAmbassador {
 public:
  void objectInstanceNameReservationSucceeded(std::wstring const& name) override {
    add("reserved " + ltest::narrow(name));
  }
  void discoverObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::ObjectClassHandle c,
                              std::wstring const&) override {
    add("discover " + id(o) + " " + std::to_string(hlaapi::ObjectClassHandleFriend::getId(c)));
  }
  void discoverObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::ObjectClassHandle c, std::wstring const&,
                              hlaapi::FederateHandle f) override {
    add("discover " + id(o) + " " + std::to_string(hlaapi::ObjectClassHandleFriend::getId(c)) + " from " +
        std::to_string(hlaapi::FederateHandleFriend::getId(f)));
  }
  void attributesInScope(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleSet const& a) override {
    add("in scope " + id(o) + " " + handles(a));
  }
  void attributesOutOfScope(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleSet const& a) override {
    add("out of scope " + id(o) + " " + handles(a));
  }
  void turnUpdatesOnForObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleSet const& a) override {
    add("on " + id(o) + " " + handles(a));
  }
  // The text argument is dropped, so both overloads leave the same line and a test cannot tell
  // them apart.
  void turnUpdatesOnForObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleSet const& a,
                                      std::wstring const&) override {
    add("on " + id(o) + " " + handles(a));
  }
  void turnUpdatesOffForObjectInstance(hlaapi::ObjectInstanceHandle o, hlaapi::AttributeHandleSet const& a) override {
    add("off " + id(o) + " " + handles(a));
  }
  // The tag is copied by its length and needs no terminator; the parameter values and the order
  // type are not written down.
  void receiveInteraction(hlaapi::InteractionClassHandle c, hlaapi::ParameterHandleValueMap const&,
                          hlaapi::VariableLengthData const& tag, hlaapi::OrderType, hlaapi::TransportationType,
                          hlaapi::SupplementalReceiveInfo) override {
    add("interaction " + std::to_string(hlaapi::InteractionClassHandleFriend::getId(c)) + " " +
        std::string(static_cast<const char*>(tag.data()), tag.size()));
  }

  // Returns a snapshot, so lines added later do not show up in it.
  std::vector<std::string> all() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  // Mutable because all() is const and still has to lock.
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

}  // namespace ddmtest
