#pragma once
// What a module parse may read: the module file itself, the schema files the caller named and
// other local files in the module's own folder. Nothing is ever fetched from the network, and
// every file is read by us (UTF-8 paths, regular files only), so the XML library opens nothing
// on its own.
#include <xercesc/dom/DOMLSResourceResolver.hpp>
#include <xercesc/dom/DOMLSParser.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class Logger;

namespace zorv {
class ResourceManager;

namespace fomparse {

// A designator as a local path: plain paths stand as they are, file: URLs are decoded. False for
// any other URL scheme and for a file URL naming another host.
bool designatorToLocalPath(const std::string& designator, std::string& path);

// Reads a whole regular file. False when it cannot be opened, is not a regular file (a folder,
// a FIFO, a device) or cannot be read.
bool readRegularFile(const std::string& path, std::string& bytes);

// The absolute, symlink-free form of an existing path; empty when it does not resolve.
std::string canonicalPath(const std::string& path);

class LocalResourceResolver : public xercesc::DOMLSResourceResolver {
 public:
  // modulePath: the module file; schemaLocation: pairs of namespace and location, or null.
  LocalResourceResolver(const std::string& modulePath, const char* schemaLocation, Logger* logger,
                        ResourceManager* resources);
  ~LocalResourceResolver() override;

  xercesc::DOMLSInput* resolveResource(const XMLCh* resourceType, const XMLCh* namespaceUri,
                                       const XMLCh* publicId, const XMLCh* systemId,
                                       const XMLCh* baseURI) override;

  // Whether the canonical path may be read by this parse.
  bool allowed(const std::string& canonical) const;

 private:
  std::string resolveAgainst(const std::string& systemId, const std::string& base) const;
  void refuse(const XMLCh* systemId) const;

  std::string m_folder;                // canonical module folder, ending in "/"
  std::vector<std::string> m_schemas;  // canonical paths of the schema files named by the caller
  std::vector<std::unique_ptr<std::string>> m_buffers;  // bytes handed to the parser
  Logger* m_logger;
  ResourceManager* m_resources;
};

// Entity references a module may expand while it is parsed. Modules seldom use entities at all;
// nested ones that multiply ("billion laughs") end at this count.
constexpr std::size_t kEntityExpansionLimit = 1000;

// The memory one parse may hold: the parser, the grammar and the document. An entity whose text
// is long, expanded many times, grows the document far beyond its file; the parse then ends
// with xercesc::OutOfMemoryException instead of exhausting the host.
class BoundedMemoryManager : public xercesc::MemoryManager {
 public:
  explicit BoundedMemoryManager(std::size_t budget) : m_budget(budget) {}
  ~BoundedMemoryManager() override = default;
  BoundedMemoryManager(const BoundedMemoryManager&) = delete;
  BoundedMemoryManager& operator=(const BoundedMemoryManager&) = delete;

  xercesc::MemoryManager* getExceptionMemoryManager() override;
  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;

  // The budget for a module file of this many bytes.
  static std::size_t budgetFor(std::size_t fileBytes);
  bool exceeded() const { return m_exceeded; }
  std::size_t budget() const { return m_budget; }
  std::size_t inUse() const { return m_inUse; }

 private:
  std::size_t m_budget;
  std::size_t m_inUse = 0;
  bool m_exceeded = false;
};

// Makes the parser consult only the resolver (no default resolution, hence no network) and
// bounds entity expansion.
void guardParser(xercesc::DOMLSParser* parser, LocalResourceResolver* resolver,
                 xercesc::SecurityManager* security);

}  // namespace fomparse
}  // namespace zorv
