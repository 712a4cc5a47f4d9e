// Local-only access for module parses: designators, regular-file reads and the resolver that
// the parser asks for every schema, DTD and external entity.
#include "fdd/FOMinputGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fdd/FOMmodule.h"
#include "runtime/Logger.h"
#include "runtime/Utf8.h"
#include "zorv/strings/fdd_mgr_strings.h"

// Limits what an XML module parse may open and how much memory it may take. guardParser installs
// the resolver and the entity limit; the parser then calls resolveResource, which turns an
// identifier into a canonical path, tests it against the module's folder and the listed schemas,
// and hands back the file's bytes from memory. Those bytes stay in the resolver, so it must
// outlive the inputs it returns. The memory manager works separately, counting the parser's blocks
// against a budget derived from the file size.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace fomparse {

namespace msg = ::zorv::txt::fdd_mgr;

namespace {

std::string toUtf8(const XMLCh* text) {
  const std::wstring wide = XMLCh2wstring(text);
  const std::size_t n = utf8::encodedLength(wide.data(), wide.size());
  // Text that cannot be encoded becomes an empty string, which designatorToLocalPath then rejects.
  if (n == utf8::kError) return std::string();
  std::string out(n, '\0');
  if (utf8::encode(wide.data(), wide.size(), &out[0], n) == utf8::kError) return std::string();
  return out;
}

// Length of a URL scheme at the start of text ("file" in "file:/x"), 0 when there is none.
// One letter before a colon is not taken for a scheme.
std::size_t schemeLength(const std::string& text) {
  std::size_t i = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  // The colon must directly follow the run of scheme characters: "dir/b:c" stops at the slash and
  // counts as a plain path.
  if (i < 2 || i >= text.size() || text[i] != ':') return 0;
  return i;
}

bool percentDecode(const std::string& in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
      return false;
    const char hex[3] = {in[i + 1], in[i + 2], 0};
    const char c = static_cast<char>(std::strtoul(hex, nullptr, 16));
    // A decoded zero byte would end the path early in the C calls that open it, so they would see
    // a different name from the one in the string.
    if (c == '\0') return false;
    out.push_back(c);
    // Skips the two digits. Decoding is a single pass, so "%2541" becomes "%41" and not "A".
    i += 2;
  }
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // The trailing slash is kept, and the prefix test in allowed depends on it.
  return path.substr(0, slash + 1);
}

}  // namespace

bool designatorToLocalPath(const std::string& designator, std::string& path) {
  path.clear();
  if (designator.empty()) return false;
  const std::size_t scheme = schemeLength(designator);
  if (scheme == 0) {
    path = designator;
    return true;
  }
  std::string name = designator.substr(0, scheme);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "file") return false;
  std::string rest = designator.substr(scheme + 1);
  if (rest.compare(0, 2, "//") == 0) {
    const std::size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return false;
    const std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && host != "localhost") return false;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  return percentDecode(rest, path);
}

bool readRegularFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Non-blocking open: a FIFO must not stall the parse waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file examined is the very
  // one read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The reported size only reserves room; the loop reads until end of file, whatever the size was.
  // An interrupted read is repeated, and another error clears the bytes so that no partial content
  // is returned.
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      bytes.clear();
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string canonicalPath(const std::string& path) {
  if (path.empty()) return std::string();
  // realpath follows links, removes ".." and fails for a missing file. The empty result on failure
  // is what allowed refuses.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

LocalResourceResolver::LocalResourceResolver(const std::string& modulePath, const char* schemaLocation,
                                             Logger* logger, ResourceManager* resources)
    : m_logger(logger), m_resources(resources) {
  // If the module path cannot be resolved the folder stays empty, and then only the listed schemas
  // can be allowed.
  m_folder = folderOf(canonicalPath(modulePath));
  if (schemaLocation == nullptr) return;
  // Pairs of namespace and location; the locations are the files the caller vouches for.
  std::vector<std::string> tokens;
  std::string token;
  for (const char* p = schemaLocation;; ++p) {
    // The terminator is treated as a separator so that the last token is stored before the loop
    // ends.
    if (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (*p == '\0') break;
    } else {
      token.push_back(*p);
    }
  }
  // Locations are the odd entries: "ns1 a.xsd ns2 b.xsd" yields a.xsd and b.xsd. A namespace
  // without a location is passed over.
  for (std::size_t i = 1; i < tokens.size(); i += 2) {
    std::string path;
    if (!designatorToLocalPath(tokens[i], path)) continue;
    if (path[0] != '/') path = m_folder + path;
    const std::string canonical = canonicalPath(path);
    if (!canonical.empty()) m_schemas.push_back(canonical);
  }
}

LocalResourceResolver::~LocalResourceResolver() = default;

bool LocalResourceResolver::allowed(const std::string& canonical) const {
  if (canonical.empty()) return false;
  for (const std::string& s : m_schemas) {
    if (s == canonical) return true;
  }
  // Folder "/m/" admits "/m/sub/a.xsd" but not "/m2/a.xsd". The argument must already be
  // canonical, since "/m/../x" would also match the prefix.
  return !m_folder.empty() && canonical.size() > m_folder.size() &&
         canonical.compare(0, m_folder.size(), m_folder) == 0;
}

std::string LocalResourceResolver::resolveAgainst(const std::string& systemId, const std::string& base) const {
  std::string path;
  if (!designatorToLocalPath(systemId, path)) return std::string();
  if (path[0] == '/') return path;
  std::string basePath;
  std::string folder = m_folder;
  if (!base.empty() && designatorToLocalPath(base, basePath) && basePath[0] == '/') folder = folderOf(basePath);
  if (folder.empty()) return std::string();
  return folder + path;
}

void LocalResourceResolver::refuse(const XMLCh* systemId) const {
  if (m_logger == nullptr) return;
  const std::wstring id = XMLCh2wstring(systemId);
  m_logger->logMessageW("FOMmodule.resolveResource", Logger::SEVERITY_ERROR, m_resources,
                        msg::EXTERNAL_RESOURCE_REFUSED, id.c_str());
}

DOMLSInput* LocalResourceResolver::resolveResource(const XMLCh* /*resourceType*/, const XMLCh* /*namespaceUri*/,
                                                   const XMLCh* /*publicId*/, const XMLCh* systemId,
                                                   const XMLCh* baseURI) {
  const std::string id = toUtf8(systemId);
  // Links and ".." are resolved before the check, and the same canonical path is then both tested
  // and read.
  const std::string canonical = canonicalPath(resolveAgainst(id, toUtf8(baseURI)));
  auto bytes = std::make_unique<std::string>();
  if (!allowed(canonical) || !readRegularFile(canonical, *bytes)) {
    refuse(systemId);
    return nullptr;  // with default resolution off, nothing else is tried
  }
  const XStr sysId(Logger::utf8ToWstring(canonical.c_str()));
  // The source does not copy or own the bytes. Its system id is the canonical path, so that
  // relative references inside this resource resolve against its own folder.
  auto* source = new MemBufInputSource(reinterpret_cast<const XMLByte*>(bytes->data()), bytes->size(),
                                       sysId.unicodeForm(), false);
  // Moving the pointer leaves the string where it is, so the address given to the source stays
  // valid while the resolver keeps the buffer.
  m_buffers.push_back(std::move(bytes));
  return new Wrapper4InputSource(source, true);  // the parser owns the input, the input its source
}

namespace {
// Room in front of every block for its size, kept at the alignment of any type.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                      : sizeof(std::size_t);
constexpr std::size_t kBaseBudget = std::size_t(64) << 20;
constexpr std::size_t kBudgetPerFileByte = 16;
}  // namespace

// Exceptions draw on the global manager, so reporting an exhausted budget does not itself need
// room in that budget.
MemoryManager* BoundedMemoryManager::getExceptionMemoryManager() { return XMLPlatformUtils::fgMemoryManager; }

std::size_t BoundedMemoryManager::budgetFor(std::size_t fileBytes) {
  // The file size is capped before multiplying so that the sum cannot overflow. A file of 1 MiB
  // gets 64 + 16 = 80 MiB.
  const std::size_t most = (std::numeric_limits<std::size_t>::max() - kBaseBudget) / kBudgetPerFileByte;
  return kBaseBudget + kBudgetPerFileByte * std::min(fileBytes, most);
}

void* BoundedMemoryManager::allocate(XMLSize_t size) {
  // Once over the budget the parse is being abandoned: the clean-up that follows may still
  // allocate a little, but never twice the budget.
  const std::size_t limit = m_exceeded ? 2 * m_budget : m_budget;
  // Testing size first keeps limit - size from wrapping. With a budget of 100 and 90 in use, a
  // request for 20 fails and sets the flag, after which the limit is 200.
  if (size > limit || m_inUse > limit - size) {
    m_exceeded = true;
    throw OutOfMemoryException();
  }
  void* block = std::malloc(size + kBlockHeader);
  if (block == nullptr) throw OutOfMemoryException();
  // deallocate receives only the pointer, so the size is stored in front of the block. The header
  // itself is not counted as in use.
  std::memcpy(block, &size, sizeof size);
  m_inUse += size;
  return static_cast<char*>(block) + kBlockHeader;
}

void BoundedMemoryManager::deallocate(void* p) {
  if (p == nullptr) return;
  // The pointer must come from allocate, because the size is read from the header just before it.
  char* block = static_cast<char*>(p) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  m_inUse -= size;
  std::free(block);
}

void guardParser(DOMLSParser* parser, LocalResourceResolver* resolver, SecurityManager* security) {
  security->setEntityExpansionLimit(kEntityExpansionLimit);
  DOMConfiguration* config = parser->getDomConfig();
  // The parameter travels as an untyped pointer, so it must be converted to the interface the
  // parser will read it as. Resolver and security manager remain the caller's and must live as
  // long as the parser uses them.
  config->setParameter(XMLUni::fgDOMResourceResolver, static_cast<DOMLSResourceResolver*>(resolver));
  // Without this, a null answer from the resolver would let the parser open the identifier itself.
  config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  config->setParameter(XMLUni::fgXercesSecurityManager, security);
}

}  // namespace fomparse
}  // namespace zorv
