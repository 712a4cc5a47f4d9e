// Answers to the HLArequest interactions addressed to this federate: its publications and
// subscriptions, its instance and traffic counts, one instance's information and one FOM
// module's text, each as the HLAreport interactions of the request.
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/HLAhandleEncoding.h>

#include <map>
#include <mutex>

#include "fdd/FDDmanager.h"
#include "hla/types/HandleFriends.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/LRC.h"
#include "lrc/mom/MOMhandlers.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/KnownObjects.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgInteraction.h"
#include "runtime/Logger.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

// Answers requests about this federate by gathering its state and sending report interactions to
// their subscribers. Each handler first looks up the subscribers of its report and stops when
// there are none. State held by the managers is copied out under the state mutex, then encoded and
// sent after the release, while the traffic counts are read from atomic counters without taking
// that mutex here. Handles and counts are packed by the helpers below, and the request's tag goes
// back with each report. A missing or undecodable parameter becomes a MOM exception report,
// whereas a failed encoding is only logged.
hlaapi::ParameterHandle parameter(std::uint32_t handle) { return hlaapi::ParameterHandleFriend::create(handle); }

// Appends the most significant byte first, the layout of HLAinteger32BE, whatever the host's byte
// order: 258 becomes 00 00 01 02. Element counts, handle lengths and record values all go through
// here.
void putU32(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v >> 24));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}

// A handle's 8-byte encoding wrapped as HLAhandle (12 bytes).
template <class Friend>
void putHandle(std::vector<unsigned char>& out, std::uint32_t id) {
  const hlaapi::VariableLengthData raw = Friend::create(id).encode();
  // The length prefix comes from the encoding itself, so an 8-byte handle gets 00 00 00 08 in
  // front of its bytes.
  putU32(out, static_cast<std::uint32_t>(raw.size()));
  const auto* p = static_cast<const unsigned char*>(raw.data());
  out.insert(out.end(), p, p + raw.size());
}

// Encodes one handle as a whole parameter value. Inside a list, putHandle appends the wrapped form
// to the growing buffer instead.
template <class Friend>
hlaapi::VariableLengthData handleValue(std::uint32_t id) {
  return hlaapi::HandleEnc2HLAhandleEnc(Friend::create(id).encode());
}

// handleList and countList return this result while their local vector is destroyed, so the bytes
// must be copied, not referenced.
hlaapi::VariableLengthData dataOf(const std::vector<unsigned char>& bytes) {
  return hlaapi::VariableLengthData(bytes.data(), bytes.size());
}

// A list of handles; with the element boundary of four no fill bytes occur.
template <class Friend>
hlaapi::VariableLengthData handleList(const std::vector<std::uint32_t>& ids) {
  std::vector<unsigned char> out;
  // The element count leads the array. No handles give just four zero bytes; two give 4 + 2 × 12 =
  // 28 bytes.
  putU32(out, static_cast<std::uint32_t>(ids.size()));
  for (std::uint32_t id : ids) putHandle<Friend>(out, id);
  return dataOf(out);
}

// A list of records {class as HLAhandle, HLAinteger32BE}.
template <class Friend>
hlaapi::VariableLengthData countList(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& counts) {
  std::vector<unsigned char> out;
  // A record takes 12 + 4 = 16 bytes, so three records make 52 with the count. Both fields are
  // multiples of four long, hence no fill bytes here either.
  putU32(out, static_cast<std::uint32_t>(counts.size()));
  for (const auto& c : counts) {
    putHandle<Friend>(out, c.first);
    putU32(out, c.second);
  }
  return dataOf(out);
}

}  // namespace

// ---- publications and subscriptions ----

void MOM_LRC::requestPublications(const MsgInteraction& message) {
  // One request has two reports, 1 for interactions and 0 for object classes, each with its own
  // subscribers. The request is dropped only when both lists are empty.
  const std::vector<std::uint32_t> interactionSubscribers = reportSubscribers(1);
  const std::vector<std::uint32_t> classSubscribers = reportSubscribers(0);
  if (interactionSubscribers.empty() && classSubscribers.empty()) return;
  // An early way out that saves taking the mutex. The test is repeated under the lock because the
  // agent can be disabled in between.
  if (!enabled()) return;
  std::vector<std::uint32_t> interactions, classes;
  std::vector<std::vector<std::uint32_t>> attributes;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    DMmgrLRC* dm = m_lrc->stack()->declarationManager();
    if (!enabled() || !dm) return;
    dm->listPublishedInteractions(interactions);
    dm->listPublishedObjectClasses(classes);
    attributes.resize(classes.size());
    // attributes[i] belongs to classes[i]. Both are read under the same lock, so that the lists
    // describe one moment.
    for (std::size_t i = 0; i < classes.size(); ++i) dm->listPublishedAttributes(classes[i], attributes[i]);
  }
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  try {
    if (!interactionSubscribers.empty()) {
      ParameterMap map;
      map[parameter(m_federateParameter)] = ownHandleValue();
      // The interaction report is sent even when nothing is published; its list then has a count
      // of zero.
      map[parameter(m_publishedInteractions[1].parameters[0])] = handleList<hlaapi::InteractionClassHandleFriend>(interactions);
      sendReport(1, map, regionBlock(-1), tag, interactionSubscribers);
    }
    if (classSubscribers.empty()) return;
    const auto& p = m_publishedInteractions[0].parameters;
    ParameterMap base;
    // The part common to all the class reports: the federate and the number of published classes.
    base[parameter(m_federateParameter)] = ownHandleValue();
    base[parameter(p[0])] = hlaapi::HLAinteger32BE(static_cast<std::int32_t>(classes.size())).encode();
    // Without published classes a single report with count 0 and no class or attribute parameters
    // still answers the request.
    if (classes.empty()) {
      sendReport(0, base, regionBlock(-1), tag, classSubscribers);
      return;
    }
    // Sends one report per class, each repeating the total. With three classes a subscriber gets
    // three reports that all say 3, and so can tell when the answer is complete.
    for (std::size_t i = 0; i < classes.size(); ++i) {
      ParameterMap map = base;
      map[parameter(p[1])] = handleValue<hlaapi::ObjectClassHandleFriend>(classes[i]);
      map[parameter(p[2])] = handleList<hlaapi::AttributeHandleFriend>(attributes[i]);
      sendReport(0, map, regionBlock(-1), tag, classSubscribers);
    }
  } catch (const hlaapi::Exception&) {
    // Reports sent before the failure stay sent; the remaining ones are dropped.
    logData("MOM_LRC.requestPublications", Logger::SEVERITY_ERROR);
  }
}

// Follows the pattern of requestPublications with reports 3 and 2, but an object class can need
// several reports: one for each update rate among its active subscriptions and one for each among
// its passive ones.
void MOM_LRC::requestSubscriptions(const MsgInteraction& message) {
  const std::vector<std::uint32_t> interactionSubscribers = reportSubscribers(3);
  const std::vector<std::uint32_t> classSubscribers = reportSubscribers(2);
  if (interactionSubscribers.empty() && classSubscribers.empty()) return;
  if (!enabled()) return;
  std::vector<std::pair<std::uint32_t, bool>> interactions;
  std::vector<DMmgrLRC::ObjectClassSubscriptionSummary> summaries;
  std::map<std::uint32_t, std::wstring> rateNames;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    DMmgrLRC* dm = m_lrc->stack()->declarationManager();
    const FDDmanager* fdd = m_lrc->fdd();
    if (!enabled() || !dm || !fdd) return;
    dm->listSubscribedInteractions(interactions);
    dm->listSubscibedAttributes(summaries);
    // The names are read here: the object model may go with a resignation once unlocked.
    for (const auto& s : summaries) {
      // The groups are keyed by update rate. A rate used by several classes or in both maps is
      // simply looked up again and stored under the same key.
      for (const auto& g : s.active) rateNames[g.first] = fdd->getUpdateRateName(g.first);
      for (const auto& g : s.passive) rateNames[g.first] = fdd->getUpdateRateName(g.first);
    }
  }
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  try {
    if (!interactionSubscribers.empty()) {
      std::vector<unsigned char> list;
      putU32(list, static_cast<std::uint32_t>(interactions.size()));
      for (const auto& i : interactions) {
        putHandle<hlaapi::InteractionClassHandleFriend>(list, i.first);
        // Each record is a wrapped handle followed by the flag as a 32-bit 1 or 0, the same 16
        // bytes that countList writes for a count.
        putU32(list, i.second ? 1 : 0);
      }
      ParameterMap map;
      map[parameter(m_federateParameter)] = ownHandleValue();
      map[parameter(m_publishedInteractions[3].parameters[0])] = dataOf(list);
      sendReport(3, map, regionBlock(-1), tag, interactionSubscribers);
    }
    if (classSubscribers.empty()) return;
    const auto& p = m_publishedInteractions[2].parameters;
    std::uint32_t groups = 0;
    // Counts the reports about to be sent, not the classes: a class with two active rates and one
    // passive rate adds 3.
    for (const auto& s : summaries) groups += static_cast<std::uint32_t>(s.active.size() + s.passive.size());
    ParameterMap base;
    base[parameter(m_federateParameter)] = ownHandleValue();
    base[parameter(p[0])] = hlaapi::HLAinteger32BE(static_cast<std::int32_t>(groups)).encode();
    // No subscriptions at all still get one report, carrying only the federate and the count 0.
    if (summaries.empty()) {
      sendReport(2, base, regionBlock(-1), tag, classSubscribers);
      return;
    }
    for (const auto& s : summaries) {
      const auto send = [&](const std::map<std::uint32_t, std::vector<std::uint32_t>>& groupsOf, bool active) {
        for (const auto& g : groupsOf) {
          ParameterMap map = base;
          map[parameter(p[1])] = handleValue<hlaapi::ObjectClassHandleFriend>(s.objectClass);
          map[parameter(p[2])] = active ? m_encodedTrue : m_encodedFalse;
          // The key is present because the names of all groups were collected under the mutex; the
          // object model is not touched here.
          map[parameter(p[3])] = hlaapi::HLAunicodeString(rateNames[g.first]).encode();
          map[parameter(p[4])] = handleList<hlaapi::AttributeHandleFriend>(g.second);
          sendReport(2, map, regionBlock(-1), tag, classSubscribers);
        }
      };
      // For each class the active groups go out before the passive ones; the flag becomes the
      // encoded boolean of the report.
      send(s.active, true);
      send(s.passive, false);
    }
  } catch (const hlaapi::Exception&) {
    logData("MOM_LRC.requestSubscriptions", Logger::SEVERITY_ERROR);
  }
}

// ---- counts ----

void MOM_LRC::requestObjectInstancesThatCanBeDeleted(const MsgInteraction& message) {
  const std::vector<std::uint32_t> subscribers = reportSubscribers(4);
  if (subscribers.empty()) return;
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  // An ordered map, so the classes appear in the report by ascending handle.
  std::map<std::uint32_t, std::uint32_t> counts;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    OMmgrLRC* om = m_lrc->stack()->objectManager();
    // The only test of the agent's state in this handler, made under the mutex together with the
    // read that depends on it.
    if (!enabled() || !om) return;
    om->listOwnedObjectCounts(counts);
  }
  ParameterMap map;
  try {
    map[parameter(m_federateParameter)] = ownHandleValue();
    map[parameter(m_publishedInteractions[4].parameters[0])] = countList<hlaapi::ObjectClassHandleFriend>(
        std::vector<std::pair<std::uint32_t, std::uint32_t>>(counts.begin(), counts.end()));
  } catch (const hlaapi::Exception&) {
    logData("MOM_LRC.requestObjectInstancesThatCanBeDeleted", Logger::SEVERITY_ERROR);
    return;
  }
  // Sending lies outside the try block: the logged failure above covers only the encoding.
  sendReport(4, map, regionBlock(-1), tag, subscribers);
}

// The shared body of reports 5 and 6. The flag selects the updated or the reflected counter, and
// source names the calling handler in the log.
void MOM_LRC::requestInstanceCounts(const MsgInteraction& message, unsigned report, bool updated, const char* source) {
  const std::vector<std::uint32_t> subscribers = reportSubscribers(report);
  if (subscribers.empty()) return;
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  ParameterMap map;
  try {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    std::uint32_t cursor = 0;
    // The cursor is both the position of the walk and the handle of the class just found, which is
    // why it goes into the list below. It starts at 0, and a null record ends the walk.
    while (ObjectClassStatistics* record = getNextObjectClassStatistics(cursor)) {
      // Loaded once into a local, so that the value tested and the value reported agree while the
      // counter may still be changing.
      const std::uint32_t n = updated ? record->instancesUpdated.load() : record->instancesReflected.load();
      // Classes with a count of zero are left out. If that leaves none, the report still goes out
      // with an empty list.
      if (n != 0) counts.emplace_back(cursor, n);
    }
    map[parameter(m_federateParameter)] = ownHandleValue();
    map[parameter(m_publishedInteractions[report].parameters[0])] = countList<hlaapi::ObjectClassHandleFriend>(counts);
  } catch (const hlaapi::Exception&) {
    logData(source, Logger::SEVERITY_ERROR);
    return;
  }
  sendReport(report, map, regionBlock(-1), tag, subscribers);
}

void MOM_LRC::requestObjectInstancesUpdated(const MsgInteraction& message) {
  requestInstanceCounts(message, 5, true, "MOM_LRC.requestObjectInstancesUpdated");
}

void MOM_LRC::requestObjectInstancesReflected(const MsgInteraction& message) {
  requestInstanceCounts(message, 6, false, "MOM_LRC.requestObjectInstancesReflected");
}

namespace {

// The first two values read object class statistics, the last two interaction class statistics.
// requestTransportCounts takes the value as an int, as this enum is visible only here.
enum Counter { kUpdatesSent, kReflectionsReceived, kInteractionsSent, kInteractionsReceived };

}  // namespace

// The shared body of reports 7 to 10. It sends four reports, one for each transportation index,
// even where the list for that index is empty.
void MOM_LRC::requestTransportCounts(const MsgInteraction& message, unsigned report, int counter, const char* source) {
  const std::vector<std::uint32_t> subscribers = reportSubscribers(report);
  if (subscribers.empty()) return;
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  const auto& p = m_publishedInteractions[report].parameters;
  // All four maps are finished before the first is sent, so a failed encoding gives no answer
  // instead of a partial one.
  std::vector<ParameterMap> maps(4);
  try {
    for (unsigned k = 0; k < 4; ++k) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
      // Reset for each transportation, as the walk has to cover all the records again.
      std::uint32_t cursor = 0;
      if (counter == kUpdatesSent || counter == kReflectionsReceived) {
        while (ObjectClassStatistics* record = getNextObjectClassStatistics(cursor)) {
          const std::uint32_t n =
              counter == kUpdatesSent ? record->updatesSent[k].load() : record->reflectionsReceived[k].load();
          if (n != 0) counts.emplace_back(cursor, n);
        }
      } else {
        while (InteractionClassStatistics* record = getNextInteractionClassStatistics(cursor)) {
          const std::uint32_t n = counter == kInteractionsSent ? record->sent[k].load() : record->received[k].load();
          if (n != 0) counts.emplace_back(cursor, n);
        }
      }
      ParameterMap& map = maps[k];
      map[parameter(m_federateParameter)] = ownHandleValue();
      // k selects the counter as well as the encoded transportation, so both arrays must keep the
      // same order.
      map[parameter(p[0])] = m_encodedTransportations[k];
      // The handle kind has to match the statistics walked above: object classes for updates and
      // reflections, interaction classes otherwise.
      map[parameter(p[1])] = counter == kUpdatesSent || counter == kReflectionsReceived
                                 ? countList<hlaapi::ObjectClassHandleFriend>(counts)
                                 : countList<hlaapi::InteractionClassHandleFriend>(counts);
    }
  } catch (const hlaapi::Exception&) {
    logData(source, Logger::SEVERITY_ERROR);
    return;
  }
  for (const ParameterMap& map : maps) sendReport(report, map, regionBlock(-1), tag, subscribers);
}

void MOM_LRC::requestUpdatesSent(const MsgInteraction& message) {
  requestTransportCounts(message, 7, kUpdatesSent, "MOM_LRC.requestUpdatesSent");
}

void MOM_LRC::requestReflectionsReceived(const MsgInteraction& message) {
  requestTransportCounts(message, 8, kReflectionsReceived, "MOM_LRC.requestReflectionsReceived");
}

// Report 9, although dispatchServed lists this request before the reflections received, which use
// report 8. Request indexes and report numbers are separate sequences.
void MOM_LRC::requestInteractionsSent(const MsgInteraction& message) {
  requestTransportCounts(message, 9, kInteractionsSent, "MOM_LRC.requestInteractionsSent");
}

// Logged under the source of the sent interactions, as the two share their failure line.
void MOM_LRC::requestInteractionsReceived(const MsgInteraction& message) {
  requestTransportCounts(message, 10, kInteractionsReceived, "MOM_LRC.requestInteractionsSent");
}

// ---- one instance, one module ----

void MOM_LRC::requestObjectInstanceInformation(const MsgInteraction& message) {
  const std::vector<std::uint32_t> subscribers = reportSubscribers(11);
  if (subscribers.empty()) return;
  // 14 is this handler's position in the table of dispatchServed; the report it answers with is
  // number 11.
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[14];
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  const auto parameters = momh::parametersOf(message);
  const momh::Parameter* found = momh::findFirst(parameters, entry.parameters[0]);
  if (!found) {
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_MISSING, L"HLAobjectInstance"), tag);
    return;
  }
  // Kept as received, because the report returns the requester's own bytes instead of encoding the
  // handle again.
  const hlaapi::VariableLengthData asSent = found->value();
  std::uint32_t object = 0;
  try {
    object = momh::decodeHandle<hlaapi::ObjectInstanceHandleFriend>(asSent);
  } catch (const hlaapi::Exception&) {
    object = 0;
  }
  // Zero marks an unusable handle, so a failed decoding and a decoded id of 0 both end in the same
  // exception report.
  if (object == 0) {
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAobjectInstance"),
                       tag);
    return;
  }
  // An instance this federate does not know is not an error: known stays false and the report goes
  // out with an empty attribute list.
  bool known = false;
  std::uint32_t registeredClass = 0, knownClass = 0;
  std::vector<std::uint32_t> owned;
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    const FDDmanager* fdd = m_lrc->fdd();
    OMmgrLRC* om = m_lrc->stack()->objectManager();
    if (!enabled() || !fdd || !om) return;
    if (ObjectInstanceLRC* record = om->knownObjects() ? om->knownObjects()->getObject(object) : nullptr) {
      known = true;
      registeredClass = record->getRegisteredClass();
      knownClass = record->getKnownClass();
      // The walk starts at -1, ahead of the first attribute, and ends when the call returns false.
      // Everything needed is copied into locals here because the record is used only under the
      // mutex.
      int cursor = -1;
      std::uint32_t attribute = 0;
      while (record->getNextOwnedAttribute(*fdd, cursor, attribute)) owned.push_back(attribute);
    }
  }
  const auto& p = m_publishedInteractions[11].parameters;
  ParameterMap map;
  try {
    map[parameter(m_federateParameter)] = ownHandleValue();
    map[parameter(p[0])] = asSent;
    map[parameter(p[1])] = handleList<hlaapi::AttributeHandleFriend>(owned);
    // The two class parameters are left out for an unknown instance, where both variables still
    // hold 0 and name no class.
    if (known) {
      map[parameter(p[2])] = handleValue<hlaapi::ObjectClassHandleFriend>(registeredClass);
      map[parameter(p[3])] = handleValue<hlaapi::ObjectClassHandleFriend>(knownClass);
    }
  } catch (const hlaapi::Exception&) {
    logData("MOM_LRC.requestObjectInstanceInformation", Logger::SEVERITY_ERROR);
    return;
  }
  sendReport(11, map, regionBlock(-1), tag, subscribers);
}

void MOM_LRC::requestFOMmoduleData(const MsgInteraction& message) {
  const std::vector<std::uint32_t> subscribers = reportSubscribers(16);
  if (subscribers.empty()) return;
  // Position 15 in the dispatch table, answered by report 16.
  const SubscribedInteractionProperties& entry = m_subscribedInteractions[15];
  const hlaapi::VariableLengthData tag = momh::tagOf(message);
  const auto parameters = momh::parametersOf(message);
  const momh::Parameter* found = momh::findFirst(parameters, entry.parameters[0]);
  if (!found) {
    reportMOMexception(true, true, entry.name, m_lrc->text(ltxt::MOM_PARAMETER_MISSING, L"HLAFOMmoduleIndicator"),
                       tag);
    return;
  }
  const hlaapi::VariableLengthData asSent = found->value();
  std::uint32_t index = 0;
  try {
    // A negative indicator is not refused here: -1 becomes 4294967295 and is looked up like
    // another index.
    index = static_cast<std::uint32_t>(momh::decodeInteger(asSent));
  } catch (const hlaapi::Exception&) {
    reportMOMexception(true, true, entry.name,
                       m_lrc->text(ltxt::MOM_PARAMETER_UNDECODABLE, L"HLAFOMmoduleIndicator"), tag);
    return;
  }
  // The stored text is already an HLAunicodeString's bytes; an unknown module gives the empty one.
  hlaapi::VariableLengthData data = hlaapi::HLAunicodeString().encode();
  {
    std::lock_guard<std::mutex> lock(m_lrc->stateMutex());
    // A disabled agent drops the request without a report, even though the indicator was valid.
    if (!enabled()) return;
    const std::vector<std::uint16_t>* text = m_lrc->getFOMmoduleXMLcontent(index);
    // The length is in bytes, two for each 16-bit unit: 10 units make 20 bytes. The copy is taken
    // while the mutex still guards the LRC's text, and an empty text keeps the default set above.
    if (text && !text->empty()) data.setData(text->data(), text->size() * sizeof(std::uint16_t));
  }
  const auto& p = m_publishedInteractions[16].parameters;
  ParameterMap map;
  map[parameter(m_federateParameter)] = ownHandleValue();
  // The indicator goes back as received, so the requester can match the text to its request even
  // when the module was unknown.
  map[parameter(p[0])] = asSent;
  map[parameter(p[1])] = data;
  sendReport(16, map, regionBlock(-1), tag, subscribers);
}

}  // namespace zorv
