#pragma once
// Time-stamped messages in ascending logical-time order (equal times in arrival order) until
// time management releases them. Every change and read holds the queue's mutex, so the input
// thread can insert while the delivering thread reads.
#include <atomic>

#include "messages/TSmessage.h"
#include "runtime/RTIlist.h"
#include "runtime/linux_gates.h"

class Logger;

namespace zorv {

class RTImessageFactory;
class ResourceManager;

class TSmsgQueue {
 public:
  // Null when the mutex cannot be made.
  static TSmsgQueue* create(const char* name);
  ~TSmsgQueue();
  TSmsgQueue(const TSmsgQueue&) = delete;
  TSmsgQueue& operator=(const TSmsgQueue&) = delete;

  // True when the queue took the message (it then owns it); false for none, a message
  // without the time bit or without a time object, which stays the caller's.
  bool write(TSmessage* message);

  bool isEmpty() const { return m_count.load() == 0; }
  unsigned getMsgCount() const { return m_count.load(); }
  // The time of the first message; read it only while the queue is not empty.
  const hlaapi::LogicalTime* getMinimum() const { return m_minimum; }

  // Each read on a non-empty queue first deletes what the output list holds, then moves the
  // matching messages into it in queue order and returns their number.
  unsigned readAllTimeLessOrEqual(const hlaapi::LogicalTime* limit, RTIlist* out);
  unsigned readMinTimeMessages(const hlaapi::LogicalTime* limit, RTIlist* out, bool inclusive);
  unsigned readAllWithId(unsigned type, RTIlist* out);
  unsigned readAllWithRetractionId(unsigned long long handle, RTIlist* out);
  unsigned readAll(RTIlist* out);
  // The message after the given one, the first for none.
  TSmessage* getNextMsg(const TSmessage* message) const;
  // Takes no lock: for callers that alone use the queue.
  void clear();

  unsigned savedSize() const;
  unsigned save(void* out, unsigned capacity) const;
  unsigned restore(const void* in, unsigned length, RTImessageFactory* factory,
                   hlaapi::LogicalTimeFactory* timeFactory, Logger* logger, ResourceManager* resources);

 private:
  TSmsgQueue() = default;
  void insert(TSmessage* message);
  // After a read: the minimum is the time of the new first message.
  void refreshMinimum();
  template <typename Match>
  unsigned moveMatching(RTIlist* out, Match match);

  RTIlist m_list;
  OsMutex* m_mutex = nullptr;
  const hlaapi::LogicalTime* m_minimum = nullptr;
  std::atomic<unsigned> m_count{0};
};

}  // namespace zorv
