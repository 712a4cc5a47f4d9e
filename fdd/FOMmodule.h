#pragma once
// One FOM or MIM module as a DOM document: read from a module file (with or without schema
// validation) or written from an FDD data model, with a breadth-first index of its two class
// trees and the accessors the fragment builder reads it through. The DIF value texts are read
// by the free functions of fomparse.
//
// Faults in module content travel as a std::wstring holding a numbered text of
// fdd_mgr_strings.res; the constructors catch them and leave a status, accessors throw them.
#include <RTI/Enums.h>

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fdd/FDDdataModel.h"
#include "hla/api/flavour.h"

class Logger;

namespace zorv {
class ResourceManager;

class FOMmodule {
 public:
  // One class element of the module and where it sits in the breadth-first index.
  struct ClassNodeRef {
    xercesc::DOMElement* element = nullptr;
    std::uint32_t parentIndex = 0;  // 0 for the root itself
    std::uint32_t count = 0;        // own "attribute" (or "parameter") child elements
  };

  // Collects what the parser (or serializer) reports and logs each report with its place.
  class ParserErrorHandler : public xercesc::DOMErrorHandler {
   public:
    ParserErrorHandler(Logger* logger, ResourceManager* resources) : m_logger(logger), m_resources(resources) {}
    ~ParserErrorHandler() override = default;
    bool handleError(const xercesc::DOMError& domError) override;

    bool sawError() const { return m_sawError; }
    bool sawFatalError() const { return m_sawFatalError; }
    const std::wstring& lastMessage() const { return m_lastMessage; }
    // The first error or fatal error with its line and column (message 5); empty when none.
    const std::wstring& firstProblem() const { return m_firstProblem; }
    // From here on errors (not fatal ones) are held, each with its place, until logged: as
    // errors, or at debug level where what the schema says is no news (a document of the other
    // form, which is told as such).
    void holdErrors() { m_holding = true; }
    void logHeldErrors(bool asDebug);

   private:
    bool m_sawError = false;
    bool m_sawFatalError = false;
    bool m_holding = false;
    struct Report {
      std::wstring message;
      unsigned line, column;
    };
    std::vector<Report> m_held;
    std::wstring m_lastMessage;
    std::wstring m_firstProblem;
    Logger* m_logger;
    ResourceManager* m_resources;
  };

  // Status values.
  static constexpr std::uint32_t kComplete = 0;
  static constexpr std::uint32_t kNotBuilt = 1;
  static constexpr std::uint32_t kNoXMLPlatform = 2;
  static constexpr std::uint32_t kNoDocument = 3;
  static constexpr std::uint32_t kParseFailed = 4;
  // A name or text, or a class's full name, that the wire form cannot carry: the module cannot
  // be read, as a module that does not parse.
  static constexpr std::uint32_t kTextTooLong = 5;
  static constexpr std::uint32_t kBadContent = 8;

  // Bytes of the UTF-8 designator, its NUL included.
  static constexpr std::size_t kMaxDesignatorBytes = 256;

  // Reads a module file. schemaLocation: pairs of namespace and schema location, or null.
  FOMmodule(const std::wstring& fileName, bool validate, const char* schemaLocation, Logger* logger,
            ResourceManager* resources);
  // Writes a module document from a data model.
  FOMmodule(const FDDdataModel& model, const std::wstring& name, const std::wstring& version, Logger* logger,
            ResourceManager* resources);
  ~FOMmodule();
  FOMmodule(const FOMmodule&) = delete;
  FOMmodule& operator=(const FOMmodule&) = delete;

  // ---- Read accessors (indexes are module-local and 0-based) --------------------------------
  std::uint32_t getStatus() const { return m_status; }
  // Why a module did not read: the parser's first complaint with its place, or the fault the
  // walk found; empty for a complete module.
  const std::wstring& getErrorText() const { return m_error; }
  std::wstring getFileName() const { return m_fileName; }
  std::wstring getName() const { return m_name; }
  std::wstring getVersion() const { return m_version; }
  std::uint32_t getObjectClassCount() const { return m_objectClassCount; }
  std::uint32_t getAttributeCount() const { return m_attributeCount; }
  std::uint32_t getInteractionCount() const { return m_interactionCount; }
  std::uint32_t getParameterCount() const { return m_parameterCount; }
  std::uint32_t getDimensionCount() const { return m_dimensionCount; }
  std::uint32_t getUpdateRateCount() const { return m_updateRateCount; }

  bool getObjectClass(std::uint32_t index, std::wstring& name, std::uint32_t& attributeCount,
                      std::uint32_t& sharing, std::uint32_t& parentIndex) const;
  void startEnumerateAttributes(std::uint32_t classIndex);
  bool nextAttribute(std::wstring& name, std::wstring& transportation, std::vector<std::wstring>& dimensions,
                     std::uint32_t& ownership, std::uint32_t& order);
  bool getInteractionClass(std::uint32_t index, std::wstring& name, std::uint32_t& parameterCount,
                           std::uint32_t& sharing, std::wstring& transportation, std::uint32_t& order,
                           std::vector<std::wstring>& dimensions, std::uint32_t& parentIndex) const;
  void startEnumerateParameters(std::uint32_t classIndex);
  bool nextParameter(std::wstring& name);
  bool getDimension(std::uint32_t index, std::wstring& name, std::wstring& normalization, std::uint32_t& upperBound,
                    std::uint32_t& lower, std::uint32_t& upper) const;
  bool getTransportation(std::uint32_t index, std::wstring& name, bool& reliable) const;
  bool getUpdateRate(std::uint32_t index, std::wstring& name, double& rate) const;
  bool getSwitch(HlaSwitchMask mask, bool& value) const;
  bool getAutomaticResignActionSwitch(hlaapi::ResignAction& action) const;
  // The data types the module defines, and the names it gives as data types (of its attributes,
  // parameters and dimensions, and within its own data types), each with what gives it ("NA"
  // and empty names left out). Read from the document of a 2010 module; none otherwise.
  void getDataTypeNames(std::vector<std::wstring>& defined,
                        std::vector<std::pair<std::wstring, std::wstring>>& named) const;

  // ---- Writing ---------------------------------------------------------------------------
  void buildDoc(const FDDdataModel& model, const std::wstring& name, const std::wstring& version);
  bool addObjectClass(const std::wstring& name, std::uint32_t attributeCount, std::uint32_t sharing,
                      std::uint32_t parentIndex);
  bool addAttribute(std::uint32_t classIndex, const std::wstring& name, const std::wstring& transportation,
                    const std::vector<std::wstring>& dimensions, std::uint32_t ownership, std::uint32_t order);
  bool addInteractionClass(const std::wstring& name, std::uint32_t parameterCount, std::uint32_t sharing,
                           const std::wstring& transportation, const std::vector<std::wstring>& dimensions,
                           std::uint32_t order, std::uint32_t parentIndex);
  bool addParameter(std::uint32_t classIndex, const std::wstring& name);
  bool addDimension(const std::wstring& name, const std::wstring& normalization, std::uint32_t upperBound,
                    std::uint32_t lower, std::uint32_t upper);
  bool addTransportation(const std::wstring& name, bool reliable);
  bool addUpdateRate(const std::wstring& name, double rate);

  // Appends the module's text as an HLAunicodeString: a 4-byte big-endian count of UTF-16 units,
  // then the units big-endian. The vector serves as a byte buffer; what it held stays in front.
  bool encodeIntoHLAunicodeString(std::vector<std::uint16_t>& units) const;

 private:
  void clear();
  void initXML();
  void closeXML();
  void parseFile(bool validate, const char* schemaLocation);
  void initModuleByDoc();
  void indexClasses(xercesc::DOMElement* root, const XMLCh* classTag, const XMLCh* memberTag,
                    std::vector<ClassNodeRef>& classes, std::uint32_t& classCount, std::uint32_t& memberCount);
  void releaseDocument();
  void logError(const char* source, unsigned number, const std::wstring& text) const;
  // Refuses (throws) a name or text the wire form cannot carry; what: which one it is.
  void checkWireText(const wchar_t* what, const std::wstring& text) const;
  // The same while the module is read: the module then has the status kTextTooLong.
  void refuseWireText(const wchar_t* what, const std::wstring& text);
  // Reads every name and text of the walked module, and puts each class's full name together,
  // refusing the first one the wire form cannot carry.
  void refuseTextsTooLong();

  std::wstring m_fileName;
  std::wstring m_name;
  std::wstring m_version;
  std::uint32_t m_status = kNotBuilt;
  std::wstring m_error;
  // The bounded memory of the last parse; the document lives on it and is released first.
  std::unique_ptr<xercesc::MemoryManager> m_memory;
  xercesc::DOMDocument* m_document = nullptr;
  // Section elements (not owned). After the walk, objects and interactions hold the root classes.
  xercesc::DOMElement* m_objects = nullptr;
  xercesc::DOMElement* m_interactions = nullptr;
  xercesc::DOMElement* m_dimensions = nullptr;
  xercesc::DOMElement* m_switches = nullptr;
  xercesc::DOMElement* m_transportations = nullptr;
  xercesc::DOMElement* m_updateRates = nullptr;
  // Element lists below the sections, in document order (owned by the document).
  xercesc::DOMNodeList* m_dimensionList = nullptr;
  xercesc::DOMNodeList* m_transportationList = nullptr;
  xercesc::DOMNodeList* m_updateRateList = nullptr;
  std::vector<ClassNodeRef> m_objectClasses;
  std::vector<ClassNodeRef> m_interactionClasses;
  xercesc::DOMElement* m_cursor = nullptr;
  std::uint32_t m_objectClassCount = 0;
  std::uint32_t m_attributeCount = 0;
  std::uint32_t m_interactionCount = 0;
  std::uint32_t m_parameterCount = 0;
  std::uint32_t m_dimensionCount = 0;
  std::uint32_t m_updateRateCount = 0;
  Logger* m_logger;
  ResourceManager* m_resources;
  bool m_xmlInitialised = false;  // this module holds one reference on the XML platform
};

// Value readers of the DIF texts.
namespace fomparse {

using XMLText = std::basic_string<XMLCh>;

// A wide string in the XML library's 16-bit form; empty when it holds a character that has no
// UTF-16 form.
class XStr {
 public:
  explicit XStr(const std::wstring& text);
  explicit XStr(const wchar_t* text);
  ~XStr();
  XStr(const XStr&) = delete;
  XStr& operator=(const XStr&) = delete;
  const XMLCh* unicodeForm() const { return m_text.c_str(); }

 private:
  XMLText m_text;
};

std::wstring XMLCh2wstring(const XMLCh* text);
std::wstring XMLCh2wstring(const XMLText& text);

// The concatenated text and CDATA content of an element and its descendants (null: empty).
XMLText elementText(const xercesc::DOMElement* element);
// The first direct child element with exactly this tag name; null when none.
xercesc::DOMElement* firstChildElement(const xercesc::DOMElement* element, const XMLCh* tag);
// The next sibling element after element with exactly this tag name; null when none.
xercesc::DOMElement* nextSiblingElement(const xercesc::DOMElement* element, const XMLCh* tag);

// 0 for a null element or one of another tag; else 1 plus the same count over its child
// elements (children of another tag add nothing and are not descended into).
std::uint32_t countChildElements(const xercesc::DOMElement* element, const XMLCh* tag);

// Text of the first child element named tag; false (text emptied) when there is none or it is empty.
bool getFOMnodeAttribute(const xercesc::DOMElement* element, const XMLCh* tag, XMLText& text);
bool getFOMnodeAttribute(const xercesc::DOMElement* element, const XMLCh* tag, std::wstring& text);
// Unsigned decimal (white space around it allowed); false (0) when absent; throws the text.
bool getFOMnodeIntAttribute(const xercesc::DOMElement* element, const XMLCh* tag, std::uint32_t& value);
// A real number with nothing after it; false (0.0) when absent; throws the text.
bool getFOMnodeRealAttribute(const xercesc::DOMElement* element, const XMLCh* tag, double& value);
// A range: "Excluded", [a], [a), [a..b), [a..b]; upper is exclusive. False when absent;
// throws the text when malformed.
bool getFOMnodeAttributeRange(const xercesc::DOMElement* element, const XMLCh* tag, std::uint32_t& lower,
                              std::uint32_t& upper);
// The child "sharing" as HlaSharingType; false (0) when absent; throws an unknown text.
bool getFOMnodeSharingAttribute(const xercesc::DOMElement* element, std::uint32_t& sharing);
// Names of the "dimension" children of the first "dimensions" child; false when there is none.
bool getFOMnodeAttributeDimList(const xercesc::DOMElement* element, std::vector<std::wstring>& names);
// White-space separated tokens of a text; "NA" gives none; false when absent.
bool getFOMnodeAttributeTokens(const xercesc::DOMElement* element, const XMLCh* tag,
                               std::vector<std::wstring>& tokens);

// Range grammar on a text (exposed for the tests and the fuzz target); throws the text.
void parseRange(const XMLText& text, std::uint32_t& lower, std::uint32_t& upper);

}  // namespace fomparse
}  // namespace zorv
