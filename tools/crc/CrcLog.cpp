/*
 * Turns a received message into one log line: the header fields are read from the raw bytes, the
 * body text from the message object the caller decoded from them. The body is described by trying
 * message classes in turn and writing out what the first match holds. Names are cleaned on the
 * way, so that a line feed in one does not split the line.
 */
#include "tools/crc/CrcLog.h"

#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/WireFormat.h"
#include "runtime/ResourceManager.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {

// Long lists are cut: a log record holds about 2000 bytes.
constexpr unsigned kListedInts = 64;
constexpr unsigned kListedNames = 16;

std::string quoted(const std::wstring& name) { return "\"" + printableName(name) + "\""; }

// `shown` is the list's limit, not the number printed: 20 names against a limit of 16 give ", ...
// (20 in all)", 16 or fewer give nothing.
std::string more(unsigned shown, unsigned count) {
  return count > shown ? ", ... (" + std::to_string(count) + " in all)" : std::string();
}

}  // namespace

std::string printableName(const std::wstring& name) {
  std::wstring clean = name;
  // A NUL inside the name becomes '?' here too; left in, it would end the c_str() reads below and
  // drop the rest.
  for (wchar_t& c : clean)
    if (c < 0x20 || c == 0x7F) c = L'?';
  // The length counts the terminating NUL, which the string must not keep.
  const std::size_t size = Logger::getUtf8Length(clean.c_str());
  // An empty name has size 1, its NUL alone, so it comes back empty and not as "?".
  if (size == static_cast<std::size_t>(-1) || size == 0) return "?";
  std::string out(size, '\0');
  if (Logger::widecharToUtf8(out.data(), clean.c_str(), out.size()) == static_cast<std::size_t>(-1)) return "?";
  out.resize(size - 1);
  return out;
}

void CrcLog::received(const unsigned char* bytes, std::uint32_t length, const libtransport::sAbonentID_t& sender,
                      const RTImessage* decoded) {
  const std::string from = sender.toString();
  // The fields below reach up to byte 11, so nothing is read from a message shorter than the
  // header.
  if (length < RTImessage::kHeaderSize) {
    warning(text::SHORT_MESSAGE, length, from.c_str());
    return;
  }
  const std::string body = decoded ? describeBody(*decoded) : std::string();
  info(text::MESSAGE_RECEIVED, wire::get16(bytes), wire::get16(bytes + 2), from.c_str(), wire::get16(bytes + 4),
       wire::get16(bytes + 6), wire::get32(bytes + 8), length, body.c_str());
}

std::string CrcLog::describeBody(const RTImessage& message) {
  // The first match decides: a class derived from another one tested here must come before it.
  if (auto* m = dynamic_cast<const MsgLong*>(&message)) return format(text::BODY_VALUE, m->getValue(), m->getValue());
  if (auto* m = dynamic_cast<const Msg2Long*>(&message))
    return format(text::BODY_VALUES, m->getValue1(), m->getValue2());
  if (auto* m = dynamic_cast<const MsgDeleteObject*>(&message))
    return format(text::BODY_DELETE, m->getObject(), m->getTagLength(), m->getRetractHandle());
  if (auto* m = dynamic_cast<const MsgName*>(&message)) return format(text::BODY_NAME, printableName(m->name).c_str());
  if (auto* m = dynamic_cast<const MsgNameList*>(&message)) {
    std::string names;
    const unsigned count = m->getNameCount();
    for (unsigned i = 0; i < count && i < kListedNames; ++i) {
      std::wstring name;
      m->getName(i, name);
      names += (i ? ", " : "") + quoted(name);
    }
    names += more(kListedNames, count);
    return format(text::BODY_NAMES, names.c_str());
  }
  // Integers and names are cut separately; the raw data shows only as its length.
  if (auto* m = dynamic_cast<const MsgRawData*>(&message)) {
    std::string ints, names;
    const unsigned intCount = m->getIntCount(), nameCount = m->getNameCount();
    for (unsigned i = 0; i < intCount && i < kListedInts; ++i) {
      unsigned value = 0;
      m->getInt(i, value);
      ints += (i ? ", " : "") + std::to_string(value);
    }
    ints += more(kListedInts, intCount);
    for (unsigned i = 0; i < nameCount && i < kListedNames; ++i) {
      std::wstring name;
      m->getName(i, name);
      names += (i ? ", " : "") + quoted(name);
    }
    names += more(kListedNames, nameCount);
    return format(text::BODY_RECORD, ints.c_str(), names.c_str(), m->getDataLength());
  }
  return std::string();
}

}  // namespace zorv::crc
