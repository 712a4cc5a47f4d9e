// The agent's handlers of the adjust, request and service interactions addressed to its
// federate, with the scripted CRC in a process of its own: it puts each request to the joined
// LRC as the bytes a requesting federate would send, subscribes the reports, and writes down
// every report that comes back byte for byte. One table per handler family over (parameters
// given, defect) with the report each row must produce and the parameter it names.
#include <gtest/gtest.h>

#include <RTI/Exception.h>
#include <RTI/encoding/BasicDataElements.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>

#include "hla/types/HandleFriends.h"
#include "hla/types/PrintArg.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/HLAServiceMapper.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/core/tests/LrcFederationFixture.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/objects/AttributeInstance.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/IntClassPublicationLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zorv::MOM_LRC;

// Writes two lower-case digits for each byte, high half first, so {0x0a, 0xff} becomes "0aff" and
// no bytes give an empty string. Expected lines are compared as text with what the scripted CRC
// wrote down, so digit case and the absence of separators matter: parse() splits a line at white
// space.
std::string hex(const Bytes& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    // The element type is unsigned char, so the shifted value stays between 0 and 15 and can index
    // the digits directly. With a signed char, a byte such as 0x80 would give a negative index.
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
// An encoded value held by the agent, such as its federate handle, is turned into the same text as
// a value built by hand here. A value of size 0 gives an empty string.
std::string hex(const hlaapi::VariableLengthData& v) {
  const auto* p = static_cast<const unsigned char*>(v.data());
  return hex(Bytes(p, p + v.size()));
}
// Used for tags, whose characters are written as bytes: "tg" becomes "7467".
std::string hex(const std::string& s) { return hex(Bytes(s.begin(), s.end())); }

// Highest byte first, whatever the byte order of the host: be32(9) is 00 00 00 09. It serves both
// for plain integers and for the element counts in front of lists and strings.
Bytes be32(std::uint32_t v) {
  return Bytes{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
// The left operand is taken by value and extended, so the caller's bytes stay as they were. This
// lets the tables reuse parts such as payList or instance in several rows.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// HLAunicodeString: count, then UTF-16 big-endian.
Bytes unicode(const std::wstring& text) {
  // The count is in characters and not in bytes: L"never" gives 00 00 00 05 followed by 10 bytes,
  // 14 in all. The rows for a label of 7 bytes and for one that is a byte short are built by hand
  // to break this relation.
  Bytes out = be32(static_cast<std::uint32_t>(text.size()));
  for (wchar_t c : text) {
    // Two bytes are taken from each character, so the helper holds for texts whose characters are
    // at most 0xFFFF.
    out.push_back(static_cast<unsigned char>(c >> 8));
    out.push_back(static_cast<unsigned char>(c));
  }
  return out;
}
// A handle of the kind wrapped as HLAhandle: count 8, kind tag and number little-endian.
Bytes handle(unsigned kind, std::uint32_t h) {
  // The result has 12 bytes. handle(kObjectClass, 0x0102) gives 00 00 00 08, then 02 00 ae 16,
  // then 02 01 00 00. The count is big-endian while the number behind it is little-endian, so
  // be32() cannot be used for the second half.
  return Bytes{0, 0, 0, 8, static_cast<unsigned char>(kind), 0x00, 0xAE, 0x16} +
         Bytes{static_cast<unsigned char>(h), static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h >> 16),
               static_cast<unsigned char>(h >> 24)};
}
// The value becomes the fifth byte of an encoded handle. The tables use it on purpose with the
// wrong kind, for example an object class handle where an instance is wanted, and expect the
// parameter to be reported as undecodable although its length is right.
enum Kind : unsigned { kFederate = 1, kObjectClass = 2, kInteractionClass = 3, kObject = 4, kAttribute = 5 };
// A count followed by 12 bytes per handle, so two attributes take 28 bytes and an empty list is
// four zero bytes. The handles keep the caller's order and duplicates are kept too, so a caller
// that builds an expected report has to sort them in the order the agent uses.
Bytes handleList(unsigned kind, const std::vector<std::uint32_t>& hs) {
  Bytes out = be32(static_cast<std::uint32_t>(hs.size()));
  for (std::uint32_t h : hs) out = out + handle(kind, h);
  return out;
}
// A float time or interval wrapped as HLAlogicalTime.
Bytes floatTime(double value) {
  // The bit pattern is copied with memcpy because reading a double through an integer pointer is
  // undefined in C++. The shifts then put the highest byte first: floatTime(1.0) is 00 00 00 08
  // followed by 3f f0 and six zero bytes.
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  Bytes out{0, 0, 0, 8};
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  return out;
}
// The bytes without their element count.
Bytes tail4(const Bytes& b) { return Bytes(b.begin() + 4, b.end()); }
// Shortens an encoded value to its first n bytes. An encoded handle has 12 bytes, so cut(instance,
// 11) lacks the last byte of its number while its count still says 8.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// One report line as the scripted CRC wrote it: "136 class h=hex ... #tag".
struct Line {
  // The values stay in hex, keyed by parameter handle, so that a test can look at a single
  // parameter when it does not want to compare the whole line.
  unsigned type = 0;
  std::uint32_t cls = 0;
  std::map<std::uint32_t, std::string> values;
  std::string tag;
};
// Splits at white space, which works because values and tag are in hex and hold no blanks. "136 12
// 3=0a 5= #71" gives type 136, class 12, "0a" for handle 3, an empty value for handle 5 and the
// tag "71", still in hex.
Line parse(const std::string& text) {
  Line l;
  std::istringstream in(text);
  std::string word;
  in >> l.type >> l.cls;
  while (in >> word) {
    if (word[0] == '#') {
      l.tag = word.substr(1);
      continue;
    }
    const std::size_t eq = word.find('=');
    // The handle in front of the equals sign is decimal, as format() writes it. If a handle came
    // twice, the later value would replace the earlier one.
    l.values[static_cast<std::uint32_t>(std::stoul(word.substr(0, eq)))] = word.substr(eq + 1);
  }
  return l;
}

using Parameters = std::vector<std::pair<std::uint32_t, Bytes>>;

// A test puts a request with put() or exchange() and compares the lines the CRC wrote with lines
// built by momException(), invocation() or format(). The requests travel through another process
// and are handled on the LRC's input thread, so a test has to wait for a visible effect before it
// checks anything. GoogleTest makes a new fixture object for each test, so handles and serial
// number start afresh.
class MomHandlers : public ltest::FederationFixture {
 protected:
  void SetUp() override {
    FederationFixture::SetUp();
    // A skip in the base class ends only the base's own SetUp, so it must be asked for here.
    // Without the return the rest would try to start a CRC in an environment that was found unfit.
    if (IsSkipped()) return;
    start(std::string(ltest::kQuickConfig) + switches(), 3);
    crc->board()->directiveWord = 0x80000001u;
    create();
    // The returned handle is kept because the tests name this federate with it in messages from
    // the CRC, as the new owner of an attribute or as the participant of a save.
    self = lrc->joinFederationExecution(L"A", L"Waiter", L"Restaurant", {});
    // Kept here: a resignation through the MOM changes the LRC's on the input thread.
    federation = lrc->federationHandle();
    // The agent is fetched after the join and must be enabled before reports are subscribed, since
    // subscribe() waits for the agent to know the subscriber.
    agent = lrc->momAgent();
    ASSERT_NE(nullptr, agent);
    ASSERT_TRUE(agent->enabled());
    // The scripted CRC stands for the requesting federate and subscribes the reports.
    for (unsigned r : {unsigned{MOM_LRC::R_MOM_EXCEPTION}, unsigned{MOM_LRC::R_SERVICE_INVOCATION}, 16u}) subscribe(r);
  }

  // The service switches of the federate's configuration.
  virtual std::string switches() const { return "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\n"; }

  // The subscription comes from another process, so sending it is not enough: the agent ignores a
  // request whose report has no subscriber. The wait makes certain that the next request is
  // answered. ASSERT needs a function that returns nothing, which is why failures are not handed
  // back to the caller.
  void subscribe(unsigned report) {
    ASSERT_TRUE(crc->send(143, "", {agent->report(report).interactionClass, 0}));
    ASSERT_TRUE(zorv::test::waitUntil([&] { return !agent->reportSubscribers(report).empty(); }, 10000));
  }
  void unsubscribe(unsigned report) {
    ASSERT_TRUE(crc->send(144, "", {agent->report(report).interactionClass, 0}));
    ASSERT_TRUE(zorv::test::waitUntil([&] { return agent->reportSubscribers(report).empty(); }, 10000));
  }

  // Turns a position in the agent's table into the parameter handle of the joined federation, so
  // the rows do not depend on how the FDD numbers its parameters. For instance p(4, 1) is the
  // producing-federate switch and p(29, 2) the time stamp of a deletion.
  std::uint32_t p(unsigned served, unsigned slot) const { return agent->served(served).parameters[slot]; }

  // Puts the request to the federate as a requesting federate sends it: parameters in the
  // order given, repeated ones too.
  void put(unsigned served, const Parameters& parameters, const std::string& tag = "") {
    // The message takes its parameters from a map, which would merge equal handles and sort the
    // rest. Each parameter is therefore packed under a rising placeholder, base + 0, base + 1 and
    // so on, and the wanted handle is written over it in the packed bytes. A request with the
    // period twice, 7 and then 3, thus really carries both, in that order.
    zorv::MsgInteraction::ParameterMap map;
    // Valid parameter handles, or the map would hold them as one.
    const std::uint32_t base = 0x04472700u;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const Bytes& v = parameters[i].second;
      hlaapi::VariableLengthData value;
      // An empty value is left as default-constructed data, which has size 0. The parameter is
      // still sent, so a row can tell a parameter without bytes from one that is missing.
      if (!v.empty()) value.setData(v.data(), v.size());
      map[hlaapi::ParameterHandleFriend::create(base + static_cast<std::uint32_t>(i))] = value;
    }
    hlaapi::VariableLengthData tagData;
    if (!tag.empty()) tagData.setData(tag.data(), tag.size());
    zorv::MsgInteraction message(agent->served(served).interactionClass, map, tagData);
    // The sender is set before packing so that the packed bytes carry it. It is federate 9 and not
    // the CRC's 0, which fromCrc() uses, because the request stands for one made by another
    // member.
    message.setSourceFederate(federation, 9);
    const char* packed = message.pack();
    ASSERT_NE(nullptr, packed);
    // A copy is needed because the handles are exchanged in place, and the packed buffer is given
    // out as const.
    std::string bytes(packed, message.packedSize());
    // The placeholders become the handles wanted, in the same places.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const std::uint32_t from = base + static_cast<std::uint32_t>(i), to = parameters[i].first;
      // The placeholder is looked for as its four bytes in the host's own order, so this relies on
      // the packed message holding handles that way. If it did not, the search below would fail
      // and the test would stop there with the bytes printed.
      const std::string f(reinterpret_cast<const char*>(&from), 4);
      const std::size_t at = bytes.find(f);
      ASSERT_NE(std::string::npos, at) << i << " of " << parameters.size() << ": " << hex(bytes);
      // The handle is replaced by one of the same length, so no size or offset inside the message
      // changes. Only the first match is written, and the placeholders differ from each other, so
      // each round touches its own parameter.
      std::memcpy(&bytes[at], &to, 4);
    }
    ASSERT_TRUE(crc->sendRaw(bytes.data(), static_cast<unsigned>(bytes.size())));
  }

  // Reads the whole log anew at each call, since the CRC's process adds to it while the test runs.
  // Lines are in the order in which the CRC wrote them, which exchange() needs in order to cut at
  // its fence.
  std::vector<std::string> momLines() const {
    std::vector<std::string> out;
    std::istringstream in(crc->board()->mom);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Puts the request, then a fence (a module data request without its parameter, answered
  // with a report naming HLAFOMmoduleIndicator); returns the lines that came before the fence.
  std::vector<std::string> exchange(unsigned served, const Parameters& parameters, const std::string& tag = "") {
    // Counted before the request goes out, so that answers to earlier requests are left out and a
    // quick answer to this one is not missed.
    const std::size_t before = momLines().size();
    put(served, parameters, tag);
    // The fence makes silence testable: requests are answered in the order they arrive, so once
    // the fence's answer is there, whatever the first request caused is there too. It needs the
    // exception report to be subscribed, which SetUp does, and a federate that is still joined.
    put(15, {});
    // The search text is message 208 naming the module indicator, in hex as the log holds it. The
    // rows for request 15 expect message 209 or a module report, so they are not taken for the
    // fence. A row that sent request 15 without its parameter would be cut off at its own answer.
    const std::string fence = hex(unicode(lrc->text(208, L"HLAFOMmoduleIndicator")));
    std::vector<std::string> lines;
    EXPECT_TRUE(zorv::test::waitUntil(
        [&] {
          const auto all = momLines();
          for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].find(fence) != std::string::npos) {
              // Takes the lines from the mark up to, but not including, the fence's answer. If the
              // fence's answer comes first, the result is empty, which the tests read as "no
              // report was sent".
              lines.assign(all.begin() + static_cast<long>(before), all.begin() + static_cast<long>(i));
              return true;
            }
          return false;
        },
        10000))
        << crc->board()->mom;
    // EXPECT is used above because ASSERT cannot be used in a function that returns a value. After
    // a timeout the result is therefore empty, and the failure printed with the log tells this
    // from a real silence.
    return lines;
  }

  // The reports carry the federate's handle in encoded form, so the expected value is taken from
  // the agent's attribute and not built from the number in self.
  std::string own() const { return hex(agent->attribute(MOM_LRC::A_FEDERATE_HANDLE).value); }

  // The HLAreportMOMexception line expected for the served interaction.
  std::string momException(unsigned served, const std::wstring& text, bool parameterError,
                           const std::string& tag = "") const {
    // Slot 0 holds the name of the served interaction, slot 1 the text and slot 2 whether a
    // parameter was at fault. The map sorts by parameter handle, which gives the order of the line
    // whatever order the slots have in the FDD.
    const auto& r = agent->report(MOM_LRC::R_MOM_EXCEPTION);
    std::map<std::uint32_t, std::string> v{{agent->federateParameter(), own()},
                                           {r.parameters[0], hex(unicode(agent->served(served).name))},
                                           {r.parameters[1], hex(unicode(text))},
                                           {r.parameters[2], hex(be32(parameterError ? 1 : 0))}};
    return format(r.interactionClass, v, tag);
  }
  // Message 208 with the parameter's name: a parameter the interaction requires was not given. It
  // counts as a parameter error.
  std::string missing(unsigned served, const wchar_t* name, const std::string& tag = "") const {
    return momException(served, lrc->text(208, name), true, tag);
  }
  // Message 209: the parameter was given but its bytes do not decode as its type, be it through a
  // wrong length, a wrong count or a handle of another kind. This is a parameter error as well.
  std::string undecodable(unsigned served, const wchar_t* name, const std::string& tag = "") const {
    return momException(served, lrc->text(209, name), true, tag);
  }
  // The parameters were good but the service itself threw. The report holds message 211 followed
  // by the text of the exception, and its error flag is 0 because no parameter is to blame.
  std::string refused(unsigned served, const std::wstring& what, const std::string& tag = "") const {
    return momException(served, lrc->text(211) + what, false, tag);
  }
  // The HLAreportServiceInvocation line; each takes the next serial number.
  std::string invocation(zorv::HLAServiceID service, bool success, const std::vector<std::wstring>* supplied,
                         const std::vector<std::wstring>* returned, const std::wstring& exception) {
    // Each call uses up one serial number, starting at 0, so an expected line must be built
    // exactly once for each report and in the order the reports are sent. A null list stands for a
    // service without arguments or without a result. The tag is empty even when the request had
    // one, unlike in the exception report.
    const auto& r = agent->report(MOM_LRC::R_SERVICE_INVOCATION);
    std::map<std::uint32_t, std::string> v{
        {agent->federateParameter(), own()},
        {r.parameters[0], hex(unicode(zorv::HLAServiceMapper::getHLAserviceName(service)))},
        {r.parameters[1], hex(be32(success ? 1 : 0))},
        {r.parameters[2], hex(MOM_LRC::encodeArgumentList(supplied))},
        {r.parameters[3], hex(MOM_LRC::encodeArgumentList(returned))},
        {r.parameters[4], hex(unicode(exception))},
        {r.parameters[5], hex(be32(serial++))}};
    return format(r.interactionClass, v, "");
  }
  // Writes a line as the CRC does, with handles in decimal and ascending order: class 12 with
  // value "0a" for handle 3 and the tag "q" gives "136 12 3=0a #71". Without a tag the line still
  // ends in a blank and "#".
  static std::string format(std::uint32_t cls, const std::map<std::uint32_t, std::string>& v, const std::string& tag) {
    std::string line = "136 " + std::to_string(cls);
    for (const auto& e : v) line += " " + std::to_string(e.first) + "=" + e.second;
    return line + " #" + hex(tag);
  }
  // The text of the exception a direct call of the manager raises.
  static std::wstring textOf(const std::function<void()>& call) {
    // The call is really made, so it must be one that the manager refuses in the present state.
    // Taking the text from the manager keeps the expected reports in step with its wording. If
    // nothing is thrown, "(none)" comes back and the row that uses it fails.
    try {
      call();
    } catch (const hlaapi::Exception& e) {
      return e.what();
    }
    return L"(none)";
  }

  std::uint32_t self = 0, federation = 0;
  MOM_LRC* agent = nullptr;
  // The serial number expected in the next invocation report. It must move together with the
  // agent's own count, so a test may not build a line for a report that is not sent.
  std::uint32_t serial = 0;
};

// ---- HLAadjust ----

TEST_F(MomHandlers, AdjustHandlersChangeTheirSettingOrAnswerTheDefect) {
  // The rows are run against one federate and build on each other: a row with a defect expects the
  // setting that the row before it left. Moving, adding or removing a row can therefore break the
  // ones after it.
  const std::uint32_t period = p(0, 0), serviceState = p(2, 0), exceptionState = p(3, 0), regions = p(4, 0),
                      producer = p(4, 1);
  // A row gives the request, the report it must cause and a condition on the federate afterwards.
  // The condition matters most in rows with a defect, where it shows that the refused request
  // changed nothing.
  struct Row {
    const char* what;
    unsigned served;
    Parameters parameters;
    // The report's text number and the parameter it names; 0 for no report.
    unsigned text;
    const wchar_t* named;
    std::function<bool()> holds;
  };
  const auto sr = [&] { return lrc->serviceReporting(); };
  const auto er = [&] { return lrc->exceptionReporting(); };
  // Lengths must fit exactly: a period of 3 or of 5 bytes is refused. A missing period or an
  // undecodable value is reported, while a missing reporting state means off and draws no report.
  // Any state other than 0 is on, as the row with 7 shows. For the two convey switches both values
  // are decoded before either is set, so a bad second value leaves the first untouched.
  const Row rows[] = {
      {"timing without its period", 0, {}, 208, L"HLAreportPeriod", [&] { return agent->reportPeriod() == 0; }},
      {"period one byte short", 0, {{period, Bytes{0, 0, 9}}}, 209, L"HLAreportPeriod",
       [&] { return agent->reportPeriod() == 0; }},
      {"period one byte over", 0, {{period, Bytes{0, 0, 0, 9, 0}}}, 209, L"HLAreportPeriod",
       [&] { return agent->reportPeriod() == 0; }},
      {"two periods: the first counts", 0, {{period, be32(7)}, {period, be32(3)}}, 0, nullptr,
       [&] { return agent->reportPeriod() == 7 && agent->periodicUpdateRunning(); }},
      {"period 0 stops the updates", 0, {{period, be32(0)}}, 0, nullptr,
       [&] { return agent->reportPeriod() == 0 && !agent->periodicUpdateRunning(); }},
      {"service reporting 7 is on", 2, {{serviceState, be32(7)}}, 0, nullptr, sr},
      {"service reporting state of 3 bytes", 2, {{serviceState, Bytes{0, 0, 0}}}, 209, L"HLAreportingState", sr},
      {"service reporting without state is off", 2, {}, 0, nullptr, [&] { return !sr(); }},
      {"exception reporting 1 is on", 3, {{exceptionState, be32(1)}}, 0, nullptr, er},
      {"exception reporting state of 5 bytes", 3, {{exceptionState, Bytes{0, 0, 0, 0, 1}}}, 209,
       L"HLAreportingState", er},
      {"exception reporting without state is off", 3, {}, 0, nullptr, [&] { return !er(); }},
      {"switches: regions on", 4, {{regions, be32(1)}}, 0, nullptr,
       [&] { return lrc->conveyRegionDesignatorSets() && !lrc->conveyProducingFederate(); }},
      {"switches: producer on, the other as it was", 4, {{producer, be32(2)}}, 0, nullptr,
       [&] { return lrc->conveyRegionDesignatorSets() && lrc->conveyProducingFederate(); }},
      {"switches: a valid one before a bad one changes nothing", 4,
       {{regions, be32(0)}, {producer, Bytes{0, 0}}}, 209, L"HLAconveyProducingFederate",
       [&] { return lrc->conveyRegionDesignatorSets() && lrc->conveyProducingFederate(); }},
      {"switches: a bad first one", 4, {{regions, Bytes{}}, {producer, be32(0)}}, 209,
       L"HLAconveyRegionDesignatorSets", [&] { return lrc->conveyProducingFederate(); }},
      {"switches: both off, other parameters ignored", 4, {{period, Bytes{1}}, {regions, be32(0)}, {producer, be32(0)}},
       0, nullptr, [&] { return !lrc->conveyRegionDesignatorSets() && !lrc->conveyProducingFederate(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The request carries a tag; the answers of the adjust handlers never do.
    const auto lines = exchange(row.served, row.parameters, "tg");
    // Silence is also a result to be checked here. The text streamed behind EXPECT_TRUE is
    // evaluated only on failure, when there is a first line to print, so front() is not called on
    // an empty list.
    if (row.text == 0) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(momException(row.served, lrc->text(row.text, row.named), true), lines[0]);
    }
    // The condition can be read at once, without waiting: the fence was answered after this
    // request, so the handler has already run.
    EXPECT_TRUE(row.holds());
  }
}

// Service reporting cannot be turned on while the federate itself subscribes the service
// reports: message 210, no parameter error; the switch stays off.
TEST_F(MomHandlers, ServiceReportingRefusedWhileTheFederateSubscribesTheReports) {
  // Subscribed by the federate itself through its declaration manager, not by the scripted CRC.
  // The CRC's subscription from SetUp is in place as well and does not get in the way, as the
  // other tests turn reporting on with it.
  stack->declarationManager()->subscribeInteractionClass(agent->report(MOM_LRC::R_SERVICE_INVOCATION).interactionClass,
                                                         true);
  const auto lines = exchange(2, {{p(2, 0), be32(1)}});
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(momException(2, lrc->text(210), false), lines[0]);
  EXPECT_FALSE(lrc->serviceReporting());
}

// The changed switch goes to the subscribers of its HLAfederate attribute at once.
TEST_F(MomHandlers, SwitchesSendTheChangedAttributeToItsSubscribers) {
  // The subscription names the federate's own MOM object and this one attribute, so a change of
  // the other switch must not show up in the update.
  const std::uint32_t producer = agent->attribute(MOM_LRC::A_CONVEY_PRODUCER).handle;
  ASSERT_TRUE(crc->send(140, "", {agent->momObjectInstance(), 0, producer}, std::string(1, '\0')));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        // The input thread enters the subscriber while the test looks, so the list is read under
        // the state mutex.
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return !agent->attributeSubscribers(MOM_LRC::A_CONVEY_PRODUCER).empty();
      },
      10000));
  // The producer switch comes twice, first 0 and then 1, and must end at 1. Repeated switches are
  // thus applied in turn and the last one counts, whereas for the report period the first one
  // does. The region switch changes too but has no subscriber, hence a single line.
  const auto lines = exchange(4, {{p(4, 0), be32(1)}, {p(4, 1), be32(0)}, {p(4, 1), be32(1)}});
  ASSERT_EQ(1u, lines.size());
  // Only the subscribed attribute, with the last value given, and no tag.
  EXPECT_EQ("88 " + std::to_string(agent->momObjectInstance()) + " " + std::to_string(producer) + "=" +
                hex(be32(1)) + " #",
            lines[0]);
}

// ---- HLArequest ----

TEST_F(MomHandlers, RequestsAreAnsweredWithTheirReportsOrTheDefect) {
  // The federate is first brought into a known state: two published attributes of one class, two
  // published interactions, an active and a passive subscription of the same class, and one
  // registered instance. The rows then ask for reports about exactly this state.
  zorv::DMmgrLRC* dm = stack->declarationManager();
  zorv::OMmgrLRC* om = stack->objectManager();
  const std::uint32_t employee = lrc->getObjectClassId(L"Employee"), waiter = lrc->getObjectClassId(L"Employee.Waiter"),
                      customer = lrc->getObjectClassId(L"Customer");
  const std::uint32_t payRate = lrc->getAttributeId(employee, L"PayRate"),
                      years = lrc->getAttributeId(employee, L"YearsOfService"),
                      home = lrc->getAttributeId(employee, L"HomeNumber");
  const std::uint32_t seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated"),
                      served = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
  hlaapi::AttributeHandleSet two;
  two.insert(hlaapi::AttributeHandleFriend::create(payRate));
  two.insert(hlaapi::AttributeHandleFriend::create(years));
  dm->publishObjectClassAttributes(waiter, two);
  hlaapi::AttributeHandleSet none;
  // A publication of no attribute publishes nothing.
  dm->publishObjectClassAttributes(customer, none);
  dm->publishInteractionClass(served);
  dm->publishInteractionClass(seated);
  // Employee is subscribed twice, with pay rate and years actively here and the home number
  // passively below. The subscription report has to keep the two apart, so one class leads to two
  // report lines, each of which gives the number 2.
  dm->subscribeObjectClassAttributes(employee, two, true, L"");
  hlaapi::AttributeHandleSet third;
  third.insert(hlaapi::AttributeHandleFriend::create(home));
  dm->subscribeObjectClassAttributes(employee, third, false, L"");
  dm->subscribeInteractionClass(served, false);
  // Registered but not updated, so it appears in the report of deletable instances while the
  // reports of updates and reflections stay at zero.
  const std::uint32_t mine = om->registerObjectInstance(waiter, nullptr);
  // The reports must all have a subscriber before the table runs, since a request is otherwise
  // ignored. The module data report, number 16, is left out because SetUp has subscribed it.
  for (unsigned r = 0; r <= 11; ++r) subscribe(r);

  const auto fed = agent->federateParameter();
  const auto rp = [&](unsigned r, unsigned i) { return agent->report(r).parameters[i]; };
  // The map is taken by value so that the federate's handle can be added, which each report
  // carries in addition to its own parameters. Unlike the adjust handlers, the request handlers
  // hand the tag of the request back.
  const auto line = [&](unsigned r, std::map<std::uint32_t, std::string> v, const std::string& tag) {
    v[fed] = own();
    return format(agent->report(r).interactionClass, v, tag);
  };
  const std::string classCount2 = hex(be32(2));
  // The agent lists handles in ascending order, and which of the two classes has the lower one is
  // up to the FDD, so the order is worked out here and not assumed. The attribute lists in the
  // rows do the same with pay rate and years.
  const std::vector<std::uint32_t> sortedInteractions = seated < served ? std::vector<std::uint32_t>{seated, served}
                                                                       : std::vector<std::uint32_t>{served, seated};
  const auto publishedOf = [&](std::uint32_t c) {
    return c == waiter ? handleList(kAttribute, {payRate < years ? payRate : years, payRate < years ? years : payRate})
                       : handleList(kAttribute, {});
  };
  // The four reports of counts come one per transportation kind, also for a kind without traffic.
  // Its list is then just the count 0, four zero bytes.
  const auto countsOf = [&](unsigned r, unsigned k) {
    return line(r, {{rp(r, 0), hex(agent->encodedTransportation(k))}, {rp(r, 1), hex(be32(0))}}, "q");
  };
  struct Row {
    const char* what;
    unsigned served;
    Parameters parameters;
    std::vector<std::string> expected;
  };
  const Bytes instance = handle(kObject, mine);
  // Lines are compared in the order sent: interactions come before object classes, and the active
  // subscription before the passive one. Unknown parameters such as 0x7777 are ignored. The
  // unknown instance is given with a byte too many, 13 in all; this is accepted and comes back
  // unchanged with an empty attribute list. Of two instances the first counts, so the zero handle
  // behind the known one does no harm.
  std::vector<Row> rows{
      {"publications", 5, {{0x7777, Bytes{1}}},
       {line(1, {{rp(1, 0), hex(handleList(kInteractionClass, sortedInteractions))}}, "q"),
        line(0, {{rp(0, 0), hex(be32(1))}, {rp(0, 1), hex(handle(kObjectClass, waiter))},
                 {rp(0, 2), hex(publishedOf(waiter))}}, "q")}},
      {"subscriptions", 6, {},
       {line(3, {{rp(3, 0), hex(be32(1) + handle(kInteractionClass, served) + be32(0))}}, "q"),
        line(2, {{rp(2, 0), classCount2}, {rp(2, 1), hex(handle(kObjectClass, employee))}, {rp(2, 2), hex(be32(1))},
                 {rp(2, 3), hex(unicode(L""))},
                 {rp(2, 4), hex(handleList(kAttribute, {payRate < years ? payRate : years,
                                                         payRate < years ? years : payRate}))}}, "q"),
        line(2, {{rp(2, 0), classCount2}, {rp(2, 1), hex(handle(kObjectClass, employee))}, {rp(2, 2), hex(be32(0))},
                 {rp(2, 3), hex(unicode(L""))}, {rp(2, 4), hex(handleList(kAttribute, {home}))}}, "q")}},
      {"instances that can be deleted", 7, {},
       {line(4, {{rp(4, 0), hex(be32(1) + handle(kObjectClass, waiter) + be32(1))}}, "q")}},
      {"instances updated, none yet", 8, {}, {line(5, {{rp(5, 0), hex(be32(0))}}, "q")}},
      {"instances reflected, none yet", 9, {}, {line(6, {{rp(6, 0), hex(be32(0))}}, "q")}},
      {"updates sent: four kinds, empty", 10, {}, {countsOf(7, 0), countsOf(7, 1), countsOf(7, 2), countsOf(7, 3)}},
      {"interactions sent: four kinds", 11, {}, {countsOf(9, 0), countsOf(9, 1), countsOf(9, 2), countsOf(9, 3)}},
      {"reflections received", 12, {}, {countsOf(8, 0), countsOf(8, 1), countsOf(8, 2), countsOf(8, 3)}},
      {"interactions received", 13, {}, {countsOf(10, 0), countsOf(10, 1), countsOf(10, 2), countsOf(10, 3)}},
      {"instance information without the instance", 14, {}, {missing(14, L"HLAobjectInstance", "q")}},
      {"instance holding a class handle", 14, {{p(14, 0), handle(kObjectClass, waiter)}},
       {undecodable(14, L"HLAobjectInstance", "q")}},
      {"instance of no element", 14, {{p(14, 0), be32(0)}}, {undecodable(14, L"HLAobjectInstance", "q")}},
      {"instance one byte short", 14, {{p(14, 0), cut(instance, 11)}}, {undecodable(14, L"HLAobjectInstance", "q")}},
      {"instance handle 0", 14, {{p(14, 0), handle(kObject, 0)}}, {undecodable(14, L"HLAobjectInstance", "q")}},
      {"unknown instance", 14, {{p(14, 0), handle(kObject, mine + 1) + Bytes{7}}},
       {line(11, {{rp(11, 0), hex(handle(kObject, mine + 1) + Bytes{7})}, {rp(11, 1), hex(be32(0))}}, "q")}},
      {"known instance", 14, {{p(14, 0), instance}, {p(14, 0), handle(kObject, 0)}},
       {line(11, {{rp(11, 0), hex(instance)},
                  {rp(11, 1), hex(handleList(kAttribute, {payRate < years ? payRate : years,
                                                          payRate < years ? years : payRate}))},
                  {rp(11, 2), hex(handle(kObjectClass, waiter))}, {rp(11, 3), hex(handle(kObjectClass, waiter))}},
             "q")}},
      {"module index of 2 bytes", 15, {{p(15, 0), Bytes{0, 0}}}, {undecodable(15, L"HLAFOMmoduleIndicator", "q")}},
      {"module index of 8 bytes", 15, {{p(15, 0), be32(0) + be32(0)}}, {undecodable(15, L"HLAFOMmoduleIndicator", "q")}},
      {"module index beyond the modules", 15, {{p(15, 0), be32(0xFFFFFFFFu)}},
       {line(16, {{rp(16, 0), hex(be32(0xFFFFFFFFu))}, {rp(16, 1), hex(be32(0))}}, "q")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.expected, exchange(row.served, row.parameters, "q"));
  }
}

// The instances whose privilege to delete the federate holds, by registered class, the RTI's
// own among them: here an HLAfederate instance whose privilege the MOM gave the federate.
TEST_F(MomHandlers, DeletableCountsTakeInTheRtisInstances) {
  // Class and attribute handles are looked up by name, because the FDD decides their numbers and
  // with that the order of the two classes in the report.
  const std::uint32_t waiter = lrc->getObjectClassId(L"Employee.Waiter");
  const std::uint32_t federate = lrc->getObjectClassId(L"HLAmanager.HLAfederate");
  const std::uint32_t privilege = lrc->getAttributeId(federate, L"HLAprivilegeToDeleteObject");
  const std::uint32_t name = lrc->getAttributeId(federate, L"HLAfederateName");
  hlaapi::AttributeHandleSet pay;
  pay.insert(hlaapi::AttributeHandleFriend::create(lrc->getAttributeId(waiter, L"PayRate")));
  stack->declarationManager()->publishObjectClassAttributes(waiter, pay);
  stack->objectManager()->registerObjectInstance(waiter, nullptr);
  hlaapi::AttributeHandleSet names;
  names.insert(hlaapi::AttributeHandleFriend::create(name));
  // HLAfederate is subscribed before the CRC announces an instance of it, so that the instance is
  // one the federate has asked to discover.
  stack->declarationManager()->subscribeObjectClassAttributes(federate, names, true, L"");
  // The upper 16 bits name the federate that registered the instance, here 65535, which is also
  // the first number in the discovery message below.
  const std::uint32_t other = 0xFFFF0009u;
  ASSERT_TRUE(crc->send(72, "HLAfederate.other", {65535, federate, other, federate}));
  // Makes this federate the owner of the privilege to delete. The discovery must come first, since
  // ownership is given for an instance the federate already knows.
  ASSERT_TRUE(crc->send(149, "", {self, other, privilege, 1}));
  // Both messages are taken on the input thread, so the test waits until two owned objects are
  // counted: the waiter registered above and the HLAfederate instance. A request sent earlier
  // might be answered with the waiter alone.
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        std::lock_guard<std::mutex> lock(lrc->stateMutex());
        return stack->objectManager()->countOwnedObjects() == 2;
      },
      10000));
  subscribe(4);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> counts =
      waiter < federate ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{waiter, 1}, {federate, 1}}
                        : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{federate, 1}, {waiter, 1}};
  // The encoded list is a count of 2, then for each class a handle of 12 bytes and a big-endian
  // number of 4, which makes 36 bytes.
  Bytes list = be32(2);
  for (const auto& c : counts) list = list + handle(kObjectClass, c.first) + be32(c.second);
  const auto& r = agent->report(4);
  EXPECT_EQ(std::vector<std::string>{format(r.interactionClass,
                                            {{agent->federateParameter(), own()}, {r.parameters[0], hex(list)}}, "q")},
            exchange(7, {}, "q"));
}

// A request whose report nobody subscribes is ignored whole, even with its parameter missing;
// traffic shows in the counts by class and kind.
TEST_F(MomHandlers, CountsAfterKnownTrafficAndNothingWithoutSubscribers) {
  // Request 14 without its instance would normally be answered with message 208. Here its report
  // has no subscriber, so the request is dropped before its parameters are looked at. The fence
  // still gets its answer because the exception report does have one.
  EXPECT_TRUE(exchange(14, {}).empty());
  EXPECT_TRUE(exchange(10, {}).empty());
  subscribe(7);
  // The counts are entered directly, without sending anything. The class numbers are arbitrary and
  // out of order, 7 before 3, so that the test also shows the report sorting them and adding up
  // the two updates of class 3.
  agent->updateSent(7, 0, 3);
  agent->updateSent(3, 0, 3);
  agent->updateSent(3, 0, 3);
  agent->updateSent(5, 0, 4);
  const auto lines = exchange(10, {});
  ASSERT_EQ(4u, lines.size());
  const auto& r = agent->report(7);
  const auto counts = [](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& c) {
    Bytes out = be32(static_cast<std::uint32_t>(c.size()));
    for (const auto& e : c) out = out + handle(kObjectClass, e.first) + be32(e.second);
    return hex(out);
  };
  // Transportation types 3 and 4 are turned into the positions used in the report, so the loop
  // does not assume which of the four lines belongs to which type.
  const unsigned reliable = agent->transportationKind(3), bestEffort = agent->transportationKind(4);
  for (unsigned k = 0; k < 4; ++k) {
    // The lines are parsed because only the kind and the counts are of interest here. at() throws
    // when a parameter is absent, which fails the test instead of adding an empty entry.
    const Line l = parse(lines[k]);
    EXPECT_EQ(hex(agent->encodedTransportation(k)), l.values.at(r.parameters[0]));
    std::string want = counts({});
    if (k == reliable) want = counts({{3, 2}, {7, 1}});
    if (k == bestEffort && bestEffort != reliable) want = counts({{5, 1}});
    EXPECT_EQ(want, l.values.at(r.parameters[1])) << k;
  }
}

// ---- HLAservice ----

TEST_F(MomHandlers, ServicesAreInvokedOrAnswerTheDefect) {
  // Each row asks for a service on the federate's behalf. A defect in a parameter gives one
  // exception report and no invocation report. A service that was called gives an invocation
  // report, followed by an exception report if it threw. The rows share one federate, so their
  // order is part of the test.
  zorv::DMmgrLRC* dm = stack->declarationManager();
  zorv::OMmgrLRC* om = stack->objectManager();
  const std::uint32_t employee = lrc->getObjectClassId(L"Employee"), waiter = lrc->getObjectClassId(L"Employee.Waiter");
  const std::uint32_t payRate = lrc->getAttributeId(employee, L"PayRate"),
                      years = lrc->getAttributeId(employee, L"YearsOfService");
  const std::uint32_t served = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
  hlaapi::AttributeHandleSet pay;
  pay.insert(hlaapi::AttributeHandleFriend::create(payRate));
  dm->publishObjectClassAttributes(waiter, pay);
  // One instance is deleted halfway through the table; the other is used by the transportation,
  // order and ownership rows and must stay known until the end.
  const std::uint32_t doomed = om->registerObjectInstance(waiter, nullptr);
  const std::uint32_t kept = om->registerObjectInstance(waiter, nullptr);
  // Turned on directly and not through the MOM, so no request precedes the table. The first
  // invocation expected then has the serial number 0.
  ASSERT_TRUE(lrc->setServiceReportingSwitch(true));

  // The texts from here on come from calls made directly on the managers after reporting was
  // switched on. The expected serial numbers start at 0 all the same, so the test relies on such
  // direct calls being neither reported nor counted.
  const std::wstring notRegulating = textOf([&] { stack->timeManager()->modifyLookahead(hlaapi::HLAfloat64Interval(1.0)); });
  const std::wstring asyncOff = textOf([&] { stack->timeManager()->disableAsynchronousDelivery(); });
  const std::wstring badResign = textOf([&] { lrc->resignFederationExecution(9, true); });
  // The MIM numbers the actions 1 to 6: 0 and 7 are no action of it (and 0 would resign).
  const std::wstring resign0 = lrc->text(79, 0u), resign7 = lrc->text(79, 7u);
  // The pay rate's order.
  const auto timestamped = [&] {
    // Looked up anew under the state mutex at each call, because requests are carried out on the
    // input thread. An instance that is not known gives false, the same as receive order, so a
    // caller expecting false has to check separately that the instance is there.
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    zorv::ObjectInstanceLRC* record = om->knownObjects() ? om->knownObjects()->getObject(kept) : nullptr;
    const zorv::AttributeInstance* a = record ? record->getAttributeInstance(*lrc->fdd(), payRate) : nullptr;
    return a && (a->getState() & zorv::AttributeInstance::kTimestampOrder) != 0;
  };
  // An interaction class of its own for the interaction order rows. Both start in time-stamp
  // order, as the model gives them.
  const std::uint32_t seated = lrc->getInteractionClassId(L"CustomerTransactions.CustomerSeated");
  dm->publishInteractionClass(seated);
  const auto seatedTimestamped = [&] {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    const zorv::IntClassPublicationLRC* publication = dm->findPublishedInteraction(seated);
    return publication && publication->isTimestampOrder();
  };
  // Both objects must start in time-stamp order. The first order row of each family sets receive
  // order, and it would prove nothing if that were the state already.
  ASSERT_TRUE(seatedTimestamped());
  ASSERT_TRUE(timestamped());
  const std::wstring noLabel = textOf([&] { lrc->synchronizationPointAchieved(L"never", true); });
  const std::wstring noClass = textOf([&] { dm->publishInteractionClass(9999); });
  // One text serves for both outcomes of a save, with indicator 0 and with 2, since the service is
  // refused before the outcome matters. The text for the restore further down is used twice in the
  // same way.
  const std::wstring notBegun = textOf([&] { lrc->federateSaveComplete(false); });
  const std::wstring notInitiated = textOf([&] { lrc->federateSaveBegun(); });
  const std::wstring notRequested = textOf([&] { lrc->federateRestoreComplete(true); });
  const std::wstring badTransport =
      textOf([&] { om->changeAttributeTransportationType(kept, pay, static_cast<hlaapi::TransportationType>(0)); });
  // Gives the argument list a type and, in the rows, a name. invocation() takes a pointer to the
  // list, so the list must be a variable that lives until the call returns.
  const auto args = [](std::vector<std::wstring> a) { return a; };
  // The argument as the report prints it. It is made with the same printing function the library
  // has for its arguments, so the rows do not fix the layout of a printed set.
  const std::wstring payText = [&] {
    std::wstring t;
    zorv::printArg(pay, t);
    return t;
  }();
  const std::wstring classText = hlaapi::ObjectClassHandleFriend::create(waiter).toString();
  const std::wstring keptText = hlaapi::ObjectInstanceHandleFriend::create(kept).toString();

  // The expected lines are given as a function and not as values, because building an invocation
  // line uses up a serial number. Built when the table is set up, the lines would also depend on
  // the order of initialisation instead of the order of the requests.
  struct Row {
    const char* what;
    unsigned served;
    Parameters parameters;
    std::function<std::vector<std::string>()> expected;
    std::function<bool()> holds;
  };
  const auto yes = [] { return true; };
  const Bytes classBytes = handle(kObjectClass, waiter), payList = handleList(kAttribute, {payRate});
  // An order service with HLAsendOrder = value: invoked, and the order it leaves.
  const auto orderRow = [&](const char* what, unsigned served, std::int32_t value, bool timeStamp) {
    // The value is sent as the bits of a signed 32-bit number, so -1 goes out as ff ff ff ff, but
    // it must be reported as "-1". The text is therefore made from the signed value.
    const Bytes order = be32(static_cast<std::uint32_t>(value));
    const std::wstring valueText = std::to_wstring(value);
    // The inner functions capture by copy: the row outlives this call, and references to its
    // parameters would then dangle.
    if (served == 46)
      return Row{what, served, {{p(46, 0), handle(kObject, kept)}, {p(46, 1), payList}, {p(46, 2), order}},
                 [=] {
                   const auto a = std::vector<std::wstring>{keptText, payText, valueText};
                   return std::vector<std::string>{invocation(zorv::SID_changeAttributeOrderType, true, &a, nullptr, L"")};
                 },
                 [=] {
                   {
                     // The instance must be known, or timestamped() would give false for a missing
                     // one and a receive-order row would pass for the wrong reason. The lock is
                     // held in a block of its own because timestamped() takes the same mutex, and
                     // a std::mutex locked twice by one thread does not return.
                     std::lock_guard<std::mutex> lock(lrc->stateMutex());
                     if (!om->knownObjects() || !om->knownObjects()->getObject(kept)) return false;
                   }
                   return timestamped() == timeStamp;
                 }};
    return Row{what, served, {{p(47, 0), handle(kInteractionClass, seated)}, {p(47, 1), order}},
               [=] {
                 const auto a =
                     std::vector<std::wstring>{hlaapi::InteractionClassHandleFriend::create(seated).toString(), valueText};
                 return std::vector<std::string>{invocation(zorv::SID_changeInteractionOrderType, true, &a, nullptr, L"")};
               },
               [=] { return seatedTimestamped() == timeStamp; }};
  };
  // Parameters are decoded before the service is called, and the first defect is the one reported.
  // Later rows rely on earlier ones: the deletions with a defect come before the one that
  // succeeds, and the ownership of the pay rate is given up last because the rows before it change
  // its order as its owner.
  std::vector<Row> rows{
      // time management
      {"advance without its time", 38, {}, [&] { return std::vector<std::string>{missing(38, L"HLAtimeStamp", "t")}; },
       yes},
      {"time without the element count", 38, {{p(38, 0), tail4(floatTime(2.0))}},
       [&] { return std::vector<std::string>{undecodable(38, L"HLAtimeStamp", "t")}; }, yes},
      {"time count one above its bytes", 38, {{p(38, 0), Bytes{0, 0, 0, 9} + tail4(floatTime(2.0))}},
       [&] { return std::vector<std::string>{undecodable(38, L"HLAtimeStamp", "t")}; }, yes},
      {"time count of 2^32 - 1", 38, {{p(38, 0), be32(0xFFFFFFFFu) + tail4(floatTime(2.0))}},
       [&] { return std::vector<std::string>{undecodable(38, L"HLAtimeStamp", "t")}; }, yes},
      {"time of no element", 38, {{p(38, 0), be32(0)}},
       [&] { return std::vector<std::string>{undecodable(38, L"HLAtimeStamp", "t")}; }, yes},
      {"time of 7 bytes", 38, {{p(38, 0), Bytes{0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}}},
       [&] { return std::vector<std::string>{undecodable(38, L"HLAtimeStamp", "t")}; }, yes},
      {"lookahead change while not regulating", 45, {{p(45, 0), floatTime(1.0)}},
       [&] {
         // Two lines are expected for a refused service, the invocation with its supplied argument
         // and exception text first and the exception report second. Only the second carries the
         // tag of the request.
         const std::vector<std::wstring> a{hlaapi::HLAfloat64Interval(1.0).toString()};
         return std::vector<std::string>{invocation(zorv::SID_modifyLookahead, false, &a, nullptr, notRegulating),
                                         refused(45, notRegulating, "t")};
       },
       yes},
      {"asynchronous delivery already off", 44, {{0x7777, Bytes{1}}},
       [&] {
         // The unknown parameter 0x7777 is passed over and does not appear among the supplied
         // arguments, which are none.
         return std::vector<std::string>{
             invocation(zorv::SID_disableAsynchronousDelivery, false, nullptr, nullptr, asyncOff),
             refused(44, asyncOff, "t")};
       },
       yes},
      {"constrained", 36, {},
       [&] { return std::vector<std::string>{invocation(zorv::SID_enableTimeConstrained, true, nullptr, nullptr, L"")}; },
       yes},
      // federation management
      {"resign without its action", 16, {}, [&] { return std::vector<std::string>{missing(16, L"HLAresignAction", "t")}; },
       [&] { return lrc->isJoined(); }},
      {"resign action 9", 16, {{p(16, 0), be32(9)}},
       [&] {
         // The action is handed on as the number given and refused, and the argument is printed as
         // that number. The check that the federate is still joined is vital, since a resignation
         // would leave the remaining rows and their fences without an answer.
         const auto a = args({L"9"});
         return std::vector<std::string>{
             invocation(zorv::SID_resignFederationExecution, false, &a, nullptr, badResign), refused(16, badResign, "t")};
       },
       [&] { return lrc->isJoined(); }},
      {"resign action 0", 16, {{p(16, 0), be32(0)}},
       [&] {
         const auto a = args({L"0"});
         return std::vector<std::string>{
             invocation(zorv::SID_resignFederationExecution, false, &a, nullptr, resign0), refused(16, resign0, "t")};
       },
       [&] { return lrc->isJoined(); }},
      {"resign action 7", 16, {{p(16, 0), be32(7)}},
       [&] {
         const auto a = args({L"7"});
         return std::vector<std::string>{
             invocation(zorv::SID_resignFederationExecution, false, &a, nullptr, resign7), refused(16, resign7, "t")};
       },
       [&] { return lrc->isJoined(); }},
      {"label of 7 bytes for one character", 17, {{p(17, 0), Bytes{0, 0, 0, 1, 0, 0x61, 0}}},
       [&] { return std::vector<std::string>{undecodable(17, L"HLAlabel", "t")}; }, yes},
      {"label one byte short of its character", 17, {{p(17, 0), Bytes{0, 0, 0, 1, 0}}},
       [&] { return std::vector<std::string>{undecodable(17, L"HLAlabel", "t")}; }, yes},
      {"label never announced", 17, {{p(17, 0), unicode(L"never")}},
       [&] {
         const auto a = args({L"never"});
         return std::vector<std::string>{
             invocation(zorv::SID_synchronizationPointAchieved, false, &a, nullptr, noLabel), refused(17, noLabel, "t")};
       },
       yes},
      {"save begun with no save initiated, an extra parameter", 18, {{0x7777, Bytes{1}}},
       [&] {
         return std::vector<std::string>{
             invocation(zorv::SID_federateSaveBegun, false, nullptr, nullptr, notInitiated),
             refused(18, notInitiated, "t")};
       },
       [&] { return !lrc->isSaving(); }},
      {"save complete, indicator 0", 19, {{p(19, 0), be32(0)}},
       [&] {
         // The indicator chooses which service is reported: 0 means not complete. The argument is
         // nevertheless given, as "false", and the refusal is the same as for a successful save.
         const auto a = args({L"false"});
         return std::vector<std::string>{
             invocation(zorv::SID_federateSaveNotComplete, false, &a, nullptr, notBegun),
             refused(19, notBegun, "t")};
       },
       yes},
      {"save complete, indicator 2 counts as true", 19, {{p(19, 0), be32(2)}},
       [&] {
         // As with the other flags, any value other than 0 is true, so 2 is reported as the
         // service for a completed save.
         const auto a = args({L"true"});
         return std::vector<std::string>{
             invocation(zorv::SID_federateSaveComplete, false, &a, nullptr, notBegun), refused(19, notBegun, "t")};
       },
       yes},
      {"save complete without its indicator", 19, {{0x7777, be32(1)}},
       [&] { return std::vector<std::string>{missing(19, L"HLAsuccessIndicator", "t")}; }, yes},
      {"save complete, indicator of 5 bytes", 19, {{p(19, 0), Bytes{0, 0, 0, 0, 1}}},
       [&] { return std::vector<std::string>{undecodable(19, L"HLAsuccessIndicator", "t")}; }, yes},
      {"restore complete, indicator of 3 bytes", 20, {{p(20, 0), Bytes{0, 0, 1}}},
       [&] { return std::vector<std::string>{undecodable(20, L"HLAsuccessIndicator", "t")}; }, yes},
      {"restore complete, indicator 1, no restore requested", 20, {{p(20, 0), be32(1)}},
       [&] {
         const auto a = args({L"true"});
         return std::vector<std::string>{
             invocation(zorv::SID_federateRestoreComplete, false, &a, nullptr, notRequested),
             refused(20, notRequested, "t")};
       },
       yes},
      {"restore complete, indicator 0, no restore requested", 20, {{p(20, 0), be32(0)}},
       [&] {
         const auto a = args({L"false"});
         return std::vector<std::string>{
             invocation(zorv::SID_federateRestoreNotComplete, false, &a, nullptr, notRequested),
             refused(20, notRequested, "t")};
       },
       yes},
      // declaration management
      {"neither class nor list", 21, {}, [&] { return std::vector<std::string>{missing(21, L"HLAobjectClass", "t")}; },
       yes},
      {"class undecodable and list missing", 21, {{p(21, 0), be32(0)}},
       [&] { return std::vector<std::string>{undecodable(21, L"HLAobjectClass", "t")}; }, yes},
      {"list element with an object class tag", 21, {{p(21, 0), classBytes}, {p(21, 1), handleList(kObjectClass, {1})}},
       [&] { return std::vector<std::string>{undecodable(21, L"HLAattributeList", "t")}; }, yes},
      {"list count of 2^32 - 1", 21, {{p(21, 0), classBytes}, {p(21, 1), be32(0xFFFFFFFFu) + payList}},
       [&] { return std::vector<std::string>{undecodable(21, L"HLAattributeList", "t")}; }, yes},
      {"list element without bytes", 21, {{p(21, 0), classBytes}, {p(21, 1), be32(1) + be32(0)}},
       [&] { return std::vector<std::string>{undecodable(21, L"HLAattributeList", "t")}; }, yes},
      {"publish with an attribute twice", 21,
       {{p(21, 1), handleList(kAttribute, {years, years})}, {p(21, 0), classBytes}, {p(21, 0), be32(0)}},
       [&] {
         // The attribute named twice is printed once, because the list is collected in a set. The
         // row also gives the list before the class, and a second class value that would not
         // decode: the order does not matter and the first value of a parameter is the one used.
         hlaapi::AttributeHandleSet s;
         s.insert(hlaapi::AttributeHandleFriend::create(years));
         std::wstring t;
         zorv::printArg(s, t);
         const auto a = args({classText, t});
         return std::vector<std::string>{invocation(zorv::SID_publishObjectClassAttributes, true, &a, nullptr, L"")};
       },
       [&] {
         std::vector<std::uint32_t> a;
         std::lock_guard<std::mutex> lock(lrc->stateMutex());
         // Two attributes are published now, the pay rate from the start of the test and the years
         // from this request: a publication adds to the earlier one and does not replace it.
         return dm->listPublishedAttributes(waiter, a) && a.size() == 2;
       }},
      {"subscribe with an active flag of 2 bytes", 25,
       {{p(25, 0), classBytes}, {p(25, 1), payList}, {p(25, 2), Bytes{0, 1}}},
       [&] { return std::vector<std::string>{undecodable(25, L"HLAactive", "t")}; },
       [&] {
         // The class and the list were good, but the bad flag stops the request before the service
         // is called, so no subscription at all may exist.
         std::vector<zorv::DMmgrLRC::ObjectClassSubscriptionSummary> s;
         std::lock_guard<std::mutex> lock(lrc->stateMutex());
         dm->listSubscibedAttributes(s);
         return s.empty();
       }},
      {"publish an interaction class the model lacks", 23, {{p(23, 0), handle(kInteractionClass, 9999)}},
       [&] {
         const auto a = args({L"9999"});
         return std::vector<std::string>{invocation(zorv::SID_publishInteractionClass, false, &a, nullptr, noClass),
                                         refused(23, noClass, "t")};
       },
       yes},
      {"subscribe an interaction without HLAactive", 27, {{p(27, 0), handle(kInteractionClass, served)}},
       [&] {
         // Without HLAactive the subscription is active, and the assumed value is reported as if
         // it had been given.
         const auto a = args({hlaapi::InteractionClassHandleFriend::create(served).toString(), L"true"});
         return std::vector<std::string>{invocation(zorv::SID_subscribeInteractionClass, true, &a, nullptr, L"")};
       },
       [&] {
         std::vector<std::pair<std::uint32_t, bool>> s;
         std::lock_guard<std::mutex> lock(lrc->stateMutex());
         dm->listSubscribedInteractions(s);
         return s.size() == 1 && s[0].second;
       }},
      {"unsubscribe an interaction named by another kind", 28, {{p(28, 0), handle(kObjectClass, served)}},
       [&] { return std::vector<std::string>{undecodable(28, L"HLAinteractionClass", "t")}; }, yes},
      // object management and ownership
      {"delete: tag of no element", 29, {{p(29, 0), handle(kObject, doomed)}, {p(29, 1), be32(0)}},
       [&] { return std::vector<std::string>{undecodable(29, L"HLAtag", "t")}; },
       [&] {
         // The instance was named correctly and the tag was not, so the deletion must not have
         // taken place.
         std::lock_guard<std::mutex> lock(lrc->stateMutex());
         return om->knownObjects()->getObject(doomed) != nullptr;
       }},
      {"delete: time of 4 bytes after a tag", 29,
       {{p(29, 0), handle(kObject, doomed)}, {p(29, 1), Bytes{0, 0, 0, 1, 'x'}}, {p(29, 2), Bytes{0, 0, 0, 4, 0, 0, 0, 0}}},
       [&] { return std::vector<std::string>{undecodable(29, L"HLAtimeStamp", "t")}; }, yes},
      {"delete: time of 4 bytes without a tag", 29,
       {{p(29, 0), handle(kObject, doomed)}, {p(29, 2), Bytes{0, 0, 0, 4, 0, 0, 0, 0}}},
       [&] { return std::vector<std::string>{undecodable(29, L"HLAtag", "t")}; }, yes},
      {"delete: an attribute handle for the instance", 29, {{p(29, 0), handle(kAttribute, payRate)}},
       [&] { return std::vector<std::string>{undecodable(29, L"HLAobjectInstance", "t")}; }, yes},
      {"delete the instance alone", 29, {{p(29, 0), handle(kObject, doomed)}},
       [&] {
         // Without a tag the service gets an empty one, which shows as the second argument. The
         // missing time is not listed, so there are two arguments and not three.
         std::wstring emptyTag;
         zorv::printArg(hlaapi::VariableLengthData(), emptyTag);
         const auto a = args({hlaapi::ObjectInstanceHandleFriend::create(doomed).toString(), emptyTag});
         return std::vector<std::string>{invocation(zorv::SID_deleteObjectInstance, true, &a, nullptr, L"")};
       },
       [&] {
         std::lock_guard<std::mutex> lock(lrc->stateMutex());
         return om->knownObjects()->getObject(doomed) == nullptr;
       }},
      {"transportation without instance and list", 31, {{p(31, 2), unicode(L"HLAreliable")}},
       [&] { return std::vector<std::string>{missing(31, L"HLAobjectInstance", "t")}; }, yes},
      {"transportation name in other letter case", 31,
       {{p(31, 0), handle(kObject, kept)}, {p(31, 1), payList}, {p(31, 2), unicode(L"HLAReliable")}},
       [&] {
         // Names are compared with regard to case, so "HLAReliable" is not recognised. It is not
         // reported as undecodable: the service is called with type 0, shown as the argument "0",
         // and refuses it itself. The expected text was taken from a direct call with the same
         // type.
         const auto a = args({keptText, payText, L"0"});
         return std::vector<std::string>{
             invocation(zorv::SID_requestAttributeTransportationTypeChange, false, &a, nullptr, badTransport),
             refused(31, badTransport, "t")};
       },
       yes},
      // HLAsendOrder: the MIM's 1 and the interface's 2 are time-stamp order, every other value
      // receive order. Each row turns the order over, so that a value read wrongly shows.
      orderRow("attribute order 0 is receive order", 46, 0, false),
      orderRow("attribute order 1 is time-stamp order", 46, 1, true),
      orderRow("attribute order 3 is receive order", 46, 3, false),
      orderRow("attribute order 2 is time-stamp order", 46, 2, true),
      orderRow("attribute order -1 is receive order", 46, -1, false),
      orderRow("interaction order 0 is receive order", 47, 0, false),
      orderRow("interaction order 2 is time-stamp order", 47, 2, true),
      orderRow("interaction order 7 is receive order", 47, 7, false),
      orderRow("interaction order 1 is time-stamp order", 47, 1, true),
      {"interaction order without its value", 47, {{p(47, 0), handle(kInteractionClass, served)}},
       [&] { return std::vector<std::string>{missing(47, L"HLAsendOrder", "t")}; }, yes},
      {"divest unconditionally", 33, {{p(33, 0), handle(kObject, kept)}, {p(33, 1), payList}},
       [&] {
         // No exception report follows the invocation, and the ownership is checked in the object
         // manager as well, since the report alone would not show that it was given up.
         const auto a = args({keptText, payText});
         return std::vector<std::string>{
             invocation(zorv::SID_unconditionalAttributeOwnershipDivestiture, true, &a, nullptr, L"")};
       },
       [&] { return !om->isAttributeOwnedByFederate(kept, payRate); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The exchange has to come before expected() is called, so that the lines are built in the
    // order of the requests. A row that sent one invocation more or fewer would shift the serial
    // numbers of the rows after it.
    const auto lines = exchange(row.served, row.parameters, "t");
    EXPECT_EQ(row.expected(), lines);
    EXPECT_TRUE(row.holds());
  }
}

// A resignation asked for through the MOM resigns the federate; no invocation report follows.
TEST_F(MomHandlers, ResignationThroughTheMomResignsTheFederate) {
  // Reporting is on, so the missing invocation report is a real result. The request is sent with
  // put() and not exchange(), since a federate that has resigned no longer answers the fence; the
  // test waits for the end of the membership instead.
  ASSERT_TRUE(lrc->setServiceReportingSwitch(true));
  // HLAresignAction NoAction is 6 in the MIM: the federate resigns with NO_ACTION.
  put(16, {{p(16, 0), be32(6)}});
  ASSERT_TRUE(zorv::test::waitUntil([&] { return !lrc->isJoined(); }, 10000));
  EXPECT_TRUE(crc->waitReceived(16, 1));
  // The action the CRC received is compared with the interface's own constant, because the number
  // in the request belongs to the MIM and the two need not agree.
  EXPECT_EQ(static_cast<std::uint32_t>(hlaapi::NO_ACTION), crc->board()->lastResign.load());
  EXPECT_FALSE(agent->enabled());
  EXPECT_EQ(0u, crc->board()->received[136].load());
}


// With the time management switch off the federate's own time calls are refused by its front
// end, but what the MOM asks for is carried out: the requests go to the CRC.
class MomHandlersWithoutTimeSwitch : public MomHandlers {
 protected:
  // Nothing is added to the quick configuration, which leaves time management off. The tests
  // assert this first, as they would prove nothing if the switch were on.
  std::string switches() const override { return ""; }
};

TEST_F(MomHandlersWithoutTimeSwitch, RegulationAskedThroughTheMomGoesToTheCrc) {
  ASSERT_FALSE(stack->useTimeManagement());
  ASSERT_TRUE(lrc->setServiceReportingSwitch(true));
  // The invocation is reported as successful and no exception report follows. That the request was
  // really passed on is seen separately, from message 118 with the lookahead 1 in the CRC's log of
  // times.
  const auto lines = exchange(34, {{p(34, 0), floatTime(1.0)}}, "t");
  const std::vector<std::wstring> a{hlaapi::HLAfloat64Interval(1.0).toString()};
  EXPECT_EQ(std::vector<std::string>{invocation(zorv::SID_enableTimeRegulation, true, &a, nullptr, L"")}, lines);
  ASSERT_TRUE(crc->waitReceived(118, 1));
  EXPECT_EQ("118 1\n", crc->times());
}

TEST_F(MomHandlersWithoutTimeSwitch, AdvanceAskedThroughTheMomGoesToTheCrc) {
  ASSERT_FALSE(stack->useTimeManagement());
  ASSERT_TRUE(lrc->setServiceReportingSwitch(true));
  // The same check for an advance to time 2, which goes to the CRC as message 123.
  const auto lines = exchange(38, {{p(38, 0), floatTime(2.0)}}, "t");
  const std::vector<std::wstring> a{hlaapi::HLAfloat64Time(2.0).toString()};
  EXPECT_EQ(std::vector<std::string>{invocation(zorv::SID_timeAdvanceRequest, true, &a, nullptr, L"")}, lines);
  ASSERT_TRUE(crc->waitReceived(123, 1));
  EXPECT_EQ("123 2 1\n", crc->times());
}

// A federation save in which another federate takes this federate's steps through the MOM:
// the save-begun notice and the image reach the CRC; the save ends when the CRC says saved.
class MomHandlersSaving : public MomHandlers {
 protected:
  std::string switches() const override {
    return "RTI_SERVICES.USE_TIME_MANAGEMENT=ДА\nRTI_SERVICES.USE_SAVE_RESTORE=ДА\n";
  }
  // Sends a message as coming from federate number 0, which stands for the CRC itself; put() in
  // contrast sends as federate 9. It gives false if packing or sending fails, so a caller can
  // assert on it.
  bool fromCrc(zorv::RTImessage& message) {
    message.setSourceFederate(lrc->federationHandle(), 0);
    const char* bytes = message.pack();
    return bytes && crc->sendRaw(bytes, message.packedSize());
  }
};

TEST_F(MomHandlersSaving, SaveStepsTakenThroughTheMom) {
  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"through the MOM", 1, nullptr);
  initiate.setParticipant(0, self);
  ASSERT_TRUE(fromCrc(initiate));
  // The federate is told to save (its own steps are left to the MOM).
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        // Callbacks are delivered only while they are evoked, so evoking is part of the condition.
        // Message 25, the answer to the initiation, is awaited before any step is taken through
        // the MOM.
        lrc->evokeMultipleCallbacks(0.02, 0.05);
        return crc->board()->received[25].load() == 1;
      },
      10000));
  ASSERT_TRUE(lrc->isSaving());
  put(MOM_LRC::I_SAVE_BEGUN, {{0x7777, Bytes{1}}});
  // The notice has to be out before the save is completed: a completion without a begun save is
  // refused, as the service table shows.
  ASSERT_TRUE(crc->waitReceived(26, 1));
  put(MOM_LRC::I_SAVE_COMPLETE, {{p(MOM_LRC::I_SAVE_COMPLETE, 0), be32(1)}});
  // The CRC's own save-begun notice, which an image may wait for.
  zorv::MsgBasic crcBegun(zorv::MsgBasic::TYPE_26, lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(crcBegun));
  // Message 27 reports the successful save and 28 would be the other outcome, which must not have
  // been sent. The federate goes on saving until the CRC's message 29.
  ASSERT_TRUE(crc->waitReceived(27, 1));
  EXPECT_EQ(0u, crc->board()->received[28].load());
  zorv::MsgBasic saved(zorv::MsgBasic::TYPE_29, lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(saved));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.02, 0.05);
        return !lrc->isSaving();
      },
      10000));
  // Nothing was refused.
  const std::string refusal = "136 " + std::to_string(agent->report(MOM_LRC::R_MOM_EXCEPTION).interactionClass) + " ";
  // rfind() with position 0 finds the prefix at the start of a line or not at all, so a result
  // other than 0 means that the line is no exception report. The blank at the end of the prefix
  // keeps class 12 from matching a line of class 123.
  for (const std::string& line : momLines()) EXPECT_NE(0u, line.rfind(refusal, 0)) << line;
}

// A federation restore in which another federate completes this federate's part through the
// MOM: the image is taken, the completion reaches the CRC, the restore ends when it says restored.
TEST_F(MomHandlersSaving, RestoreCompletedThroughTheMom) {
  Bytes saved;
  {
    // The size and the image are taken under one lock, so the state cannot grow in between and
    // outrun the buffer. The federate's own present state serves as the image, which makes it one
    // that this federate can take back.
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    saved.resize(lrc->savedSize());
    ASSERT_EQ(saved.size(), lrc->save(saved.data(), static_cast<std::uint32_t>(saved.size())));
  }
  // Waits for a message of the given type at the CRC while evoking callbacks, since the federate's
  // answers in a restore are sent as its callbacks are delivered.
  const auto deliverUntil = [&](unsigned type) {
    return zorv::test::waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.02, 0.05);
          return crc->board()->received[type].load() >= 1;
        },
        10000);
  };
  zorv::MsgName begun(zorv::MsgName::TYPE_37, L"back", lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(begun));
  ASSERT_TRUE(deliverUntil(38));
  zorv::MsgRawData image(zorv::MsgRawData::TYPE_39, static_cast<unsigned>(saved.size()), saved.data());
  ASSERT_TRUE(fromCrc(image));
  // The 40 goes out from the callback that takes the image: once the CRC has it and the
  // delivering call has returned, the image is in.
  ASSERT_TRUE(deliverUntil(40));
  // Taking the image does not end the restore: the federate must still say that it is complete,
  // and that step is left to the MOM here. Message 42, the failed outcome, must not have been sent
  // in its place.
  ASSERT_TRUE(lrc->isRestoring());
  EXPECT_EQ(0u, crc->board()->received[42].load());
  put(MOM_LRC::I_RESTORE_COMPLETE, {{p(MOM_LRC::I_RESTORE_COMPLETE, 0), be32(1)}});
  ASSERT_TRUE(crc->waitReceived(41, 1));
  EXPECT_EQ(0u, crc->board()->received[42].load());
  // The completion alone does not end the restore either. The federate leaves that state when
  // message 43 arrives and the callbacks have been evoked.
  zorv::MsgBasic restored(zorv::MsgBasic::TYPE_43, lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(restored));
  ASSERT_TRUE(zorv::test::waitUntil(
      [&] {
        lrc->evokeMultipleCallbacks(0.02, 0.05);
        return !lrc->isRestoring();
      },
      10000));
  const std::string refusal = "136 " + std::to_string(agent->report(MOM_LRC::R_MOM_EXCEPTION).interactionClass) + " ";
  for (const std::string& line : momLines()) EXPECT_NE(0u, line.rfind(refusal, 0)) << line;
}

}  // namespace

namespace {

// What a save and a restore do to the agent: HLAfederateState goes to 3 (saving) and 5
// (restoring) and back to 1, each change sent at once to its subscriber; the periodic thread
// stops while a save or restore is under way and runs again afterwards with the period in
// force; the counters are not part of the image and go on.
TEST_F(MomHandlersSaving, ASaveAndARestoreShowInTheFederateStateAndPauseThePeriodicThread) {
  const std::uint32_t state = agent->attribute(MOM_LRC::A_FEDERATE_STATE).handle;
  ASSERT_TRUE(crc->send(140, "", {agent->momObjectInstance(), 0, state}, std::string(1, '\x80')));
  const auto stateLine = [&](std::uint32_t value) {
    return "88 " + std::to_string(agent->momObjectInstance()) + " " + std::to_string(state) + "=" + hex(be32(value)) +
           " #";
  };
  // Picks the attribute updates out of the log, where reports may stand between them. The state is
  // the one attribute subscribed, so each such line should be a state.
  const auto states = [&] {
    std::vector<std::string> out;
    for (const std::string& line : momLines())
      if (line.rfind("88 ", 0) == 0) out.push_back(line);
    return out;
  };
  // The subscription itself brings one update with the present state. Waiting for it here keeps it
  // apart from the changes that follow and makes it the first of the five lines compared at the
  // end.
  ASSERT_TRUE(zorv::test::waitUntil([&] { return states().size() == 1; }, 10000));
  // The period is set directly, which starts the periodic thread. Pausing must keep this value, so
  // that the thread can resume without being told the period again.
  agent->setReportPeriod(1);
  ASSERT_TRUE(agent->periodicUpdateRunning());
  const std::uint32_t served = lrc->getInteractionClassId(L"CustomerTransactions.FoodServed");
  // Two interactions are counted without being sent, so that there is a number other than zero to
  // be found again after the restore.
  agent->interactionSent(served, 3);
  agent->interactionSent(served, 3);
  const auto deliverUntil = [&](const std::function<bool()>& done) {
    return zorv::test::waitUntil(
        [&] {
          lrc->evokeMultipleCallbacks(0.02, 0.05);
          return done();
        },
        10000);
  };

  zorv::MsgFedexSave initiate(zorv::MsgFedexSave::TYPE_24, L"paused", 1, nullptr);
  initiate.setParticipant(0, self);
  ASSERT_TRUE(fromCrc(initiate));
  ASSERT_TRUE(deliverUntil([&] { return lrc->isSaving(); }));
  EXPECT_FALSE(agent->periodicUpdateRunning());
  // The CRC ends the save as failed before the federate has taken a step. That is enough here,
  // since the state and the thread must come back however the save ends.
  zorv::MsgLong notSaved(zorv::MsgLong::TYPE_30, 1, lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(notSaved));
  ASSERT_TRUE(deliverUntil([&] { return !lrc->isSaving(); }));
  EXPECT_TRUE(agent->periodicUpdateRunning());

  Bytes image;
  {
    std::lock_guard<std::mutex> lock(lrc->stateMutex());
    image.resize(lrc->savedSize());
    ASSERT_EQ(image.size(), lrc->save(image.data(), static_cast<std::uint32_t>(image.size())));
  }
  zorv::MsgName begun(zorv::MsgName::TYPE_37, L"back", lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(begun));
  ASSERT_TRUE(deliverUntil([&] { return lrc->isRestoring(); }));
  EXPECT_FALSE(agent->periodicUpdateRunning());
  zorv::MsgRawData restored(zorv::MsgRawData::TYPE_39, static_cast<unsigned>(image.size()), image.data());
  ASSERT_TRUE(fromCrc(restored));
  // Message 40 shows that the image has been taken. Completing the restore earlier would be too
  // soon, so the direct call below waits for it.
  ASSERT_TRUE(deliverUntil([&] { return crc->board()->received[40].load() == 1; }));
  lrc->federateRestoreComplete(true);
  zorv::MsgBasic done(zorv::MsgBasic::TYPE_43, lrc->federationHandle(), 0);
  ASSERT_TRUE(fromCrc(done));
  ASSERT_TRUE(deliverUntil([&] { return !lrc->isRestoring(); }));
  EXPECT_TRUE(agent->periodicUpdateRunning());
  EXPECT_EQ(1u, agent->reportPeriod());
  EXPECT_EQ(2u, agent->interactionsSent());

  // One line comes from the subscription and one from each of the four changes: 1, 3, 1, 5, 1. The
  // exact comparison also demands that the periodic thread, which runs with a period of 1 in
  // between, does not send an unchanged state again.
  ASSERT_TRUE(zorv::test::waitUntil([&] { return states().size() == 5; }, 10000)) << crc->board()->mom;
  EXPECT_EQ((std::vector<std::string>{stateLine(1), stateLine(3), stateLine(1), stateLine(5), stateLine(1)}),
            states());
}

}  // namespace
