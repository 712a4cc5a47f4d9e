// Reading object-model documents in the 2000 form, where every value is an XML attribute of
// its element: the parse (no external DTD, no external entity, the file read by us as a local
// regular file), the walk over the document and the accessors for transportation types and
// switches. The 2000 library writes no module documents.
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

#include "fdd/FDDmanager.h"
#include "fdd/FOMinputGuard.h"
#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

XERCES_CPP_NAMESPACE_USE

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;
using fomparse::XMLText;

namespace {

template <typename... Args>
[[noreturn]] void fail(ResourceManager* resources, unsigned number, Args... args) {
  throw Logger::wsprintf_(resources, number, args...);
}

struct ReleaseParser {
  void operator()(DOMLSParser* p) const { p->release(); }
};

// A document of the 2010 form: its root in the 2010 namespace, or naming its module in a
// modelIdentification child. Asked only of a root without the 2000 form's name, to say why
// the name is missing.
bool isDocumentOf2010(const DOMElement* root) {
  const XMLCh* space = root->getNamespaceURI();
  if (space != nullptr && XMLString::equals(space, u"http://standards.ieee.org/IEEE1516-2010")) return true;
  for (const DOMElement* c = root->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling()) {
    const XMLCh* name = c->getLocalName() != nullptr ? c->getLocalName() : c->getTagName();
    if (XMLString::equals(name, u"modelIdentification")) return true;
  }
  return false;
}

std::wstring domExceptionText(const DOMException& e) {
  XMLCh text[2048] = {0};
  if (!DOMImplementation::loadDOMExceptionMsg(e.code, text, 2047)) text[0] = 0;
  return fomparse::XMLCh2wstring(text);
}

}  // namespace

// ---- Parse ------------------------------------------------------------------------------------

void FOMmodule::parseFile(bool validate, const char* /*schemaLocation*/) {
  char designator[kMaxDesignatorBytes];
  if (m_fileName.empty() ||
      Logger::widecharToSystemCP(designator, m_fileName.c_str(), sizeof designator) == static_cast<std::size_t>(-1)) {
    m_status = kNoDocument;
    fail(m_resources, msg::MODULE_NAME_MISSING);
  }
  // The document is read by us: a local regular file only, never a URL to fetch, a FIFO or a
  // folder, and a path in UTF-8 whatever the process locale. A file of that name comes first;
  // otherwise the designator may be a file URL.
  std::string path = designator;
  std::string bytes;
  if (!fomparse::readRegularFile(path, bytes) &&
      (!fomparse::designatorToLocalPath(designator, path) || path == designator ||
       !fomparse::readRegularFile(path, bytes))) {
    m_status = kNoDocument;
    fail(m_resources, msg::MODULE_FILE_UNOPENABLE, m_fileName.c_str());
  }
  std::string systemId = fomparse::canonicalPath(path);
  if (systemId.empty()) systemId = path;

  // The document will live on the parse's bounded memory: an earlier one goes first.
  releaseDocument();
  auto memory =
      std::make_unique<fomparse::BoundedMemoryManager>(fomparse::BoundedMemoryManager::budgetFor(bytes.size()));
  fomparse::BoundedMemoryManager* bounded = memory.get();
  m_memory = std::move(memory);
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
  std::unique_ptr<DOMLSParser, ReleaseParser> parser(
      impl ? static_cast<DOMImplementationLS*>(impl)->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                                                     bounded)
           : nullptr);
  if (!parser) {
    if (m_logger != nullptr)
      m_logger->logMessageW("FOMmodule.parseFile", Logger::SEVERITY_ERROR, m_resources, msg::XML_UNEXPECTED_EXCEPTION);
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  DOMConfiguration* config = parser->getDomConfig();
  config->setParameter(XMLUni::fgDOMDatatypeNormalization, true);
  if (validate)
    config->setParameter(XMLUni::fgDOMValidateIfSchema, true);
  else
    config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
  config->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
  ParserErrorHandler handler(m_logger, m_resources);
  config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&handler));
  // A 2000 document needs nothing beside itself: the resolver, given no folder and no schema,
  // refuses every external DTD, entity and schema that the parser would open.
  fomparse::LocalResourceResolver resolver(std::string(), nullptr, m_logger, m_resources);
  SecurityManager security;
  fomparse::guardParser(parser.get(), &resolver, &security);

  try {
    const fomparse::XStr id(Logger::utf8ToWstring(systemId.c_str()));
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), id.unicodeForm(), false);
    Wrapper4InputSource input(&source, false);
    m_document = parser->parse(&input);
  } catch (const OutOfMemoryException&) {
    parser.reset();
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_TOO_LARGE, static_cast<unsigned>(bounded->budget() >> 20));
  } catch (const XMLException& e) {
    logError("FOMmodule.parseFile", msg::XML_PARSER_ERROR, fomparse::XMLCh2wstring(e.getMessage()));
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  } catch (const DOMException& e) {
    logError("FOMmodule.parseFile", msg::XML_PARSER_ERROR, domExceptionText(e));
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  } catch (...) {
    if (m_logger != nullptr)
      m_logger->logMessageW("FOMmodule.parseFile", Logger::SEVERITY_ERROR, m_resources, msg::XML_UNEXPECTED_EXCEPTION);
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  if (handler.sawFatalError()) {
    m_status = kParseFailed;
    m_error = handler.firstProblem();
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  if (m_document == nullptr) {
    m_status = kNoDocument;
    fail(m_resources, msg::MODULE_NO_DOCUMENT);
  }
  if (validate && handler.sawError()) {
    m_status = kParseFailed;
    m_error = handler.firstProblem();
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  m_status = kComplete;
}

// ---- Walk -------------------------------------------------------------------------------------

void FOMmodule::initModuleByDoc() {
  m_status = kBadContent;
  if (m_document == nullptr) fail(m_resources, msg::MODULE_NO_DOCUMENT);
  DOMElement* root = m_document->getDocumentElement();
  if (root == nullptr) fail(m_resources, msg::MODULE_STRUCTURE, L"root node");
  if (!XMLString::equals(root->getTagName(), u"objectModel")) fail(m_resources, msg::MODULE_STRUCTURE, L"root node name");

  m_objects = m_interactions = m_dimensions = m_switches = m_transportations = m_updateRates = nullptr;
  // The first of each section counts; later duplicates and unknown elements (update rates
  // among them) are ignored.
  for (DOMElement* c = root->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling()) {
    const XMLCh* tag = c->getTagName();
    if (m_objects == nullptr && XMLString::equals(tag, u"objects")) {
      m_objects = c;
    } else if (m_interactions == nullptr && XMLString::equals(tag, u"interactions")) {
      m_interactions = c;
    } else if (m_dimensions == nullptr && XMLString::equals(tag, u"dimensions")) {
      m_dimensions = c;
    } else if (m_switches == nullptr && XMLString::equals(tag, u"switches")) {
      m_switches = c;
    } else if (m_transportations == nullptr && XMLString::equals(tag, u"transportations")) {
      m_transportations = c;
    }
  }
  if (!fomparse::getFOMnodeAttribute(root, u"name", m_name))
    fail(m_resources, isDocumentOf2010(root) ? msg::MODULE_IS_2010_FORM : msg::MODULE_NAME_MISSING);
  if (!fomparse::getFOMnodeAttribute(root, u"version", m_version)) fail(m_resources, msg::MODULE_VERSION_MISSING);
  refuseWireText(L"name of the module", m_name);
  refuseWireText(L"version of the module", m_version);

  auto rootClass = [this](DOMElement* section, const XMLCh* tag, const XMLCh* rootName,
                          const wchar_t* what) -> DOMElement* {
    if (section == nullptr) return nullptr;
    DOMElement* first = section->getFirstElementChild();
    if (first == nullptr) return nullptr;
    XMLText name;
    if (!XMLString::equals(first->getTagName(), tag) || !fomparse::getFOMnodeAttribute(first, u"name", name) ||
        name != rootName)
      fail(m_resources, msg::MODULE_STRUCTURE, what);
    return first;
  };
  m_objects = rootClass(m_objects, u"objectClass", u"HLAobjectRoot", L"HLAobjectRoot");
  m_interactions = rootClass(m_interactions, u"interactionClass", u"HLAinteractionRoot", L"HLAinteractionRoot");

  m_dimensionList = m_dimensions ? m_dimensions->getElementsByTagName(u"dimension") : nullptr;
  m_dimensionCount = m_dimensionList ? static_cast<std::uint32_t>(m_dimensionList->getLength()) : 0;
  m_transportationList = m_transportations ? m_transportations->getElementsByTagName(u"transportation") : nullptr;
  m_updateRateList = nullptr;
  m_updateRateCount = 0;

  indexClasses(m_objects, u"objectClass", u"attribute", m_objectClasses, m_objectClassCount, m_attributeCount);
  indexClasses(m_interactions, u"interactionClass", u"parameter", m_interactionClasses, m_interactionCount,
               m_parameterCount);
  m_status = kComplete;
}

// ---- Transportation types and switches -----------------------------------------------------

// A 2000 document does not say whether a transportation is reliable: each one it declares is
// taken as best effort.
bool FOMmodule::getTransportation(std::uint32_t index, std::wstring& name, bool& reliable) const {
  if (m_transportationList == nullptr) return false;
  DOMNode* node = m_transportationList->item(index);
  if (node == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  if (!fomparse::getFOMnodeAttribute(static_cast<DOMElement*>(node), u"name", name))
    fail(m_resources, msg::TRANSPORTATION_NAME_MISSING);
  checkWireText(L"name of a transportation type", name);
  reliable = false;
  return true;
}

// Seven switches, each an attribute of the switches element; the other switches are never
// set by a 2000 document.
bool FOMmodule::getSwitch(HlaSwitchMask mask, bool& value) const {
  if (m_switches == nullptr) return false;
  const XMLCh* name = nullptr;
  switch (mask) {
    case HLA_SWITCH_AUTO_PROVIDE: name = u"autoProvide"; break;
    case HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS: name = u"conveyRegionDesignatorSets"; break;
    case HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY: name = u"attributeScopeAdvisory"; break;
    case HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY: name = u"attributeRelevanceAdvisory"; break;
    case HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY: name = u"objectClassRelevanceAdvisory"; break;
    case HLA_SWITCH_INTERACTION_RELEVANCE_ADVISORY: name = u"interactionRelevanceAdvisory"; break;
    case HLA_SWITCH_SERVICE_REPORTING: name = u"serviceReporting"; break;
    default: return false;
  }
  XMLText text;
  if (!fomparse::getFOMnodeAttribute(m_switches, name, text)) return false;
  if (text == u"Enabled") {
    value = true;
  } else if (text == u"Disabled") {
    value = false;
  } else {
    fail(m_resources, msg::SWITCH_VALUE_BAD);
  }
  return true;
}

bool FOMmodule::getAutomaticResignActionSwitch(hlaapi::ResignAction& /*action*/) const { return false; }

// A 2000 document is read as it stands, without a MIM: its data types are not looked at.
void FOMmodule::getDataTypeNames(std::vector<std::wstring>& defined,
                                 std::vector<std::pair<std::wstring, std::wstring>>& named) const {
  defined.clear();
  named.clear();
}

bool FOMmodule::encodeIntoHLAunicodeString(std::vector<std::uint16_t>& /*units*/) const { return false; }

bool FDDmanager::encodeIntoHLAunicodeString(std::vector<std::uint16_t>& /*out*/) { return false; }

// ---- Where the 2000 form keeps its values --------------------------------------------------

namespace fomparse {

// The element's XML attribute of that name; absent and empty count alike.
bool getFOMnodeAttribute(const DOMElement* element, const XMLCh* name, XMLText& text) {
  text.clear();
  if (element == nullptr) return false;
  const XMLCh* value = element->getAttribute(name);
  if (value == nullptr || *value == 0) return false;
  text = value;
  return true;
}

bool getFOMnodeAttribute(const DOMElement* element, const XMLCh* name, std::wstring& text) {
  XMLText raw;
  const bool present = getFOMnodeAttribute(element, name, raw);
  text = present ? XMLCh2wstring(raw) : std::wstring();
  return present;
}

// The names of the attribute "dimensions", separated by white space; "NA" names none.
bool getFOMnodeAttributeDimList(const DOMElement* element, std::vector<std::wstring>& names) {
  return getFOMnodeAttributeTokens(element, u"dimensions", names);
}

}  // namespace fomparse
}  // namespace zorv
