// The service shell of the 2010 ambassador, compiled into this process with the scripted CRC
// offering the MOM and subscribing the service reports: a call refused by its switched-off group
// is neither counted nor reported; admitted calls are counted; with service reporting on, a
// success is reported with the argument texts in declaration order and the result text, a
// failure with the argument texts and the exception's text, each report numbered in turn; a
// never-reporting service is counted and not reported; with only exception reporting on, a
// failure gives one exception report and nothing else.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/time/HLAfloat64Interval.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api2010/RTIambassadorImpl.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/HLAServiceMapper.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/mom/MOM_LRC.h"

namespace {

using zorv::MOM_LRC;

std::string hex(const std::vector<unsigned char>& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
std::string hex(const rti1516e::VariableLengthData& v) {
  const auto* p = static_cast<const unsigned char*>(v.data());
  return hex(std::vector<unsigned char>(p, p + v.size()));
}
std::vector<unsigned char> be32(std::uint32_t v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v)};
}
std::string unicode(const std::wstring& text) {
  std::vector<unsigned char> b = be32(static_cast<std::uint32_t>(text.size()));
  for (wchar_t c : text) {
    b.push_back(static_cast<unsigned char>(c >> 8));
    b.push_back(static_cast<unsigned char>(c));
  }
  return hex(b);
}

class ServiceShell : public ltest::FederationFixture {
 protected:
  void SetUp() override {
    FederationFixture::SetUp();
    if (IsSkipped()) return;
    home = ltest::makeHome(std::string(ltest::kQuickConfig) + "LRC.STATISTICS_LEVEL=ИТОГ\n");
    crc = std::make_unique<ltest::FakeCrc>();
    crc->board()->capabilities = 3;
    rti = zorv::RTIambassadorImpl::newInstance();
    lrc = rti->stack().lrc();
    rti->connect(federate, rti1516e::HLA_EVOKED, L"");
    rti->createFederationExecution(L"Restaurant", restaurant, L"HLAfloat64Time");
    self = rti->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    // The scripted CRC (federate 0) subscribes both reports.
    for (unsigned r : {unsigned{MOM_LRC::R_SERVICE_INVOCATION}, unsigned{MOM_LRC::R_EXCEPTION}}) {
      ASSERT_TRUE(crc->send(143, "", {agent->report(r).interactionClass, 0}));
      ASSERT_TRUE(zorv::test::waitUntil([&] { return !agent->reportSubscribers(r).empty(); }, 10000));
    }
  }
  void TearDown() override { rti.reset(); }

  // The service report expected: HLAfederate, then the six parameters of the report.
  std::string invocation(zorv::HLAServiceID service, bool success, const std::vector<std::wstring>* supplied,
                         const std::vector<std::wstring>* returned, const std::wstring& exception) {
    const auto& r = agent->report(MOM_LRC::R_SERVICE_INVOCATION);
    std::map<std::uint32_t, std::string> v{
        {agent->federateParameter(), hex(agent->attribute(MOM_LRC::A_FEDERATE_HANDLE).value)},
        {r.parameters[0], unicode(zorv::HLAServiceMapper::getHLAserviceName(service))},
        {r.parameters[1], hex(be32(success ? 1 : 0))},
        {r.parameters[2], hex(MOM_LRC::encodeArgumentList(supplied))},
        {r.parameters[3], hex(MOM_LRC::encodeArgumentList(returned))},
        {r.parameters[4], unicode(exception)},
        {r.parameters[5], hex(be32(serial++))}};
    return format(r.interactionClass, v);
  }
  std::string exceptionReport(zorv::HLAServiceID service, const std::wstring& exception) {
    const auto& r = agent->report(MOM_LRC::R_EXCEPTION);
    std::map<std::uint32_t, std::string> v{
        {agent->federateParameter(), hex(agent->attribute(MOM_LRC::A_FEDERATE_HANDLE).value)},
        {r.parameters[0], unicode(zorv::HLAServiceMapper::getHLAserviceName(service))},
        {r.parameters[1], unicode(exception)}};
    return format(r.interactionClass, v);
  }
  static std::string format(std::uint32_t cls, const std::map<std::uint32_t, std::string>& v) {
    std::string line = "136 " + std::to_string(cls);
    for (const auto& e : v) line += " " + std::to_string(e.first) + "=" + e.second;
    return line + " #";
  }
  // The reports the scripted CRC got since the last call, once n of them are there.
  std::vector<std::string> reports(std::size_t n) {
    std::vector<std::string> all;
    EXPECT_TRUE(zorv::test::waitUntil(
        [&] {
          all.clear();
          std::istringstream in(crc->board()->mom);
          for (std::string line; std::getline(in, line);) all.push_back(line);
          return all.size() >= seen + n;
        },
        10000))
        << crc->board()->mom;
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
  }
  template <typename Call>
  static std::wstring textOf(Call&& call) {
    try {
      call();
    } catch (const rti1516e::Exception& e) {
      return e.what();
    }
    return L"(none)";
  }

  std::unique_ptr<zorv::RTIambassadorImpl> rti;
  MOM_LRC* agent = nullptr;
  rti1516e::FederateHandle self;
  std::uint32_t serial = 0;
  std::size_t seen = 0;
};

TEST_F(ServiceShell, RefusedCallsAreNotCountedAndReportsCarryTheTexts) {
  ASSERT_TRUE(lrc->setServiceReportingSwitch(true));
  ASSERT_TRUE(lrc->setExceptionReportingSwitch(true));
  // Time management is switched off: refused with its text before anything else.
  const unsigned before = lrc->callCount();
  const std::wstring off = textOf([&] { rti->enableTimeRegulation(rti1516e::HLAfloat64Interval(1.0)); });
  EXPECT_EQ(lrc->text(140), off);
  EXPECT_EQ(before, lrc->callCount());

  const rti1516e::ObjectClassHandle employee = rti->getObjectClassHandle(L"Employee");
  const rti1516e::InteractionClassHandle unknown = rti1516e::InteractionClassHandleFriend::create(9999);
  const std::wstring undefined = textOf([&] { rti->publishInteractionClass(unknown); });
  // A service without arguments.
  rti->enableCallbacks();
  EXPECT_EQ(before + 3, lrc->callCount());
  const std::vector<std::wstring> name{L"Employee"}, handle{employee.toString()}, classText{unknown.toString()};
  const std::vector<std::string> expected{
      invocation(zorv::SID_getObjectClassHandle, true, &name, &handle, L""),
      invocation(zorv::SID_publishInteractionClass, false, &classText, nullptr, undefined),
      exceptionReport(zorv::SID_publishInteractionClass, undefined),
      invocation(zorv::SID_enableCallbacks, true, nullptr, nullptr, L"")};
  EXPECT_EQ(expected, reports(expected.size()));

  // Only exception reporting: a failure gives the exception report alone, a success nothing.
  ASSERT_TRUE(lrc->setServiceReportingSwitch(false));
  EXPECT_EQ(undefined, textOf([&] { rti->publishInteractionClass(unknown); }));
  rti->getObjectClassHandle(L"Employee");
  // A never-reporting service is counted all the same, and not reported even when it fails.
  textOf([&] { rti->createFederationExecution(L"Restaurant", restaurant, L"HLAfloat64Time"); });
  EXPECT_EQ(before + 6, lrc->callCount());
  EXPECT_EQ(std::vector<std::string>{exceptionReport(zorv::SID_publishInteractionClass, undefined)}, reports(1));
  // Nothing more came: a later report is the next one.
  ASSERT_TRUE(lrc->setServiceReportingSwitch(true));
  rti->enableCallbacks();
  EXPECT_EQ(std::vector<std::string>{invocation(zorv::SID_enableCallbacks, true, nullptr, nullptr, L"")}, reports(1));
}

}  // namespace
