// Writing modules: a DIF document built from an FDD data model (readable through the same
// accessors as a parsed module), and any module's text in the HLAunicodeString form.
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "fdd/FDDmanager.h"
#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "runtime/Utilities.h"
#include "zorv/strings/fdd_mgr_strings.h"

// Builds a DOM tree from a data model and turns a module's tree into text with a length in front.
// buildDoc walks the model in handle order and calls the add methods, which append elements and
// record each class in a vector where later calls look up their parent. A class must therefore be
// added before its members and its subclasses. m_status becomes kComplete only once the whole tree
// stands, and FDDmanager tests it before asking for the text.
XERCES_CPP_NAMESPACE_USE

namespace zorv {

namespace msg = ::zorv::txt::fdd_mgr;
using fomparse::XStr;

namespace {

const XMLCh kDifNamespace[] = u"http://standards.ieee.org/IEEE1516-2010";
const XMLCh kSchemaInstanceNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";
// The attribute takes pairs of namespace and location in one string, so the space that ends the
// first literal has to stay.
const XMLCh kDifSchemaLocation[] =
    u"http://standards.ieee.org/IEEE1516-2010 "
    u"http://standards.ieee.org/downloads/1516/1516.2-2010/IEEE1516-DIF-2010.xsd";

// The serializer is freed by release(), and this deleter covers the early returns of the encoder.
struct ReleaseSerializer {
  void operator()(DOMLSSerializer* s) const { s->release(); }
};

std::wstring domExceptionText(const DOMException& e) {
  XMLCh text[2048] = {0};
  if (!DOMImplementation::loadDOMExceptionMsg(e.code, text, 2047)) text[0] = 0;
  return fomparse::XMLCh2wstring(text);
}

// The new element belongs to the parent's document, which frees it; callers append to it but do
// not own it. createElement sets no namespace, so tags stay plain for lookups by tag name.
DOMElement* appendElement(DOMElement* parent, const XMLCh* tag) {
  DOMElement* e = parent->getOwnerDocument()->createElement(tag);
  parent->appendChild(e);
  return e;
}

// The text goes in as it is: the serializer escapes characters such as & and <, so escaping them
// here would do it twice.
DOMElement* appendText(DOMElement* parent, const XMLCh* tag, const std::wstring& text) {
  DOMElement* e = appendElement(parent, tag);
  e->appendChild(parent->getOwnerDocument()->createTextNode(XStr(text).unicodeForm()));
  return e;
}

// HLA_SHARING_NOT_GIVEN has no case of its own and would come out as Neither, so the class
// builders test for it before they call.
const wchar_t* sharingText(std::uint32_t sharing) {
  switch (sharing) {
    case HLA_SHARING_PUBLISH_SUBSCRIBE: return L"PublishSubscribe";
    case HLA_SHARING_SUBSCRIBE: return L"Subscribe";
    case HLA_SHARING_PUBLISH: return L"Publish";
    default: return L"Neither";
  }
}

const wchar_t* ownershipText(std::uint32_t ownership) {
  switch (ownership) {
    case HLA_OWNERSHIP_DIVEST_ACQUIRE: return L"DivestAcquire";
    case HLA_OWNERSHIP_ACQUIRE: return L"Acquire";
    case HLA_OWNERSHIP_DIVEST: return L"Divest";
    default: return L"NoTransfer";
  }
}

// Only 2 gives TimeStamp; any other value, 0 included, is written as Receive.
const wchar_t* orderText(std::uint32_t order) { return order == 2 ? L"TimeStamp" : L"Receive"; }

void appendDimensionList(DOMElement* parent, const std::vector<std::wstring>& dimensions) {
  // An empty list writes no element at all, which getFOMnodeAttributeDimList reports as false and
  // not as an empty list.
  if (dimensions.empty()) return;
  DOMElement* list = appendElement(parent, u"dimensions");
  for (const std::wstring& d : dimensions) appendText(list, u"dimension", d);
}

}  // namespace

FOMmodule::FOMmodule(const FDDdataModel& model, const std::wstring& name, const std::wstring& version,
                     Logger* logger, ResourceManager* resources)
    : m_logger(logger), m_resources(resources) {
  m_status = kNotBuilt;
  try {
    initXML();
    buildDoc(model, name, version);
  } catch (const std::wstring& error) {
    // A thrown text is logged and goes no further: the object exists but is not complete, so
    // whoever constructs one must check getStatus.
    logError("FOMmodule", msg::MODULE_ERROR, error);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so closeXML has to be called by
    // hand.
    closeXML();
    throw;
  }
}

void FOMmodule::buildDoc(const FDDdataModel& model, const std::wstring& name, const std::wstring& version) {
  clear();
  // This status holds until the last line of the try block. Both handlers log and return, so a
  // failed build shows in the status and not as an exception.
  m_status = kNotBuilt;
  m_name.clear();
  m_version.clear();
  try {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"Core");
    if (impl == nullptr) throw std::runtime_error("no DOM implementation");
    m_document = impl->createDocument(nullptr, u"objectModel", nullptr);
    DOMElement* root = m_document->getDocumentElement();
    // The tree itself has no namespaces; these are ordinary attributes that take effect when the
    // written text is parsed.
    root->setAttribute(u"xmlns", kDifNamespace);
    root->setAttribute(u"xmlns:xsi", kSchemaInstanceNamespace);
    root->setAttribute(u"xsi:schemaLocation", kDifSchemaLocation);
    m_name = name;
    m_version = version;

    DOMElement* identification = appendElement(root, u"modelIdentification");
    appendText(identification, u"name", name);
    appendText(identification, u"version", version);

    std::wstring className, transportation;
    std::vector<std::wstring> dimensions;
    std::uint32_t count = 0, sharing = 0, superclass = 0, ownership = 0, order = 0;
    std::wstring attrName;

    // Object classes in handle order, so the module-local index of a class is its handle.
    m_objects = appendElement(root, u"objects");
    m_objectClassCount = model.getObjectClassCount();
    if (m_objectClassCount != 0) {
      m_objectClasses.reserve(m_objectClassCount);
      // Class 0 is the root. The result is not tested because the count has just shown that there
      // is a class.
      model.getObjectClass(0, className, count, sharing, superclass);
      addObjectClass(className, count, sharing, superclass);
      // m_objects moves from the section to the root class, as in initModuleByDoc. addObjectClass
      // uses it only while the vector is empty, so later classes are not affected.
      m_objects = m_objectClasses[0].element;
      // The root carries HLAprivilegeToDeleteObject and nothing else.
      if (model.getAttributeProperties(0, 0, attrName, transportation, dimensions, ownership, order)) {
        addAttribute(0, attrName, transportation, dimensions, ownership, order);
        m_attributeCount = 1;
      }
      // The loop ends at the first handle the model refuses. Attributes are added before the next
      // class, so in the document they come ahead of the subclasses.
      for (std::uint32_t h = 1; model.getObjectClass(h, className, count, sharing, superclass); ++h) {
        addObjectClass(className, count, sharing, superclass);
        for (std::uint32_t i = 0; model.getAttributeProperties(h, i, attrName, transportation, dimensions, ownership, order); ++i)
          addAttribute(h, attrName, transportation, dimensions, ownership, order);
        m_attributeCount += count;
      }
    }

    m_interactions = appendElement(root, u"interactions");
    m_interactionCount = model.getInteractionCount();
    if (m_interactionCount != 0) {
      m_interactionClasses.reserve(m_interactionCount);
      // The argument orders differ: the model hands out order before dimensions, while
      // addInteractionClass takes dimensions before order.
      model.getInteractionClass(0, className, count, sharing, transportation, order, dimensions, superclass);
      addInteractionClass(className, count, sharing, transportation, dimensions, order, superclass);
      m_interactions = m_interactionClasses[0].element;
      // Parameters are asked for from class 1 on, so the root interaction gets none.
      for (std::uint32_t h = 1;
           model.getInteractionClass(h, className, count, sharing, transportation, order, dimensions, superclass); ++h) {
        addInteractionClass(className, count, sharing, transportation, dimensions, order, superclass);
        for (std::uint32_t i = 0; model.getParameterProperties(h, i, attrName); ++i) addParameter(h, attrName);
        m_parameterCount += count;
      }
    }

    m_dimensions = appendElement(root, u"dimensions");
    m_dimensionCount = model.getDimensionCount();
    if (m_dimensionCount != 0) {
      std::wstring normalization;
      std::uint32_t upperBound = 0, lower = 0, upper = 0;
      // Handles start at 1 here, as for transportation types and update rates below, whereas
      // classes start at 0.
      for (std::uint32_t h = 1; model.getDimension(h, className, normalization, upperBound, lower, upper); ++h)
        addDimension(className, normalization, upperBound, lower, upper);
      // The list follows document order, so item 0 is the dimension with handle 1.
      m_dimensionList = m_dimensions->getElementsByTagName(u"dimension");
    }

    m_transportations = appendElement(root, u"transportations");
    if (model.getTransportationCount() != 0) {
      bool reliable = false;
      for (std::uint32_t h = 1; model.getTransportation(h, className, reliable); ++h)
        addTransportation(className, reliable);
      m_transportationList = m_transportations->getElementsByTagName(u"transportation");
    }

    m_updateRates = appendElement(root, u"updateRates");
    m_updateRateCount = model.getUpdateRateCount();
    if (m_updateRateCount != 0) {
      double rate = 0.0;
      for (std::uint32_t h = 1; model.getUpdateRate(h, className, rate); ++h) addUpdateRate(className, rate);
      m_updateRateList = m_updateRates->getElementsByTagName(u"updateRate");
    }
    m_status = kComplete;
  } catch (const DOMException& e) {
    logError("FOMmodule.buildDoc", msg::XML_PARSER_ERROR, domExceptionText(e));
  } catch (...) {
    if (m_logger != nullptr)
      m_logger->logMessageW("FOMmodule.buildDoc", Logger::SEVERITY_ERROR, m_resources, msg::XML_UNEXPECTED_EXCEPTION);
  }
}

// ---- Element builders -------------------------------------------------------------------------

bool FOMmodule::addObjectClass(const std::wstring& name, std::uint32_t attributeCount, std::uint32_t sharing,
                               std::uint32_t parentIndex) {
  // Index 0 passes even while the vector is empty, which is how the root gets in. Any other parent
  // must already be recorded: with one class present, parent 1 gives 1 >= 1, and nothing is
  // appended.
  if (parentIndex != 0 && parentIndex >= m_objectClasses.size()) return false;
  DOMElement* parent = m_objectClasses.empty() ? m_objects : m_objectClasses[parentIndex].element;
  if (parent == nullptr) return false;
  DOMElement* e = appendElement(parent, u"objectClass");
  // The position of this entry is the index that addAttribute and later subclasses use, so each
  // class needs exactly one push.
  m_objectClasses.push_back({e, parentIndex, attributeCount});
  std::wstring simple;
  // Nesting already tells the rest of the name; getDataTypeNames joins the levels with dots again.
  dequalifyWstring(simple, name);
  appendText(e, u"name", simple);
  if (sharing != HLA_SHARING_NOT_GIVEN) appendText(e, u"sharing", sharingText(sharing));
  return true;
}

bool FOMmodule::addAttribute(std::uint32_t classIndex, const std::wstring& name, const std::wstring& transportation,
                             const std::vector<std::wstring>& dimensions, std::uint32_t ownership,
                             std::uint32_t order) {
  // A class that has not been recorded yet gives false and leaves the tree unchanged.
  if (classIndex >= m_objectClasses.size() || m_objectClasses[classIndex].element == nullptr) return false;
  DOMElement* e = appendElement(m_objectClasses[classIndex].element, u"attribute");
  appendText(e, u"name", name);
  appendText(e, u"ownership", ownershipText(ownership));
  appendDimensionList(e, dimensions);
  appendText(e, u"transportation", transportation);
  appendText(e, u"order", orderText(order));
  return true;
}

bool FOMmodule::addInteractionClass(const std::wstring& name, std::uint32_t parameterCount, std::uint32_t sharing,
                                    const std::wstring& transportation, const std::vector<std::wstring>& dimensions,
                                    std::uint32_t order, std::uint32_t parentIndex) {
  // The same rule for the parent as in addObjectClass, here against the vector of interaction
  // classes.
  if (parentIndex != 0 && parentIndex >= m_interactionClasses.size()) return false;
  DOMElement* parent = m_interactionClasses.empty() ? m_interactions : m_interactionClasses[parentIndex].element;
  if (parent == nullptr) return false;
  DOMElement* e = appendElement(parent, u"interactionClass");
  m_interactionClasses.push_back({e, parentIndex, parameterCount});
  std::wstring simple;
  dequalifyWstring(simple, name);
  appendText(e, u"name", simple);
  // Without a sharing value only the name is written; dimensions, transportation and order are
  // left out too, even if given.
  if (sharing == HLA_SHARING_NOT_GIVEN) return true;
  appendText(e, u"sharing", sharingText(sharing));
  appendDimensionList(e, dimensions);
  if (!transportation.empty()) appendText(e, u"transportation", transportation);
  appendText(e, u"order", orderText(order));
  return true;
}

bool FOMmodule::addParameter(std::uint32_t classIndex, const std::wstring& name) {
  if (classIndex >= m_interactionClasses.size() || m_interactionClasses[classIndex].element == nullptr) return false;
  DOMElement* e = appendElement(m_interactionClasses[classIndex].element, u"parameter");
  appendText(e, u"name", name);
  return true;
}

bool FOMmodule::addDimension(const std::wstring& name, const std::wstring& normalization, std::uint32_t upperBound,
                             std::uint32_t lower, std::uint32_t upper) {
  if (m_dimensions == nullptr) return false;
  DOMElement* e = appendElement(m_dimensions, u"dimension");
  appendText(e, u"name", name);
  // Zero stands for no upper bound, and the element is then left out.
  if (upperBound != 0) appendText(e, u"upperBound", std::to_wstring(upperBound));
  if (!normalization.empty()) appendText(e, u"normalization", normalization);
  // The upper end is exclusive: lower 0 and upper 4 give [0..4). An upper end of 0 leaves no such
  // range and is written as Excluded.
  if (upper != 0) {
    appendText(e, u"value", L"[" + std::to_wstring(lower) + L".." + std::to_wstring(upper) + L")");
  } else {
    appendText(e, u"value", L"Excluded");
  }
  return true;
}

bool FOMmodule::addTransportation(const std::wstring& name, bool reliable) {
  if (m_transportations == nullptr) return false;
  DOMElement* e = appendElement(m_transportations, u"transportation");
  appendText(e, u"name", name);
  appendText(e, u"reliable", reliable ? L"Yes" : L"No");
  return true;
}

bool FOMmodule::addUpdateRate(const std::wstring& name, double rate) {
  if (m_updateRates == nullptr) return false;
  DOMElement* e = appendElement(m_updateRates, u"updateRate");
  appendText(e, u"name", name);
  // The stream's default form (%g, six digits); always with a point, whatever the locale.
  std::wostringstream text;
  // A new stream takes the global locale, under which 2.5 could come out as 2,5. Six digits also
  // mean that 33.333333 is written as 33.3333.
  text.imbue(std::locale::classic());
  text << rate;
  appendText(e, u"rate", text.str());
  return true;
}

// ---- The module's text ----------------------------------------------------------------------

bool FOMmodule::encodeIntoHLAunicodeString(std::vector<std::uint16_t>& units) const {
  // The text is appended to units. Each return of false comes before the resize, so units is then
  // as the caller passed it.
  if (m_document == nullptr) return false;
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
  if (impl == nullptr) return false;
  std::unique_ptr<DOMLSSerializer, ReleaseSerializer> serializer(
      static_cast<DOMImplementationLS*>(impl)->createLSSerializer());
  DOMConfiguration* config = serializer->getDomConfig();
  config->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true);
  // The line breaks and indentation added here are part of the text and count towards its length.
  config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
  ParserErrorHandler handler(m_logger, m_resources);
  config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&handler));

  XMLCh* text = nullptr;
  try {
    // The caller owns the returned buffer and must free it with XMLString::release, as each return
    // after the null test does.
    text = serializer->writeToString(m_document);
  } catch (const XMLException& e) {
    logError("FOMmodule.encodeInto", msg::XML_SERIALIZER_ERROR, fomparse::XMLCh2wstring(e.getMessage()));
    return false;
  } catch (const DOMException& e) {
    logError("FOMmodule.encodeInto", msg::XML_SERIALIZER_ERROR, domExceptionText(e));
    return false;
  } catch (...) {
    if (m_logger != nullptr)
      m_logger->logMessageW("FOMmodule.encodeInto", Logger::SEVERITY_ERROR, m_resources, msg::XML_UNEXPECTED_EXCEPTION);
    return false;
  }
  if (text == nullptr) return false;
  // Errors short of fatal do not stop the encoding.
  if (handler.sawFatalError()) {
    XMLString::release(&text);
    return false;
  }
  const std::size_t n = XMLString::stringLen(text);
  // The count field has 32 bits; a longer text would be cut to a wrong count by the cast below.
  if (n > 0xFFFFFFFFu) {
    XMLString::release(&text);
    return false;
  }
  const std::size_t old = units.size();
  // The two extra units hold the four bytes of the count. A text of 3 units adds 5 units, or 10
  // bytes: 00 00 00 03 and then three pairs.
  units.resize(old + n + 2);
  // The vector is a byte buffer here: count and units go in big-endian byte order.
  unsigned char* b = reinterpret_cast<unsigned char*>(units.data() + old);
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  b[0] = static_cast<unsigned char>(count >> 24);
  b[1] = static_cast<unsigned char>(count >> 16);
  b[2] = static_cast<unsigned char>(count >> 8);
  b[3] = static_cast<unsigned char>(count);
  // The high byte goes first, so U+0041 is stored as 00 41 on any machine, and a little-endian
  // host reading that element as a number sees 0x4100. The last byte written is 5 + 2 * (n - 1) =
  // 2n + 3, the end of the 2n + 4 added. A character outside the basic plane takes two units and
  // counts twice.
  for (std::size_t i = 0; i < n; ++i) {
    b[4 + 2 * i] = static_cast<unsigned char>(text[i] >> 8);
    b[5 + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
  }
  XMLString::release(&text);
  return true;
}

// The federation's FDD as one module text, for the MOM agent.
bool FDDmanager::encodeIntoHLAunicodeString(std::vector<std::uint16_t>& out) {
  // The manager itself serves as the data model. The module is local, so the document is built
  // anew on each call and reflects the model as it is then.
  FOMmodule module(*this, L"HLAcurrentFDD", L"NA", getLogger(), getResources());
  // The encoder tests only that a document exists, which one left half built would pass, so the
  // status has to be checked here.
  if (module.getStatus() != FOMmodule::kComplete) return false;
  return module.encodeIntoHLAunicodeString(out);
}

}  // namespace zorv
