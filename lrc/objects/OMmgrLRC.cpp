// The object manager's state and lifecycle, object creation, the queries about one object, the
// monitoring answers and the "OML SAV" block.
#include "lrc/objects/OMmgrLRC.h"

#include <RTI/Exception.h>

#include <cstring>

#include "fdd/FDDmanager.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/ddm/RegionSets.h"
#include "lrc/objects/ObjectClassPublication.h"
#include "messages/MsgBasic.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgQueue.h"
#include "messages/RTImessage.h"
#include "messages/RTImessageFactory.h"
#include "messages/TSmessage.h"
#include "runtime/ByteReader.h"
#include "runtime/Logger.h"
#include "runtime/Utilities.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

const std::wstring OMmgrLRC::HLA_OBJECT_INSTANCE_NAME_PREFIX = L"HLAOI_NAME_";

// No table of known objects exists after construction; m_objects stays null until setJoined, and
// the queries below test for that.
OMmgrLRC::OMmgrLRC(FederateStack* stack)
    : m_stack(stack),
      m_lrc(stack->lrc()),
      m_logger(stack->logger()),
      m_strings(stack->lrcStrings()),
      m_factory(stack->messageFactory()),
      m_updateRatesEnabled(stack->useUpdateRates()) {}

OMmgrLRC::~OMmgrLRC() { clear(); }

// Ends one membership completely. The caller holds the LRC mutex, so no service sees the tables
// half emptied; calling it when nothing is left does no harm, which the destructor and setJoined
// rely on.
void OMmgrLRC::clear() {
  // Records point at the names' keys: the records go first.
  m_objects.reset();
  m_heldSubscribers.clear();
  m_seeded.clear();
  m_seededSent.clear();
  m_seedAdvice.clear();
  m_parked.clear();
  // This counter is also read without the mutex, so it has to follow the map it mirrors; otherwise
  // hasParkedReflections would keep reporting reflections that are gone.
  m_parkedCount.store(0);
  // Held updates belong to the membership (and the state) they were made in.
  m_held.clear();
  m_heldLoad.clear();
  m_heldBytes = 0;
  m_heldCount.store(0);
  m_heldSentRetractable.clear();
  m_holdTargets.clear();
  m_highestDiscovered.clear();
  // Services waiting for a subscriber account or for room let the LRC mutex go while they sleep.
  // Waking them here makes them check membership again now instead of sleeping on until their
  // time-out.
  m_accountArrived.notify_all();
  m_heldRoom.notify_all();
  m_reservedNames.clear();
  m_discoveredNames.clear();
}

// Starts from clear so that no name, held update or parked reflection of an earlier membership
// survives into the new one. restore begins with the same step.
void OMmgrLRC::setJoined() {
  clear();
  m_objects = std::make_unique<KnownObjects>();
}

// ---- helpers shared by the services ----

const FDDmanager& OMmgrLRC::fdd() const { return *m_lrc->fdd(); }

void OMmgrLRC::throwInternal() const { throw hlaapi::RTIinternalError(m_lrc->text(ltxt::INTERNAL_ERROR)); }

void OMmgrLRC::throwSendFailed() const {
  // A message refused because a host it addresses takes data too slowly says so: the caller can
  // act on that. Every other refusal is the log's to explain.
  const RTImessageFactory::SendFailure failure = m_factory->takeSendFailure();
  if (failure.code == libtransport::RC_PACED)
    throw hlaapi::RTIinternalError(m_lrc->text(ltxt::SEND_PACED, failure.pacedMs));
  throwInternal();
}

// The lock is returned to the caller, who keeps the mutex for as long as it holds the result. If a
// check throws, the local lock is destroyed during unwinding, so the mutex is never left locked.
std::unique_lock<std::mutex> OMmgrLRC::lockMember() {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  m_lrc->NotDisconnectedResignedSavingRestoring();
  // Joined always comes with a table and an FDD; the guard keeps a torn state harmless.
  if (!m_objects || !m_lrc->fdd()) throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
  return lock;
}

// Unlike lockMember, this does not refuse because of a running save or restore, so queries that
// only read can use it then. The connection is tested first, so a disconnected federate gets
// NotConnected and not the membership exception.
std::unique_lock<std::mutex> OMmgrLRC::lockJoined() {
  std::unique_lock<std::mutex> lock(m_lrc->stateMutex());
  if (!m_lrc->isConnected()) throw hlaapi::NotConnected(m_lrc->text(ltxt::NOT_CONNECTED));
  if (!m_lrc->isJoined() || !m_objects || !m_lrc->fdd())
    throw hlaapi::FederateNotExecutionMember(m_lrc->text(ltxt::NOT_JOINED));
  return lock;
}

// The reference points into the table of known objects and is good only while the caller holds the
// LRC mutex; once that is released, another thread may remove the object.
ObjectInstanceLRC& OMmgrLRC::knownObject(std::uint32_t object) {
  ObjectInstanceLRC* record = m_objects ? m_objects->getObject(object) : nullptr;
  if (!record) throw hlaapi::ObjectInstanceNotKnown(m_lrc->text(ltxt::OBJECT_NOT_KNOWN, object));
  return *record;
}

bool OMmgrLRC::joinedWithTable() const { return m_lrc->isJoined() && m_objects && m_lrc->fdd(); }

bool OMmgrLRC::sendToCRC(RTImessage& message) {
  // Destination 0 is the CRC; federates have handles from 1 on.
  message.addDestination(0u);
  return m_factory->send(&message, m_factory->getFederationID());
}

// A failed send does not stop the loop, so the remaining receivers still get their messages. The
// list is emptied in either case: failed messages are freed, not kept for another attempt.
bool OMmgrLRC::sendAllLogged(Messages& messages) {
  bool all = true;
  for (auto& message : messages) {
    if (!message) continue;
    if (!m_factory->send(message.get(), m_factory->getFederationID())) {
      all = false;
      m_logger->logMessage("OMmgrLRC.send", Logger::SEVERITY_ERROR, m_strings, ltxt::SEND_FAILED,
                           message->getType());
    }
  }
  messages.clear();
  return all;
}

void OMmgrLRC::queueCallback(std::unique_ptr<RTImessage> message) {
  // A message the queue refuses (callbacks stopped) is freed by the LRC.
  m_lrc->queueCallback(std::move(message));
}

bool OMmgrLRC::isTimeRegulating() const {
  const TimeMgrLRC* time = m_stack->timeManager();
  return time && time->isRegulating();
}

bool OMmgrLRC::isTimeConstrained() const {
  const TimeMgrLRC* time = m_stack->timeManager();
  return time && time->isConstrained();
}

bool OMmgrLRC::isValidSentTime(const hlaapi::LogicalTime& time) const {
  const TimeMgrLRC* manager = m_stack->timeManager();
  // Without a time manager there is nothing to judge the stamp by, so it is accepted.
  return !manager || manager->isValidSentTime(time);
}

void OMmgrLRC::storeRetractableTSOmessage(std::unique_ptr<RTImessage> message) {
  TimeMgrLRC* time = m_stack->timeManager();
  if (!time || !message) return;
  // Only the time-stamped classes are kept; the time manager frees what it cannot keep.
  if (auto* stamped = dynamic_cast<TSmessage*>(message.get())) {
    // Ownership moves to the pointer of the derived type: release first, then wrap, so that
    // exactly one owner frees the message. A message of another class stays in `message` and is
    // freed on return.
    message.release();
    time->storeRetractableTSOmessage(std::unique_ptr<TSmessage>(stamped));
  }
}

// ---- creation ----

ObjectInstanceLRC* OMmgrLRC::createObject(std::uint32_t objectClass, const ObjectClassPublication* publication,
                                          const std::wstring* name, std::uint32_t& object) {
  // The handle carries the registering federate in its upper 16 bits and the local id in the lower
  // 16. For federate 3 whose highest local id is 4, the new object is 0x00030005. The limit check
  // keeps the local id from spilling into the federate's half.
  const std::uint32_t self = m_lrc->federateHandle();
  const std::uint32_t local = m_objects->getMaxLocalId(self) + 1;
  if (local > kMaxLocalId) throw hlaapi::RTIinternalError(m_lrc->text(ltxt::TOO_MANY_OBJECTS, kMaxLocalId));
  object = (self << 16) | local;
  const std::wstring* key = nullptr;
  std::map<std::wstring, std::uint32_t>::iterator entry;
  if (name) {
    // A name must have been reserved by this federate first. Its entry holds 0 while no object
    // uses it and the object's handle afterwards, so a second registration under the same name is
    // refused with the handle that has it.
    entry = m_reservedNames.find(*name);
    if (entry == m_reservedNames.end())
      throw hlaapi::ObjectInstanceNameNotReserved(m_lrc->text(ltxt::OBJECT_NAME_NOT_RESERVED, name->c_str()));
    if (entry->second != 0)
      throw hlaapi::ObjectInstanceNameInUse(m_lrc->text(ltxt::OBJECT_NAME_IN_USE, name->c_str(), entry->second));
    // The record keeps a pointer to the map's own key, not to the caller's string. Map keys do not
    // move when other entries come or go, but this entry must not be erased while the record still
    // points at it.
    key = &entry->first;
  }
  auto record = std::make_unique<ObjectInstanceLRC>(fdd(), self, objectClass, objectClass, key);
  // Until the table accepts the record, the unique_ptr owns it and frees it on a throw. The name
  // entry is marked as used only after that, so a refused object leaves the name free for another
  // try.
  if (!m_objects->addObject(object, record.get())) throwInternal();
  ObjectInstanceLRC* created = record.release();
  if (name) entry->second = object;
  // Attribute 0 is marked separately because the loop below uses 0 as its end marker and can never
  // yield it. Without a publication it is the only attribute marked as owned here.
  created->setAttributeOwned(fdd(), 0);
  if (publication) {
    std::set<std::uint32_t>::const_iterator cursor;
    for (std::uint32_t a = publication->getNextAttribute(0, cursor); a != 0;
         a = publication->getNextAttribute(a, cursor))
      created->setAttributeOwned(fdd(), a);
    // Its first updates reach the federates that receive the class already.
    seedSubscribers(object, *created, *publication);
  }
  return created;
}

std::uint32_t OMmgrLRC::countOwnedObjects() const {
  if (!m_objects) return 0;
  std::uint32_t count = 0;
  std::uint32_t cursor = 0;
  // The cursor starts at 0 and receives the handle of the object just returned, from which the
  // next call goes on.
  while (const ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true))
    if (record->getState() & ObjectInstanceLRC::kPrivilegeToDelete) ++count;
  return count;
}

void OMmgrLRC::listOwnedObjectCounts(std::map<std::uint32_t, std::uint32_t>& counts) const {
  counts.clear();
  if (!m_objects) return;
  std::uint32_t cursor = 0;
  while (const ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true))
    if (record->getState() & ObjectInstanceLRC::kPrivilegeToDelete) ++counts[record->getRegisteredClass()];
}

bool OMmgrLRC::cancelDeferredObjectDeletion(std::uint32_t object) {
  ObjectInstanceLRC* record = m_objects ? m_objects->getObject(object) : nullptr;
  if (!record) return false;
  // A null time is the state without a deferred deletion. The object itself stays in the table.
  record->setDeferredDeletionTime(nullptr);
  return true;
}

std::uint32_t OMmgrLRC::getKnownObjectClassId(std::uint32_t object) {
  auto lock = lockJoined();
  return knownObject(object).getKnownClass();
}

double OMmgrLRC::getUpdateRateValueForAttribute(std::uint32_t object, std::uint32_t attribute) {
  auto lock = lockJoined();
  ObjectInstanceLRC& record = knownObject(object);
  const AttributeInstance* a = record.getAttributeInstance(fdd(), attribute);
  if (!a)
    throw hlaapi::AttributeNotDefined(m_lrc->text(ltxt::OBJECT_ATTRIBUTE_NOT_DEFINED, object, attribute));
  std::wstring name;
  double rate = 0.0;
  // Index 0 means that no rate is set for the attribute. That case and an index the FDD does not
  // know both answer 0.0.
  if (a->getUpdateRateIndex() == 0 || !fdd().getUpdateRate(a->getUpdateRateIndex(), name, rate)) return 0.0;
  return rate;
}

// ---- monitoring answers ----

void OMmgrLRC::listObjectAttributes(std::unique_ptr<RTImessage> request) {
  // Another message form is dropped without an answer.
  const auto* asked = dynamic_cast<const MsgLong*>(request.get());
  if (!asked) return;
  const std::uint32_t object = asked->getValue();
  std::unique_ptr<RTImessage> reply;
  {
    // The reply is built completely under the mutex and sent after this block, since sending while
    // holding it would block the other services.
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    const std::uint32_t federation = m_factory->getFederationID();
    const std::uint32_t self = m_lrc->federateHandle();
    ObjectInstanceLRC* record = m_objects->getObject(object);
    if (!record) {
      // An unknown object still gets an answer, so the asker is not left waiting. The first
      // integer packs both identities: federate 3 in federation 7 gives 0x00030007.
      reply = std::make_unique<Msg2Long>(Msg2Long::TYPE_206, hlaapi::TRANSPORTATION_BEST_EFFORT,
                                         (self << 16) | (federation & 0xFFFF), object);
    } else {
      auto list = std::make_unique<MsgEnvFedObjectAttrList>(hlaapi::TRANSPORTATION_BEST_EFFORT, federation, self,
                                                            object, record->getAttributeCount());
      int cursor = -1;
      std::uint32_t attribute = 0;
      while (const AttributeInstance* a = record->getNextAttribute(fdd(), cursor, attribute)) {
        using L = MsgEnvFedObjectAttrList;
        // These defaults describe an attribute that is neither owned nor being acquired and is in
        // scope; the branches below change only what differs.
        L::OwnershipType ownership = L::OWNERSHIP_NOT_OWNED;
        L::ScopeType scope = L::SCOPE_IN;
        const UpdateRegionSet* set = a->getUpdateRegionSet();
        const std::uint32_t regions = set ? static_cast<std::uint32_t>(set->getRealizations().size()) : 0;
        // The meaning of these two numbers depends on ownership. For an owned attribute the first
        // counts its subscribers with regions, and the second those its updates go to while
        // updates are on; otherwise the first is just 1 or 0 for this federate's own subscription,
        // and the second stays 0.
        std::uint32_t withRegions = 0;
        std::uint32_t third = 0;
        if (a->isOwned()) {
          ownership = L::OWNERSHIP_OWNED;
          withRegions = a->countSubscribersWithRegions();
          if (a->getState() & AttributeInstance::kUpdatesOn) {
            // The subscribers without regions are listed up to a terminating 0. With two of them
            // and three addressees whose regions intersect, the total is 5.
            for (std::uint32_t i = 0; a->getSubscriberWoRegions(i) != 0; ++i) ++third;
            third += a->countAddresseesWithRegionsIntersected();
          }
        } else {
          if (a->getState() & AttributeInstance::kAcquisitionPending) ownership = L::OWNERSHIP_ACQUIRING;
          if (!a->isInScope())
            scope = (a->getForeignOwner() != 0 && a->getDDMinfo()) ? L::SCOPE_OUT_WITH_REGION : L::SCOPE_OUT;
          withRegions = a->isSubscribedWithRegions() ? 1 : 0;
        }
        list->addAttrProp(attribute, fdd().getAttributeName(attribute), ownership, scope, regions, withRegions, third,
                          (a->getState() & AttributeInstance::kTimestampOrder) != 0);
      }
      reply = std::move(list);
    }
  }
  reply->addDestination(request->getSender());
  m_factory->send(reply.get(), m_factory->getFederationID());
}

void OMmgrLRC::listObjectInstances(std::unique_ptr<RTImessage> request) {
  std::unique_ptr<MsgEnvFedObjectList> reply;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    if (!joinedWithTable()) return;
    const std::uint32_t self = m_lrc->federateHandle();
    reply = std::make_unique<MsgEnvFedObjectList>(hlaapi::TRANSPORTATION_BEST_EFFORT, m_factory->getFederationID(),
                                                  self, m_objects->countObjects());
    std::uint32_t cursor = 0;
    // Each object is condensed into six counters. Owned attributes feed the first three and the
    // others the last three, so an attribute never counts on both sides.
    while (ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true)) {
      std::uint32_t owned = 0, withRegionSet = 0, updating = 0, acquiring = 0, subscribed = 0, inScope = 0;
      int position = -1;
      std::uint32_t attribute = 0;
      while (const AttributeInstance* a = record->getNextAttribute(fdd(), position, attribute)) {
        if (a->isOwned()) {
          ++owned;
          if (a->getUpdateRegionSet()) ++withRegionSet;
          if (a->getState() & AttributeInstance::kUpdatesOn) ++updating;
        } else {
          if (a->getState() & AttributeInstance::kAcquisitionPending) ++acquiring;
          if (a->isSubscribed()) ++subscribed;
          if (a->isInScope()) ++inScope;
        }
      }
      // An instance without a name of its own is reported under the name generated from its
      // handle, so the field is filled for each object.
      const std::wstring name = record->getName() ? *record->getName() : createHLAObjectInstanceName(cursor);
      // The upper half of the handle tells whether this federate registered the object: 0x00030005
      // >> 16 is 3. This is independent of who holds the privilege to delete now, which is the
      // next argument.
      reply->addObjectProp(cursor, name, fdd().getObjectClassName(record->getKnownClass()), (cursor >> 16) == self,
                           (record->getState() & ObjectInstanceLRC::kPrivilegeToDelete) != 0, owned, withRegionSet,
                           updating, acquiring, subscribed, inScope);
    }
  }
  reply->addDestination(request->getSender());
  m_factory->send(reply.get(), m_factory->getFederationID());
}

// ---- the saved block ----

std::uint32_t OMmgrLRC::savedSize() const {
  // Must mirror save field by field, because save compares its final offset with this result. The
  // signature and three 4-byte counts make 20 bytes for an empty state; each name adds its encoded
  // length and a 4-byte handle, each object a 4-byte handle and its record.
  std::uint64_t size = sizeof SAVE_SIGNATURE + 4;
  for (const auto& entry : m_reservedNames) size += getWstringEncodedLength(entry.first) + 4;
  size += 4;
  for (const auto& entry : m_discoveredNames) size += getWstringEncodedLength(entry.first) + 4;
  size += 4;
  if (m_objects) {
    std::uint32_t cursor = 0;
    while (const ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true))
      size += 4 + static_cast<std::uint64_t>(record->savedSize());
  }
  // The sum is kept in 64 bits so that a huge state is capped here and does not wrap round to a
  // small, plausible size.
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

std::uint32_t OMmgrLRC::save(void* buffer, std::uint32_t size) const {
  const std::uint32_t need = savedSize();
  // A caller can learn the needed size this way: with 100 bytes needed and 40 given, the result is
  // 0xFFFFFF9C, which negated is 100.
  if (size < need) return 0u - need;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  ByteWriter w(buffer, size);
  w.writeBytes(SAVE_SIGNATURE, sizeof SAVE_SIGNATURE);
  auto names = [&w](const std::map<std::wstring, std::uint32_t>& table) {
    w.write(static_cast<std::uint32_t>(table.size()));
    for (const auto& entry : table) {
      w.writeWstring(entry.first);
      w.write(entry.second);
    }
  };
  names(m_reservedNames);
  names(m_discoveredNames);
  // The number of objects is known only after the walk, so a zero is written here and overwritten
  // at this offset once the loop is done.
  const std::size_t countAt = w.offset();
  w.write(std::uint32_t{0});
  std::uint32_t count = 0;
  if (m_objects) {
    std::uint32_t cursor = 0;
    while (const ObjectInstanceLRC* record = m_objects->getNextObject(cursor, true)) {
      if (!w.write(cursor)) return 0;
      const std::uint32_t at = static_cast<std::uint32_t>(w.offset());
      const std::uint32_t n = record->save(out + at, size - at);
      // The record writes straight into the buffer behind the writer's back, so the writer is
      // moved past it by hand. A record whose length differs from its announced size would shift
      // everything after it, hence the whole save fails.
      if (n == 0 || n != record->savedSize() || !w.skip(n)) return 0;
      ++count;
    }
  }
  if (!w.ok()) return 0;
  std::memcpy(out + countAt, &count, sizeof count);
  return w.offset() == need ? need : 0;
}

std::uint32_t OMmgrLRC::restore(const void* data, std::uint32_t size) {
  static const char* const kSource = "OMmgrLRC.restore";
  // The state is emptied before the block is even looked at, so a refused block leaves an empty
  // joined state and not the former one.
  setJoined();
  if (!data || size < sizeof SAVE_SIGNATURE || std::memcmp(data, SAVE_SIGNATURE, sizeof SAVE_SIGNATURE) != 0) {
    m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_SIGNATURE);
    return 0;
  }
  ByteReader r(data, size);
  r.skip(sizeof SAVE_SIGNATURE);
  // Each read is checked, so a count larger than the data behind it ends at the first entry that
  // cannot be read. The table keeps the entries read up to then.
  auto names = [&r](std::map<std::wstring, std::uint32_t>& table) {
    std::uint32_t count = 0;
    if (!r.read(count)) return false;
    for (std::uint32_t k = 0; k < count; ++k) {
      std::wstring name;
      std::uint32_t handle = 0;
      if (!r.readWstring(name) || !r.read(handle)) return false;
      table[name] = handle;
    }
    return true;
  };
  if (!names(m_reservedNames) || !names(m_discoveredNames)) return 0;
  std::uint32_t count = 0;
  if (!r.read(count)) return 0;
  auto unusable = [this](const char* part) {
    m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_UNUSABLE, part);
    return 0u;
  };
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t handle = 0;
    if (!r.read(handle)) return 0;
    std::uint32_t consumed = 0;
    // The record tells through `consumed` how many bytes it took, as its length is not stored
    // ahead of it. The reader has to be moved on by exactly that much to reach the next handle.
    std::unique_ptr<ObjectInstanceLRC> record(
        ObjectInstanceLRC::createFromSaved(r.current(), static_cast<std::uint32_t>(r.remaining()), fdd(), consumed));
    if (!record) return unusable("object");
    if (!r.skip(consumed)) {
      m_logger->logMessage(kSource, Logger::SEVERITY_ERROR, m_strings, ltxt::SAVED_BLOCK_DAMAGED, "object");
      return 0;
    }
    // The table takes ownership only on success. After a refusal the unique_ptr still holds the
    // record and frees it, so release must stay behind this test.
    if (!m_objects->addObject(handle, record.get())) return unusable("object identifier");
    record.release();
  }
  // The names stand ahead of the objects in the block, so records are first built without them and
  // linked here. As in createObject, each record gets a pointer to the map's key.
  for (const auto& entry : m_reservedNames) {
    // A name reserved but not used for an object yet has handle 0 and nothing to link.
    if (entry.second == 0) continue;
    ObjectInstanceLRC* record = m_objects->getObject(entry.second);
    if (!record) return unusable("object identifier in the Reserved Names");
    record->setName(&entry.first);
  }
  // Handle 0 is not skipped here: a discovered name belongs to an instance, so each entry must
  // lead to a restored object.
  for (const auto& entry : m_discoveredNames) {
    ObjectInstanceLRC* record = m_objects->getObject(entry.second);
    if (!record) return unusable("object identifier in the Discovered Names");
    record->setName(&entry.first);
  }
  return static_cast<std::uint32_t>(r.offset());
}

}  // namespace zorv
