/*
 * Turns bytes written to a named pipe into command calls. open() sets up the pipe, poll() drains
 * it and cuts the bytes into lines, and run() splits a line into words for the handler that add()
 * stored under the first one. A partial line and the skip flag stay in the object between polls,
 * so a command may arrive in pieces.
 */
#include "tools/crc/CrcControl.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "tools/crc/CrcLog.h"
#include "zorv/strings/crc_strings.h"

namespace zorv::crc {

namespace text = ::zorv::txt::crc;

namespace {
constexpr std::size_t kMaxLine = 1024;
}

CrcControl::~CrcControl() { close(); }

bool CrcControl::open(const std::string& path, std::string& error) {
  struct stat st;
  // lstat does not follow symbolic links, so a link is refused even when it points to a FIFO.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISFIFO(st.st_mode)) {
      error = "the path exists and is not a FIFO";
      return false;
    }
  } else if (::mkfifo(path.c_str(), 0600) != 0) {
    error = std::strerror(errno);
    return false;
  }
  m_path = path;
  m_readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The read end must come first: a non-blocking write-only open of a FIFO without a reader fails
  // with ENXIO.
  if (m_readFd >= 0) m_writeFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (m_readFd < 0 || m_writeFd < 0) {
    error = std::strerror(errno);
    close();
    return false;
  }
  m_log.info(text::CONTROL_OPENED, path.c_str());
  return true;
}

void CrcControl::close() {
  if (m_writeFd >= 0) ::close(m_writeFd);
  if (m_readFd >= 0) ::close(m_readFd);
  m_writeFd = m_readFd = -1;
  // The cleared path makes a second close() harmless, as when the destructor follows a read
  // failure.
  if (!m_path.empty()) ::unlink(m_path.c_str());
  m_path.clear();
}

void CrcControl::add(const std::string& name, const std::string& usage, Handler handler) {
  m_commands[name] = Command{usage, std::move(handler)};
}

void CrcControl::poll() {
  if (m_readFd < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The own writer keeps the FIFO open, so neither end-of-file nor an error is expected.
      m_log.error(text::CONTROL_READ_FAILED, n == 0 ? "end of file" : std::strerror(errno));
      close();
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!m_skipping) run(m_pending);
        m_pending.clear();
        m_skipping = false;
      } else if (!m_skipping) {
        m_pending.push_back(c);
        // A line of 1024 bytes still runs; byte 1025 drops it, and the rest is ignored up to the
        // next newline.
        if (m_pending.size() > kMaxLine) {
          m_log.warning(text::CONTROL_LONG_LINE, static_cast<unsigned>(kMaxLine));
          m_pending.clear();
          m_skipping = true;
        }
      }
    }
  }
}

void CrcControl::run(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return;
  std::string shown;
  for (const std::string& w : words) shown += (shown.empty() ? "" : " ") + w;
  // Only the logged copy is masked; the handler gets the words as they came.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  m_log.info(text::CONTROL_COMMAND, shown.c_str());
  auto it = m_commands.find(words[0]);
  if (it == m_commands.end()) {
    m_log.warning(text::CONTROL_UNKNOWN, shown.c_str());
    return;
  }
  if (!it->second.handler(words)) m_log.warning(text::CONTROL_USAGE, shown.c_str(), it->second.usage.c_str());
}

}  // namespace zorv::crc
