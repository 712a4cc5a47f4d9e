#pragma once
// The control channel: a FIFO that crc makes at start and removes at exit, read without
// blocking from the main loop, one command per line ("lose all", ...). Each service group adds
// its commands by name; the first word of a line picks the command, the rest are its words.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorv::crc {

class CrcLog;

class CrcControl {
 public:
  // Gets every word of the line, the command's name first; false prints the usage.
  using Handler = std::function<bool(const std::vector<std::string>& words)>;

  explicit CrcControl(CrcLog& log) : m_log(log) {}
  ~CrcControl();
  CrcControl(const CrcControl&) = delete;
  CrcControl& operator=(const CrcControl&) = delete;

  // Makes the FIFO (an existing FIFO is taken over; any other file is left alone and refused).
  bool open(const std::string& path, std::string& error);
  void add(const std::string& name, const std::string& usage, Handler handler);
  // Runs every complete line that has arrived, reading the FIFO empty.
  void poll();
  // The FIFO's read end (-1 without one), for a wait that a written line ends.
  int descriptor() const { return m_readFd; }
  // Runs one line.
  void run(const std::string& line);

 private:
  struct Command {
    std::string usage;
    Handler handler;
  };
  void close();

  CrcLog& m_log;
  std::map<std::string, Command> m_commands;
  std::string m_path;
  int m_readFd = -1;
  // Held open so that the reader never sees end-of-file between writers.
  int m_writeFd = -1;
  std::string m_pending;
  bool m_skipping = false;
};

}  // namespace zorv::crc
