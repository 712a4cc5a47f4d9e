// Reading modules in the 2010 DIF form, where every value is the text of a child element:
// the parse (optionally validating against the DIF schema), the walk over the document and
// the accessors for transportation types, switches and the automatic resign action.
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

#include "fdd/FOMinputGuard.h"
#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "zorv/strings/fdd_mgr_strings.h"

// Reading runs in two steps that share the members of FOMmodule. parseFile loads a local file into
// m_document on memory with a budget computed from the file's size, then initModuleByDoc locates
// the sections, checks the root classes and fills the class tables and node lists. The accessors
// work on those pointers and expect both steps to have run. parseFile sets m_status before each
// message it throws, so a caller that catches the text can still tell the kinds of failure apart.
XERCES_CPP_NAMESPACE_USE

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;
using fomparse::XMLText;

namespace {

// The formatted message itself is the exception object. The attribute matters to
// getAutomaticResignActionSwitch, which ends in this call without a return value. A c_str() passed
// here must stay valid until the text is formatted.
template <typename... Args>
[[noreturn]] void fail(ResourceManager* resources, unsigned number, Args... args) {
  throw Logger::wsprintf_(resources, number, args...);
}

// DOM load and save objects are freed through release() and not delete, so unique_ptr needs this
// deleter to free the parser on every exit of parseFile, thrown or not.
struct ReleaseParser {
  void operator()(DOMLSParser* p) const { p->release(); }
};

// A document of the 2000 form: its root objectModel outside the 2010 namespace, naming the model
// in an XML attribute, without a modelIdentification. Asked of a document this reader cannot
// take, to say why.
bool isDocumentOf2000(const DOMDocument* document) {
  const DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
  if (root == nullptr) return false;
  // getLocalName is null for nodes made without namespaces, so the tag name stands in for it.
  const auto localName = [](const DOMElement* e) {
    return e->getLocalName() != nullptr ? e->getLocalName() : e->getTagName();
  };
  if (!XMLString::equals(localName(root), u"objectModel") || !root->hasAttribute(u"name")) return false;
  const XMLCh* space = root->getNamespaceURI();
  // A root without any namespace passes this test; only the 2010 namespace rules the document out.
  if (space != nullptr && XMLString::equals(space, u"http://standards.ieee.org/IEEE1516-2010")) return false;
  for (const DOMElement* c = root->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling())
    if (XMLString::equals(localName(c), u"modelIdentification")) return false;
  return true;
}

std::wstring domExceptionText(const DOMException& e) {
  // The limit of 2047 leaves the last of the 2048 units for the terminator. A code without a
  // message gives an empty string.
  XMLCh text[2048] = {0};
  if (!DOMImplementation::loadDOMExceptionMsg(e.code, text, 2047)) text[0] = 0;
  return fomparse::XMLCh2wstring(text);
}

}  // namespace

// ---- Parse ------------------------------------------------------------------------------------

void FOMmodule::parseFile(bool validate, const char* schemaLocation) {
  char designator[kMaxDesignatorBytes];
  // An empty name and one that cannot be converted end alike, before the file system is touched
  // and while an earlier document is still in place.
  if (m_fileName.empty() ||
      Logger::widecharToSystemCP(designator, m_fileName.c_str(), sizeof designator) == static_cast<std::size_t>(-1)) {
    m_status = kNoDocument;
    fail(m_resources, msg::MODULE_NAME_MISSING);
  }
  // The module is read by us: a local regular file only, never a URL to fetch, a FIFO or a
  // folder, and a path in UTF-8 whatever the process locale.
  // A file of that name comes first; otherwise the designator may be a file URL.
  std::string path = designator;
  std::string bytes;
  // The second half runs only if the name as given could not be read. When designatorToLocalPath
  // yields the designator again, a second read would repeat the first, so it is skipped. Whichever
  // read succeeds leaves in path the name used for the system id and the resolver below.
  if (!fomparse::readRegularFile(path, bytes) &&
      (!fomparse::designatorToLocalPath(designator, path) || path == designator ||
       !fomparse::readRegularFile(path, bytes))) {
    m_status = kNoDocument;
    fail(m_resources, msg::MODULE_FILE_UNOPENABLE, m_fileName.c_str());
  }
  // The system id names the document in parser messages and is the base for its relative
  // references, hence the canonical form; without one, the path as read serves.
  std::string systemId = fomparse::canonicalPath(path);
  if (systemId.empty()) systemId = path;

  // The document will live on the parse's bounded memory: an earlier one goes first.
  releaseDocument();
  auto memory =
      std::make_unique<fomparse::BoundedMemoryManager>(fomparse::BoundedMemoryManager::budgetFor(bytes.size()));
  fomparse::BoundedMemoryManager* bounded = memory.get();
  // m_memory owns the manager because the document outlives this method; bounded is a plain view
  // of it for the parser and the size message. This assignment destroys the previous manager, so
  // the old document must be gone by now.
  m_memory = std::move(memory);
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
  // Asking the registry for the LS feature is what makes the cast to DOMImplementationLS valid. A
  // missing implementation gives a null parser, so both failures meet in one test.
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
  XMLText location;
  if (validate) {
    // This parameter validates only where a grammar is found, and XML Schema processing is a
    // separate feature, so both are set.
    config->setParameter(XMLUni::fgDOMValidateIfSchema, true);
    config->setParameter(XMLUni::fgXercesSchema, true);
    // The string follows the rule of xsi:schemaLocation: namespace and location in pairs, parted
    // by white space.
    if (schemaLocation != nullptr && *schemaLocation != '\0') {
      location = fomparse::XStr(Logger::utf8ToWstring(schemaLocation)).unicodeForm();
      config->setParameter(XMLUni::fgXercesSchemaExternalSchemaLocation, location.c_str());
    }
  }
  // Without this the parser would own the document, and releasing the parser on return would
  // destroy what m_document points to.
  config->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
  ParserErrorHandler handler(m_logger, m_resources);
  // Errors are held because only after the parse can the 2000 form be recognised. Each way out of
  // the parse, the handlers included, therefore has to call logHeldErrors.
  if (validate) handler.holdErrors();
  config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&handler));
  fomparse::LocalResourceResolver resolver(path, validate ? schemaLocation : nullptr, m_logger, m_resources);
  SecurityManager security;
  fomparse::guardParser(parser.get(), &resolver, &security);

  try {
    const fomparse::XStr id(Logger::utf8ToWstring(systemId.c_str()));
    // Neither source adopts what it is given: this one reads straight from bytes, and the wrapper
    // refers to the local source. Both must outlive the parse call.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), id.unicodeForm(), false);
    Wrapper4InputSource input(&source, false);
    m_document = parser->parse(&input);
  } catch (const OutOfMemoryException&) {
    // OutOfMemoryException is not an XMLException in Xerces, so it needs its own handler. The
    // budget is reported in MiB: 67108864 >> 20 gives 64.
    handler.logHeldErrors(false);
    parser.reset();
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_TOO_LARGE, static_cast<unsigned>(bounded->budget() >> 20));
  } catch (const XMLException& e) {
    handler.logHeldErrors(false);
    logError("FOMmodule.parseFile", msg::XML_PARSER_ERROR, fomparse::XMLCh2wstring(e.getMessage()));
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  } catch (const DOMException& e) {
    handler.logHeldErrors(false);
    logError("FOMmodule.parseFile", msg::XML_PARSER_ERROR, domExceptionText(e));
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  } catch (...) {
    handler.logHeldErrors(false);
    if (m_logger != nullptr)
      m_logger->logMessageW("FOMmodule.parseFile", Logger::SEVERITY_ERROR, m_resources, msg::XML_UNEXPECTED_EXCEPTION);
    m_status = kParseFailed;
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  // Against the 2010 schema a document of the 2000 form fails at its first element: what the
  // schema says of it is no news once the document is told as such.
  const bool form2000 = validate && handler.sawError() && isDocumentOf2000(m_document);
  handler.logHeldErrors(form2000);
  // Errors in the document reach the handler rather than arrive as exceptions, so a normal return
  // from parse proves nothing yet. Fatal errors are tested before the null document so that the
  // first problem is kept in m_error.
  if (handler.sawFatalError()) {
    m_status = kParseFailed;
    m_error = handler.firstProblem();
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  if (m_document == nullptr) {
    m_status = kNoDocument;
    fail(m_resources, msg::MODULE_NO_DOCUMENT);
  }
  // Without validate, errors short of fatal do not stop the module; with it, one is enough. The
  // 2000 form gets its own message and leaves m_error alone.
  if (validate && handler.sawError()) {
    m_status = kParseFailed;
    if (form2000) fail(m_resources, msg::MODULE_IS_2000_FORM);
    m_error = handler.firstProblem();
    fail(m_resources, msg::MODULE_PARSE_FAILED);
  }
  m_status = kComplete;
}

// ---- Walk -------------------------------------------------------------------------------------

void FOMmodule::initModuleByDoc() {
  // Each fail below throws with this status in place, and only the last line sets kComplete. After
  // a broken walk getDataTypeNames, for one, returns nothing.
  m_status = kBadContent;
  if (m_document == nullptr) fail(m_resources, msg::MODULE_NO_DOCUMENT);
  DOMElement* root = m_document->getDocumentElement();
  if (root == nullptr) fail(m_resources, msg::MODULE_STRUCTURE, L"root node");
  // The tag name is compared with its prefix, so x:objectModel is refused.
  if (!XMLString::equals(root->getTagName(), u"objectModel")) fail(m_resources, msg::MODULE_STRUCTURE, L"root node name");

  // The tests for the first of each section rely on these being null, also when a module is walked
  // a second time.
  m_objects = m_interactions = m_dimensions = m_switches = m_transportations = m_updateRates = nullptr;
  DOMElement* identification = nullptr;
  // The first of each section counts; later duplicates and unknown elements are ignored.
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
    } else if (m_updateRates == nullptr && XMLString::equals(tag, u"updateRates")) {
      m_updateRates = c;
    } else if (identification == nullptr && XMLString::equals(tag, u"modelIdentification")) {
      identification = c;
    }
  }
  // Once this test is passed, identification is not null, which the version lookup below relies
  // on.
  if (identification == nullptr || !fomparse::getFOMnodeAttribute(identification, u"name", m_name))
    fail(m_resources, isDocumentOf2000(m_document) ? msg::MODULE_IS_2000_FORM : msg::MODULE_NAME_MISSING);
  if (!fomparse::getFOMnodeAttribute(identification, u"version", m_version))
    fail(m_resources, msg::MODULE_VERSION_MISSING);
  refuseWireText(L"name of the module", m_name);
  refuseWireText(L"version of the module", m_version);

  // Swaps a section for its root class. A missing or empty section is allowed and gives null; a
  // first child element with another tag or another name throws.
  auto rootClass = [this](DOMElement* section, const XMLCh* tag, const XMLCh* rootName,
                          const wchar_t* what) -> DOMElement* {
    if (section == nullptr) return nullptr;
    DOMElement* first = section->getFirstElementChild();
    if (first == nullptr) return nullptr;
    if (!XMLString::equals(first->getTagName(), tag) || fomparse::elementText(fomparse::firstChildElement(first, u"name")) != rootName)
      fail(m_resources, msg::MODULE_STRUCTURE, what);
    return first;
  };
  // From here on both members point to the root class and no longer to the section, the same
  // meaning buildDoc gives them.
  m_objects = rootClass(m_objects, u"objectClass", u"HLAobjectRoot", L"HLAobjectRoot");
  m_interactions = rootClass(m_interactions, u"interactionClass", u"HLAinteractionRoot", L"HLAinteractionRoot");

  // getElementsByTagName returns a live list of descendants at any depth. The document owns it, so
  // it is not freed here and must not be used once the document is released.
  m_dimensionList = m_dimensions ? m_dimensions->getElementsByTagName(u"dimension") : nullptr;
  m_dimensionCount = m_dimensionList ? static_cast<std::uint32_t>(m_dimensionList->getLength()) : 0;
  m_transportationList = m_transportations ? m_transportations->getElementsByTagName(u"transportation") : nullptr;
  m_updateRateList = m_updateRates ? m_updateRates->getElementsByTagName(u"updateRate") : nullptr;
  m_updateRateCount = m_updateRateList ? static_cast<std::uint32_t>(m_updateRateList->getLength()) : 0;

  // Both roots may be null at this point. The tables give each class its element and the index of
  // its parent, from which getDataTypeNames builds full names.
  indexClasses(m_objects, u"objectClass", u"attribute", m_objectClasses, m_objectClassCount, m_attributeCount);
  indexClasses(m_interactions, u"interactionClass", u"parameter", m_interactionClasses, m_interactionCount,
               m_parameterCount);
  m_status = kComplete;
}

// ---- Transportation types and switches -----------------------------------------------------

bool FOMmodule::getTransportation(std::uint32_t index, std::wstring& name, bool& reliable) const {
  // An index past the end gives a null item and so false, which lets a caller count up from 0
  // until it ends. An entry without a name or a reliable text throws instead.
  if (m_transportationList == nullptr) return false;
  DOMNode* node = m_transportationList->item(index);
  if (node == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  DOMElement* e = static_cast<DOMElement*>(node);
  if (!fomparse::getFOMnodeAttribute(e, u"name", name)) fail(m_resources, msg::TRANSPORTATION_NAME_MISSING);
  checkWireText(L"name of a transportation type", name);
  XMLText text;
  if (!fomparse::getFOMnodeAttribute(e, u"reliable", text))
    fail(m_resources, msg::TRANSPORTATION_RELIABLE_MISSING, name.c_str());
  // The match is exact, so "yes" or "true" throws. reliable is written only on a match, though
  // name has been set by then.
  if (text == u"Yes") {
    reliable = true;
  } else if (text == u"No") {
    reliable = false;
  } else {
    fail(m_resources, msg::TRANSPORTATION_RELIABLE_BAD, name.c_str());
  }
  return true;
}

bool FOMmodule::getSwitch(HlaSwitchMask mask, bool& value) const {
  // False means that the switch is not given, and value is then untouched, so a caller can preset
  // a default. Switches sit in XML attributes and not in child text, so getFOMnodeAttribute cannot
  // serve here.
  if (m_switches == nullptr) return false;
  const XMLCh* tag = nullptr;
  switch (mask) {
    case HLA_SWITCH_AUTO_PROVIDE: tag = u"autoProvide"; break;
    case HLA_SWITCH_CONVEY_REGION_DESIGNATOR_SETS: tag = u"conveyRegionDesignatorSets"; break;
    case HLA_SWITCH_CONVEY_PRODUCING_FEDERATE: tag = u"conveyProducingFederate"; break;
    case HLA_SWITCH_ATTRIBUTE_SCOPE_ADVISORY: tag = u"attributeScopeAdvisory"; break;
    case HLA_SWITCH_ATTRIBUTE_RELEVANCE_ADVISORY: tag = u"attributeRelevanceAdvisory"; break;
    case HLA_SWITCH_OBJECT_CLASS_RELEVANCE_ADVISORY: tag = u"objectClassRelevanceAdvisory"; break;
    case HLA_SWITCH_INTERACTION_RELEVANCE_ADVISORY: tag = u"interactionRelevanceAdvisory"; break;
    case HLA_SWITCH_SERVICE_REPORTING: tag = u"serviceReporting"; break;
    case HLA_SWITCH_EXCEPTION_REPORTING: tag = u"exceptionReporting"; break;
    case HLA_SWITCH_DELAY_SUBSCRIPTION_EVALUATION: tag = u"delaySubscriptionEvaluation"; break;
    default: return false;
  }
  const DOMElement* e = fomparse::firstChildElement(m_switches, tag);
  if (e == nullptr) return false;
  // getAttribute returns an empty string for a missing attribute, so missing and empty both count
  // as not given. Any text other than "true" or "false" throws, "1" and "0" included.
  const XMLCh* text = e->getAttribute(u"isEnabled");
  if (text == nullptr || *text == 0) return false;
  if (XMLString::equals(text, u"true")) {
    value = true;
  } else if (XMLString::equals(text, u"false")) {
    value = false;
  } else {
    fail(m_resources, msg::SWITCH_VALUE_BAD);
  }
  return true;
}

bool FOMmodule::getAutomaticResignActionSwitch(hlaapi::ResignAction& action) const {
  if (m_switches == nullptr) return false;
  const DOMElement* e = fomparse::firstChildElement(m_switches, u"automaticResignAction");
  if (e == nullptr) return false;
  const XMLCh* text = e->getAttribute(u"resignAction");
  if (text == nullptr || *text == 0) return false;
  // The position in this table is the numeric value handed out: DeleteObjects gives 1, NoAction
  // gives 5. The order must stay in step with hlaapi::ResignAction, and the loop bound with the
  // table's length.
  static const XMLCh* const kActions[] = {u"UnconditionallyDivestAttributes", u"DeleteObjects",
                                          u"CancelPendingOwnershipAcquisitions", u"DeleteObjectsThenDivest",
                                          u"CancelThenDeleteThenDivest", u"NoAction"};
  for (int i = 0; i < 6; ++i) {
    if (XMLString::equals(text, kActions[i])) {
      action = static_cast<hlaapi::ResignAction>(i);
      return true;
    }
  }
  fail(m_resources, msg::SWITCH_VALUE_BAD);
}

// ---- Data types ------------------------------------------------------------------------------

namespace {

// The text of an element's first child of that tag, without the white space around it.
std::wstring trimmedChildText(const DOMElement* element, const XMLCh* tag) {
  // For two spaces, "Count" and a line feed, first is 2 and the last kept index is 6, so 6 - 2 + 1
  // = 5 characters are taken. White space alone gives an empty string.
  const std::wstring text = fomparse::XMLCh2wstring(fomparse::elementText(fomparse::firstChildElement(element, tag)));
  const std::size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

}  // namespace

void FOMmodule::getDataTypeNames(std::vector<std::wstring>& defined,
                                 std::vector<std::pair<std::wstring, std::wstring>>& named) const {
  // defined receives the type names the module declares; named pairs each type referred to with a
  // text saying who refers to it. Repeats are kept in both. A module that is not complete leaves
  // both empty.
  defined.clear();
  named.clear();
  const DOMElement* root = m_document != nullptr ? m_document->getDocumentElement() : nullptr;
  if (root == nullptr || m_status != kComplete) return;
  const auto use = [&](const DOMElement* e, const XMLCh* tag, const std::wstring& user) {
    const std::wstring type = trimmedChildText(e, tag);
    if (!type.empty() && type != L"NA") named.emplace_back(type, user);
  };
  // Members of each class, the class by its full name as the index places it.
  const auto members = [&](const std::vector<ClassNodeRef>& classes, const XMLCh* tag, unsigned userText) {
    std::vector<std::wstring> names(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
      const std::wstring own = trimmedChildText(classes[i].element, u"name");
      // names is filled front to back, so a parent must stand before its children in the table.
      // The root's name is left out below it: a root, A under it and B under A give HLAobjectRoot,
      // A and A.B.
      names[i] = i == 0 || classes[i].parentIndex == 0 ? own : names[classes[i].parentIndex] + L"." + own;
      for (const DOMElement* m = fomparse::firstChildElement(classes[i].element, tag); m != nullptr;
           m = fomparse::nextSiblingElement(m, tag))
        use(m, u"dataType",
            Logger::wsprintf_(m_resources, userText, trimmedChildText(m, u"name").c_str(), names[i].c_str()));
    }
  };
  members(m_objectClasses, u"attribute", msg::ATTRIBUTE_USER);
  members(m_interactionClasses, u"parameter", msg::PARAMETER_USER);
  for (XMLSize_t i = 0; m_dimensionList != nullptr && i < m_dimensionList->getLength(); ++i) {
    const DOMNode* node = m_dimensionList->item(i);
    if (node == nullptr || node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
    const auto* e = static_cast<const DOMElement*>(node);
    use(e, u"dataType", Logger::wsprintf_(m_resources, msg::DIMENSION_USER, trimmedChildText(e, u"name").c_str()));
  }
  // Every kind of data type has a name; what each kind is built from, it names as data types.
  const DOMElement* types = fomparse::firstChildElement(root, u"dataTypes");
  for (const DOMElement* kind = types != nullptr ? types->getFirstElementChild() : nullptr; kind != nullptr;
       kind = kind->getNextElementSibling()) {
    for (const DOMElement* type = kind->getFirstElementChild(); type != nullptr; type = type->getNextElementSibling()) {
      const XMLCh* tag = type->getTagName();
      bool known = false;
      for (const XMLCh* k : {u"basicData", u"simpleData", u"enumeratedData", u"arrayData", u"fixedRecordData",
                             u"variantRecordData"})
        known = known || XMLString::equals(tag, k);
      // What the schema lets other vocabularies add there defines nothing.
      if (!known) continue;
      const std::wstring name = trimmedChildText(type, u"name");
      // A type without a name declares nothing, yet the types it refers to are still collected
      // below.
      if (!name.empty()) defined.push_back(name);
      const std::wstring user = Logger::wsprintf_(m_resources, msg::DATA_TYPE_USER, name.c_str());
      // Simple and enumerated types name their base in representation, arrays and variant records
      // in dataType. basicData has no such reference.
      if (XMLString::equals(tag, u"simpleData") || XMLString::equals(tag, u"enumeratedData")) {
        use(type, u"representation", user);
      } else if (XMLString::equals(tag, u"arrayData") || XMLString::equals(tag, u"variantRecordData")) {
        use(type, u"dataType", user);
      }
      // This runs for each known kind; one without fields or alternatives adds nothing.
      for (const XMLCh* part : {u"field", u"alternative"})
        for (const DOMElement* p = fomparse::firstChildElement(type, part); p != nullptr;
             p = fomparse::nextSiblingElement(p, part))
          use(p, u"dataType", user);
    }
  }
}

// ---- Where the 2010 form keeps its values -------------------------------------------------

namespace fomparse {

// Despite the name, no XML attribute is read: the text is that of the first child with this tag.
// Empty text counts as absent, and the caller's text is overwritten either way.
bool getFOMnodeAttribute(const DOMElement* element, const XMLCh* tag, XMLText& text) {
  text = elementText(firstChildElement(element, tag));
  return !text.empty();
}

bool getFOMnodeAttribute(const DOMElement* element, const XMLCh* tag, std::wstring& text) {
  XMLText raw;
  const bool present = getFOMnodeAttribute(element, tag, raw);
  text = present ? XMLCh2wstring(raw) : std::wstring();
  return present;
}

bool getFOMnodeAttributeDimList(const DOMElement* element, std::vector<std::wstring>& names) {
  // False means there is no dimensions element; true with no names means it is there but lists
  // none, so a caller can tell the two apart.
  names.clear();
  const DOMElement* dims = firstChildElement(element, u"dimensions");
  if (dims == nullptr) return false;
  for (const DOMElement* d = dims->getFirstElementChild(); d != nullptr; d = d->getNextElementSibling()) {
    if (!XMLString::equals(d->getTagName(), u"dimension")) continue;
    const XMLText text = elementText(d);
    if (!text.empty()) names.push_back(XMLCh2wstring(text));
  }
  return true;
}

}  // namespace fomparse
}  // namespace zorv
