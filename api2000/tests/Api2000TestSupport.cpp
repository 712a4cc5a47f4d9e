/*
 * Tests get their values, documents and verdicts here in forms that compare as plain strings.
 * Times and handles are built as raw bytes, object model documents are assembled from text pieces,
 * and a thrown interface exception becomes its class name and text. Recorder's callbacks all pass
 * through its note, which stores a line, runs a pending action and then may throw. A test reads
 * the lines back directly, or pumps callbacks with evokeUntilLine until one appears. One mutex
 * guards both the lines and the pending action, since callbacks and the test may run on different
 * threads.
 */
#include "api2000/tests/Api2000TestSupport.h"
#include "api2000/tests/ExceptionName2000.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/Process.h"
#include "tests/support/ScratchDir.h"

namespace a2000 {

// Characters are converted one by one with no encoding step, here and in wide, so only ASCII text
// is sure to survive the trip.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

rti1516::VariableLengthData encodedDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  unsigned char bytes[8];
  // Filling from the last byte while shifting the low byte out gives big-endian order on a host of
  // either byte order: 1.0 has the bits 0x3FF0000000000000 and becomes 3F F0 and six zero bytes.
  for (int i = 7; i >= 0; --i, bits >>= 8) bytes[i] = static_cast<unsigned char>(bits & 0xFF);
  return rti1516::VariableLengthData(bytes, 8);
}

std::unique_ptr<rti1516::LogicalTime> at(double value) {
  std::unique_ptr<rti1516::LogicalTime> t =
      rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"")->makeLogicalTime();
  // The value goes in through the encoded form, so this code need not name the concrete time
  // class.
  t->decode(encodedDouble(value));
  return t;
}

std::unique_ptr<rti1516::LogicalTimeInterval> interval(double value) {
  std::unique_ptr<rti1516::LogicalTimeInterval> i =
      rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"")->makeLogicalTimeInterval();
  i->decode(encodedDouble(value));
  return i;
}

// Both parts are written low byte first, unlike encodedDouble: kind 2 with id 5 and four id bytes
// gives 02 00 AE 16 05 00 00 00. An id too wide for idBytes loses its high bytes.
rti1516::VariableLengthData encoded(unsigned kind, std::uint64_t id, unsigned idBytes) {
  unsigned char bytes[12] = {};
  const unsigned tag = 0x16AE0000u + kind;
  // Four tag bytes and at most eight id bytes just fill the 12-byte buffer; a larger count would
  // write past it.
  if (idBytes > 8) idBytes = 8;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(tag >> (8 * i));
  for (unsigned i = 0; i < idBytes; ++i) bytes[4 + i] = static_cast<unsigned char>(id >> (8 * i));
  return rti1516::VariableLengthData(bytes, 4 + idBytes);
}

std::string text(const rti1516::VariableLengthData& data) {
  return std::string(static_cast<const char*>(data.data()), data.size());
}

std::string set(const rti1516::AttributeHandleSet& attributes) {
  std::string out;
  for (const auto& a : attributes) out += (out.empty() ? "" : ",") + narrow(a.toString());
  return out;
}

// Only interface exceptions are caught; anything else passes to the caller. When the call passes,
// the text is left as it was, so callers start with an empty string.
std::string thrown(const std::function<void()>& call, std::string* text) {
  try {
    call();
  } catch (const rti1516::Exception& e) {
    if (text) *text = narrow(e.what());
    return a2000::exceptionClassName(e);
  }
  return "";
}

namespace {

// Lets a raw string literal begin on its own line. Only one newline goes; a second one stays.
std::string withoutFirstNewline(const std::string& piece) {
  return !piece.empty() && piece[0] == '\n' ? piece.substr(1) : piece;
}

}  // namespace

// Pieces are inserted as they stand, without escaping, so each must be well-formed and end with
// its own newline to keep the layout.
std::string document2000(const std::string& name, const std::string& objects, const std::string& interactions,
                         const std::string& dimensions, const std::string& switches) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<objectModel name=\"" + name + "\" version=\"1.0\" type=\"FOM\">\n"
         "<objects>\n"
         "  <objectClass name=\"HLAobjectRoot\" sharing=\"Neither\">\n"
         "    <attribute name=\"HLAprivilegeToDeleteObject\" transportation=\"HLAreliable\" order=\"TimeStamp\" "
         "dimensions=\"NA\"/>\n" +
         withoutFirstNewline(objects) +
         "  </objectClass>\n"
         "</objects>\n"
         "<interactions>\n"
         "  <interactionClass name=\"HLAinteractionRoot\" sharing=\"Neither\" transportation=\"HLAreliable\" "
         "order=\"Receive\">\n" +
         withoutFirstNewline(interactions) +
         "  </interactionClass>\n"
         "</interactions>\n" +
         withoutFirstNewline(dimensions) +
         "<transportations>\n"
         "  <transportation name=\"HLAreliable\"/>\n"
         "  <transportation name=\"HLAbestEffort\"/>\n"
         "</transportations>\n" +
         withoutFirstNewline(switches) + "</objectModel>\n";
}

// The extra attributes land inside Boat, after Load. They sit in the middle of the piece, so a
// leading newline of theirs is kept.
std::string dockDocument2000(const std::string& moreAttributes) {
  return document2000("Dock", R"xml(
    <objectClass name="Boat" sharing="PublishSubscribe">
      <attribute name="Mark" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
      <attribute name="Load" transportation="HLAreliable" order="Receive" dimensions="NA"/>
)xml" + moreAttributes + R"xml(    </objectClass>
)xml",
                      R"xml(
    <interactionClass name="Bell" sharing="PublishSubscribe" transportation="HLAreliable" order="TimeStamp" dimensions="NA">
      <parameter name="Ring"/>
    </interactionClass>
)xml");
}

// Built at run time during static initialisation, so another file's static initialiser must not
// count on it being ready.
const std::string kHarbourDocument = document2000("Harbour", R"xml(
    <objectClass name="Ship" sharing="PublishSubscribe">
      <attribute name="Position" transportation="HLAbestEffort" order="Receive" dimensions="Quay"/>
      <attribute name="Cargo" transportation="HLAreliable" order="TimeStamp" dimensions="NA"/>
      <objectClass name="Tug" sharing="PublishSubscribe">
        <attribute name="Power" transportation="HLAreliable" order="Receive" dimensions="NA"/>
      </objectClass>
    </objectClass>
)xml", R"xml(
    <interactionClass name="Signal" sharing="PublishSubscribe" transportation="HLAreliable" order="Receive" dimensions="Quay">
      <parameter name="Flag"/>
    </interactionClass>
)xml", R"xml(
<dimensions>
  <dimension name="Quay" upperBound="12"/>
</dimensions>
)xml");

std::string lrcLogs() {
  std::string all;
  if (DIR* d = ::opendir(".")) {
    // The folder is read in no particular order, so the logs may be joined in any sequence. A
    // folder that can't be opened gives "".
    while (dirent* e = ::readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    ::closedir(d);
  }
  return all;
}

void Recorder::note(const std::string& line) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
    // Swapping with an empty function takes and clears the action in one step, so it runs once. It
    // is then called after the lock is released, because an action that calls lines, saw or
    // setInside would otherwise deadlock on this mutex.
    action.swap(m_inside);
  }
  // Counted after the line is stored, so a test that sees the count rise will find the line.
  ++calls;
  if (action) action();
  // The kind is not reset here: later callbacks go on throwing until the test sets it back to 0.
  switch (throwKind.load()) {
    case 1:
      throw rti1516::FederateInternalError(L"the federate failed in " + wide(line));
    case 2:
      throw std::runtime_error("escaped from " + line);
    default:
      break;
  }
}

// There is one slot: a new action replaces one that has not run yet, and an empty function cancels
// it.
void Recorder::setInside(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_inside = std::move(action);
}

void Recorder::connectionLost() { note("connectionLost"); }

// The 2000 callback carries the names alone; each is written as "name=", the form the lines
// of both interfaces share.
void Recorder::reportFederationExecutions(std::set<std::wstring> const& names) {
  // The set is ordered, so the line is predictable: Harbour and Dock give "list Dock= Harbour=",
  // and no names give just "list".
  std::string line = "list";
  for (const auto& name : names) line += " " + narrow(name) + "=";
  note(line);
}

void Recorder::announceSynchronizationPoint(std::wstring const& label, rti1516::VariableLengthData const&) {
  note("announced " + narrow(label));
}

void Recorder::federationSynchronized(std::wstring const& label) { note("synchronized " + narrow(label)); }

void Recorder::synchronizationPointRegistrationSucceeded(std::wstring const& label) {
  note("registered " + narrow(label));
}

void Recorder::startRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) {
  note("start " + narrow(theClass.toString()));
}

void Recorder::stopRegistrationForObjectClass(rti1516::ObjectClassHandle theClass) {
  note("stop " + narrow(theClass.toString()));
}

void Recorder::turnInteractionsOn(rti1516::InteractionClassHandle theHandle) {
  note("on " + narrow(theHandle.toString()));
}

void Recorder::turnInteractionsOff(rti1516::InteractionClassHandle theHandle) {
  note("off " + narrow(theHandle.toString()));
}

std::vector<std::string> Recorder::lines() const {
  // The caller gets a copy taken under the lock and can walk it while callbacks add more.
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lines;
}

// A prefix can match more than intended: "start 1" is also found in "start 12". Use has on the
// lines for an exact match.
bool Recorder::saw(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const std::string& line : m_lines)
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

void check(const std::vector<Refusal>& table) {
  for (const Refusal& row : table) {
    // Fresh for each row, so a row whose call must pass has to expect an empty text too. The
    // checks are non-fatal, and later rows still run after a mismatch.
    std::string said;
    EXPECT_EQ(row.exception, thrown(row.call, &said)) << row.what;
    EXPECT_EQ(row.text, said) << row.what;
  }
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// The index returned counts from the start of the lines, not from `from`; passing it plus one next
// time looks only at newer lines.
std::size_t evokeUntilLine(rti1516::RTIambassador& rti, const std::function<std::vector<std::string>()>& lines,
                           std::size_t from, const std::string& prefix, std::string* passedOn) {
  std::size_t found = std::string::npos;
  zorv::test::waitUntil(
      [&] {
        // A Recorder line is stored before its callback throws, so the scan below can still find
        // it after a caught exception. Only the last exception's text is kept.
        if (passedOn) {
          try {
            rti.evokeMultipleCallbacks(0.01, 0.05);
          } catch (const std::exception& e) {
            *passedOn = e.what();
          }
        } else {
          rti.evokeMultipleCallbacks(0.01, 0.05);
        }
        const std::vector<std::string> all = lines();
        for (std::size_t i = from; i < all.size(); ++i) {
          if (all[i].rfind(prefix, 0) != 0) continue;
          found = i;
          return true;
        }
        return false;
      },
      10000);
  return found;
}

std::string createAndJoin(rti1516::RTIambassador& rti, bool create, const std::wstring& federation,
                          const std::wstring& document, const std::wstring& type, const std::wstring& name,
                          rti1516::FederateHandle* handle) {
  std::string failure;
  const std::string refused = thrown(
      [&] {
        // Create and join share one guarded call: a refused create skips the join and leaves the
        // handle unwritten, while a refused join leaves the new federation in existence.
        if (create) rti.createFederationExecution(federation, document);
        const rti1516::FederateHandle joined = rti.joinFederationExecution(type, federation, name);
        if (handle) *handle = joined;
      },
      &failure);
  return refused.empty() ? refused : refused + " " + failure;
}

std::unique_ptr<rti1516::RTIambassador> makeAmbassador() {
  rti1516::RTIambassadorFactory factory;
  std::vector<std::wstring> arguments;
  return factory.createRTIambassador(arguments);
}

std::unique_ptr<rti1516::RTIambassador> connectedAmbassador(rti1516::FederateAmbassador& ambassador,
                                                            rti1516::CallbackModel model) {
  auto rti = makeAmbassador();
  // A refused connect throws to the caller, and the new ambassador is destroyed on the way out.
  rti->connect(ambassador, L"", model);
  return rti;
}

}  // namespace a2000
