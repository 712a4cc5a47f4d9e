// Federations: create (6, then the FDD in 7 when asked, module texts in 9), list (11 answered
// by 12), destroy (10), join (13, fragments in 8 when asked, accepted with 14), membership
// notices (15, 17), resign (16) with the resign action's steps, automatic resign directives
// (138 both ways) and the auto-provide switch (147), and members leaving by loss (their
// declarations end with them, CrcDeclarations.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fdd/FDDmanager.h"
#include "hla/types/LogicalTimeFactoryChooser.h"
#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgRawData.h"
#include "messages/WireFormat.h"
#include "runtime/Logger.h"
#include "runtime/ZorvHome.h"
#include "tools/crc/CrcControl.h"
#include "tools/crc/CrcLog.h"
#include "tools/crc/CrcServer.h"
#include "transport/RTITransport.h"
#include "zorv/strings/crc_strings.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;
using libtransport::sAbonentID_t;

namespace {

// Answer codes of a 5 (beyond those of the knobs).
constexpr std::uint32_t kAccepted = 0;
constexpr std::uint32_t kBusy = 1;
// Serves both exchanges. To a create it asks for the FDD, with 0 as the second value; to a join it
// asks for a fragment, and the second value is the index in the join's key list.
constexpr std::uint32_t kSendData = 2;
// Tells a create that the federation name is taken, and a join that the federate name is.
constexpr std::uint32_t kExists = 4;
constexpr std::uint32_t kNoSuchFederation = 5;
constexpr std::uint32_t kMembersJoined = 6;
constexpr std::uint32_t kSaveInProgress = 7;
constexpr std::uint32_t kRestoreInProgress = 8;
// The second value sent with it is the index of the module to blame, as mergeFragments found it.
constexpr std::uint32_t kInconsistent = 10;
constexpr std::uint32_t kNoTimeFactory = 11;
// Any code the LRC takes as an internal error of the central component.
constexpr std::uint32_t kRefused = 13;

// Handles are dealt from 2 upward and acceptJoin does not go back to one given before, so this
// bounds the joins over a federation's life (2 to 1000, thus 999), not the members present at one
// time.
constexpr unsigned kLastFederate = 1000;
// Handles run from 1 to 255; 0 stands for "none found" in the search of onFederationFdd.
constexpr unsigned kLastFederation = 255;
// No LRC waits longer than 10 s for one answer; an exchange left longer is dead.
constexpr auto kPendingLifetime = std::chrono::seconds(60);
// A create held for another's is answered busy after this: well within the shortest time an LRC
// waits for an answer (1 s), while the other create's FDD normally comes within milliseconds.
constexpr auto kCreateHoldLimit = std::chrono::milliseconds(500);

// An empty time name is accepted like the two standard ones. onCreate turns down anything else
// before it asks for an FDD, so a pending create holds a time name that passed here.
bool knownTimeName(const std::wstring& name) {
  return name.empty() || name == L"HLAfloat64Time" || name == L"HLAinteger64Time";
}

std::string text8(const std::wstring& name) { return printableName(name); }

const char* onOff(bool on) { return on ? "on" : "off"; }

const std::uint8_t* dataOf(const MsgRawData& m) { return reinterpret_cast<const std::uint8_t*>(m.getData()); }

}  // namespace

// ---- lookups ----

Federation* CrcServer::findFederation(const std::wstring& name) {
  // The federations are held by pointer, so the result stays good while other federations are made
  // or destroyed, and ends with the erase of its own entry in onDestroy.
  auto it = m_federations.find(name);
  return it == m_federations.end() ? nullptr : it->second.get();
}

Federation* CrcServer::findFederation(unsigned handle) {
  for (auto& entry : m_federations)
    if (entry.second->handle == handle) return entry.second.get();
  return nullptr;
}

// Finds the member that sent a message. The header's federation and federate count only when that
// member's abonent is the sender; otherwise the sender's address is looked up among the members of
// all federations. Null is returned, with federation set to null and a warning logged, when that
// gives no member or several, so callers need no log line of their own.
Member* CrcServer::senderMember(const RTImessage& message, Federation*& federation) {
  const std::uint64_t sender = keyOf(message.getSender());
  if (Federation* f = findFederation(message.getSourceFederation())) {
    auto it = f->members.find(message.getSourceFederate());
    // The handles in the header are not enough: without the comparison of addresses, a message
    // with stale or foreign handles would act on another abonent's member.
    if (it != f->members.end() && keyOf(it->second.abonent) == sender) {
      federation = f;
      return &it->second;
    }
  }
  // A join that fails after its 14 tells with a resign whose header may still carry 0/0.
  Member* only = nullptr;
  unsigned count = 0;
  for (auto& entry : m_federations)
    for (auto& member : entry.second->members)
      if (keyOf(member.second.abonent) == sender) {
        only = &member.second;
        federation = entry.second.get();
        ++count;
      }
  // An abonent that is a member of two federations cannot be told apart by its address alone:
  // count is then 2 and the message is dropped rather than credited to the member found last.
  if (count == 1) return only;
  m_log.warning(text::NOT_MEMBER, message.getType(), message.getSender().toString().c_str(),
                message.getSourceFederation(), message.getSourceFederate());
  federation = nullptr;
  return nullptr;
}

bool CrcServer::sendToMember(RTImessage& message, const Federation& federation, const Member& member) {
  // Federate 0 marks crc itself as the source; federates' handles start at 2, so it cannot be
  // mistaken for a member.
  message.setSourceFederate(federation.handle, 0);
  message.setTransportationType(rti1516e::TRANSPORTATION_LL_RELIABLE);
  return sendToAbonent(message, member.abonent);
}

// ---- create ----

void CrcServer::onCreate(MsgRawData& request) {
  // First half of a create. No federation is made here: a fitting request is noted in
  // m_pendingCreates under its sender and answered with the demand for the FDD, and
  // onFederationFdd does the rest. If another abonent is already creating the same name, the
  // request goes to holdCreate instead and stays unanswered for the moment.
  const std::string from = request.getSender().toString();
  std::wstring name, timeName;
  if (request.getNameCount() != 2 || request.getIntCount() != 0 || !request.getName(0, name) ||
      !request.getName(1, timeName) || name.empty()) {
    // A body that does not fit is logged and gets no answer; the refusals with a code are for
    // requests that could be read.
    m_log.warning(text::BODY_UNFIT, 6u, from.c_str(), "a federation name, a time name and no integers");
    return;
  }
  auto modules = std::make_unique<FOMmoduleList>(request.getData(), request.getDataLength(), &m_logger, &m_fddTexts);
  if (modules->getStatus() != FOMmoduleList::kGood) {
    m_log.warning(text::BODY_UNFIT, 6u, from.c_str(), "a key list");
    return;
  }
  // A true result ends the handling: nothing is looked up and no pending create is noted.
  if (applyKnobs(request)) return;
  const std::string federation = text8(name);
  if (findFederation(name)) {
    answer(request, kExists, 0);
    m_log.info(text::CREATE_EXISTS, federation.c_str(), from.c_str());
    return;
  }
  if (!knownTimeName(timeName)) {
    answer(request, kNoTimeFactory, 0);
    m_log.info(text::CREATE_NO_TIME, federation.c_str(), from.c_str(), text8(timeName).c_str());
    return;
  }
  const std::uint64_t key = keyOf(request.getSender());
  // The sender's own entry is passed over: a create it sends again must replace its earlier one,
  // not wait for it.
  for (const auto& [other, pending] : m_pendingCreates)
    if (other != key && pending.name == name) {
      // Whichever create sends its FDD first makes it; the others then hear that it exists.
      holdCreate(request, name, timeName, std::move(modules), pending.abonent);
      return;
    }
  // Read before the list is moved into the pending create, since modules is null afterwards and
  // the log line still needs the count.
  const unsigned count = modules->getModuleCount();
  m_pendingCreates[key] = PendingCreate{request.getSender(), name, timeName, std::move(modules), Clock::now()};
  answer(request, kSendData, 0);
  m_log.info(text::CREATE_ASKS_FDD, federation.c_str(), text8(timeName).c_str(), count, from.c_str());
}

void CrcServer::onFederationFdd(MsgRawData& request) {
  // Second half of a create: matches the FDD with the sender's pending create, decodes it, picks a
  // handle, has the transport accept that handle, and then builds and stores the federation. The
  // pending create is used up whatever the outcome, so an abonent that was refused has to begin
  // again with a 6.
  const std::string from = request.getSender().toString();
  std::wstring name;
  if (request.getNameCount() != 1 || request.getIntCount() != 0 || !request.getName(0, name)) {
    m_log.warning(text::BODY_UNFIT, 7u, from.c_str(), "a federation name, no integers and an FDD");
    return;
  }
  if (applyKnobs(request)) return;
  const std::string federation = text8(name);
  auto it = m_pendingCreates.find(keyOf(request.getSender()));
  if (it == m_pendingCreates.end() || it->second.name != name) {
    // An LRC sends the FDD only for the create it is making; anything else ends that create.
    std::wstring ended;
    if (it != m_pendingCreates.end()) {
      // The name is copied before the erase destroys it. The erase has to come before
      // settleWaitingCreates, which leaves the waiting creates alone as long as a pending create
      // bears their name.
      ended = it->second.name;
      m_pendingCreates.erase(it);
    }
    answer(request, kRefused, 0);
    m_log.warning(text::FDD_UNEXPECTED, federation.c_str(), from.c_str());
    if (!ended.empty()) settleWaitingCreates(ended);
    return;
  }
  // Taken out before the checks that follow, so that no return leaves it behind and the waiting
  // creates find the name free of it.
  PendingCreate pending = std::move(it->second);
  m_pendingCreates.erase(it);
  // Whatever comes of it, the creates waiting for this one learn it once it is answered.
  struct Settle {
    CrcServer* server;
    std::wstring name;
    // Runs at each return below, after the answer has gone out. If the federation was made, those
    // waiting hear that it exists; if this create was refused, the first of them is asked for its
    // FDD.
    ~Settle() { server->settleWaitingCreates(name); }
  } settle{this, name};
  // onCreate looked for the name when the 6 came, which was an earlier message, so it is looked up
  // again; storing over an existing entry would destroy that federation and its members.
  if (findFederation(name)) {
    answer(request, kExists, 0);
    m_log.info(text::CREATE_EXISTS, federation.c_str(), from.c_str());
    return;
  }
  std::unique_ptr<FDDmanager> fdd(
      FDDmanager::createFromSerialized(request.getData(), request.getDataLength(), &m_logger, &m_fddTexts));
  if (!fdd) {
    answer(request, kRefused, 0);
    m_log.warning(text::FDD_INVALID, federation.c_str(), from.c_str());
    return;
  }
  // Counting on from the handle given last keeps a destroyed federation's handle out of use
  // for as long as possible: late messages of its members find no federation.
  unsigned handle = 0;
  for (unsigned step = 1; step <= kLastFederation && handle == 0; ++step) {
    // Walks the ring 1 .. 255 starting behind the last handle: after 3 the first candidate is 3 %
    // 255 + 1 = 4, after 255 it is 255 % 255 + 1 = 1. With step 255 the last handle itself comes
    // up again, so the loop has tried all of them before it gives up.
    const unsigned candidate = (m_lastFederation + step - 1) % kLastFederation + 1;
    if (!findFederation(candidate)) handle = candidate;
  }
  if (handle == 0) {
    answer(request, kRefused, 0);
    m_log.warning(text::NO_FEDERATION_HANDLE, federation.c_str());
    return;
  }
  // The last step that can be refused. What follows has no refusal, so a handle the transport
  // accepted does not need to be taken back.
  const std::uint32_t rc = m_transport.federationCreated(handle);
  if (rc != libtransport::RC_SUCCESS) {
    answer(request, kRefused, 0);
    m_log.error(text::MAP_FEDERATION_FAILED, handle, rc);
    return;
  }
  // Moved on after the transport has accepted the handle; after a failure the next create tries
  // the same handle again.
  m_lastFederation = handle;
  auto created = std::make_unique<Federation>();
  created->handle = handle;
  created->name = name;
  created->timeName = pending.timeName;
  // The names crc accepts all have a factory; one without makes the time messages dropped.
  created->timeFactory = std::shared_ptr<rti1516e::LogicalTimeFactory>(makeLogicalTimeFactory(pending.timeName).release());
  // Exactly the form as received, without whatever may follow its length.
  created->fdd.assign(dataOf(request), dataOf(request) + wire::get32(request.getData()));
  created->is2010 = fdd->is2010();
  created->model = std::make_unique<FDDfragment>(*fdd);
  created->modules = std::move(pending.modules);
  // A 2000 document brings no MIM; the MOM agents of 2010 members need it.
  if (!created->is2010 && (m_options.capabilities & kCapabilityMom) != 0)
    takeStandardMim(federation, *fdd, created->fdd, created->model, created->modules);
  // Taken after takeStandardMim, which may have replaced the stored form with a longer one.
  const auto length = static_cast<unsigned>(created->fdd.size());
  // The FDD's switches give the federation's automatic resign directive and auto-provide.
  const std::uint32_t directive = fdd->getAutomaticResignAction();
  // A value beyond the resign actions falls back to 1: 5 is kept, 6 becomes 1. Later code can thus
  // use the directive as an action without checking it again.
  created->directive = directive <= kNoAction ? directive : 1;
  created->autoProvide = fdd->isAutoProvideRequired();
  // The reference names the federation itself, not the pointer, so it still holds after the
  // pointer has moved into the map; created is null from then on.
  const Federation& f = *created;
  m_federations[name] = std::move(created);
  answer(request, kAccepted, 0);
  m_log.info(text::CREATED, federation.c_str(), handle, from.c_str(), length, text8(f.timeName).c_str(), f.directive,
             onOff(f.autoProvide));
}

// Rebuilds a federation's stored form, model and module list with the standard MIM underneath. The
// three are replaced at the end, once the steps that can fail are over, so each early return
// leaves the federation with the document as it was received and the create still succeeds.
void CrcServer::takeStandardMim(const std::string& federation, const FDDmanager& received,
                                std::vector<unsigned char>& form, std::unique_ptr<FDDfragment>& model,
                                std::unique_ptr<FOMmoduleList>& modules) {
  const char* home = zorvHome();
  // Without a home directory the path is relative to the working directory. With "/opt/zorv" it
  // becomes "/opt/zorv/resources/bin/HLAstandardMIM.model", and a trailing slash is not doubled.
  std::string path = home ? home : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += "resources/bin/HLAstandardMIM.model";
  const std::uint32_t noKeys = 0;
  auto list = std::make_unique<FOMmoduleList>(&noKeys, 4, &m_logger, &m_fddTexts);
  if (!list->startWithCachedMIM(path.c_str()) || !list->getManagedFragment()) {
    m_log.warning(text::MIM_NOT_READ, federation.c_str(), path.c_str(), list->getStatus());
    return;
  }
  // The MIM's switches are defaults: the document's switches hold, as they did without it.
  auto merged = std::make_unique<FDDfragment>(*list->getManagedFragment());
  std::vector<std::wstring> leftOut;
  // The merge reports a conflict by throwing a text. It works on a copy, so a merge that stops
  // half-way is simply dropped with that copy.
  try {
    merged->mergeKeepingOwn(FDDfragment(received), leftOut);
  } catch (const std::wstring& error) {
    m_log.warning(text::MIM_NOT_MERGED, federation.c_str(), text8(error).c_str());
    return;
  }
  // Keeps the kind of the received document, which is 2000 here because the caller leaves 2010
  // documents alone; the MIM's content is added without turning the federation into a 2010 one.
  FDDmanager withMim(received.is2010(), merged.get());
  std::vector<unsigned char> bytes(withMim.getSerializedSize());
  // A count that differs from the announced size means the buffer does not hold a whole form, and
  // such a form must not be sent to joiners.
  if (withMim.getSerialized(bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size())) {
    m_log.error(text::FDD_WRITE_FAILED, federation.c_str());
    return;
  }
  // The MIM counts as the federation's first module, as in a federation a 2010 federate made.
  list->clearManagedFragment();
  // The create's modules go in behind the MIM while the old list still exists; the assignment that
  // follows destroys it.
  list->mergeWith(*modules);
  modules = std::move(list);
  model = std::make_unique<FDDfragment>(withMim);
  form = std::move(bytes);
  std::string names;
  // The first name gets ": " and the others ", ", so A and B read ": A, B" and an empty list adds
  // nothing to the log line.
  for (const std::wstring& what : leftOut) names += (names.empty() ? ": " : ", ") + text8(what);
  // A log record holds about 2000 bytes; the cut falls between characters.
  if (names.size() > 1200) {
    // Steps back while the first byte to be cut off is a UTF-8 continuation byte. If a two-byte
    // character lies at 1199 and 1200, the cut moves to 1199 and the whole character goes; if a
    // new character starts at 1200, the cut stays there.
    std::size_t cut = 1200;
    while (cut > 0 && (static_cast<unsigned char>(names[cut]) & 0xC0) == 0x80) --cut;
    names = names.substr(0, cut) + " ...";
  }
  m_log.info(text::MIM_TAKEN, federation.c_str(), static_cast<unsigned>(form.size()),
             static_cast<unsigned>(leftOut.size()), names.c_str());
}

void CrcServer::onModuleText(MsgRawData& message) {
  // Stores the text of a module in the federation's module list. A 9 is not answered: a text that
  // has no federation, cannot be decoded or is not taken by the list is logged and dropped, and
  // the federation goes on without it.
  const std::string from = message.getSender().toString();
  std::wstring name;
  if (message.getNameCount() != 1 || message.getIntCount() != 0 || !message.getName(0, name)) {
    m_log.warning(text::BODY_UNFIT, 9u, from.c_str(), "a federation name, no integers and a module text");
    return;
  }
  Federation* f = findFederation(name);
  FOMmoduleList::ModuleInfo key;
  if (!f || FOMmoduleList::decodeKey(message.getData(), message.getDataLength(), key) == 0 ||
      !f->modules->setEncodedModule(message.getData(), message.getDataLength())) {
    m_log.warning(text::MODULE_TEXT_DROPPED, text8(name).c_str(), from.c_str());
    return;
  }
  const int index = f->modules->findModule(key.name, key.version, key.fragmentLength, key.crc);
  // Looked up for the log line; a module whose content comes back null is logged with length 0.
  const auto* units = f->modules->getXMLcontent(static_cast<std::uint32_t>(index));
  m_log.info(text::MODULE_TEXT_STORED, text8(key.name).c_str(), units ? static_cast<unsigned>(units->size()) : 0u,
             text8(name).c_str());
}

// ---- list and destroy ----

void CrcServer::onList(RTImessage& request) {
  // Two names go out per federation, its own and then its time name, so three federations make
  // six. The receiver has to read them in pairs, which is why an empty time name is sent too.
  MsgNameList list(MsgNameList::TYPE_12, rti1516e::TRANSPORTATION_LL_RELIABLE,
                   static_cast<unsigned>(2 * m_federations.size()), 0, 0);
  for (const auto& entry : m_federations) {
    list.addName(entry.second->name);
    list.addName(entry.second->timeName);
  }
  sendToAbonent(list, request.getSender());
  m_log.info(text::LISTED, static_cast<unsigned>(m_federations.size()), request.getSender().toString().c_str());
}

void CrcServer::onDestroy(MsgName& request) {
  if (applyKnobs(request)) return;
  const std::string from = request.getSender().toString(), federation = text8(request.name);
  Federation* f = findFederation(request.name);
  if (!f) {
    answer(request, kNoSuchFederation, 0);
    m_log.info(text::DESTROY_UNKNOWN, federation.c_str(), from.c_str());
    return;
  }
  if (!f->members.empty()) {
    answer(request, kMembersJoined, 0);
    m_log.info(text::DESTROY_MEMBERS, federation.c_str(), from.c_str(), static_cast<unsigned>(f->members.size()));
    return;
  }
  // Copied because the erase destroys the federation f points to, and the save group, the
  // transport and the log still need the handle.
  const unsigned handle = f->handle;
  // Joins still asking for fragments hear at their next step that it is gone.
  m_federations.erase(request.name);
  saveFederationDestroyed(handle);
  const std::uint32_t rc = m_transport.federationDestroyed(handle);
  // A failure here does not turn the answer into a refusal: the federation has already gone from
  // crc's tables.
  if (rc != libtransport::RC_SUCCESS) m_log.warning(text::MAP_UNFEDERATION_FAILED, handle, rc);
  answer(request, kAccepted, 0);
  m_log.info(text::DESTROYED, federation.c_str(), handle, from.c_str());
}

// ---- join ----

void CrcServer::onJoin(MsgRawData& request) {
  // Starts a join: onJoin works out which modules must be asked for and stores the exchange in
  // m_pendingJoins, continueJoin asks for one fragment at a time, onFragment takes each and
  // returns to continueJoin, and acceptJoin sends the 14 when none is left. A join that needs no
  // fragment runs through all of it within this call.
  const std::string from = request.getSender().toString();
  PendingJoin join;
  if (request.getNameCount() != 3 || request.getIntCount() != 1 || !request.getName(0, join.federation) ||
      !request.getName(1, join.federateType) || !request.getName(2, join.federateName) ||
      !request.getInt(0, join.flags) || join.federation.empty()) {
    m_log.warning(text::BODY_UNFIT, 13u, from.c_str(), "a federation name, a type, a federate name and a flag word");
    return;
  }
  // An empty body means a join without additional modules; keys then stays null, which later steps
  // test for.
  if (request.getDataLength() != 0) {
    join.keys = std::make_unique<FOMmoduleList>(request.getData(), request.getDataLength(), &m_logger, &m_fddTexts);
    if (join.keys->getStatus() != FOMmoduleList::kGood) {
      m_log.warning(text::BODY_UNFIT, 13u, from.c_str(), "a key list");
      return;
    }
  }
  if (applyKnobs(request)) return;
  const std::string federation = text8(join.federation), federate = text8(join.federateName);
  Federation* f = findFederation(join.federation);
  if (!f) {
    answer(request, kNoSuchFederation, 0);
    m_log.info(text::JOIN_UNKNOWN, federate.c_str(), federation.c_str(), from.c_str());
    return;
  }
  join.abonent = request.getSender();
  // The lifetime of the exchange runs from the 13. Fragments that arrive do not renew it, so the
  // whole join has to fit into kPendingLifetime.
  join.since = Clock::now();
  const bool is2010 = (join.flags & kJoin2010) != 0;
  if (is2010) {
    // Indices from the options are asked for first, even if the federation has those modules. One
    // listed twice is taken once, because onFragment refuses an index it has already received.
    for (std::uint32_t index : m_options.askFragments)
      if (std::find(join.toAsk.begin(), join.toAsk.end(), index) == join.toAsk.end()) join.toAsk.push_back(index);
    // Modules the federation lacks are asked for once each, in key-list order.
    if (join.keys) {
      const FOMmoduleList& keys = *join.keys;
      for (int i = keys.getNextModule(-1); i >= 0; i = keys.getNextModule(i)) {
        std::wstring name, version;
        std::uint32_t length = 0, crc = 0;
        keys.getKey(static_cast<std::uint32_t>(i), name, version, length, crc);
        // Skips a module the federation has and a repeated key: in a list A, B, A the third entry
        // is found at index 0, not 2, and so is not asked for again.
        if (f->modules->findModule(name, version, length, crc) >= 0 || keys.findModule(name, version, length, crc) != i)
          continue;
        if (std::find(join.toAsk.begin(), join.toAsk.end(), static_cast<unsigned>(i)) == join.toAsk.end())
          join.toAsk.push_back(static_cast<unsigned>(i));
      }
    }
  } else if (join.keys) {
    // The 2000 interface cannot send fragments; its modules stay out of the federation's FDD.
    m_log.info(text::JOIN_MODULES_IGNORED, federation.c_str(), from.c_str(), join.keys->getModuleCount());
    join.keys.reset();
  }
  const std::uint64_t key = keyOf(request.getSender());
  // A join the abonent left unfinished is replaced, together with the fragments it had gathered.
  m_pendingJoins[key] = std::move(join);
  continueJoin(m_pendingJoins[key], request);
}

void CrcServer::onFragment(MsgRawData& request) {
  // Takes one fragment of a join under way. A fragment that was not asked for, or is not what the
  // key list announced, is refused and ends the join; the abonent then has to start again with a
  // 13.
  const std::string from = request.getSender().toString();
  std::wstring name;
  unsigned index = 0;
  if (request.getNameCount() != 1 || request.getIntCount() != 1 || !request.getName(0, name) ||
      !request.getInt(0, index)) {
    m_log.warning(text::BODY_UNFIT, 8u, from.c_str(), "a federation name, a module index and a fragment");
    return;
  }
  if (applyKnobs(request)) return;
  const std::string federation = text8(name);
  const std::uint64_t key = keyOf(request.getSender());
  auto it = m_pendingJoins.find(key);
  // Only the index asked last, and only once.
  if (it == m_pendingJoins.end() || it->second.federation != name || it->second.asked != index ||
      std::any_of(it->second.fragments.begin(), it->second.fragments.end(),
                  [index](const auto& f) { return f.first == index; })) {
    answer(request, kRefused, 0);
    m_log.warning(text::FRAGMENT_UNEXPECTED, index, federation.c_str(), from.c_str());
    if (it != m_pendingJoins.end()) m_pendingJoins.erase(it);
    return;
  }
  PendingJoin& join = it->second;
  // The fragment must be the module the key list announced: same length, CRC-32, name, version.
  std::wstring moduleName, version;
  std::uint32_t length = 0, crc = 0;
  // The tests run in this order for a reason: without a key list or a key at this index there is
  // nothing to compare with, and a wrong length is found before the fragment is decoded.
  bool fits = join.keys && join.keys->getKey(index, moduleName, version, length, crc) &&
              request.getDataLength() == length;
  if (fits) {
    FDDfragment fragment(request.getData(), request.getDataLength(), &m_logger, &m_fddTexts);
    fits = fragment.isValid() && fragment.getSerializedCRC() == crc && fragment.getName() == moduleName &&
           fragment.getVersion() == version;
  }
  if (!fits) {
    answer(request, kRefused, 0);
    m_log.warning(text::FRAGMENT_INVALID, index, federation.c_str(), from.c_str());
    m_pendingJoins.erase(it);
    return;
  }
  // The bytes are copied because the message does not outlive this call, while the merge is done
  // anew at later steps. The length has been compared, so the copy is the whole body.
  join.fragments.emplace_back(index, std::vector<unsigned char>(dataOf(request), dataOf(request) + length));
  // continueJoin may erase the entry join refers to, so join must not be used after this call.
  continueJoin(join, request);
}

// Returns the federation's model with the join's fragments merged in the order they came, or null
// with error set. With complete false the check for undefined names is left out, since a later
// fragment may still define them. If no fragment can be blamed, failedIndex keeps the value the
// caller gave it.
std::unique_ptr<FDDfragment> CrcServer::mergeFragments(const Federation& federation, const PendingJoin& join,
                                                       bool complete, unsigned& failedIndex, std::wstring& error) {
  // Into a copy: a merge that fails part-way leaves its target half changed.
  auto merged = std::make_unique<FDDfragment>(*federation.model);
  // Starts from the bytes on each call instead of keeping a merged model with the join, because
  // another join may have grown the federation's FDD in between. A join with three fragments thus
  // merges 1 + 2 + 3 while it gathers them and 3 more in acceptJoin.
  for (const auto& [index, bytes] : join.fragments) {
    FDDfragment fragment(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &m_logger, &m_fddTexts);
    try {
      merged->merge(fragment);
    } catch (const std::wstring& text) {
      failedIndex = index;
      error = text;
      return nullptr;
    }
  }
  if (!complete) return merged;
  // A module may name a dimension or transportation type that another one, or the federation,
  // defines; once all are in, none may be left that only a name stands for. The refusal names
  // the first module that named it.
  auto firstNaming = [&](const std::function<bool(const FDDfragment&)>& names) {
    for (const auto& [index, bytes] : join.fragments) {
      FDDfragment fragment(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &m_logger, &m_fddTexts);
      if (!names(fragment)) continue;
      failedIndex = index;
      return;
    }
  };
  if (merged->hasTransportationNamedOnly()) {
    const std::wstring type = merged->firstTransportationNamedOnly();
    // The merged model gives a user to fall back on; the search below replaces it with one from
    // the module being blamed, so that the text and failedIndex speak of the same module.
    std::wstring user = merged->describeTransportationUser(type);
    firstNaming([&](const FDDfragment& fragment) {
      const std::uint32_t t = fragment.getTransportationType(type);
      if (!fragment.isTransportationNamedOnly(t)) return false;
      user = fragment.describeTransportationUser(type);
      return true;
    });
    error = Logger::wsprintf_(&m_fddTexts, txt::fdd_mgr::TRANSPORTATION_UNDEFINED, type.c_str(), user.c_str());
    return nullptr;
  }
  const std::wstring undefined = merged->firstDimensionNamedOnly();
  if (!undefined.empty()) {
    // Having an id for the dimension is enough here: had one of the fragments defined it, the
    // merged model would not list it as named only.
    firstNaming([&](const FDDfragment& fragment) { return fragment.getDimensionId(undefined) != 0; });
    error = Logger::wsprintf_(&m_fddTexts, txt::fdd_mgr::DIMENSION_UNDEFINED, undefined.c_str());
    return nullptr;
  }
  return merged;
}

// Takes a join one step further, after the 13 and after each fragment accepted: it refuses the
// join, asks for the next fragment, or hands over to acceptJoin. Except when it asks for a
// fragment, the pending entry is gone on return.
void CrcServer::continueJoin(PendingJoin& join, const RTImessage& request) {
  const std::uint64_t key = keyOf(join.abonent);
  const std::string from = join.abonent.toString(), federation = text8(join.federation);
  // Looked up by name each time, since the federation may have been destroyed between two messages
  // of the join.
  Federation* f = findFederation(join.federation);
  if (!f) {
    answer(request, kNoSuchFederation, 0);
    m_log.info(text::JOIN_UNKNOWN, text8(join.federateName).c_str(), federation.c_str(), from.c_str());
    m_pendingJoins.erase(key);
    return;
  }
  // Each fragment is checked against the FDD as it comes, so a refusal names its module.
  if (!join.fragments.empty()) {
    unsigned failed = 0;
    std::wstring error;
    // toAsk is empty once the last index has been asked for, so the fragment that answers it is
    // merged with the complete check.
    if (!mergeFragments(*f, join, join.toAsk.empty(), failed, error)) {
      answer(request, kInconsistent, failed);
      m_log.info(text::JOIN_INCONSISTENT, federation.c_str(), from.c_str(), failed, text8(error).c_str());
      m_pendingJoins.erase(key);
      return;
    }
  }
  if (!join.toAsk.empty()) {
    // The index leaves the list as it is asked: {2, 5} asks for 2 and keeps {5}; the fragment for
    // 2 brings the request for 5 and leaves the list empty, which marks the next fragment as the
    // last.
    join.asked = join.toAsk.front();
    join.toAsk.erase(join.toAsk.begin());
    answer(request, kSendData, join.asked);
    m_log.info(text::JOIN_ASKS_FRAGMENT, federation.c_str(), from.c_str(), join.asked);
    return;
  }
  // join refers to the entry in m_pendingJoins, so its content is moved out before the erase
  // destroys it.
  PendingJoin done = std::move(join);
  m_pendingJoins.erase(key);
  acceptJoin(*f, done, request);
}

// Last step of a join. It prepares the member and the grown FDD aside, sends the 14, and changes
// the federation only after that has gone out, so a refusal or a failed send leaves the federation
// as it was, its next handle included.
void CrcServer::acceptJoin(Federation& f, PendingJoin& join, const RTImessage& request) {
  const std::string from = join.abonent.toString(), federation = text8(f.name), federate = text8(join.federateName);
  // Decided when the last answer goes out: other joins may have completed meanwhile.
  if (f.saving || f.restoring) {
    answer(request, f.saving ? kSaveInProgress : kRestoreInProgress, 0);
    m_log.info(text::JOIN_SAVE_RESTORE, federate.c_str(), federation.c_str(), from.c_str(),
               f.saving ? "save" : "restore");
    return;
  }
  // Empty names are not compared, so several members may be without a name.
  if (!join.federateName.empty())
    for (const auto& member : f.members)
      if (member.second.name == join.federateName) {
        answer(request, kExists, 0);
        m_log.info(text::JOIN_NAME_IN_USE, federate.c_str(), federation.c_str(), from.c_str());
        return;
      }
  // Handle 1000 is still given; the join after it finds nextFederate at 1001 and is refused.
  if (f.nextFederate > kLastFederate) {
    answer(request, kRefused, 0);
    m_log.warning(text::JOIN_NO_HANDLE, federation.c_str(), from.c_str());
    return;
  }
  std::unique_ptr<FDDfragment> merged;
  std::vector<unsigned char> grownFdd;
  if (!join.fragments.empty()) {
    unsigned failed = 0;
    std::wstring error;
    // Merged again although continueJoin has just done it: that result served as a check and was
    // dropped, whereas this one becomes the federation's model.
    merged = mergeFragments(f, join, true, failed, error);
    if (!merged) {
      answer(request, kInconsistent, failed);
      m_log.info(text::JOIN_INCONSISTENT, federation.c_str(), from.c_str(), failed, text8(error).c_str());
      return;
    }
    // Modules that add nothing leave grownFdd empty. The rest of the method reads that as
    // "unchanged": the stored FDD goes into the 14 and the members get no 164.
    if (merged->isModified()) {
      FDDmanager grown(f.is2010, merged.get());
      const unsigned size = grown.getSerializedSize();
      grownFdd.resize(size);
      if (grown.getSerialized(grownFdd.data(), size) != static_cast<int>(size)) {
        answer(request, kRefused, 0);
        m_log.error(text::FDD_WRITE_FAILED, federation.c_str());
        return;
      }
    }
  }

  Member member;
  member.handle = f.nextFederate;
  member.name = join.federateName;
  member.type = join.federateType;
  member.abonent = join.abonent;
  member.flags = join.flags;
  member.directive = f.directive;
  // The newcomer gets the grown FDD in its 14, before the federation itself has taken it over.
  const std::vector<unsigned char>& fdd = grownFdd.empty() ? f.fdd : grownFdd;
  // Directive and switch share one word: directive 1 gives 0x80000001 with auto-provide on and
  // 0x00000001 with it off.
  const std::uint32_t word = f.directive | (f.autoProvide ? kAutoProvideBit : 0);
  MsgRawData reply(MsgRawData::TYPE_14, std::vector<std::wstring>{f.timeName},
                   std::vector<unsigned>{f.handle, member.handle, word}, static_cast<unsigned>(fdd.size()), fdd.data());
  // With this option set, the lowest bit of the reply's last byte is inverted, so that the LRC
  // gets an FDD that does not match what was stored; a reply without data is left alone.
  if (m_options.damageJoinFdd && reply.getDataLength() != 0) {
    reply.getData()[reply.getDataLength() - 1] ^= 0x01;
    m_log.info(text::JOIN_FDD_DAMAGED, from.c_str());
  }
  // The tag is that of the request being answered now: the 13 for a join without fragments,
  // otherwise the last 8.
  reply.requestTag = request.requestTag;
  if (!sendToMember(reply, f, member)) {
    m_log.warning(text::JOIN_REPLY_FAILED, federate.c_str(), federation.c_str(), from.c_str());
    return;
  }

  // Counted on only now, so a 14 that could not be sent does not use up a handle.
  ++f.nextFederate;
  if (!grownFdd.empty()) {
    f.fdd = std::move(grownFdd);
    f.model = std::move(merged);
    // Cleared so that isModified, asked in a later join, speaks of that join's modules alone.
    f.model->resetModified();
    m_log.info(text::FDD_GREW, federation.c_str(), static_cast<unsigned>(f.fdd.size()));
    // The members hear of the grown FDD before they hear of the newcomer, so that whatever the
    // newcomer's modules add is known to them by the time they meet it.
    for (const auto& entry : f.members) {
      // The newcomer is not in f.members yet, so the 164 goes to those who joined before it; it
      // has the same FDD from its 14.
      MsgRawData grown(MsgRawData::TYPE_164, static_cast<unsigned>(f.fdd.size()), f.fdd.data());
      if (!sendToMember(grown, f, entry.second))
        m_log.warning(text::FDD_GROWTH_NOT_SENT, entry.first, federation.c_str());
    }
    if (!f.members.empty())
      m_log.info(text::FDD_GROWTH_SENT, static_cast<unsigned>(f.members.size()), federation.c_str());
  }
  if (join.keys) f.modules->mergeWith(*join.keys);
  // The steps that follow get the member stored in the map and not the local copy, so that what
  // they set on it is kept.
  Member& joined = f.members[member.handle] = member;
  declarationsJoined(f, joined);
  timeMemberJoined(f, joined);
  if ((joined.flags & kJoinHeartbeats) && (m_options.capabilities & 0x1))
    m_heartbeats[FederateKey{f.handle, joined.handle}] = HeartbeatStream{joined.abonent, Clock::now()};

  // The newcomer hears of every other member, the others of the newcomer.
  std::vector<unsigned> handles;
  std::vector<std::wstring> names;
  for (const auto& entry : f.members)
    if (entry.first != joined.handle) {
      // Filled in step with names: the handle and the name at the same position belong to one
      // member.
      handles.push_back(entry.first);
      names.push_back(entry.second.name);
    }
  if (!handles.empty()) {
    MsgRawData others(MsgRawData::TYPE_15, names, handles, 0, nullptr);
    sendToMember(others, f, joined);
  }
  for (const auto& entry : f.members)
    if (entry.first != joined.handle) {
      MsgRawData newcomer(MsgRawData::TYPE_15, std::vector<std::wstring>{joined.name},
                          std::vector<unsigned>{joined.handle}, 0, nullptr);
      sendToMember(newcomer, f, entry.second);
    }
  m_log.info(text::JOINED, joined.handle, federate.c_str(), text8(joined.type).c_str(), federation.c_str(), f.handle,
             from.c_str(), joined.flags, joined.directive, onOff(f.autoProvide));
  syncMemberJoined(f, joined);
  momMemberJoined(f, joined);
}

// ---- leaving ----

void CrcServer::onResign(MsgLong& message) {
  // A sender that is no member has been logged by senderMember already, so the message is simply
  // dropped.
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  std::uint32_t action = message.getValue();
  if (action > kNoAction) {
    // The federate has gone from its own side already; it leaves either way.
    m_log.warning(text::RESIGN_ACTION_BAD, member->handle, text8(f->name).c_str(), action);
    action = kNoAction;
  }
  // The word matters beyond the log: removeMember compares it with "resign" to tell a resignation
  // from a loss.
  removeMember(*f, member->handle, action, "resign");
}

void CrcServer::onDirective(MsgLong& message) {
  Federation* f = nullptr;
  Member* member = senderMember(message, f);
  if (!member) return;
  const std::uint32_t action = message.getValue();
  if (action > kNoAction) {
    m_log.warning(text::DIRECTIVE_BAD, action, member->handle, text8(f->name).c_str());
    return;
  }
  // Nothing is carried out now. leaveAll takes this value as the resign action if the member is
  // lost; an action out of range was turned away above and leaves the earlier one in force.
  member->directive = action;
  m_log.info(text::DIRECTIVE_SET, member->handle, text8(f->name).c_str(), action);
}

// The one way out of a federation, for a resign as for a loss: carries out the resign action,
// takes the member out of the tables, tells the others with 17 and lets time go on without it. A
// federate that is not a member is ignored. The federation stays when its last member leaves; only
// then does onDestroy accept a destroy.
void CrcServer::removeMember(Federation& f, unsigned federate, std::uint32_t action, const std::string& how) {
  auto it = f.members.find(federate);
  if (it == f.members.end()) return;
  // A copy, because the erase below destroys the entry and the steps after it still need the
  // member's name and declarations.
  const Member member = it->second;
  // Its objects go or are let go, and the owners of what it knew hear of it, while the others
  // still count it among the members.
  applyResignAction(f, member, action);
  f.members.erase(it);
  momMemberLeft(f, member, how != "resign", how);
  m_heartbeats.erase(FederateKey{f.handle, federate});
  declarationsLeft(f, member);
  syncMemberLeft(f, federate);
  saveMemberLeft(f, federate);
  // The others hear that it left before any grant its leaving brings: what it sent that still
  // comes behind such a grant is then known to come from a federate that left.
  for (const auto& entry : f.members) {
    // The member has been erased by now, so it gets no notice of its own leaving.
    MsgRawData left(MsgRawData::TYPE_17, std::vector<std::wstring>{member.name}, std::vector<unsigned>{federate}, 0,
                    nullptr);
    sendToMember(left, f, entry.second);
  }
  timeMemberLeft(f);
  m_log.info(text::LEFT, federate, text8(f.name).c_str(), how.c_str(), action, static_cast<unsigned>(f.members.size()));
}

// Removes an abonent from each federation it is a member of, with the directive of that membership
// as the resign action.
void CrcServer::leaveAll(const sAbonentID_t& abonent, const std::string& how) {
  const std::uint64_t key = keyOf(abonent);
  // Gathered first and removed afterwards, because removeMember erases from the maps this loop
  // walks. Handles are kept rather than pointers, so that each federation is looked up afresh.
  std::vector<std::pair<unsigned, unsigned>> leaving;
  for (const auto& entry : m_federations)
    for (const auto& member : entry.second->members)
      if (keyOf(member.second.abonent) == key) leaving.emplace_back(entry.second->handle, member.first);
  for (const auto& [federation, federate] : leaving)
    if (Federation* f = findFederation(federation)) {
      // Copied before the call, since the member it comes from is erased during it.
      const std::uint32_t directive = f->members.at(federate).directive;
      removeMember(*f, federate, directive, how);
    }
}

// Parks a create without answering it. The answer comes from settleWaitingCreates when the other
// create ends, or from expireWaitingCreates when that takes too long.
void CrcServer::holdCreate(const MsgRawData& request, const std::wstring& name, const std::wstring& timeName,
                           std::unique_ptr<FOMmoduleList> modules, const sAbonentID_t& creator) {
  const std::uint64_t key = keyOf(request.getSender());
  // An LRC has one request out at a time: a create it sent again replaces its earlier one.
  m_waitingCreates.erase(std::remove_if(m_waitingCreates.begin(), m_waitingCreates.end(),
                                        [&](const WaitingCreate& w) { return keyOf(w.create.abonent) == key; }),
                         m_waitingCreates.end());
  WaitingCreate waiting;
  waiting.create = PendingCreate{request.getSender(), name, timeName, std::move(modules), Clock::now()};
  // Kept because the request is gone when the answer is finally sent; without its tag the LRC
  // could not match the two.
  waiting.requestTag = request.requestTag;
  m_waitingCreates.push_back(std::move(waiting));
  m_log.info(text::CREATE_WAITS, text8(name).c_str(), request.getSender().toString().c_str(),
             creator.toString().c_str());
}

// Called when a create of this name has ended. Suppose A was creating and B and C wait: if A made
// the federation, both hear that it exists; if not, B takes A's place and is asked for its FDD,
// and C goes on waiting, now for B.
void CrcServer::settleWaitingCreates(const std::wstring& name) {
  const std::string federation = text8(name);
  for (auto it = m_waitingCreates.begin(); it != m_waitingCreates.end();) {
    PendingCreate& waiting = it->create;
    if (waiting.name != name) {
      ++it;
      continue;
    }
    const std::string from = waiting.abonent.toString();
    if (findFederation(name)) {
      answerTo(waiting.abonent, it->requestTag, kExists, 0);
      m_log.info(text::CREATE_EXISTS, federation.c_str(), from.c_str());
      it = m_waitingCreates.erase(it);
      continue;
    }
    // Worked out anew for each waiting create, since this loop may itself have put one under way a
    // step earlier.
    const bool underWay = std::any_of(m_pendingCreates.begin(), m_pendingCreates.end(),
                                      [&](const auto& entry) { return entry.second.name == name; });
    if (underWay) {
      ++it;
      continue;
    }
    // The create waited for ended without a federation: the first one waiting goes on in its
    // place, and the others now wait for that one.
    const unsigned count = waiting.modules ? waiting.modules->getModuleCount() : 0;
    // What the answer and the log need is copied out here, because the entry is moved from and
    // then erased before they are sent.
    const std::string timeName = text8(waiting.timeName);
    const std::uint32_t tag = it->requestTag;
    const sAbonentID_t abonent = waiting.abonent;
    // The full lifetime for sending an FDD starts now; the time spent waiting does not count
    // against it.
    waiting.since = Clock::now();
    m_pendingCreates[keyOf(abonent)] = std::move(waiting);
    it = m_waitingCreates.erase(it);
    // Sent under the tag of the original 6, so the LRC sees the usual answer to its create, only
    // later.
    answerTo(abonent, tag, kSendData, 0);
    m_log.info(text::CREATE_RESUMED, federation.c_str(), from.c_str());
    m_log.info(text::CREATE_ASKS_FDD, federation.c_str(), timeName.c_str(), count, from.c_str());
  }
}

// Answers busy to creates held for kCreateHoldLimit or longer. The create they waited for is left
// untouched and may still succeed.
void CrcServer::expireWaitingCreates(Clock::time_point now) {
  for (auto it = m_waitingCreates.begin(); it != m_waitingCreates.end();) {
    if (now - it->create.since < kCreateHoldLimit) {
      ++it;
      continue;
    }
    // Stands in the log line when no pending create bears the name any more.
    std::string creator = "another abonent";
    for (const auto& entry : m_pendingCreates)
      if (entry.second.name == it->create.name) creator = entry.second.abonent.toString();
    answerTo(it->create.abonent, it->requestTag, kBusy, 0);
    m_log.info(text::CREATE_BUSY, text8(it->create.name).c_str(), it->create.abonent.toString().c_str(),
               creator.c_str());
    it = m_waitingCreates.erase(it);
  }
}

// The earliest moment at which expireWaitingCreates will have something to do. With no create held
// it is time_point::max(), which comparisons treat as later than any other time.
CrcServer::Clock::time_point CrcServer::nextHoldExpiry() const {
  Clock::time_point first = Clock::time_point::max();
  for (const auto& waiting : m_waitingCreates) first = std::min(first, waiting.create.since + kCreateHoldLimit);
  return first;
}

void CrcServer::expirePending(Clock::time_point now) {
  // The names are settled after the loop, because settleWaitingCreates puts a waiting create into
  // m_pendingCreates, the map being walked.
  std::vector<std::wstring> ended;
  for (auto it = m_pendingCreates.begin(); it != m_pendingCreates.end();) {
    if (now - it->second.since < kPendingLifetime) {
      ++it;
      continue;
    }
    m_log.warning(text::PENDING_DROPPED, "create", it->second.abonent.toString().c_str(),
                  text8(it->second.name).c_str(), "no FDD came");
    ended.push_back(it->second.name);
    it = m_pendingCreates.erase(it);
  }
  for (const std::wstring& name : ended) settleWaitingCreates(name);
  for (auto it = m_pendingJoins.begin(); it != m_pendingJoins.end();) {
    if (now - it->second.since < kPendingLifetime) {
      ++it;
      continue;
    }
    m_log.warning(text::PENDING_DROPPED, "join", it->second.abonent.toString().c_str(),
                  text8(it->second.federation).c_str(), "no fragment came");
    // No answer is sent: the LRC stopped waiting long before the lifetime ran out. Other joins do
    // not wait for this one, so there is nothing to settle.
    it = m_pendingJoins.erase(it);
  }
}

// ---- control commands ----

bool CrcServer::commandDirective(const std::vector<std::string>& words) {
  // False means the words do not form the command. An unknown federation or federate is a
  // well-formed command without a target: it is logged and returns true, as in the other commands
  // here.
  std::uint32_t federation = 0, federate = 0, action = 0;
  if (words.size() != 4 || !parseDecimal(words[1], kLastFederation, federation) ||
      !parseDecimal(words[2], kLastFederate, federate) || !parseDecimal(words[3], kNoAction, action))
    return false;
  Federation* f = findFederation(federation);
  if (!f) {
    m_log.warning(text::NO_SUCH_FEDERATION, federation);
    return true;
  }
  auto it = f->members.find(federate);
  if (it == f->members.end()) {
    m_log.warning(text::NO_SUCH_FEDERATE, federation, federate);
    return true;
  }
  // Stored here and sent as 138, so that the action crc applies on a loss and the one the member
  // knows are the same.
  it->second.directive = action;
  MsgLong directive(MsgLong::TYPE_138, rti1516e::TRANSPORTATION_LL_RELIABLE, action, f->handle, 0);
  sendToMember(directive, *f, it->second);
  m_log.info(text::DIRECTIVE_SENT, action, federate, text8(f->name).c_str());
  return true;
}

bool CrcServer::commandAutoProvide(const std::vector<std::string>& words) {
  std::uint32_t federation = 0;
  if (words.size() != 3 || !parseDecimal(words[1], kLastFederation, federation) ||
      (words[2] != "on" && words[2] != "off"))
    return false;
  Federation* f = findFederation(federation);
  if (!f) {
    m_log.warning(text::NO_SUCH_FEDERATION, federation);
    return true;
  }
  // Kept for members to come, who get it as bit 31 of the word in their 14; present members are
  // told with the 147 below.
  f->autoProvide = words[2] == "on";
  for (const auto& entry : f->members) {
    MsgLong notice(MsgLong::TYPE_147, rti1516e::TRANSPORTATION_LL_RELIABLE, f->autoProvide ? 1 : 0, f->handle, 0);
    sendToMember(notice, *f, entry.second);
  }
  m_log.info(text::AUTO_PROVIDE_SENT, onOff(f->autoProvide), static_cast<unsigned>(f->members.size()),
             text8(f->name).c_str());
  return true;
}

bool CrcServer::commandMonitor(const std::vector<std::string>& words) {
  // The requests that carry nothing but their type.
  static const std::vector<std::uint32_t> kRequests = {151, 180, 187, 189, 193, 197, 199, 201};
  // Two forms are taken: three words with an abonent's address and a type, or five with
  // "federate", a federation handle, a federate handle and a type. The type comes last in both, so
  // it is checked first. Four words pass that check but fit neither form and return false.
  std::uint32_t type = 0;
  if (words.size() < 3 || !parseDecimal(words.back(), 0xFFFF, type) ||
      std::find(kRequests.begin(), kRequests.end(), type) == kRequests.end())
    return false;
  sAbonentID_t abonent;
  unsigned federation = 0;
  if (words.size() == 5 && words[1] == "federate") {
    std::uint32_t handle = 0, federate = 0;
    if (!parseDecimal(words[2], kLastFederation, handle) || !parseDecimal(words[3], kLastFederate, federate))
      return false;
    const Federation* f = findFederation(handle);
    if (!f) {
      m_log.warning(text::NO_SUCH_FEDERATION, handle);
      return true;
    }
    auto member = f->members.find(federate);
    if (member == f->members.end()) {
      m_log.warning(text::NO_SUCH_FEDERATE, handle, federate);
      return true;
    }
    abonent = member->second.abonent;
    // Set in this form alone; with a bare address it stays 0 and the request names no federation.
    federation = handle;
  } else if (words.size() != 3 || !parseAbonent(words[1], abonent)) {
    return false;
  }
  if (type == MsgBasic::TYPE_180) {
    // Counted, so that its answer is not taken for one a regulation waits for.
    askFederateInfo(abonent, federation);
  } else {
    MsgBasic request(static_cast<MsgBasic::MessageType>(type), rti1516e::TRANSPORTATION_LL_RELIABLE, federation, 0);
    sendToAbonent(request, abonent);
  }
  m_log.info(text::MONITOR_SENT, type, abonent.toString().c_str());
  return true;
}

}  // namespace zorv::crc
