// The module object: construction from a file, the shared use of the XML platform, the
// parser's error handler and the accessors that read classes, attributes, parameters,
// dimensions and update rates. How a file is parsed and walked, and the form-specific
// accessors, are in the reader of each document form.
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <limits>
#include <mutex>

#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "runtime/Utilities.h"
#include "zorv/strings/fdd_mgr_strings.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;
using fomparse::XMLText;

namespace {

// The XML platform is process-wide and its start and stop are not thread-safe: every module
// holds one counted reference, taken and dropped under one lock.
std::mutex& platformLock() {
  static std::mutex lock;
  return lock;
}
unsigned platformUsers = 0;

template <typename... Args>
[[noreturn]] void fail(ResourceManager* resources, unsigned number, Args... args) {
  throw Logger::wsprintf_(resources, number, args...);
}

unsigned clampLoc(XMLFileLoc loc) {
  return loc > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                    : static_cast<unsigned>(loc);
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------

FOMmodule::FOMmodule(const std::wstring& fileName, bool validate, const char* schemaLocation, Logger* logger,
                     ResourceManager* resources)
    : m_fileName(fileName), m_logger(logger), m_resources(resources) {
  m_status = kNotBuilt;
  try {
    initXML();
    parseFile(validate, schemaLocation);
    initModuleByDoc();
    refuseTextsTooLong();
  } catch (const std::wstring& error) {
    if (m_error.empty()) m_error = error;
    logError("FOMmodule", msg::MODULE_ERROR, error);
    logError("FOMmodule", msg::MODULE_ERROR, m_fileName);
  } catch (...) {
    closeXML();  // the destructor will not run
    throw;
  }
}

FOMmodule::~FOMmodule() { closeXML(); }

void FOMmodule::clear() {
  releaseDocument();
  m_objectClasses.clear();
  m_interactionClasses.clear();
  m_objectClassCount = m_attributeCount = m_interactionCount = m_parameterCount = 0;
  m_dimensionCount = m_updateRateCount = 0;
}

void FOMmodule::releaseDocument() {
  // The sections, lists and class references all point into the document.
  m_objects = m_interactions = m_dimensions = m_switches = m_transportations = m_updateRates = nullptr;
  m_dimensionList = m_transportationList = m_updateRateList = nullptr;
  m_cursor = nullptr;
  for (ClassNodeRef& c : m_objectClasses) c.element = nullptr;
  for (ClassNodeRef& c : m_interactionClasses) c.element = nullptr;
  if (m_document != nullptr) {
    m_document->release();
    m_document = nullptr;
  }
}

void FOMmodule::initXML() {
  std::lock_guard<std::mutex> guard(platformLock());
  if (m_xmlInitialised) return;
  if (platformUsers == 0) {
    try {
      XMLPlatformUtils::Initialize();
    } catch (const XMLException& e) {
      m_status = kNoXMLPlatform;
      throw fomparse::XMLCh2wstring(e.getMessage());
    }
  }
  ++platformUsers;
  m_xmlInitialised = true;
}

void FOMmodule::closeXML() {
  releaseDocument();
  std::lock_guard<std::mutex> guard(platformLock());
  if (!m_xmlInitialised) return;
  m_xmlInitialised = false;
  if (--platformUsers == 0) XMLPlatformUtils::Terminate();
}

void FOMmodule::logError(const char* source, unsigned number, const std::wstring& text) const {
  if (m_logger != nullptr)
    m_logger->logMessageW(source, Logger::SEVERITY_ERROR, m_resources, number, text.c_str());
}

bool FOMmodule::ParserErrorHandler::handleError(const DOMError& domError) {
  Logger::ZORV_LOGGER_SEVERITY severity = Logger::SEVERITY_UNCONDITIONAL;
  switch (domError.getSeverity()) {
    case DOMError::DOM_SEVERITY_ERROR:
      m_sawError = true;
      severity = Logger::SEVERITY_ERROR;
      break;
    case DOMError::DOM_SEVERITY_FATAL_ERROR:
      m_sawFatalError = true;
      severity = Logger::SEVERITY_UNCONDITIONAL;
      break;
    case DOMError::DOM_SEVERITY_WARNING:
      severity = Logger::SEVERITY_WARNING;
      break;
    default:
      break;
  }
  m_lastMessage = fomparse::XMLCh2wstring(domError.getMessage());
  const DOMLocator* where = domError.getLocation();
  const unsigned line = where ? clampLoc(where->getLineNumber()) : 0;
  const unsigned column = where ? clampLoc(where->getColumnNumber()) : 0;
  if (m_firstProblem.empty() && (m_sawError || m_sawFatalError))
    m_firstProblem = Logger::wsprintf_(m_resources, msg::XML_PROBLEM_AT, m_lastMessage.c_str(), line, column);
  if (m_holding && severity == Logger::SEVERITY_ERROR) {
    m_held.push_back({m_lastMessage, line, column});
  } else if (m_logger != nullptr) {
    m_logger->logMessageW("FOMmodule.ParserErrorHandler.handleError", severity, m_resources, msg::XML_PROBLEM_AT,
                          m_lastMessage.c_str(), line, column);
  }
  return true;
}

void FOMmodule::ParserErrorHandler::logHeldErrors(bool asDebug) {
  if (m_logger != nullptr)
    for (const Report& r : m_held)
      m_logger->logMessageW("FOMmodule.ParserErrorHandler.handleError",
                            asDebug ? Logger::SEVERITY_DEBUG : Logger::SEVERITY_ERROR, m_resources, msg::XML_PROBLEM_AT,
                            r.message.c_str(), r.line, r.column);
  m_held.clear();
}

// ---- Walk helpers ---------------------------------------------------------------------------

void FOMmodule::indexClasses(DOMElement* root, const XMLCh* classTag, const XMLCh* memberTag,
                             std::vector<ClassNodeRef>& classes, std::uint32_t& classCount,
                             std::uint32_t& memberCount) {
  classes.clear();
  classCount = fomparse::countChildElements(root, classTag);
  memberCount = 0;
  if (classCount == 0) return;
  classes.reserve(classCount);
  classes.push_back({root, 0, 0});
  // Breadth-first: a class's children are appended after everything already listed, so a
  // parent's index is always smaller than its children's.
  for (std::uint32_t i = 0; i < classes.size(); ++i) {
    DOMElement* element = classes[i].element;
    for (DOMElement* c = element->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling()) {
      if (XMLString::equals(c->getTagName(), classTag)) {
        classes.push_back({c, i, 0});
      } else if (XMLString::equals(c->getTagName(), memberTag)) {
        ++classes[i].count;
        ++memberCount;
      }
    }
  }
}

// Every name and text of a module travels to the CRC and the other members in the wire form,
// whose count is 16 bits: one it cannot carry is refused here, where it enters.
void FOMmodule::checkWireText(const wchar_t* what, const std::wstring& text) const {
  if (wstringFitsWire(text)) return;
  const std::wstring start = text.substr(0, 32);
  const std::size_t bytes = wireTextBytes(text);
  // A text with a character that has no UTF-8 form has no length to report.
  if (bytes == static_cast<std::size_t>(-1)) fail(m_resources, msg::NAME_INVALID_CHARACTER, what, start.c_str());
  fail(m_resources, msg::NAME_TOO_LONG, what, start.c_str(), static_cast<unsigned long>(bytes),
       static_cast<unsigned long>(kMaxWireTextBytes - 1));
}

void FOMmodule::refuseWireText(const wchar_t* what, const std::wstring& text) {
  if (wstringFitsWire(text)) return;
  m_status = kTextTooLong;
  checkWireText(what, text);
}

// A class's full name ("HLAobjectRoot." and the names down to it) is what a federate is told
// and what monitoring answers and MOM reports carry: it must fit the wire form as well as each
// name. A module lists its classes from the root down, so its paths are the full names.
void FOMmodule::refuseTextsTooLong() {
  const auto classes = [this](const std::vector<ClassNodeRef>& table, std::uint32_t count, const XMLCh* memberTag,
                              const wchar_t* what, const wchar_t* fullWhat, const wchar_t* memberWhat) {
    std::vector<std::size_t> fullBytes(table.size(), 0);
    std::wstring name;
    for (std::uint32_t i = 0; i < count && i < table.size(); ++i) {
      const ClassNodeRef& c = table[i];
      fomparse::getFOMnodeAttribute(c.element, u"name", name);  // a missing name is the accessor's to tell
      refuseWireText(what, name);
      const std::size_t own = wireTextBytes(name);
      fullBytes[i] = i == 0 || c.parentIndex >= i ? own : fullBytes[c.parentIndex] + 1 + own;
      if (fullBytes[i] >= kMaxWireTextBytes) {
        std::wstring full = name;
        for (std::uint32_t at = i; at != 0 && table[at].parentIndex < at;) {
          at = table[at].parentIndex;
          fomparse::getFOMnodeAttribute(table[at].element, u"name", name);
          full = name + L"." + full;
        }
        m_status = kTextTooLong;
        fail(m_resources, msg::NAME_TOO_LONG, fullWhat, full.substr(0, 32).c_str(),
             static_cast<unsigned long>(fullBytes[i]), static_cast<unsigned long>(kMaxWireTextBytes - 1));
      }
      for (xercesc::DOMElement* m = fomparse::firstChildElement(c.element, memberTag); m != nullptr;
           m = fomparse::nextSiblingElement(m, memberTag)) {
        fomparse::getFOMnodeAttribute(m, u"name", name);
        refuseWireText(memberWhat, name);
      }
    }
  };
  classes(m_objectClasses, m_objectClassCount, u"attribute", L"name of an object class",
          L"full name of an object class", L"name of an attribute");
  classes(m_interactionClasses, m_interactionCount, u"parameter",
          L"name of an interaction class", L"full name of an interaction class", L"name of a parameter");

  const auto elements = [](xercesc::DOMNodeList* list, const auto& each) {
    const XMLSize_t n = list ? list->getLength() : 0;
    for (XMLSize_t i = 0; i < n; ++i) {
      xercesc::DOMNode* node = list->item(i);
      if (node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE)
        each(static_cast<xercesc::DOMElement*>(node));
    }
  };
  std::wstring text;
  elements(m_dimensionList, [&](xercesc::DOMElement* e) {
    fomparse::getFOMnodeAttribute(e, u"name", text);
    refuseWireText(L"name of a dimension", text);
    fomparse::getFOMnodeAttribute(e, u"normalization", text);
    refuseWireText(L"normalization of a dimension", text);
  });
  elements(m_transportationList, [&](xercesc::DOMElement* e) {
    fomparse::getFOMnodeAttribute(e, u"name", text);
    refuseWireText(L"name of a transportation type", text);
  });
  elements(m_updateRateList, [&](xercesc::DOMElement* e) {
    fomparse::getFOMnodeAttribute(e, u"name", text);
    refuseWireText(L"name of an update rate", text);
  });
}

// ---- Classes, attributes, parameters ---------------------------------------------------

bool FOMmodule::getObjectClass(std::uint32_t index, std::wstring& name, std::uint32_t& attributeCount,
                               std::uint32_t& sharing, std::uint32_t& parentIndex) const {
  if (index >= m_objectClassCount || index >= m_objectClasses.size()) return false;
  const ClassNodeRef& c = m_objectClasses[index];
  if (!fomparse::getFOMnodeAttribute(c.element, u"name", name)) fail(m_resources, msg::OBJECT_CLASS_NAME_MISSING);
  checkWireText(L"name of an object class", name);
  attributeCount = c.count;
  parentIndex = c.parentIndex;
  try {
    fomparse::getFOMnodeSharingAttribute(c.element, sharing);
  } catch (const std::wstring& text) {
    fail(m_resources, msg::OBJECT_CLASS_SHARING_BAD, name.c_str(), text.c_str());
  }
  // The DIF schema lets a class that declares attributes leave its sharing out: it is then
  // shared by nobody, and its attributes still count. Only a class without attributes is a
  // scaffolding class.
  if constexpr (!kApi2000)
    if (sharing == HLA_SHARING_NOT_GIVEN && c.count != 0) sharing = HLA_SHARING_NEITHER;
  return true;
}

void FOMmodule::startEnumerateAttributes(std::uint32_t classIndex) {
  m_cursor = nullptr;
  if (classIndex < m_objectClassCount && classIndex < m_objectClasses.size())
    m_cursor = fomparse::firstChildElement(m_objectClasses[classIndex].element, u"attribute");
}

bool FOMmodule::nextAttribute(std::wstring& name, std::wstring& transportation, std::vector<std::wstring>& dimensions,
                              std::uint32_t& ownership, std::uint32_t& order) {
  if (m_cursor == nullptr) return false;
  if (!fomparse::getFOMnodeAttribute(m_cursor, u"name", name)) fail(m_resources, msg::ATTRIBUTE_NAME_MISSING);
  checkWireText(L"name of an attribute", name);
  // The DIF schema lets an attribute leave out its transportation and order: the standard's
  // HLAreliable and receive order apply. A 2000 document must give both.
  if (!fomparse::getFOMnodeAttribute(m_cursor, u"transportation", transportation)) {
    if constexpr (kApi2000) fail(m_resources, msg::ATTRIBUTE_TRANSPORTATION_MISSING, name.c_str());
    transportation = FDDdataModel::nameTransportReliable;
  }
  fomparse::getFOMnodeAttributeDimList(m_cursor, dimensions);
  XMLText text;
  ownership = HLA_OWNERSHIP_NO_TRANSFER;
  if (fomparse::getFOMnodeAttribute(m_cursor, u"ownership", text)) {
    if (text == u"DivestAcquire") {
      ownership = HLA_OWNERSHIP_DIVEST_ACQUIRE;
    } else if (text == u"Divest") {
      ownership = HLA_OWNERSHIP_DIVEST;
    } else if (text == u"Acquire") {
      ownership = HLA_OWNERSHIP_ACQUIRE;
    }
  }
  if (!fomparse::getFOMnodeAttribute(m_cursor, u"order", text)) {
    if constexpr (kApi2000) fail(m_resources, msg::ATTRIBUTE_ORDER_MISSING, name.c_str());
    text = u"Receive";
  }
  if (text == u"TimeStamp") {
    order = 2;
  } else if (text == u"Receive") {
    order = 1;
  } else {
    fail(m_resources, msg::ATTRIBUTE_ORDER_BAD, name.c_str());
  }
  m_cursor = fomparse::nextSiblingElement(m_cursor, u"attribute");
  return true;
}

bool FOMmodule::getInteractionClass(std::uint32_t index, std::wstring& name, std::uint32_t& parameterCount,
                                    std::uint32_t& sharing, std::wstring& transportation, std::uint32_t& order,
                                    std::vector<std::wstring>& dimensions, std::uint32_t& parentIndex) const {
  if (index >= m_interactionCount || index >= m_interactionClasses.size()) return false;
  const ClassNodeRef& c = m_interactionClasses[index];
  if (!fomparse::getFOMnodeAttribute(c.element, u"name", name))
    fail(m_resources, msg::INTERACTION_CLASS_NAME_MISSING);
  checkWireText(L"name of an interaction class", name);
  parameterCount = c.count;
  parentIndex = c.parentIndex;
  try {
    fomparse::getFOMnodeSharingAttribute(c.element, sharing);
  } catch (const std::wstring& text) {
    fail(m_resources, msg::INTERACTION_CLASS_SHARING_BAD, name.c_str(), text.c_str());
  }
  // As for object classes: a class that declares parameters is not scaffolding.
  if constexpr (!kApi2000)
    if (sharing == HLA_SHARING_NOT_GIVEN && c.count != 0) sharing = HLA_SHARING_NEITHER;
  if (sharing == HLA_SHARING_NOT_GIVEN) {
    // A scaffolding class only places its subclasses.
    transportation.clear();
    dimensions.clear();
    order = 1;
    return true;
  }
  // Transportation and order may be left out of a 2010 module, as for attributes.
  if (!fomparse::getFOMnodeAttribute(c.element, u"transportation", transportation)) {
    if constexpr (kApi2000) fail(m_resources, msg::INTERACTION_TRANSPORTATION_MISSING, name.c_str());
    transportation = FDDdataModel::nameTransportReliable;
  }
  XMLText text;
  if (!fomparse::getFOMnodeAttribute(c.element, u"order", text)) {
    if constexpr (kApi2000) fail(m_resources, msg::INTERACTION_ORDER_MISSING, name.c_str());
    text = u"Receive";
  }
  if (text == u"TimeStamp") {
    order = 2;
  } else if (text == u"Receive") {
    order = 1;
  } else {
    fail(m_resources, msg::INTERACTION_ORDER_BAD, name.c_str());
  }
  fomparse::getFOMnodeAttributeDimList(c.element, dimensions);
  return true;
}

void FOMmodule::startEnumerateParameters(std::uint32_t classIndex) {
  m_cursor = nullptr;
  if (classIndex < m_interactionCount && classIndex < m_interactionClasses.size())
    m_cursor = fomparse::firstChildElement(m_interactionClasses[classIndex].element, u"parameter");
}

bool FOMmodule::nextParameter(std::wstring& name) {
  if (m_cursor == nullptr) return false;
  if (!fomparse::getFOMnodeAttribute(m_cursor, u"name", name)) fail(m_resources, msg::PARAMETER_NAME_MISSING);
  checkWireText(L"name of a parameter", name);
  m_cursor = fomparse::nextSiblingElement(m_cursor, u"parameter");
  return true;
}

// ---- Dimensions and update rates -------------------------------------------------------

namespace {
DOMElement* listElement(DOMNodeList* list, std::uint32_t index) {
  if (list == nullptr) return nullptr;
  DOMNode* node = list->item(index);
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement*>(node) : nullptr;
}
}  // namespace

bool FOMmodule::getDimension(std::uint32_t index, std::wstring& name, std::wstring& normalization,
                             std::uint32_t& upperBound, std::uint32_t& lower, std::uint32_t& upper) const {
  DOMElement* e = listElement(m_dimensionList, index);
  if (e == nullptr) return false;
  if (!fomparse::getFOMnodeAttribute(e, u"name", name)) fail(m_resources, msg::DIMENSION_NAME_MISSING);
  checkWireText(L"name of a dimension", name);
  fomparse::getFOMnodeAttribute(e, u"normalization", normalization);
  checkWireText(L"normalization of a dimension", normalization);
  bool bounded = false;
  try {
    bounded = fomparse::getFOMnodeIntAttribute(e, u"upperBound", upperBound);
    fomparse::getFOMnodeAttributeRange(e, u"value", lower, upper);
  } catch (const std::wstring& text) {
    fail(m_resources, msg::DIMENSION_VALUE_MALFORMED, name.c_str(), text.c_str());
  }
  // Ranges lie below the upper bound: a bound of 0 leaves none. A dimension that gives no bound
  // at all has the largest one.
  if (bounded && upperBound == 0) fail(m_resources, msg::DIMENSION_UPPER_BOUND_ZERO, name.c_str());
  return true;
}

bool FOMmodule::getUpdateRate(std::uint32_t index, std::wstring& name, double& rate) const {
  DOMElement* e = listElement(m_updateRateList, index);
  if (e == nullptr) return false;
  if (!fomparse::getFOMnodeAttribute(e, u"name", name)) fail(m_resources, msg::UPDATE_RATE_NAME_MISSING);
  checkWireText(L"name of an update rate", name);
  bool present = false;
  try {
    present = fomparse::getFOMnodeRealAttribute(e, u"rate", rate);
  } catch (const std::wstring& text) {
    fail(m_resources, msg::UPDATE_RATE_BAD, name.c_str(), text.c_str());
  }
  if (!present) fail(m_resources, msg::UPDATE_RATE_BAD, name.c_str(), L"");
  return true;
}

}  // namespace zorv
