/*
 * Runs a scripted CRC in a forked child process and gives a test the means to steer it and see
 * what reached it. The test writes settings and one-shot flags into a CrcBoard that both processes
 * use; the child's serve() loop carries out the flags, answers incoming messages as the board
 * says, and writes back what it saw. Settings must be in place before their flag is raised, and
 * received counts go up after the details of a message are noted. CountingAmbassador works on the
 * federate's side, turning callbacks into text lines and throwing on demand.
 */
#include "lrc/core/tests/LrcTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <RTI/time/HLAfloat64Interval.h>
#include <RTI/time/HLAfloat64Time.h>
#include <RTI/time/HLAinteger64Interval.h>
#include <RTI/time/HLAinteger64Time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hla/api/flavour.h"
#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgTimeValue.h"
#include "runtime/linux_gates.h"
#include "tests/support/ScratchDir.h"
#include "transport/RTITransport.h"
#include "transport/tests/InterfaceTestSupport.h"
#include "transport/tests/TransportTestSupport.h"

using namespace libtransport;

namespace ltest {

namespace {

// The first 12 bytes of a message, in wire order. The fields are filled by plain memory copies, so
// the values are read in the byte order of the machine.
struct Header {
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  std::uint16_t federation = 0;
  std::uint16_t federate = 0;
  std::uint32_t tag = 0;
};

// Fewer than 12 bytes leave every field at zero, so such a message comes out as type 0 and ends in
// the default branch of serve().
Header header(const std::vector<unsigned char>& bytes) {
  Header h;
  if (bytes.size() >= 12) {
    std::memcpy(&h.type, &bytes[0], 2);
    std::memcpy(&h.flags, &bytes[2], 2);
    std::memcpy(&h.federation, &bytes[4], 2);
    std::memcpy(&h.federate, &bytes[6], 2);
    std::memcpy(&h.tag, &bytes[8], 4);
  }
  return h;
}

// pack() must run before packedSize() is read, and the message has to outlive the putMessage()
// call, because the bytes handed over come from it.
void put(RTITransport& transport, zorv::RTImessage& message, const sAbonentID_t& to) {
  const char* bytes = message.pack();
  transport.putMessage(bytes, message.packedSize(), to, DT_RELIABLE, QT_LOW_LATENCY, 1000000);
}

// Builds the address from the two board fields that serve() fills on a type 1 message. Before the
// first one it carries whatever the board started with.
sAbonentID_t last(const CrcBoard& board) {
  sAbonentID_t id;
  id.host = board.lastHost.load();
  id.local = static_cast<std::uint8_t>(board.lastLocal.load());
  return id;
}

void sendLost(RTITransport& transport, const CrcBoard& board) {
  zorv::MsgName notice(zorv::MsgName::TYPE_4, L"declared lost by the test", 0, 0);
  put(transport, notice, last(board));
}

// One extra character is reserved for the terminator. The converter's count is taken to include
// that terminator, so a result of 4 for "abc" keeps 3 characters; a count of 0, or one larger than
// the buffer, gives an empty string.
std::string narrow(const std::wstring& text) {
  std::string out(Logger::getUtf8Length(text.c_str()) + 1, '\0');
  const std::size_t n = Logger::widecharToUtf8(&out[0], text.c_str(), out.size());
  out.resize(n > 0 && n <= out.size() ? n - 1 : 0);
  return out;
}

std::wstring wide(const std::string& text) { return Logger::utf8ToWstring(text.c_str()); }

// Empty text means no names at all, not one empty name. Otherwise empty pieces are kept: "a||b"
// gives "a", "" and "b", and "a|" gives "a" and "". Tests can therefore script empty names on
// purpose.
std::vector<std::wstring> splitNames(const char* joined) {
  std::vector<std::wstring> names;
  const std::string all(joined);
  if (all.empty()) return names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = all.find('|', start);
    // With "ab|c" the first pass finds the bar at 2 and takes 2 characters from 0; the second
    // starts at 3, finds no bar, takes the rest and leaves the loop.
    names.push_back(wide(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return names;
}

// The reverse of splitNames() for a received message. A single empty name and no name at all both
// give empty text, so a test can't tell those two apart from the result.
std::string joinNames(const zorv::MsgRawData& message) {
  std::string all;
  for (unsigned i = 0; i < message.getNameCount(); ++i) {
    std::wstring name;
    message.getName(i, name);
    all += (i ? "|" : "") + narrow(name);
  }
  return all;
}

// Echoes the tag of the request being answered, which is what ties the reply to it. The stale
// reply in serve() is built by hand because it needs a different tag.
void answer5(RTITransport& transport, const sAbonentID_t& to, std::uint32_t tag, std::uint32_t code,
             std::uint32_t value2 = 0) {
  zorv::Msg2Long reply(zorv::Msg2Long::TYPE_5, code, value2);
  reply.requestTag = tag;
  put(transport, reply, to);
}

// What the scripted CRC keeps of the federation it was asked to create.
struct Federation {
  std::vector<unsigned char> fdd;
  std::wstring timeName;
  unsigned fragmentsAsked = 0;
  bool busyAfterFragmentDone = false;
};

// Ends a join: either a type 5 refusal carrying joinCode, or a type 14 acceptance with the time
// name, three integers and the FDD bytes. Board settings can replace or spoil parts of the
// acceptance.
void answerJoin(RTITransport& transport, CrcBoard& board, Federation& federation, const sAbonentID_t& to,
                std::uint32_t tag) {
  if (board.joinCode.load() != 0) {
    answer5(transport, to, tag, board.joinCode.load(), board.joinValue2.load());
    return;
  }
  // Zero in fixedFederate means "hand out the next number". fetch_add() returns the value before
  // the increment, so with nextFederate at 1 the first joiner gets 1 and the second gets 2.
  std::uint32_t federate = board.fixedFederate.load();
  if (federate == 0) federate = board.nextFederate.fetch_add(1);
  std::wstring timeName = board.joinTimeName[0] ? wide(board.joinTimeName) : federation.timeName;
  // A copy, so that the override and the corruption below affect this answer alone and later
  // joiners still start from the FDD stored at type 7.
  std::vector<unsigned char> fdd = federation.fdd;
  // An override longer than the board's array is ignored as a whole instead of being cut, and the
  // stored FDD is sent.
  if (const unsigned length = board.fddOverrideLength.load(); length != 0 && length <= sizeof board.fddOverride)
    fdd.assign(board.fddOverride, board.fddOverride + length);
  // XOR with a nonzero constant changes the middle byte whatever its value, while the length stays
  // the same. FDDs of 20 bytes or fewer are left as they are.
  if (board.corruptFdd.load() != 0 && fdd.size() > 20) fdd[fdd.size() / 2] ^= 0x5A;
  std::vector<unsigned> ints{board.federationHandle.load(), federate, board.directiveWord.load()};
  // The acceptance still goes out with its name and data but without any integers, which lets a
  // test see how a joiner takes an incomplete answer.
  if (board.shortJoinAnswer.load() != 0) ints.clear();
  zorv::MsgRawData accepted(zorv::MsgRawData::TYPE_14, std::vector<std::wstring>{timeName}, ints,
                            static_cast<unsigned>(fdd.size()), fdd.empty() ? nullptr : fdd.data());
  accepted.requestTag = tag;
  put(transport, accepted, to);
}

// After a 13 or an 8: the next fragment asked for, or the answer.
void continueJoin(RTITransport& transport, CrcBoard& board, Federation& federation, const sAbonentID_t& to,
                  std::uint32_t tag) {
  // With fragmentCount at 2, the type 13 request is answered with code 2 and fragmentIndex[0], the
  // first type 8 with code 2 and fragmentIndex[1], and the second type 8 with the final join
  // answer. The limit of 4 keeps the index within the script, whatever count the test sets.
  const unsigned wanted = static_cast<unsigned>(board.fragmentCount.load());
  if (federation.fragmentsAsked < wanted && federation.fragmentsAsked < 4) {
    answer5(transport, to, tag, 2, board.fragmentIndex[federation.fragmentsAsked].load());
    ++federation.fragmentsAsked;
    return;
  }
  answerJoin(transport, board, federation, to, tag);
}

// The scripted message's addressee: the federate asked for, else the last joiner, else the last
// connected abonent.
sAbonentID_t scriptedTarget(RTITransport& transport, const CrcBoard& board) {
  sAbonentID_t to;
  // Zero means no particular federate. If the transport can't resolve the federate's address,
  // control falls through to the joiner, so a scripted message is still sent somewhere.
  if (const std::uint32_t federate = board.sendToFederate.load()) {
    sFederateID_t id;
    id.federate = federate;
    id.federation = board.federationHandle.load();
    if (transport.getAbonentID(id, to) == 0) return to;
  }
  // Zero counts as "not set" for the joiner's fields, which are filled on a type 13 message; the
  // values from the last type 1 message are used then.
  to.host = board.joinerHost.load() ? board.joinerHost.load() : board.lastHost.load();
  to.local = static_cast<std::uint8_t>(board.joinerLocal.load() ? board.joinerLocal.load() : board.lastLocal.load());
  return to;
}

// Bypasses the message classes, so malformed or truncated messages can be sent. The length is cut
// to the size of rawBytes, so a bad board value can't read past the array.
void sendRawBytes(RTITransport& transport, const CrcBoard& board) {
  const unsigned length = board.rawLength.load() < sizeof board.rawBytes ? board.rawLength.load()
                                                                          : static_cast<unsigned>(sizeof board.rawBytes);
  transport.putMessage(board.rawBytes, length, scriptedTarget(transport, board), DT_RELIABLE, QT_LOW_LATENCY,
                       1000000);
}

// Builds the message class that matches the scripted type, since the classes pack their contents
// differently. A type missing from the switch goes out as MsgRawData, so a new type with another
// layout needs its own case here.
void sendScripted(RTITransport& transport, CrcBoard& board) {
  const sAbonentID_t to = scriptedTarget(transport, board);
  const unsigned type = board.sendType.load();
  const std::vector<std::wstring> names = splitNames(board.sendNames);
  std::vector<unsigned> ints;
  // The second bound protects sendInts: at most 8 integers are read, even if the count on the
  // board is larger.
  for (unsigned i = 0; i < board.sendIntCount.load() && i < 8; ++i) ints.push_back(board.sendInts[i].load());
  std::unique_ptr<zorv::RTImessage> message;
  switch (type) {
    case 12: {
      auto list = std::make_unique<zorv::MsgNameList>(zorv::MsgNameList::TYPE_12, 0, 0, 0);
      for (const auto& n : names) list->addName(n);
      message = std::move(list);
      break;
    }
    case 58:
    case 59:
    case 138:
    case 142:
    case 147:
    case 191:
    case 195:
      // Only the first scripted integer is used, with 0 standing in when there is none. The
      // federation handle comes from the board, not from the script.
      message = std::make_unique<zorv::MsgLong>(static_cast<zorv::MsgLong::MessageType>(type),
                                                ints.empty() ? 0 : ints[0], board.federationHandle.load(), 0);
      break;
    case 56:
    case 57:
    case 143:
    case 144:
      // Up to two integers are used and missing ones become 0, so {7} sends the values 7 and 0.
      message = std::make_unique<zorv::Msg2Long>(static_cast<zorv::Msg2Long::MessageType>(type),
                                                 ints.size() > 0 ? ints[0] : 0, ints.size() > 1 ? ints[1] : 0);
      break;
    case 151:
    case 180:
    case 187:
    case 189:
    case 193:
    case 197:
    case 199:
      message = std::make_unique<zorv::MsgBasic>(static_cast<zorv::MsgBasic::MessageType>(type), 0, 0);
      break;
    default:
      // The data pointer is null when the length is 0, so leftover bytes from an earlier script
      // are not passed on.
      message = std::make_unique<zorv::MsgRawData>(static_cast<zorv::MsgRawData::MessageType>(type), names, ints,
                                                   board.sendDataLength.load(),
                                                   board.sendDataLength.load() ? board.sendData : nullptr);
      break;
  }
  put(transport, *message, to);
}

// Adds to a terminated text in a fixed array and cuts what doesn't fit, always leaving a
// terminator. With size 8 and 5 characters used, "abcd" adds only "ab" and the terminator lands at
// index 7. A full field stays unchanged, so a long run loses its latest lines, not its first.
void appendText(char* field, std::size_t size, const std::string& text) {
  const std::size_t used = std::strlen(field);
  if (used + 1 >= size) return;
  const std::size_t n = text.size() < size - 1 - used ? text.size() : size - 1 - used;
  std::memcpy(field + used, text.data(), n);
  field[used + n] = '\0';
}

void noteDeclaration(CrcBoard& board, const std::vector<unsigned char>& bytes, const sAbonentID_t& sender,
                     unsigned type) {
  std::string line = std::to_string(type) + " ";
  // Types 52 and up are read as one value, those below as a list of integers. The resulting lines
  // look like "52 7" and "48 3,7".
  if (type >= 52) {
    zorv::MsgLong value(bytes.data(), static_cast<unsigned>(bytes.size()), sender);
    line += std::to_string(value.getValue());
  } else {
    zorv::MsgRawData record(bytes.data(), static_cast<unsigned>(bytes.size()), sender);
    for (unsigned i = 0; i < record.getIntCount(); ++i) {
      unsigned v = 0;
      record.getInt(i, v);
      line += (i ? "," : "") + std::to_string(v);
    }
  }
  appendText(board.declarations, sizeof board.declarations, line + "\n");
}

// Writes "type federate ints data", for example "84 2 5,6 tag". The federate comes from the raw
// header, and the data is taken by length, so an embedded zero byte reaches appendText(), which
// copies it as it is.
void noteRequest(CrcBoard& board, const std::vector<unsigned char>& bytes, const sAbonentID_t& sender,
                 unsigned type) {
  zorv::MsgRawData request(bytes.data(), static_cast<unsigned>(bytes.size()), sender);
  std::string line = std::to_string(type) + " " + std::to_string(header(bytes).federate) + " ";
  for (unsigned i = 0; i < request.getIntCount(); ++i) {
    unsigned v = 0;
    request.getInt(i, v);
    line += (i ? "," : "") + std::to_string(v);
  }
  line += " " + std::string(request.getData() ? request.getData() : "", request.getDataLength());
  appendText(board.requests, sizeof board.requests, line + "\n");
}

// Names and objects (62 to 64, 69, 74, 77, 115) and the monitoring answers about objects (202,
// 204, 206), one line each: "type from ints|names|data length".
std::string hexOf(const void* data, unsigned length) {
  // Two digits for a byte, high half first: the bytes 0x0a 0xff give "0aff". With length 0 the
  // pointer is never read, so a missing tag simply gives empty text.
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const unsigned char*>(data);
  for (unsigned i = 0; i < length; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

void noteMom(CrcBoard& board, const std::vector<unsigned char>& bytes, const sAbonentID_t& sender, unsigned type) {
  const unsigned length = static_cast<unsigned>(bytes.size());
  std::string line = std::to_string(type);
  // index is the cursor that the getNext calls take along from one item to the next, so it must
  // start at 0 and must not be touched inside the loops. size and data are refilled for each item.
  unsigned index = 0, size = 0;
  const void* data = nullptr;
  // Type 136 is read as an interaction with parameters and anything else as attribute values. Both
  // give the same line shape, "type handle item=hex item=hex #taghex", so tests can compare them
  // in one way.
  if (type == 136) {
    zorv::MsgInteraction m(bytes.data(), length, sender);
    line += " " + std::to_string(m.getInteractionClass());
    for (unsigned n = m.getParameterCount(); n != 0; --n) {
      const unsigned handle = m.getNextParameter(index, size, data);
      line += " " + std::to_string(handle) + "=" + hexOf(data, size);
    }
    line += " #" + hexOf(m.getTag(), m.getTagLength());
  } else {
    zorv::MsgAttributeValues m(bytes.data(), length, sender);
    line += " " + std::to_string(m.getObject());
    for (unsigned n = m.getAttributeCount(); n != 0; --n) {
      const unsigned handle = m.getNextAttribute(index, size, data);
      line += " " + std::to_string(handle) + "=" + hexOf(data, size);
    }
    line += " #" + hexOf(m.getTag(), m.getTagLength());
  }
  appendText(board.mom, sizeof board.mom, line + "\n");
}

void noteObjectMessage(CrcBoard& board, const std::vector<unsigned char>& bytes, const sAbonentID_t& sender,
                       unsigned type) {
  const unsigned length = static_cast<unsigned>(bytes.size());
  // data starts as "0" so that the third field of the line is filled even for types without a
  // payload. Branches that do have a tag replace it with the tag's text.
  std::string ints, names, data = "0";
  // Both helpers put the separator in front of an entry only if something is already there.
  // Integers are parted by commas and names by semicolons, because the bar already separates the
  // fields of the line.
  auto addInt = [&ints](unsigned v) { ints += (ints.empty() ? "" : ",") + std::to_string(v); };
  auto addName = [&names](const std::wstring& n) { names += (names.empty() ? "" : ";") + narrow(n); };
  if (type == 62) {
    zorv::MsgName m(bytes.data(), length, sender);
    addName(m.name);
  } else if (type == 63 || type == 64) {
    zorv::MsgNameList m(bytes.data(), length, sender);
    std::wstring n;
    for (unsigned i = 0; i < m.getNameCount(); ++i)
      if (m.getName(i, n)) addName(n);
  } else if (type == 69 || (type >= 96 && type <= 113)) {
    zorv::MsgRawData m(bytes.data(), length, sender);
    // Ownership messages show their tag as data.
    if (type != 69) data = std::string(m.getData() ? m.getData() : "", m.getDataLength());
    for (unsigned i = 0; i < m.getIntCount(); ++i) {
      unsigned v = 0;
      m.getInt(i, v);
      addInt(v);
    }
    std::wstring n;
    for (unsigned i = 0; i < m.getNameCount(); ++i)
      if (m.getName(i, n)) addName(n);
  } else if (type == 74) {
    zorv::MsgDeleteObject m(bytes.data(), length, sender);
    addInt(m.getObject());
    data = std::string(m.getTag() ? m.getTag() : "", m.getTagLength());
    // The name field is reused as a marker here, since nothing else fills it for this type. An
    // untimed deletion leaves it empty.
    if (m.isTimeValid()) names = "timed";
  } else if (type == 77) {
    zorv::MsgLong m(bytes.data(), length, sender);
    addInt(m.getValue());
  } else if (type == 115 || type == 206) {
    zorv::Msg2Long m(bytes.data(), length, sender);
    addInt(m.getValue1());
    addInt(m.getValue2());
  } else if (type == 204) {
    zorv::MsgEnvFedObjectAttrList m(bytes.data(), length, sender);
    addInt(m.getObject());
    // valid() is checked before an entry is touched, so a message that failed to parse gives a
    // line with no entries instead of reading from it.
    for (unsigned i = 0; m.valid() && i < m.getEntryCount(); ++i) {
      unsigned attribute = 0, v1 = 0, v2 = 0, v3 = 0;
      std::wstring n;
      zorv::MsgEnvFedObjectAttrList::OwnershipType ownership{};
      zorv::MsgEnvFedObjectAttrList::ScopeType scope{};
      bool tso = false;
      m.getAttrProp(i, attribute, n, ownership, scope, v1, v2, v3, tso);
      // An entry becomes one name: attribute name, ownership, scope and three values, parted by
      // spaces, with " tso" at the end only when the flag is set. The attribute handle itself is
      // not shown.
      addName(n + L" " + std::to_wstring(ownership) + L" " + std::to_wstring(scope) + L" " + std::to_wstring(v1) + L" " +
              std::to_wstring(v2) + L" " + std::to_wstring(v3) + (tso ? L" tso" : L""));
    }
  } else if (type == 202) {
    zorv::MsgEnvFedObjectList m(bytes.data(), length, sender);
    for (unsigned i = 0; m.valid() && i < m.getEntryCount(); ++i) {
      unsigned object = 0, v[6] = {};
      std::wstring n1, n2;
      bool here = false, privilege = false;
      m.getObjectProp(i, object, n1, n2, here, privilege, v[0], v[1], v[2], v[3], v[4], v[5]);
      addInt(object);
      std::wstring entry = n1 + L" " + n2 + (here ? L" here" : L"") + (privilege ? L" privilege" : L"");
      // The six values follow the optional words "here" and "privilege", so their position counted
      // from the start of the entry shifts with those flags.
      for (unsigned k : v) entry += L" " + std::to_wstring(k);
      addName(entry);
    }
  }
  // Every type ends here, also one that no branch above decodes; its line then has empty integers
  // and names and "0" as data.
  appendText(board.objects, sizeof board.objects,
             std::to_string(type) + " " + std::to_string(header(bytes).federate) + " " + ints + "|" + names + "|" +
                 data + "\n");
}

// Monitoring answers about declarations, written as "value value name|..." per entry.
void noteList(CrcBoard& board, const std::vector<unsigned char>& bytes, const sAbonentID_t& sender, unsigned type) {
  const unsigned length = static_cast<unsigned>(bytes.size());
  std::string all;
  // Puts a bar between entries by testing whether anything was written yet, so it can't be used
  // where the text begins with a prefix, as for 192 and 196.
  auto add = [&all](const std::string& entry) { all += (all.empty() ? "" : "|") + entry; };
  if (type == 190 || type == 194) {
    zorv::MsgEnvFedObjClassList list(bytes.data(), length, sender);
    for (unsigned i = 0; list.valid() && i < list.getEntryCount(); ++i) {
      unsigned cls = 0, v1 = 0, v2 = 0;
      std::wstring name;
      list.getClassProp(i, cls, name, v1, v2);
      add(std::to_string(cls) + " " + narrow(name) + " " + std::to_string(v1) + " " + std::to_string(v2));
    }
  } else if (type == 192 || type == 196) {
    zorv::MsgEnvFedClassAttrList list(bytes.data(), length, sender);
    // The class comes first, as in "5:3 Name 1 0|4 Other 0 2". It is written even when the list
    // has no entries, which tells an empty answer for a class from no answer at all. The bar
    // depends on the entry index because the text is already non-empty.
    all = std::to_string(list.getObjectClass()) + ":";
    for (unsigned i = 0; list.valid() && i < list.getEntryCount(); ++i) {
      unsigned attribute = 0, value = 0;
      bool flag = false;
      std::wstring name;
      list.getAttrProp(i, attribute, name, flag, value);
      all += (i ? "|" : "") + std::to_string(attribute) + " " + narrow(name) + " " + (flag ? "1" : "0") + " " +
             std::to_string(value);
    }
  } else if (type == 198 || type == 200) {
    zorv::MsgEnvFedIntClassList list(bytes.data(), length, sender);
    for (unsigned i = 0; list.valid() && i < list.getEntryCount(); ++i) {
      unsigned cls = 0, v1 = 0, v2 = 0;
      bool flag = false;
      std::wstring name;
      list.getClassProp(i, cls, name, flag, v1, v2);
      add(std::to_string(cls) + " " + narrow(name) + " " + (flag ? "1" : "0") + " " + std::to_string(v1) + " " +
          std::to_string(v2));
    }
  } else if (type == 205) {
    zorv::Msg2Long notFound(bytes.data(), length, sender);
    all = std::to_string(notFound.getValue1()) + " " + std::to_string(notFound.getValue2());
  }
  // Replaces the previous answer instead of adding to it. A test that needs several answers has to
  // read the text between them.
  FakeCrc::setText(board.lastList, sizeof board.lastList, all);
  board.lastListType = type;
  board.lastAnswerFederate = header(bytes).federate;
}

// Keeps the latest answer of types 188, 181 and 152 as bar-separated text. For 181 it also records
// the time report and compares the time told by the federate with the last time this CRC received
// from it.
void noteAnswer(CrcBoard& board, const std::vector<unsigned char>& bytes, const sAbonentID_t& sender, unsigned type) {
  std::string all;
  if (type == 188) {
    zorv::MsgNameList list(bytes.data(), static_cast<unsigned>(bytes.size()), sender);
    for (unsigned i = 0; i < list.getNameCount(); ++i) {
      std::wstring name;
      list.getName(i, name);
      all += (i ? "|" : "") + narrow(name);
    }
    board.lastAnswerFederate = list.getSourceFederate();
  } else if (type == 181) {
    zorv::MsgEnvFederateList info(bytes.data(), static_cast<unsigned>(bytes.size()), sender);
    unsigned federate = 0;
    std::wstring name, kind, time, lookahead;
    bool immediate = false, regulating = false, constrained = false;
    // The optional parts appear only when set, for example "name|kind|evoked|regulating|time 5".
    // An invalid message or a failed read leaves the text empty.
    if (info.valid() && info.getFederateProp(federate, name, kind, immediate, regulating, constrained, time, lookahead))
      all = narrow(name) + "|" + narrow(kind) + "|" + (immediate ? "immediate" : "evoked") +
            (regulating ? "|regulating" : "") + (constrained ? "|constrained" : "") +
            (time.empty() ? "" : "|time " + narrow(time)) + (lookahead.empty() ? "" : "|lookahead " + narrow(lookahead));
    board.lastAnswerFederate = info.getSourceFederate();
    std::string report = "none";
    // The report stays "none" when the message is invalid or carries no time report, so a test can
    // tell a missing report from one with empty fields.
    if (const zorv::MsgEnvFederateList::TimeReport* told = info.valid() ? info.timeReport() : nullptr) {
      auto hex = [](const std::vector<unsigned char>& bytes) {
        static const char* const digits = "0123456789abcdef";
        std::string out;
        for (unsigned char b : bytes) {
          out += digits[b >> 4];
          out += digits[b & 15];
        }
        return out;
      };
      report = "lt=" + hex(told->logicalTime) + " closed=" + std::to_string(told->closed ? 1 : 0) +
               " waiting=" + std::to_string(told->waiting) + " req=" + hex(told->requested) +
               " held=" + hex(told->earliestHeld);
    }
    FakeCrc::setText(board.lastTimeReport, sizeof board.lastTimeReport, report);
    // Records how many type 123 messages had been taken in when this answer arrived. One loop
    // handles both types, so the number reflects the order of arrival.
    board.requestsBeforeAnswer = board.received[123].load();
    if (!time.empty()) {
      ++board.infoAnswers;
      // Counts answers whose time is ahead of lastToldTime, the value noteTime() stores. If 5 was
      // noted last, an answer of 7 is counted and an answer of 5 is not.
      if (std::wcstod(time.c_str(), nullptr) > board.lastToldTime.load()) ++board.infoAhead;
    }
  } else if (type == 152) {
    zorv::MsgEnvUTF8stringList lines(bytes.data(), static_cast<unsigned>(bytes.size()), sender);
    for (unsigned i = 0; i < lines.getStringCount(); ++i) {
      std::string line;
      lines.getString(i, line);
      all += (i ? "|" : "") + line;
    }
    board.lastAnswerFederate = lines.getSourceFederate();
  }
  FakeCrc::setText(board.lastAnswer, sizeof board.lastAnswer, all);
  board.lastAnswerType = type;
}

// The time name stored at type 6 decides how times are encoded and decoded. Any other name, also
// an empty one before a federation is created, is treated as the floating-point kind.
bool integerFederation(const Federation& federation) { return federation.timeName == L"HLAinteger64Time"; }

// timeScale lets an integer board field express fractions: value 25 with scale 10 gives 2.5. An
// integer federation uses timeValue alone and ignores the scale. A final time is set last, so it
// replaces the value.
std::unique_ptr<hlaapi::LogicalTime> boardTime(const CrcBoard& board, const Federation& federation) {
  std::unique_ptr<hlaapi::LogicalTime> time;
  if (integerFederation(federation))
    time.reset(new hlaapi::HLAinteger64Time(board.timeValue.load()));
  else
    time.reset(new hlaapi::HLAfloat64Time(static_cast<double>(board.timeValue.load()) /
                                            static_cast<double>(board.timeScale.load())));
  if (board.timeFinal.load() != 0) time->setFinal();
  return time;
}

void sendTimed(RTITransport& transport, CrcBoard& board, const Federation& federation) {
  sAbonentID_t to;
  to.host = board.joinerHost.load() ? board.joinerHost.load() : board.lastHost.load();
  to.local = static_cast<std::uint8_t>(board.joinerLocal.load() ? board.joinerLocal.load() : board.lastLocal.load());
  const unsigned type = board.timeType.load();
  // Built for every type, though 127 doesn't use it, and kept until the function returns. The
  // interaction is given a plain pointer to it, so it has to exist while the message is built and
  // sent.
  std::unique_ptr<hlaapi::LogicalTime> time = boardTime(board, federation);
  std::unique_ptr<zorv::RTImessage> message;
  if (type == 89) {
    const zorv::MsgInteraction::ParameterMap none;
    // A minimal timed interaction: class 1, no parameters and an empty tag. What a test varies is
    // the time, the retraction number and the source federate.
    auto interaction = std::make_unique<zorv::MsgInteraction>(hlaapi::TRANSPORTATION_LL_RELIABLE, 1u, none,
                                                              hlaapi::VariableLengthData(), time.get(),
                                                              board.retraction.load());
    interaction->setSourceFederate(board.federationHandle.load(), board.sourceFederate.load());
    message = std::move(interaction);
  } else if (type == 127) {
    auto retraction = std::make_unique<zorv::Msg2Long>(zorv::Msg2Long::TYPE_127, board.retraction.load());
    retraction->setSourceFederate(board.federationHandle.load(), board.sourceFederate.load());
    message = std::move(retraction);
  } else {
    message = std::make_unique<zorv::MsgTimeValue>(static_cast<zorv::MsgTimeValue::MessageType>(type), *time,
                                                   static_cast<zorv::TimeAdvanceRequestType>(board.timeKind.load()));
    message->setSourceFederate(board.federationHandle.load(), 0);
  }
  put(transport, *message, to);
}

// Turns an encoded time or interval into text. Anything that isn't 8 bytes long, or that the
// decoder rejects with an exception, comes out as "?" so that the CRC's loop goes on.
// Floating-point values are printed with %g, which keeps six significant digits.
std::string valueText(const Federation& federation, const char* bytes, unsigned length, bool isTime) {
  char text[64] = "?";
  if (length != 8) return text;
  try {
    if (integerFederation(federation)) {
      if (isTime) {
        hlaapi::HLAinteger64Time t;
        t.decode(const_cast<char*>(bytes), length);
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(t.getTime()));
      } else {
        hlaapi::HLAinteger64Interval i;
        i.decode(const_cast<char*>(bytes), length);
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(i.getInterval()));
      }
    } else {
      hlaapi::HLAfloat64Time t;
      hlaapi::HLAfloat64Interval i;
      if (isTime) t.decode(const_cast<char*>(bytes), length); else i.decode(const_cast<char*>(bytes), length);
      std::snprintf(text, sizeof text, "%g", isTime ? t.getTime() : i.getInterval());
    }
  } catch (...) {
  }
  return text;
}

// Decodes by fixed offsets from the start of the message, without a message class. Types 120 and
// 122, and messages too short for their layout, leave a line with just the type number.
void noteTime(CrcBoard& board, const Federation& federation, const std::vector<unsigned char>& bytes, unsigned type) {
  std::string line = std::to_string(type);
  const char* p = reinterpret_cast<const char*>(bytes.data());
  const unsigned size = static_cast<unsigned>(bytes.size());
  // The interval begins at byte 14. At exactly 14 bytes nothing is left for it, and valueText()
  // then gives "?".
  if ((type == 118 || type == 125) && size >= 14) {
    line += " " + valueText(federation, p + 14, size - 14, false);
  } else if ((type == 121 || type == 123 || type == 124) && size >= 16) {
    const std::string told = valueText(federation, p + 16, size - 16, true);
    line += " " + told;
    // Bytes 14 and 15 form a number with the low byte first: 2 and 1 give 2 + 256 = 258. For type
    // 121 the word is left out of the line, though the time still starts after it at byte 16.
    if (type != 121) line += " " + std::to_string(bytes[14] | (bytes[15] << 8));
    // Parsed back from the printed text, so it has the precision of that text, and "?" becomes 0.
    // noteAnswer() compares against this value.
    board.lastToldTime = std::strtod(told.c_str(), nullptr);
  } else if (type == 127 && size >= 20) {
    unsigned long long h = 0;
    std::memcpy(&h, p + 12, 8);
    line += " " + std::to_string(h);
  }
  appendText(board.times, sizeof board.times, line + "\n");
}

// The body of the child process. Each pass first carries out the raised flags and then tries to
// read one message, so a scripted action goes out before the next incoming message is handled.
int serve(CrcBoard* board) {
  itest::Abonent crc("fakecrc", Logger::PROGRAMM_CRC);
  if (crc.init(AT_CRC) != 0) return 1;
  Federation federation;
  // Raised only after the transport has started, because the FakeCrc constructor waits for it. If
  // init() fails, the child exits and ready stays 0.
  board->ready = 1;
  while (board->stop.load() == 0) {
    // exchange(0) reads and clears the flag in one step, so one request is carried out once.
    // actionsDone is increased only after the sending, which is what act() waits for.
    if (board->send.exchange(0) != 0) {
      const unsigned series = board->sendSeries.load();
      // The base name must be copied, because the loop writes the numbered names over sendNames.
      // Base "obj" with a series of 3 sends "obj0", "obj1" and "obj2", and the whole series counts
      // as one action.
      const std::string base(board->sendNames);
      for (unsigned i = 0; i < series; ++i) {
        std::snprintf(board->sendNames, sizeof board->sendNames, "%s%u", base.c_str(), i);
        sendScripted(*crc.transport, *board);
      }
      if (series == 0) sendScripted(*crc.transport, *board);
      ++board->actionsDone;
    }
    if (board->sendTime.exchange(0) != 0) {
      sendTimed(*crc.transport, *board, federation);
      ++board->actionsDone;
    }
    if (board->sendRaw.exchange(0) != 0) {
      sendRawBytes(*crc.transport, *board);
      ++board->actionsDone;
    }
    // The notice has to go out before the transport is told that the peer is gone. sendLostOnly
    // below sends the same notice but keeps the connection.
    if (board->sendLostToLast.exchange(0) != 0) {
      sendLost(*crc.transport, *board);
      crc.transport->disconnected(last(*board));
      ++board->actionsDone;
    }
    if (board->sendLostOnly.exchange(0) != 0) {
      sendLost(*crc.transport, *board);
      ++board->actionsDone;
    }
    // The neighbour is only marked as disconnected in this CRC's own transport; no message is sent
    // to anyone.
    if (board->markNeighbourLost.exchange(0) != 0) {
      sAbonentID_t neighbour;
      neighbour.host = board->neighbourHost.load();
      neighbour.local = static_cast<std::uint8_t>(board->neighbourLocal.load());
      crc.transport->disconnected(neighbour);
      ++board->actionsDone;
    }
    // A standing setting, not a one-shot flag: a request goes out on every pass while it is set,
    // and actionsDone is left alone.
    if (board->askInfoOften.load() != 0) {
      zorv::MsgBasic ask(zorv::MsgBasic::TYPE_180, hlaapi::TRANSPORTATION_LL_RELIABLE, 0, 0);
      put(*crc.transport, ask, last(*board));
    }
    // Incoming messages stay unread while this is set, yet flags and stop are still served on each
    // pass. The short sleep keeps the loop from spinning.
    if (board->holdReading.load() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    itest::Received in;
    // A failed or empty receive goes back to the top, so stop and the flags are looked at even
    // when no messages come in.
    if (itest::receive(*crc.transport, in, 20) != 0) continue;
    const Header h = header(in.bytes);
    // A request is counted before its answer goes (and after what the board notes of it), so
    // that a caller whose call has returned finds it counted.
    bool counted = false;
    auto count = [&] {
      // Runs at most once per message, so cases may call it early and the call after the switch
      // then does nothing. Types from 214 on are not counted, which keeps the index within the
      // per-type arrays.
      if (counted || h.type >= 214) return;
      board->lastRequestTag[h.type] = h.tag;
      board->lastFlags[h.type] = h.flags;
      board->lastDelivery[h.type] = in.delivery;
      // Increased after the tag, flags and delivery are stored, so a test that waits for the count
      // then finds the details of that message.
      ++board->received[h.type];
      counted = true;
    };
    switch (h.type) {
      case 1: {
        ++board->connects;
        board->lastHost = in.sender.host;
        board->lastLocal = in.sender.local;
        count();
        // The connect is noted and counted but gets no reply. silentCreate and silentJoin do the
        // same for their requests further down.
        if (board->silent.load() != 0) break;
        if (board->staleFirst.load() != 0) {
          zorv::Msg2Long stale(zorv::Msg2Long::TYPE_5, board->connectCode.load(), board->capabilities.load());
          // One below the request's tag, so this reply doesn't match the request. The properly
          // tagged one follows, letting a test check that the caller skips the first.
          stale.requestTag = h.tag - 1;
          put(*crc.transport, stale, in.sender);
        }
        if (board->replyType.load() == 5) {
          zorv::Msg2Long answer(zorv::Msg2Long::TYPE_5, board->connectCode.load(), board->capabilities.load());
          answer.requestTag = h.tag;
          put(*crc.transport, answer, in.sender);
        } else {
          // The other kind of reply, with the right tag.
          zorv::MsgRawData answer(zorv::MsgRawData::TYPE_14, 0, nullptr);
          answer.requestTag = h.tag;
          put(*crc.transport, answer, in.sender);
        }
        break;
      }
      case 2:
        ++board->disconnects;
        break;
      case 3: {
        const unsigned n = board->heartbeats.fetch_add(1);
        // Times are kept for the first 16 heartbeats only, while the heartbeats count itself goes
        // on.
        if (n < 16) board->heartbeatAtUs[n] = zorv::OsGetTimeCountMks();
        board->heartbeatFederation = h.federation;
        board->heartbeatFederate = h.federate;
        board->heartbeatQueue = in.queueType;
        break;
      }
      case 6: {
        zorv::MsgRawData request(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        std::wstring timeName;
        // The second name of the request, index 1, is the time name. It is stored even if the
        // creation is then refused, and it governs how times are encoded from here on.
        request.getName(1, timeName);
        federation.timeName = timeName;
        FakeCrc::setText(board->lastCreateNames, sizeof board->lastCreateNames, joinNames(request));
        count();
        if (board->silentCreate.load() != 0) break;
        // Counts down: with busyCreate at 2, two requests get code 1 and the third gets
        // createCode. busyJoin works in the same way.
        if (board->busyCreate.load() > 0) {
          --board->busyCreate;
          answer5(*crc.transport, in.sender, h.tag, 1);
        } else {
          answer5(*crc.transport, in.sender, h.tag, board->createCode.load());
        }
        break;
      }
      case 7: {
        zorv::MsgRawData fdd(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        // The bytes are kept only when the reply will accept them; after a refusal the previously
        // stored FDD stays in place for joins.
        if (board->fddCode.load() == 0) {
          const auto* data = reinterpret_cast<const unsigned char*>(fdd.getData());
          federation.fdd.assign(data, data + fdd.getDataLength());
        }
        count();
        answer5(*crc.transport, in.sender, h.tag, board->fddCode.load());
        break;
      }
      case 8: {
        zorv::MsgRawData fragment(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        unsigned index = 0;
        fragment.getInt(0, index);
        const unsigned n = board->fragmentsReceived.fetch_add(1);
        if (n < 4) board->fragmentReceivedIndex[n] = index;
        count();
        // Code 1 goes out for one fragment only, and the next fragment continues the join. A new
        // type 13 message clears the marker, so it can happen again for the next join request.
        if (board->busyAfterFragment.load() != 0 && !federation.busyAfterFragmentDone) {
          federation.busyAfterFragmentDone = true;
          answer5(*crc.transport, in.sender, h.tag, 1);
          break;
        }
        continueJoin(*crc.transport, *board, federation, in.sender, h.tag);
        break;
      }
      case 9: {
        zorv::MsgRawData text(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        board->lastTextLength = text.getDataLength();
        break;
      }
      case 10:
        count();
        answer5(*crc.transport, in.sender, h.tag, board->destroyCode.load());
        break;
      case 13: {
        zorv::MsgRawData request(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        unsigned flags = 0;
        request.getInt(0, flags);
        board->lastJoinFlags = flags;
        board->lastJoinDataLength = request.getDataLength();
        FakeCrc::setText(board->lastJoinNames, sizeof board->lastJoinNames, joinNames(request));
        // From here on this sender is the default target of scripted and timed messages, ahead of
        // whoever connected last.
        board->joinerHost = in.sender.host;
        board->joinerLocal = in.sender.local;
        // Fragment progress belongs to one join request and has to restart with it; otherwise a
        // repeated request would carry on in the middle of the script or skip the fragments.
        federation.fragmentsAsked = 0;
        federation.busyAfterFragmentDone = false;
        count();
        if (board->silentJoin.load() != 0) break;
        if (board->busyJoin.load() > 0) {
          --board->busyJoin;
          answer5(*crc.transport, in.sender, h.tag, 1);
          break;
        }
        continueJoin(*crc.transport, *board, federation, in.sender, h.tag);
        break;
      }
      case 16:
      case 138: {
        zorv::MsgLong value(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        (h.type == 16 ? board->lastResign : board->lastDirective) = value.getValue();
        if (h.type == 16) board->lastResignFederate = h.federate;
        break;
      }
      case 18:
      case 21:
      case 149: {
        zorv::MsgRawData request(in.bytes.data(), static_cast<unsigned>(in.bytes.size()), in.sender);
        FakeCrc::setText(board->lastLabel, sizeof board->lastLabel, joinNames(request));
        // The full count is kept even though only the first 8 values are stored, so a test must
        // not read more than 8 entries of lastInts.
        board->lastIntCount = request.getIntCount();
        for (unsigned i = 0; i < request.getIntCount() && i < 8; ++i) {
          unsigned v = 0;
          request.getInt(i, v);
          board->lastInts[i] = v;
        }
        board->lastDataLength = request.getDataLength();
        break;
      }
      case 152:
      case 181:
      case 188:
        noteAnswer(*board, in.bytes, in.sender, h.type);
        break;
      case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55:
        noteDeclaration(*board, in.bytes, in.sender, h.type);
        break;
      case 84:
      case 85:
        noteRequest(*board, in.bytes, in.sender, h.type);
        break;
      case 62: case 63: case 64: case 69: case 74: case 77: case 115: case 202: case 204: case 206:
      case 96: case 97: case 101: case 102: case 104: case 105: case 109: case 110: case 111: case 112: case 113:
        noteObjectMessage(*board, in.bytes, in.sender, h.type);
        break;
      case 118: case 120: case 121: case 122: case 123: case 124: case 125: case 127:
        noteTime(*board, federation, in.bytes, h.type);
        break;
      case 88: case 136:
        noteMom(*board, in.bytes, in.sender, h.type);
        break;
      case 190: case 192: case 194: case 196: case 198: case 200: case 205:
        noteList(*board, in.bytes, in.sender, h.type);
        break;
      default:
        // Also reached by messages too short for a header, which show up here as type 0.
        board->lastOtherType = h.type;
        ++board->others;
        break;
    }
    // Counts the cases that send no answer. It stands after the switch so that their notes are
    // complete before a waiting test sees the new count.
    count();
  }
  return 0;
}

}  // namespace

// Prepares a home directory with the given settings and links the program and resources from the
// shared test home instead of copying them. The results of symlink() are not checked, so a missing
// link shows up only when something uses it.
std::unique_ptr<itest::Home> makeHome(const std::string& lrcLines, const std::string& crcLines) {
  auto home = std::make_unique<itest::Home>(lrcLines, false, crcLines);
  ::symlink(ZORV_TEST_HOME "/bin/pdex", home->file("bin/pdex").c_str());
  ::symlink(ZORV_TEST_HOME "/resources/xml", home->file("resources/xml").c_str());
  ::symlink(ZORV_TEST_HOME "/resources/bin", home->file("resources/bin").c_str());
  return home;
}

// The board must be created before the fork so that both processes work on the same memory. The
// child captures the board pointer itself, not the object. The result of the 10-second wait is not
// kept, so a child that failed to start shows up as actions that time out.
FakeCrc::FakeCrc() : m_board(ttest::sharedArray<CrcBoard>(1)) {
  CrcBoard* board = m_board;
  m_child = zorv::test::Child::fork([board] { return serve(board); });
  zorv::test::waitUntil([board] { return board->ready.load() != 0; }, 10000);
}

// Asks the child to leave its loop and waits up to 10 seconds for it. After kill() the child no
// longer runs, and there is nothing to wait for.
FakeCrc::~FakeCrc() {
  if (m_child.running()) {
    m_board->stop = 1;
    m_child.waitExitCode(10000);
  }
}

// Raises one flag and waits until the child reports a finished action. Calls must not overlap:
// actionsDone is shared by all actions, so another one finishing would end this wait too early.
bool FakeCrc::act(std::atomic<int> CrcBoard::*action, int timeoutMs) {
  // Must be read before the flag goes up. Otherwise the child could finish in between, and the
  // wait would look for an increase that has already happened.
  const int before = m_board->actionsDone.load();
  (m_board->*action) = 1;
  return zorv::test::waitUntil([&] { return m_board->actionsDone.load() > before; }, timeoutMs);
}

void FakeCrc::kill() { m_child.kill(); }

// Cuts the text to size - 1 characters and always terminates it. The size must be at least 1,
// since size - 1 would wrap around for 0.
void FakeCrc::setText(char* field, std::size_t size, const std::string& text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Fills all scripted fields first and raises the flag last, inside act(). Integers beyond the
// eighth and data beyond the array are dropped without a sign in the return value, which only
// tells whether the child acted in time.
bool FakeCrc::send(unsigned type, const std::string& names, const std::vector<std::uint32_t>& ints,
                   const std::string& data) {
  m_board->sendType = type;
  setText(m_board->sendNames, sizeof m_board->sendNames, names);
  const std::size_t n = ints.size() < 8 ? ints.size() : 8;
  for (std::size_t i = 0; i < n; ++i) m_board->sendInts[i] = ints[i];
  m_board->sendIntCount = static_cast<unsigned>(n);
  const std::size_t length = data.size() < sizeof m_board->sendData ? data.size() : sizeof m_board->sendData;
  std::memcpy(m_board->sendData, data.data(), length);
  m_board->sendDataLength = static_cast<unsigned>(length);
  return act(&CrcBoard::send);
}

bool FakeCrc::sendSeries(unsigned type, const std::string& name, unsigned count, const std::vector<std::uint32_t>& ints) {
  m_board->sendSeries = count;
  const bool sent = send(type, name, ints);
  // Set back to 0 so that a later send() sends a single message with its name unchanged. A count
  // of 0 makes this function behave like that as well.
  m_board->sendSeries = 0;
  return sent;
}

bool FakeCrc::sendTo(std::uint32_t federate, unsigned type, const std::vector<std::uint32_t>& ints,
                     const std::string& data, const std::string& names) {
  // Holds for this one message and is cleared afterwards, since scriptedTarget() would otherwise
  // keep sending later messages to this federate.
  m_board->sendToFederate = federate;
  const bool done = send(type, names, ints, data);
  m_board->sendToFederate = 0;
  return done;
}

bool FakeCrc::sendRaw(const void* bytes, unsigned length, std::uint32_t federate) {
  // Too many bytes are refused outright rather than cut as in send(), because a shortened raw
  // message would be a different test.
  if (length > sizeof m_board->rawBytes) return false;
  std::memcpy(m_board->rawBytes, bytes, length);
  m_board->rawLength = length;
  m_board->sendToFederate = federate;
  const bool done = act(&CrcBoard::sendRaw);
  m_board->sendToFederate = 0;
  return done;
}

// Sends a timed message of the given type with the time value / scale, so 25 with scale 10 means
// 2.5. timeFinal is cleared because an earlier sendFinalTime() leaves it set.
bool FakeCrc::sendTime(unsigned type, long long value, unsigned kind, long long scale) {
  m_board->timeType = type;
  m_board->timeValue = value;
  m_board->timeScale = scale;
  m_board->timeFinal = 0;
  m_board->timeKind = kind;
  return act(&CrcBoard::sendTime);
}

bool FakeCrc::sendFinalTime(unsigned type, unsigned kind) {
  m_board->timeType = type;
  m_board->timeFinal = 1;
  m_board->timeKind = kind;
  return act(&CrcBoard::sendTime);
}

bool FakeCrc::sendTimeStamped(long long value, unsigned long long retraction, unsigned sourceFederate,
                              long long scale) {
  m_board->timeType = 89;
  m_board->timeValue = value;
  m_board->timeScale = scale;
  m_board->timeFinal = 0;
  m_board->retraction = retraction;
  m_board->sourceFederate = sourceFederate;
  return act(&CrcBoard::sendTime);
}

bool FakeCrc::sendRetraction(unsigned long long retraction, unsigned sourceFederate) {
  m_board->timeType = 127;
  m_board->retraction = retraction;
  m_board->sourceFederate = sourceFederate;
  return act(&CrcBoard::sendTime);
}

// The child may still be adding lines. Wait with waitReceived() first: noteTime() writes its line
// before the message is counted.
std::string FakeCrc::times() const { return std::string(m_board->times); }

// n is the total since the CRC started, not since this call. To wait for one more message, take
// the present count and add 1. Types from 214 on are not counted, so waiting for them runs into
// the timeout.
bool FakeCrc::waitReceived(unsigned type, unsigned n, int timeoutMs) const {
  CrcBoard* board = m_board;
  return zorv::test::waitUntil([board, type, n] { return board->received[type].load() >= n; }, timeoutMs);
}

void CountingAmbassador::connectionLost(std::wstring const& faultDescription) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastFault = faultDescription;
  }
  // Increased after the text is stored, so a test that sees the new count finds the matching
  // fault. It also comes before the throws, so a refusing callback is counted too.
  ++lost;
  // Kind 1 throws an exception of the HLA API, kind 2 one from the standard library, so a test can
  // cover both ways in which federate code may fail.
  if (throwKind == 1) throw hlaapi::FederateInternalError(L"the federate refuses");
  if (throwKind == 2) throw std::runtime_error("the federate fails");
}

std::wstring CountingAmbassador::lastFault() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lastFault;
}

// Stores the line under the lock, then runs the action a test placed in inside, on the thread that
// delivers the callback. This lets a test call back into the library from within a callback.
void CountingAmbassador::note(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  }
  if (inside) {
    std::function<void()> run;
    // The swap empties the member before the call, so the action runs once even if it sets off
    // another callback that ends up in note(). The lock is already released, so the action may
    // call lines().
    run.swap(inside);
    run();
  }
}

// Returns a copy made under the lock, so callers can go through it while callbacks keep adding
// lines.
std::vector<std::string> CountingAmbassador::lines() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lines;
}

std::string CountingAmbassador::joined() const {
  std::string all;
  for (const std::string& line : lines()) all += line + "\n";
  return all;
}

void CountingAmbassador::reportFederationExecutions(
    hlaapi::FederationExecutionInformationVector const& theFederationExecutionInformationList) {
  std::string line = "list";
  for (const auto& e : theFederationExecutionInformationList)
    line += " " + narrow(e.federationExecutionName) + "=" + narrow(e.logicalTimeImplementationName);
  note(line);
}

void CountingAmbassador::synchronizationPointRegistrationSucceeded(std::wstring const& label) {
  note("registered " + narrow(label));
}

void CountingAmbassador::synchronizationPointRegistrationFailed(std::wstring const& label,
                                                                hlaapi::SynchronizationPointFailureReason reason) {
  note("not registered " + narrow(label) + " " + std::to_string(static_cast<int>(reason)));
}

void CountingAmbassador::announceSynchronizationPoint(std::wstring const& label,
                                                      hlaapi::VariableLengthData const& theUserSuppliedTag) {
  note("announced " + narrow(label) + " " +
       std::string(static_cast<const char*>(theUserSuppliedTag.data()), theUserSuppliedTag.size()));
}

void CountingAmbassador::federationSynchronized(std::wstring const& label,
                                                hlaapi::FederateHandleSet const& failedToSyncSet) {
  std::string line = "synchronized " + narrow(label);
  for (const auto& h : failedToSyncSet) line += " " + narrow(h.toString());
  note(line);
}

// The line is noted before the throw, here and in the other advisory and time callbacks, so a test
// can see that the callback arrived even when it then fails.
void CountingAmbassador::startRegistrationForObjectClass(hlaapi::ObjectClassHandle theClass) {
  note("start " + narrow(theClass.toString()));
  advisoryThrow();
}

void CountingAmbassador::stopRegistrationForObjectClass(hlaapi::ObjectClassHandle theClass) {
  note("stop " + narrow(theClass.toString()));
  advisoryThrow();
}

void CountingAmbassador::turnInteractionsOn(hlaapi::InteractionClassHandle theHandle) {
  note("on " + narrow(theHandle.toString()));
  advisoryThrow();
}

void CountingAmbassador::turnInteractionsOff(hlaapi::InteractionClassHandle theHandle) {
  note("off " + narrow(theHandle.toString()));
  advisoryThrow();
}

// A final time is recognised first, since it has no ordinary number to print. A time that is
// neither of the two standard kinds gives "?". Floating-point times use %g, as in valueText(), so
// both sides print the same value alike.
std::string timeText(const hlaapi::LogicalTime& time) {
  if (time.isFinal()) return "final";
  char text[64] = "?";
  if (const auto* i = dynamic_cast<const hlaapi::HLAinteger64Time*>(&time))
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(i->getTime()));
  else if (const auto* f = dynamic_cast<const hlaapi::HLAfloat64Time*>(&time))
    std::snprintf(text, sizeof text, "%g", f->getTime());
  return text;
}

void CountingAmbassador::timeRegulationEnabled(hlaapi::LogicalTime const& theFederateTime) {
  note("regulating " + timeText(theFederateTime));
  timeThrow();
}

void CountingAmbassador::timeConstrainedEnabled(hlaapi::LogicalTime const& theFederateTime) {
  note("constrained " + timeText(theFederateTime));
  timeThrow();
}

void CountingAmbassador::timeAdvanceGrant(hlaapi::LogicalTime const& theTime) {
  note("grant " + timeText(theTime));
  timeThrow();
}

void CountingAmbassador::requestRetraction(hlaapi::MessageRetractionHandle theHandle) {
  note("retract " + narrow(theHandle.toString()));
  timeThrow();
}

// Separate from throwFromAdvisory, so a test can make the time callbacks fail while the advisories
// go on working, or the other way round.
void CountingAmbassador::timeThrow() {
  if (throwFromTime == 1) throw hlaapi::FederateInternalError(L"the federate refuses the time callback");
  if (throwFromTime == 2) throw std::runtime_error("the time callback fails");
}

void CountingAmbassador::advisoryThrow() {
  if (throwFromAdvisory == 1) throw hlaapi::FederateInternalError(L"the federate refuses the advisory");
  if (throwFromAdvisory == 2) throw std::runtime_error("the advisory fails");
}

// Names come in directory order, each followed by a space, so two listings can be compared to spot
// leftover shared memory. A directory that can't be opened gives empty text, just like an empty
// one.
std::string shmListing() {
  std::string names;
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names += std::string(e->d_name) + " ";
    closedir(d);
  }
  return names;
}

// Joins the contents of the files in the current directory whose names start with "lrc_". The
// order is that of the directory, so search the text for a line instead of relying on the sequence
// of files.
std::string lrcLogs() {
  std::string all;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "lrc_", 4) == 0) all += zorv::test::readTextFile(e->d_name);
    closedir(d);
  }
  return all;
}

}  // namespace ltest
