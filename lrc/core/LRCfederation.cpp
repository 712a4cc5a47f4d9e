// Federation executions: create, destroy and list them through the CRC, join one and resign
// from it. Create, destroy and join are blocking exchanges; list and resign are plain sends.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDfragment.h"
#include "fdd/FDDmanager.h"
#include "fdd/FOMmoduleList.h"
#include "hla/types/LogicalTimeAccess.h"
#include "hla/types/LogicalTimeFactoryChooser.h"
#include "lrc/core/FaultMgrLRC.h"
#include "lrc/core/FederateCalls.h"
#include "lrc/core/FederateStack.h"
#include "lrc/core/ApiExceptions.h"
#include "lrc/core/LRC.h"
#include "lrc/core/SaveRestoreLRC.h"
#include "lrc/ddm/DDM.h"
#include "lrc/mom/MOM_LRC.h"
#include "lrc/core/TimeMgrLRC.h"
#include "lrc/objects/DMmgrLRC.h"
#include "lrc/objects/OMmgrLRC.h"
#include "messages/MsgBasic.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/RTImessageFactory.h"
#include "runtime/Logger.h"
#include "runtime/linux_gates.h"
#include "zorv/strings/fdd_mgr_strings.h"
#include "zorv/strings/lrc_strings.h"

namespace zorv {

namespace ltxt = txt::lrc;

namespace {

const char* const kCreateSource = "LRC.createFederationExecution";
const char* const kDestroySource = "LRC.destroyFederationExecution";
const char* const kJoinSource = "LRC.joinFederationExecution";

// Status of a module read that could not open its file.
constexpr std::uint32_t kModuleNotOpened = 3;

// The key list of a module list, as message data.
std::vector<unsigned char> encodedKeys(const FOMmoduleList& list) {
  std::vector<unsigned char> keys(list.getEncodedKeyLength());
  if (list.encodeKeys(keys.data(), static_cast<std::uint32_t>(keys.size())) != static_cast<int>(keys.size()))
    keys.clear();
  return keys;
}

// Whether the join's module at index uses a transportation type that it does not define and
// that no other module of the join defines either: the federation had to. The first such type
// and what uses it. The 2000 build, whose joins name no modules, never asks.
[[maybe_unused]] bool usesUndefinedTransportation(const FOMmoduleList& list, std::uint32_t index, Logger* logger,
                                                  ResourceManager* resources, std::wstring& type,
                                                  std::wstring& user) {
  const auto* named = list.getNamedTransportations(index);
  if (!named) return false;
  for (const auto& [name, what] : *named) {
    bool defined = false;
    for (int i = list.getNextModule(-1); i >= 0 && !defined; i = list.getNextModule(i)) {
      const std::uint8_t* bytes = list.getEncodedFragmentRef(static_cast<std::uint32_t>(i));
      if (static_cast<std::uint32_t>(i) == index || !bytes) continue;
      const FDDfragment other(bytes, list.getEncodedFragmentLength(static_cast<std::uint32_t>(i)), logger, resources);
      const std::uint32_t t = other.isValid() ? other.getTransportationType(name) : 0;
      defined = t != 0 && !other.isTransportationNamedOnly(t);
    }
    if (defined) continue;
    type = name;
    user = what;
    return true;
  }
  return false;
}

// A module's text in its travelling form; empty when the module holds none.
std::vector<unsigned char> encodedModule(const FOMmoduleList& list, std::uint32_t index) {
  std::vector<unsigned char> text(list.getEncodedModuleLength(index));
  if (text.empty()) return text;
  if (list.getEncodedModule(index, text.data(), static_cast<std::uint32_t>(text.size())) !=
      static_cast<int>(text.size()))
    text.clear();
  return text;
}

}  // namespace

// ---- create ----

void LRC::createFederationExecution(const std::wstring& federationName, const std::vector<std::wstring>& fomModules,
                                    const std::wstring& mimModule, const std::wstring& timeImplementationName) {
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  if (federationName.empty()) throwInternal(ltxt::EMPTY_FEDERATION_NAME);
  if (const std::wstring refusal = nameTooLong(L"federation execution name", federationName); !refusal.empty())
    throw hlaapi::RTIinternalError(refusal);
  // The 2000 interface reads no time implementation name: nothing of it goes out.
  if (const std::wstring refusal =
          kApi2000 ? std::wstring() : nameTooLong(L"logical time implementation name", timeImplementationName);
      !refusal.empty())
    throw hlaapi::CouldNotCreateLogicalTimeFactory(refusal);
  if (fomModules.empty()) throw hlaapi::CouldNotOpenFDD(text(ltxt::FDD_INCOMPLETE));
  // The 2000 interface names no MIM.
  if (!kApi2000 && !mimModule.empty() && mimModule.find(FDDmanager::nameHLAstandardMIM) != std::wstring::npos)
    exceptions::designatorIsHLAstandardMIM(text(ltxt::DESIGNATOR_IS_STANDARD_MIM));

  std::unique_lock<std::mutex> request(m_requestMutex, std::try_to_lock);
  if (!request.owns_lock()) throwInternal(ltxt::REQUEST_BUSY);

  const std::string cachedMIM = m_stack->homeDirectory() + "resources/bin/HLAstandardMIM.model";
  const bool keepTexts = (m_capabilities & kCapabilityModuleTexts) != 0;
  // The 2000 interface reads its documents as they are: no MIM, no schema, no texts kept.
  auto list = kApi2000 ? std::make_unique<FOMmoduleList>(1u, true, true, false, nullptr, false, nullptr, nullptr,
                                                         m_logger, m_stack->fddStrings())
                       : std::make_unique<FOMmoduleList>(static_cast<std::uint32_t>(fomModules.size() + 1), true,
                                                         false, true, m_fomSchemaLocation.c_str(), keepTexts,
                                                         mimModule.c_str(), cachedMIM.c_str(), m_logger,
                                                         m_stack->fddStrings());
  // A list without a MIM starts with the status "nothing loaded". The texts name the module
  // and say why it failed.
  if (!kApi2000 && list->getStatus() != FOMmoduleList::kGood) {
    // The cached standard MIM of the installation, or the MIM module the federate named.
    const std::uint32_t status = list->getStatus();
    if (mimModule.empty() || status == FOMmoduleList::kCachedMIMUnopenable ||
        status == FOMmoduleList::kCachedMIMUnreadable) {
      if (list->getStatus() == kModuleNotOpened) exceptions::couldNotOpenMIM(text(ltxt::MODULE_NOT_OPENED));
      exceptions::errorReadingMIM(text(ltxt::MODULE_NOT_READ));
    }
    if (list->getStatus() == kModuleNotOpened)
      exceptions::couldNotOpenMIM(text(ltxt::MIM_NOT_OPENED_NAMED, mimModule.c_str()));
    exceptions::errorReadingMIM(text(ltxt::MIM_NOT_READ_BECAUSE, mimModule.c_str(), list->getErrorText().c_str()));
  }
  for (const std::wstring& designator : fomModules) {
    if (list->addModule(designator) || list->getStatus() == FOMmoduleList::kGood) continue;
    if (list->getStatus() == kModuleNotOpened)
      throw hlaapi::CouldNotOpenFDD(text(ltxt::MODULE_NOT_OPENED_NAMED, designator.c_str()));
    // The 2000 interface has no InconsistentFDD: a document at odds with the others cannot
    // be read into the FDD.
    if (!kApi2000 && list->getStatus() == FOMmoduleList::kInvalidFragment)
      exceptions::inconsistentFDD(
          text(ltxt::MODULE_INCONSISTENT_BECAUSE, designator.c_str(), list->getErrorText().c_str()));
    throw hlaapi::ErrorReadingFDD(
        text(ltxt::MODULE_NOT_READ_BECAUSE, designator.c_str(), list->getErrorText().c_str()));
  }
  FDDfragment* merged = list->getManagedFragment();
  if (!merged) exceptions::inconsistentFDD(text(ltxt::FDD_INCOMPLETE));
  // A 2000 document holds no switches, so it cannot be checked for them; its dimensions are
  // all its own declarations. Modules of the 2010 form may name a dimension that another one
  // defines: one that none defines leaves the FDD incomplete.
  if constexpr (!kApi2000) {
    // A transportation type some module uses and none defines: the module and what uses it.
    std::wstring module, type, user;
    if (list->findUndefinedTransportation(module, type, user))
      exceptions::inconsistentFDD(text(
          ltxt::MODULE_INCONSISTENT_BECAUSE, module.c_str(),
          Logger::wsprintf_(m_stack->fddStrings(), txt::fdd_mgr::TRANSPORTATION_UNDEFINED, type.c_str(), user.c_str())
              .c_str()));
    const std::wstring undefined = merged->firstDimensionNamedOnly();
    if (!undefined.empty())
      exceptions::inconsistentFDD(text(
          ltxt::FDD_INCOMPLETE_BECAUSE,
          Logger::wsprintf_(m_stack->fddStrings(), txt::fdd_mgr::DIMENSION_UNDEFINED, undefined.c_str()).c_str()));
    if (!merged->isCompleteFDD(true)) exceptions::inconsistentFDD(text(ltxt::FDD_INCOMPLETE));
  }

  const std::vector<unsigned char> keys = encodedKeys(*list);
  // The 2000 interface names no time implementation: the federation's is the CRC's choice.
  const std::wstring requestedTime = kApi2000 ? std::wstring() : timeImplementationName;
  MsgRawData createRequest(MsgRawData::TYPE_6, std::vector<std::wstring>{federationName, requestedTime},
                           static_cast<unsigned>(keys.size()), keys.data());
  createRequest.addDestination(0u);
  const std::uint64_t firstSent = OsGetTimeCountMks();
  for (;;) {
    if (!m_connected.load() || m_lossSignalled.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
    BlockingRequestCRC(&createRequest);
    std::unique_ptr<RTImessage> answer = takeReply();
    if (answer->getType() != Msg2Long::TYPE_5) {
      m_logger->logMessage(kCreateSource, Logger::SEVERITY_ERROR, m_strings, ltxt::UNEXPECTED_REPLY,
                           answer->getType());
      throwInternal(ltxt::INTERNAL_ERROR);
    }
    const std::uint32_t code = static_cast<const Msg2Long&>(*answer).getValue1();
    if (code == kReplySendData) break;
    if (code == kReplyBusy) {
      if (!mayRetryBusy(firstSent)) throwBusyGivenUp(MsgRawData::TYPE_6, firstSent);
      if (!pauseUnlessLost(kBusyPauseMs)) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
      continue;
    }
    if (code == kReplyExists)
      throw hlaapi::FederationExecutionAlreadyExists(text(ltxt::FEDERATION_EXISTS, federationName.c_str()));
    if (code == kReplyNoTimeFactory)
      throw hlaapi::CouldNotCreateLogicalTimeFactory(text(ltxt::NO_TIME_FACTORY, requestedTime.c_str()));
    m_logger->logMessageW(kCreateSource, Logger::SEVERITY_ERROR, m_strings, ltxt::CREATE_FAILED,
                          federationName.c_str(), code);
    throw hlaapi::RTIinternalError(text(ltxt::CREATE_FAILED, federationName.c_str(), code));
  }

  if (!m_connected.load() || m_lossSignalled.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  std::unique_ptr<MsgRawData> fddMessage;
  {
    FDDmanager federationFdd(!kApi2000, merged);
    const unsigned size = federationFdd.getSerializedSize();
    fddMessage = std::make_unique<MsgRawData>(MsgRawData::TYPE_7, std::vector<std::wstring>{federationName}, size,
                                              nullptr);
    if (!fddMessage->valid() || federationFdd.getSerialized(fddMessage->getData(), size) != static_cast<int>(size))
      throwInternal(ltxt::INTERNAL_ERROR);
  }
  fddMessage->addDestination(0u);
  BlockingRequestCRC(fddMessage.get());
  fddMessage.reset();
  std::unique_ptr<RTImessage> answer = takeReply();
  if (answer->getType() != Msg2Long::TYPE_5) {
    m_logger->logMessage(kCreateSource, Logger::SEVERITY_ERROR, m_strings, ltxt::UNEXPECTED_REPLY, answer->getType());
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  const std::uint32_t code = static_cast<const Msg2Long&>(*answer).getValue1();
  if (code != kReplyDone) {
    m_logger->logMessageW(kCreateSource, Logger::SEVERITY_ERROR, m_strings, ltxt::CREATE_FAILED,
                          federationName.c_str(), code);
    throw hlaapi::RTIinternalError(text(ltxt::CREATE_FAILED, federationName.c_str(), code));
  }

  // Created: from here nothing fails. A data type that no module defines goes nowhere in the
  // FDD, so the modules stand; but it is a fault of the module that the federate is told of, at
  // the default level, once for the federation.
  if constexpr (!kApi2000) {
    for (const FOMmoduleList::DataTypeUse& use : list->findUndefinedDataTypes())
      m_logger->logMessageW(kCreateSource, Logger::SEVERITY_ERROR, m_strings, ltxt::DATA_TYPE_UNDEFINED,
                            use.designator.c_str(), use.type.c_str(), use.user.c_str());
  }
  // The texts go without an answer awaited; the 2000 interface sends none.
  if (!kApi2000 && keepTexts) {
    for (int i = list->getNextModule(-1); i >= 0; i = list->getNextModule(i)) {
      const std::vector<unsigned char> moduleText = encodedModule(*list, static_cast<std::uint32_t>(i));
      if (moduleText.empty()) continue;
      MsgRawData textMessage(MsgRawData::TYPE_9, std::vector<std::wstring>{federationName},
                             static_cast<unsigned>(moduleText.size()), moduleText.data());
      textMessage.addDestination(0u);
      m_factory->send(&textMessage, m_factory->getFederationID());
    }
  }
  list->clearManagedFragment();
  // The kept lists are read under the state mutex by the joined federate's queries.
  std::lock_guard<std::mutex> lock(m_stateMutex);
  m_moduleLists[federationName] = std::move(list);
}

// ---- destroy and list ----

void LRC::destroyFederationExecution(const std::wstring& federationName) {
  if (federationName.empty()) throwInternal(ltxt::EMPTY_FEDERATION_NAME);
  if (const std::wstring refusal = nameTooLong(L"federation execution name", federationName); !refusal.empty())
    throw hlaapi::RTIinternalError(refusal);
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_joined.load() && m_federationName == federationName)
      throw hlaapi::FederatesCurrentlyJoined(text(ltxt::FEDERATES_JOINED, federationName.c_str()));
  }
  std::unique_lock<std::mutex> request(m_requestMutex, std::try_to_lock);
  if (!request.owns_lock()) throwInternal(ltxt::REQUEST_BUSY);

  MsgName destroyRequest(MsgName::TYPE_10, federationName, m_factory->getFederationID(), m_factory->getFederateID());
  destroyRequest.addDestination(0u);
  BlockingRequestCRC(&destroyRequest);
  std::unique_ptr<RTImessage> answer = takeReply();
  if (answer->getType() != Msg2Long::TYPE_5) {
    m_logger->logMessage(kDestroySource, Logger::SEVERITY_ERROR, m_strings, ltxt::UNEXPECTED_REPLY,
                         answer->getType());
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  const std::uint32_t code = static_cast<const Msg2Long&>(*answer).getValue1();
  answer.reset();
  request.unlock();
  switch (code) {
    case kReplyDone:
      return;
    case kReplyNoSuchFederation:
      throw hlaapi::FederationExecutionDoesNotExist(text(ltxt::NO_SUCH_FEDERATION, federationName.c_str()));
    case kReplyFederatesJoined:
      throw hlaapi::FederatesCurrentlyJoined(text(ltxt::FEDERATES_JOINED, federationName.c_str()));
    default:
      m_logger->logMessageW(kDestroySource, Logger::SEVERITY_ERROR, m_strings, ltxt::DESTROY_FAILED,
                            federationName.c_str(), code);
      throw hlaapi::RTIinternalError(text(ltxt::DESTROY_FAILED, federationName.c_str(), code));
  }
}

void LRC::listFederationExecutions() {
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  MsgBasic listRequest(MsgBasic::TYPE_11, m_factory->getFederationID(), m_factory->getFederateID());
  listRequest.addDestination(0u);
  if (!m_factory->send(&listRequest, m_factory->getFederationID())) throwInternal(ltxt::INTERNAL_ERROR);
}

bool LRC::callbackReportFederationExecutions(MsgNameList* message) {
  std::vector<std::pair<std::wstring, std::wstring>> executions;
  const unsigned names = message->getNameCount();
  // The 2000 interface takes a last name without its time implementation too.
  const unsigned pairs = kApi2000 ? names : names - names % 2;
  for (unsigned i = 0; i < pairs; i += 2) {
    std::wstring name, time;
    message->getName(i, name);
    if (i + 1 < names) message->getName(i + 1, time);
    executions.emplace_back(std::move(name), std::move(time));
  }
  hlaapi::FederateAmbassador* ambassador = m_federateAmbassador;
  deliver(
      SID_reportFederationExecutions, [&] { federate::reportFederationExecutions(*ambassador, executions); },
      [&] {
        std::vector<std::wstring> texts;
        for (const auto& e : executions) {
          texts.push_back(e.first);
          texts.push_back(e.second);
        }
        return texts;
      });
  return true;
}

// ---- join ----

std::uint32_t LRC::joinFederationExecution(const std::wstring& federateName, const std::wstring& federateType,
                                           const std::wstring& federationName,
                                           const std::vector<std::wstring>& additionalFomModules) {
  if (federationName.empty()) throwInternal(ltxt::EMPTY_FEDERATION_NAME);
  if (federateType.empty()) throwInternal(ltxt::EMPTY_FEDERATE_TYPE);
  for (const auto& [what, name] : {std::make_pair(L"federation execution name", &federationName),
                                   std::make_pair(L"federate name", &federateName),
                                   std::make_pair(L"federate type", &federateType)})
    if (const std::wstring refusal = nameTooLong(what, *name); !refusal.empty()) throw hlaapi::RTIinternalError(refusal);
  NotWithinCallback();
  if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  if (m_joined.load()) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_joined.load()) {
      if (federationName == m_federationName)
        throw hlaapi::FederateAlreadyExecutionMember(text(ltxt::IS_MEMBER, m_federationName.c_str()));
      throw hlaapi::RTIinternalError(text(ltxt::MEMBER_OF_OTHER, m_federationName.c_str()));
    }
  }
  std::unique_lock<std::mutex> request(m_requestMutex, std::try_to_lock);
  if (!request.owns_lock()) throwInternal(ltxt::REQUEST_BUSY);

  const bool keepTexts = (m_capabilities & kCapabilityModuleTexts) != 0;
  std::unique_ptr<FOMmoduleList> list;
  if (!additionalFomModules.empty()) {
    list = std::make_unique<FOMmoduleList>(static_cast<std::uint32_t>(additionalFomModules.size()), false, true, true,
                                           m_fomSchemaLocation.c_str(), keepTexts, nullptr, nullptr, m_logger,
                                           m_stack->fddStrings());
    for (const std::wstring& designator : additionalFomModules) {
      if (list->addModule(designator) || list->getStatus() == FOMmoduleList::kGood) continue;
      if (list->getStatus() == kModuleNotOpened)
        throw hlaapi::CouldNotOpenFDD(text(ltxt::MODULE_NOT_OPENED_NAMED, designator.c_str()));
      if (list->getStatus() == FOMmoduleList::kInvalidFragment)
        exceptions::inconsistentFDD(
            text(ltxt::MODULE_INCONSISTENT_BECAUSE, designator.c_str(), list->getErrorText().c_str()));
      throw hlaapi::ErrorReadingFDD(
          text(ltxt::MODULE_NOT_READ_BECAUSE, designator.c_str(), list->getErrorText().c_str()));
    }
  }

  // Held through the whole exchange: no handler sees a half-joined federate.
  std::unique_lock<std::mutex> state(m_stateMutex);
  // Nothing queued for an execution resigned earlier reaches the federate of this one.
  dropExecutionCallbacks();
  const std::vector<unsigned char> keys = list ? encodedKeys(*list) : std::vector<unsigned char>();
  MsgRawData joinRequest(MsgRawData::TYPE_13,
                         std::vector<std::wstring>{federationName, federateType, federateName},
                         std::vector<unsigned>{m_stack->joinFlags()}, static_cast<unsigned>(keys.size()),
                         keys.empty() ? nullptr : keys.data());
  joinRequest.addDestination(0u);

  auto unexpected = [this](unsigned type) {
    m_logger->logMessage(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::UNEXPECTED_REPLY, type);
    throwInternal(ltxt::INTERNAL_ERROR);
  };
  std::unique_ptr<RTImessage> answer;
  const std::uint64_t firstSent = OsGetTimeCountMks();
  for (;;) {
    if (!m_connected.load() || m_lossSignalled.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
    BlockingRequestCRC(&joinRequest, true);
    answer = takeReply();
    if (answer->getType() == MsgRawData::TYPE_14) break;
    if (answer->getType() != Msg2Long::TYPE_5) unexpected(answer->getType());
    if (static_cast<const Msg2Long&>(*answer).getValue1() != kReplyBusy) break;
    if (!mayRetryBusy(firstSent)) throwBusyGivenUp(MsgRawData::TYPE_13, firstSent);
    if (!pauseUnlessLost(kBusyPauseMs)) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
  }

  // The fragments the CRC asks for, in the order asked.
  std::vector<std::uint32_t> requested;
  while (answer->getType() == Msg2Long::TYPE_5 &&
         static_cast<const Msg2Long&>(*answer).getValue1() == kReplySendData) {
    if (!m_connected.load() || m_lossSignalled.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
    const std::uint32_t index = static_cast<const Msg2Long&>(*answer).getValue2();
    const std::uint8_t* fragment = list ? list->getEncodedFragmentRef(index) : nullptr;
    if (!fragment) unexpected(answer->getType());
    requested.push_back(index);
    answer.reset();
    MsgRawData fragmentMessage(MsgRawData::TYPE_8, std::vector<std::wstring>{federationName},
                               std::vector<unsigned>{index}, list->getEncodedFragmentLength(index), fragment);
    fragmentMessage.addDestination(0u);
    BlockingRequestCRC(&fragmentMessage, true);
    answer = takeReply();
    if (answer->getType() != Msg2Long::TYPE_5 && answer->getType() != MsgRawData::TYPE_14)
      unexpected(answer->getType());
  }

  if (answer->getType() == Msg2Long::TYPE_5) {
    const auto& refusal = static_cast<const Msg2Long&>(*answer);
    const std::uint32_t code = refusal.getValue1();
    switch (code) {
      case kReplyExists:
        throw hlaapi::FederateNameAlreadyInUse(
            text(ltxt::NAME_IN_USE, federateName.c_str(), federationName.c_str()));
      case kReplyNoSuchFederation:
        throw hlaapi::FederationExecutionDoesNotExist(text(ltxt::NO_SUCH_FEDERATION, federationName.c_str()));
      case kReplySaving:
        throw hlaapi::SaveInProgress(text(ltxt::SAVE_IN_PROGRESS));
      case kReplyRestoring:
        throw hlaapi::RestoreInProgress(text(ltxt::RESTORE_IN_PROGRESS));
      case kReplyInconsistentModule:
        // A join of the 2000 interface names no module: there the answer fails as any other.
        if constexpr (!kApi2000) {
          const std::wstring* designator = list ? list->getDesignator(refusal.getValue2()) : nullptr;
          const std::wstring name = designator ? *designator : std::wstring();
          // A module that names a transportation type it does not define relies on another
          // module or on the federation for it: that may be why it does not fit.
          std::wstring type, user;
          if (usesUndefinedTransportation(*list, refusal.getValue2(), m_logger, m_stack->fddStrings(), type, user))
            exceptions::inconsistentFDD(
                text(ltxt::MODULE_INCONSISTENT_OR_UNDEFINED, name.c_str(), type.c_str(), user.c_str()));
          exceptions::inconsistentFDD(text(ltxt::MODULE_INCONSISTENT, name.c_str()));
        }
        break;
      case kReplyJoinRefused:
        m_logger->logMessageW(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::JOIN_REFUSED,
                              federationName.c_str());
        throw hlaapi::RTIinternalError(text(ltxt::JOIN_REFUSED, federationName.c_str()));
      default:
        break;
    }
    m_logger->logMessageW(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::JOIN_FAILED, federationName.c_str(),
                          code);
    throw hlaapi::RTIinternalError(text(ltxt::JOIN_FAILED, federationName.c_str(), code));
  }

  // Accepted. From here the CRC counts the federate as a member: every failure below takes
  // the local set-up back and tells the CRC, so that no member is left behind that blocks the
  // destruction of the federation or keeps the federate name.
  const auto& accepted = static_cast<const MsgRawData&>(*answer);
  unsigned federation = 0, federate = 0, directiveWord = 0;
  std::wstring timeName;
  const bool complete = accepted.getInt(0, federation) && accepted.getInt(1, federate) &&
                        accepted.getInt(2, directiveWord) && accepted.getName(0, timeName);
  if (!complete) {
    m_logger->logMessage(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::BAD_JOIN_ANSWER);
    abandonJoin(federationName, federation, federate);
    throwInternal(ltxt::INTERNAL_ERROR);
  }

  m_fdd.reset(FDDmanager::createFromSerialized(accepted.getData(), accepted.getDataLength(), m_logger,
                                               m_stack->fddStrings()));
  if (!m_fdd) {
    m_logger->logMessage(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::FDD_REJECTED,
                         accepted.getDataLength());
    abandonJoin(federationName, federation, federate);
    throwInternal(ltxt::INTERNAL_ERROR);
  }
  try {
    m_timeFactory = makeLogicalTimeFactory(timeName);
  } catch (...) {
    // The time library's own failure counts as no factory.
    m_timeFactory.reset();
  }
  if (!m_timeFactory || !makesTimes(*m_timeFactory)) {
    if (m_timeFactory)
      m_logger->logMessageW(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::FACTORY_MAKES_NO_TIME,
                            timeName.c_str());
    abandonJoin(federationName, federation, federate);
    throw hlaapi::CouldNotCreateLogicalTimeFactory(text(ltxt::NO_TIME_FACTORY, timeName.c_str()));
  }
  installTimeFactory();
  m_timeImplementationName = timeName;

  m_federationHandle = federation;
  m_federateHandle = federate;
  m_federateName = federateName;
  m_federateType = federateType;
  m_federationName = federationName;
  m_factory->setFederateID(federate);
  m_factory->setFederationID(federation);
  m_saving = false;
  m_restoring = false;
  m_restoreRequested = false;
  m_syncPoints.clear();

  m_switchObjectClassRelevance = m_fdd->isObjectClassRelevanceAdvisoryEnabled();
  m_switchAttributeScope = m_fdd->isAttributeScopeAdvisoryEnabled();
  m_switchAttributeRelevance = m_fdd->isAttributeRelevanceAdvisoryEnabled();
  m_switchInteractionRelevance = m_fdd->isInteractionRelevanceAdvisoryEnabled();
  m_switchConveyProducingFederate = m_fdd->isConveyProducingFederateEnabled();
  m_switchConveyRegionDesignatorSets = m_fdd->isConveyRegionDesignatorSetsEnabled();
  m_switchServiceReporting = m_fdd->isServiceReportingEnabled();
  m_switchExceptionReporting = m_fdd->isExceptionReportingEnabled();
  m_resignDirective = directiveWord & 0xFFFFu;
  m_switchAutoProvide = (directiveWord & 0x80000000u) != 0;
  answer.reset();

  // The MOM agent is built here when the CRC supports the MOM (capability bit 1); the object
  // and data distribution managers are marked joined here too.
  if constexpr (kHasMom) {
    if ((m_capabilities & kCapabilityMOM) != 0 && !createMomAgent()) {
      m_logger->logMessage(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::MOM_SETUP_FAILED);
      abandonJoin(federationName, federation, federate);
      state.unlock();
      request.unlock();
      deleteRetiredMomAgent();
      throw hlaapi::RTIinternalError(text(ltxt::MOM_SETUP_FAILED));
    }
  }
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->setJoined();
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->setJoined();
  if (DDM* ddm = m_stack->ddm()) ddm->setJoined();

  if (keepTexts && list) {
    for (std::uint32_t index : requested) {
      const std::vector<unsigned char> moduleText = encodedModule(*list, index);
      if (moduleText.empty()) continue;
      MsgRawData textMessage(MsgRawData::TYPE_9, std::vector<std::wstring>{federationName},
                             static_cast<unsigned>(moduleText.size()), moduleText.data());
      textMessage.addDestination(0u);
      m_factory->send(&textMessage, federation);
    }
  }

  FaultMgrLRC* faults = m_stack->faultManager();
  if (!faults || !faults->setJoined(federation, federate)) {
    m_logger->logMessage(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::JOIN_NOT_RECORDED);
    abandonJoin(federationName, federation, federate);
    state.unlock();
    if (faults) faults->reapHeartbeat();
    throwInternal(ltxt::INTERNAL_ERROR);
  }

  // Kept only for a federate that joined.
  if (list) {
    auto kept = m_moduleLists.find(federationName);
    if (kept == m_moduleLists.end() || !kept->second)
      m_moduleLists[federationName] = std::move(list);
    else
      kept->second->mergeWith(*list);
  }
  reportDroppedUnjoined();
  m_joined = true;
  state.unlock();
  request.unlock();
  if constexpr (kHasMom) deleteRetiredMomAgent();

  m_logger->logMessageW(kJoinSource, Logger::SEVERITY_INFORMATION, m_strings, ltxt::JOINED, federationName.c_str(),
                        federateName.c_str(), federateType.c_str(), federate);
  // Gives the CRC's notices of the other members time to arrive before the federate goes on.
  OsSleep(kJoinSettleMs);
  return federate;
}

void LRC::federationFddGrown(const MsgRawData& notice) {
  // Only a member takes it; one that is joining holds the state mutex and is no member yet.
  if (!m_joined.load()) return;
  std::unique_ptr<FDDmanager> grown(
      FDDmanager::createFromSerialized(notice.getData(), notice.getDataLength(), m_logger, m_stack->fddStrings()));
  std::lock_guard<std::mutex> lock(m_stateMutex);
  if (!m_joined.load() || !m_fdd) return;
  if (!grown || notice.getSourceFederation() != m_federationHandle) {
    m_logger->logMessage("LRC.federationFddGrown", Logger::SEVERITY_WARNING, m_strings, ltxt::FDD_EXTENSION_UNREADABLE,
                         notice.getDataLength(), static_cast<unsigned>(notice.getSourceFederation()));
    return;
  }
  // Every handle the federate holds must mean in the grown FDD what it meant before.
  std::wstring why;
  if (!grown->keepsHandlesOf(*m_fdd, why)) {
    m_logger->logMessageW("LRC.federationFddGrown", Logger::SEVERITY_ERROR, m_strings, ltxt::FDD_EXTENSION_REFUSED,
                          why.c_str());
    return;
  }
  m_retiredFdds.push_back(std::move(m_fdd));
  m_fdd = std::move(grown);
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->fddGrown();
  // The MOM agent counts and routes the new classes like the others.
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = m_mom.load()) agent->fddGrown(*m_fdd);
  }
  m_logger->logMessage("LRC.federationFddGrown", Logger::SEVERITY_INFORMATION, m_strings, ltxt::FDD_EXTENDED,
                       m_fdd->getObjectClassCount(), m_fdd->getInteractionCount(), m_fdd->getDimensionCount());
}

bool LRC::hasMOMagent() const {
  if constexpr (kHasMom) {
    const MOM_LRC* agent = m_mom.load();
    return agent != nullptr && agent->enabled();
  }
  return false;
}

void LRC::abandonJoin(const std::wstring& federationName, std::uint32_t federation, std::uint32_t federate) {
  m_logger->logMessageW(kJoinSource, Logger::SEVERITY_ERROR, m_strings, ltxt::JOIN_ABANDONED,
                        federationName.c_str());
  // The same local state as after a resign.
  localAutoResign();
  MsgLong resign(MsgLong::TYPE_16, kNoAction, federation, federate);
  resign.addDestination(0u);
  resign.ordersTime = true;
  m_factory->send(&resign, federation);
}

// ---- resign ----

void LRC::resignFederationExecution(unsigned action, bool internal) {
  if (!internal) NotWithinCallback();
  std::uint32_t federation = 0, federate = 0;
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_connected.load()) throw hlaapi::NotConnected(text(ltxt::NOT_CONNECTED));
    if (!m_joined.load()) throw hlaapi::FederateNotExecutionMember(text(ltxt::NOT_JOINED));
    if (action > kNoAction) exceptions::invalidResignAction(text(ltxt::INVALID_RESIGN_ACTION, action));
    // The action must fit what the federate owns and is acquiring.
    if (OMmgrLRC* objects = m_stack->objectManager()) objects->divestOwnershipLRC(action);
    federation = m_federationHandle;
    federate = m_federateHandle;
  }
  MsgLong resign(MsgLong::TYPE_16, action, federation, federate);
  resign.addDestination(0u);
  // Behind the time-stamped messages sent before it, as the time messages go: once a
  // regulator has left, the CRC lets the others' grants pass what it sent.
  resign.setTransportationType(TRANSPORTATION_LL_RELIABLE);
  resign.ordersTime = true;
  // A resign that does not reach the CRC still resigns locally.
  m_factory->send(&resign, federation);
  {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_joined.load()) localAutoResign();
  }
  if constexpr (kHasMom) stopMomThreads();
  if (FaultMgrLRC* faults = m_stack->faultManager()) faults->reapHeartbeat();
}

void LRC::localAutoResign() {
  if (FaultMgrLRC* faults = m_stack->faultManager()) faults->setResigned();
  m_joinedHandles.clear();
  m_joinedNames.clear();
  m_leftHandles.clear();
  if (DMmgrLRC* declarations = m_stack->declarationManager()) declarations->clear();
  if (OMmgrLRC* objects = m_stack->objectManager()) objects->clear();
  // The object manager drops its tables here.
  m_syncPoints.clear();
  // A save or restore under way is dropped here, and the callbacks it held are free again.
  m_saveRestore.reset();
  m_saveRestoreActive = false;
  m_earlyBegun.clear();
  {
    std::lock_guard<std::mutex> timed(m_timedSaveLock);
    m_timedSave.reset();
  }
  // Callbacks of the execution left are never delivered, not even after a new join.
  dropExecutionCallbacks();
  m_callbackQueue->removeFromMask(RTImessage::FLAG_HOLD_IN_SAVING | RTImessage::FLAG_HOLD_IN_RESTORING);
  m_switchServiceReporting = false;
  m_switchExceptionReporting = false;
  // The MOM agent goes inert; its thread is stopped once the mutex is released.
  if constexpr (kHasMom) {
    if (MOM_LRC* agent = m_mom.load()) agent->disable();
  }
  m_fdd.reset();
  m_retiredFdds.clear();
  uninstallTimeFactory();
  m_timeFactory.reset();
  m_timeImplementationName.clear();
  m_federationHandle = 0;
  m_federateHandle = 0;
  m_factory->setFederateID(0);
  m_factory->setFederationID(0);
  m_federateName.clear();
  m_federateType.clear();
  m_federationName.clear();
  m_saving = false;
  m_restoring = false;
  m_restoreRequested = false;
  m_joined = false;
}

void LRC::dropExecutionCallbacks() {
  unsigned data = 0;
  m_callbackQueue->dropIf([&data](const RTImessage& m) {
    const unsigned type = m.getType();
    if (type == 4 || type == 12) return false;
    if (type == 87 || type == 88 || type == 89 || type == 136) ++data;
    return true;
  });
  // Reflections and interactions released for delivery but never delivered: said, as a loss.
  if (data != 0)
    m_logger->logMessage("LRC.resignFederationExecution", Logger::SEVERITY_WARNING, m_strings,
                         ltxt::CALLBACKS_DISCARDED_AT_RESIGN, data);
}

// The time manager takes the federation's factory while it holds none, and gives it back
// (emptying its queues) before the LRC frees it. A factory of an earlier attempt that the time
// manager still holds is given back first, so that it never holds a freed one.
void LRC::installTimeFactory() {
  TimeMgrLRC* time = m_stack->timeManager();
  if (!time) return;
  time->setLTFactoryInstance(nullptr);
  time->setLTFactoryInstance(m_timeFactory.get());
}

void LRC::uninstallTimeFactory() {
  if (TimeMgrLRC* time = m_stack->timeManager()) time->setLTFactoryInstance(nullptr);
}

}  // namespace zorv
