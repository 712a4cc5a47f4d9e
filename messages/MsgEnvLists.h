#pragma once
// Monitoring answers that list what a process holds: federation executions, federates,
// synchronization points, publications, subscriptions, object instances and the attributes
// of one instance. Entries are kept decoded; the packed bytes are made on the first pack,
// after which additions are refused.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messages/RTImessage.h"
#include "runtime/ByteReader.h"

namespace zorv {

class MsgEnvList : public RTImessage {
 public:
  const char* pack() override;
  unsigned packedSize() override;

 protected:
  MsgEnvList(unsigned type, TransportationTypeExt transportation, unsigned federation,
             unsigned federate)
      : RTImessage(type, transportation, federation, federate) {}
  MsgEnvList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender)
      : RTImessage(bytes, length, sender) {}

  // Bytes before the first entry, header included.
  virtual unsigned fixedSize() const = 0;
  virtual unsigned entryCount() const = 0;
  virtual std::size_t entrySize(unsigned index) const = 0;
  // Writes what follows the header up to the first entry (per-message fields and count).
  virtual void writeFixed(ByteWriter& out) const = 0;
  virtual void writeEntry(ByteWriter& out, unsigned index) const = 0;
  // What follows the entries (none by default).
  virtual std::size_t trailerSize() const { return 0; }
  virtual void writeTrailer(ByteWriter&) const {}

  bool isPacked() const { return m_buffer != nullptr; }
  void markStale() { m_packedSize = 0; }
  // Reads entries until the bytes end; the message is invalid unless the entries fill the
  // bytes exactly and their number equals the count.
  template <typename ReadEntry>
  void parseEntries(ByteReader& in, unsigned count, ReadEntry readEntry);
  static bool readName(ByteReader& in, std::wstring& out);
  static std::size_t nameSize(const std::wstring& text);

 private:
  unsigned m_packedSize = 0;
  std::unique_ptr<char[]> m_buffer;
};

template <typename ReadEntry>
void MsgEnvList::parseEntries(ByteReader& in, unsigned count, ReadEntry readEntry) {
  unsigned read = 0;
  while (in.ok() && in.remaining() > 0) {
    if (!readEntry(in)) {
      invalidate();
      return;
    }
    ++read;
  }
  if (!in.ok() || read != count) invalidate();
}

// Attributes of one object instance (type 204).
class MsgEnvFedObjectAttrList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_204 = 204 };
  enum OwnershipType : unsigned { OWNERSHIP_NOT_OWNED = 0, OWNERSHIP_OWNED = 1, OWNERSHIP_ACQUIRING = 2 };
  enum ScopeType : unsigned { SCOPE_IN = 0, SCOPE_OUT = 1, SCOPE_OUT_WITH_REGION = 2 };

  MsgEnvFedObjectAttrList(TransportationTypeExt transportation, unsigned federation, unsigned federate,
                          unsigned object, unsigned reserve);
  MsgEnvFedObjectAttrList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getObject() const { return m_object; }
  unsigned getEntryCount() const { return entryCount(); }
  bool addAttrProp(unsigned attribute, const std::wstring& name, OwnershipType ownership, ScopeType scope,
                   unsigned value1, unsigned value2, unsigned value3, bool flag);
  bool getAttrProp(unsigned index, unsigned& attribute, std::wstring& name, OwnershipType& ownership,
                   ScopeType& scope, unsigned& value1, unsigned& value2, unsigned& value3, bool& flag) const;

 protected:
  unsigned fixedSize() const override { return 18; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned attribute = 0;
    std::wstring name;
    unsigned flags = 0;
    unsigned value1 = 0, value2 = 0, value3 = 0;
  };
  unsigned m_object = 0;
  std::vector<Entry> m_entries;
};

// Published (192) or subscribed (196) attributes of one object class.
class MsgEnvFedClassAttrList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_192 = 192, TYPE_196 = 196 };

  MsgEnvFedClassAttrList(MessageType type, TransportationTypeExt transportation, unsigned federation,
                         unsigned federate, unsigned objectClass, unsigned reserve);
  MsgEnvFedClassAttrList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getObjectClass() const { return m_class; }
  unsigned getEntryCount() const { return entryCount(); }
  bool addAttrProp(unsigned attribute, const std::wstring& name, bool flag, unsigned value);
  bool getAttrProp(unsigned index, unsigned& attribute, std::wstring& name) const;
  bool getAttrProp(unsigned index, unsigned& attribute, std::wstring& name, bool& flag, unsigned& value) const;

 protected:
  unsigned fixedSize() const override { return 16; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned attribute = 0;
    std::wstring name;
    bool flag = false;
    unsigned value = 0;
  };
  unsigned m_class = 0;
  std::vector<Entry> m_entries;
};

// Published (190) or subscribed (194) object classes.
class MsgEnvFedObjClassList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_190 = 190, TYPE_194 = 194 };

  MsgEnvFedObjClassList(MessageType type, TransportationTypeExt transportation, unsigned federation,
                        unsigned federate, unsigned reserve);
  MsgEnvFedObjClassList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getEntryCount() const { return entryCount(); }
  bool addClassProp(unsigned objectClass, const std::wstring& name, unsigned value1, unsigned value2);
  bool getClassProp(unsigned index, unsigned& objectClass, std::wstring& name, unsigned& value1) const;
  bool getClassProp(unsigned index, unsigned& objectClass, std::wstring& name, unsigned& value1,
                    unsigned& value2) const;

 protected:
  unsigned fixedSize() const override { return 14; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned objectClass = 0;
    std::wstring name;
    unsigned value1 = 0, value2 = 0;
  };
  std::vector<Entry> m_entries;
};

// Published (198) or subscribed (200) interaction classes.
class MsgEnvFedIntClassList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_198 = 198, TYPE_200 = 200 };

  MsgEnvFedIntClassList(MessageType type, TransportationTypeExt transportation, unsigned federation,
                        unsigned federate, unsigned reserve);
  MsgEnvFedIntClassList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getEntryCount() const { return entryCount(); }
  // value1 keeps its low 31 bits; the flag travels in bit 31 of the same word.
  bool addClassProp(unsigned interactionClass, const std::wstring& name, bool flag, unsigned value1,
                    unsigned value2);
  bool getClassProp(unsigned index, unsigned& interactionClass, std::wstring& name, bool& flag, unsigned& value1,
                    unsigned& value2) const;

 protected:
  unsigned fixedSize() const override { return 14; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned interactionClass = 0;
    std::wstring name;
    unsigned word = 0;
    unsigned value2 = 0;
  };
  std::vector<Entry> m_entries;
};

// Object instances known to the reporting federate (type 202).
class MsgEnvFedObjectList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_202 = 202 };

  MsgEnvFedObjectList(TransportationTypeExt transportation, unsigned federation, unsigned federate,
                      unsigned reserve);
  MsgEnvFedObjectList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getEntryCount() const { return entryCount(); }
  bool addObjectProp(unsigned object, const std::wstring& name1, const std::wstring& name2, bool bit0, bool bit1,
                     unsigned value1, unsigned value2, unsigned value3, unsigned value4, unsigned value5,
                     unsigned value6);
  bool getObjectProp(unsigned index, unsigned& object, std::wstring& name1, std::wstring& name2, bool& bit0,
                     bool& bit1, unsigned& value1, unsigned& value2, unsigned& value3, unsigned& value4,
                     unsigned& value5, unsigned& value6) const;

 protected:
  unsigned fixedSize() const override { return 14; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned object = 0;
    std::wstring name1, name2;
    unsigned flags = 0;
    unsigned values[6] = {};
  };
  std::vector<Entry> m_entries;
};

// Federates of a federation (160), or one federate's own information (181).
class MsgEnvFederateList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_160 = 160, TYPE_181 = 181 };

  MsgEnvFederateList(TransportationTypeExt transportation, unsigned federation, unsigned federate,
                     unsigned reserve);
  // Type 181: one entry for the source federate; flags bit 0 immediate callbacks, bit 1
  // time regulating, bit 2 time constrained; absent texts stay empty.
  MsgEnvFederateList(TransportationTypeExt transportation, unsigned federation, unsigned federate,
                     const std::wstring& name, const std::wstring& type, bool immediate, bool regulating,
                     bool constrained, const std::wstring* timeText, const std::wstring* lookaheadText);
  MsgEnvFederateList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getEntryCount() const { return entryCount(); }
  // Refused for type 181; never sets bit 0.
  bool addFederateProp(unsigned federate, const std::wstring& name1, const std::wstring& name2, bool bit1,
                       bool bit2, const std::wstring* name3, const std::wstring* name4);
  bool getFederateProp(unsigned index, unsigned& federate, std::wstring& name1, std::wstring& name2, bool& bit1,
                       bool& bit2, std::wstring& name3, std::wstring& name4) const;
  // Type 181 with exactly one entry only.
  bool getFederateProp(unsigned& federate, std::wstring& name1, std::wstring& name2, bool& bit0, bool& bit1,
                       bool& bit2, std::wstring& name3, std::wstring& name4) const;

  // What a type-181 answer may carry behind its entry for the central component, each time in
  // the federation's own encoding (empty: none): the logical time exactly, whether the grant
  // that reached it closed it (nothing at that time may come any more), the kind (1 to 4) and
  // time of the advance request the federate waits in (kind 0: none), and the time of the
  // earliest time-stamp-ordered message it holds. On the wire: u16 length and the logical time,
  // u16 flags (bit 0 closed), u16 kind, u16 length and the requested time, u16 length and the
  // earliest held time.
  struct TimeReport {
    std::vector<unsigned char> logicalTime;
    bool closed = false;
    unsigned waiting = 0;
    std::vector<unsigned char> requested;
    std::vector<unsigned char> earliestHeld;
  };
  // Type 181 before packing only; false otherwise or when a time is longer than 0xFFFF bytes.
  bool setTimeReport(TimeReport report);
  // Null when the answer carries none.
  const TimeReport* timeReport() const { return m_report ? &*m_report : nullptr; }

 protected:
  unsigned fixedSize() const override { return 14; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned federate = 0;
    unsigned flags = 0;
    std::wstring names[4];
  };
  std::vector<Entry> m_entries;
  std::size_t trailerSize() const override;
  void writeTrailer(ByteWriter& out) const override;

  std::optional<TimeReport> m_report;
};

// Federation executions (type 158).
class MsgEnvFedexList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_158 = 158 };

  MsgEnvFedexList(TransportationTypeExt transportation, unsigned reserve);
  MsgEnvFedexList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getEntryCount() const { return entryCount(); }
  bool addFedexProp(unsigned handle, const std::wstring& name1, const std::wstring& name2,
                    const std::wstring& name3, unsigned value1, unsigned value2);
  bool getFedexProp(unsigned index, unsigned& handle, std::wstring& name1, std::wstring& name2,
                    std::wstring& name3, unsigned& value1, unsigned& value2) const;

 protected:
  unsigned fixedSize() const override { return 14; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    unsigned handle = 0;
    std::wstring names[3];
    unsigned value1 = 0, value2 = 0;
  };
  std::vector<Entry> m_entries;
};

// Synchronization points of a federation (type 163).
class MsgEnvSyncpointList : public MsgEnvList {
 public:
  enum MessageType : unsigned { TYPE_163 = 163 };

  MsgEnvSyncpointList(TransportationTypeExt transportation, unsigned federation, unsigned reserve);
  MsgEnvSyncpointList(const void* bytes, unsigned length, const libtransport::sAbonentID_t& sender);

  unsigned getEntryCount() const { return entryCount(); }
  // Also refused when a list holds more than 65535 handles.
  bool addSyncpointProp(const std::wstring& label, unsigned value, const std::set<unsigned>& first,
                        const std::vector<unsigned>& second, const std::vector<unsigned>& restricted);
  bool getSyncpointProp(unsigned index, std::wstring& label, unsigned& value, std::vector<unsigned>& first,
                        std::vector<unsigned>& second) const;
  // False for an index out of range or an empty restricted list.
  bool getSyncpointRestrictedParticipants(unsigned index, std::vector<unsigned>* out) const;

 protected:
  unsigned fixedSize() const override { return 14; }
  unsigned entryCount() const override { return static_cast<unsigned>(m_entries.size()); }
  std::size_t entrySize(unsigned index) const override;
  void writeFixed(ByteWriter& out) const override;
  void writeEntry(ByteWriter& out, unsigned index) const override;

 private:
  struct Entry {
    std::wstring label;
    unsigned value = 0;
    std::vector<unsigned> first, second, restricted;
  };
  std::vector<Entry> m_entries;
};

}  // namespace zorv
