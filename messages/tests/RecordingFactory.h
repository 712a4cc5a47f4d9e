#pragma once
// A message factory whose transport puts are recorded instead of made, with scripted
// results, for the tests of send, rebuild, retraction handles and the queues.
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include "messages/RTImessageFactory.h"

namespace zorv::test {

class RecordingFactory : public RTImessageFactory {
 public:
  struct Put {
    enum Kind { FEDERATE, FEDERATES, ABONENT, ABONENTS } kind;
    std::vector<unsigned> federates;
    std::vector<libtransport::sAbonentID_t> abonents;
    unsigned federation = 0;
    unsigned delivery = 0;
    unsigned queue = 0;
    std::vector<unsigned char> bytes;
  };

  explicit RecordingFactory(Logger* logger = nullptr, ResourceManager* texts = nullptr, bool reliableAsLowLatency = true,
                            bool bestEffortAsBulk = true)
      : RTImessageFactory(nullptr, logger, texts, reliableAsLowLatency, bestEffortAsBulk) {}

  std::vector<Put> puts;
  // Results handed out in order, one per put; 0 once they are used up.
  std::deque<unsigned> federateResults;
  std::deque<unsigned> abonentResults;
  // How long each put takes, as a transport that waits for room or for its paced sender would.
  unsigned putMs = 0;

 protected:
  unsigned putToFederate(const char* bytes, unsigned size, unsigned federate, unsigned federation, unsigned delivery,
                         unsigned queue) override {
    record(Put::FEDERATE, bytes, size, {federate}, {}, federation, delivery, queue);
    return next(federateResults);
  }
  unsigned putToFederates(const char* bytes, unsigned size, std::vector<unsigned>& federates, unsigned federation,
                          unsigned delivery, unsigned queue) override {
    record(Put::FEDERATES, bytes, size, federates, {}, federation, delivery, queue);
    return next(federateResults);
  }
  unsigned putToAbonent(const char* bytes, unsigned size, const libtransport::sAbonentID_t& abonent, unsigned delivery,
                        unsigned queue) override {
    record(Put::ABONENT, bytes, size, {}, {abonent}, 0, delivery, queue);
    return next(abonentResults);
  }
  unsigned putToAbonents(const char* bytes, unsigned size, std::vector<libtransport::sAbonentID_t>& abonents,
                         unsigned delivery, unsigned queue) override {
    record(Put::ABONENTS, bytes, size, {}, abonents, 0, delivery, queue);
    return next(abonentResults);
  }

 private:
  static unsigned next(std::deque<unsigned>& results) {
    if (results.empty()) return 0;
    unsigned r = results.front();
    if (results.size() > 1) results.pop_front();  // the last result repeats
    return r;
  }
  void record(Put::Kind kind, const char* bytes, unsigned size, std::vector<unsigned> federates,
              std::vector<libtransport::sAbonentID_t> abonents, unsigned federation, unsigned delivery,
              unsigned queue) {
    Put p{kind, std::move(federates), std::move(abonents), federation, delivery, queue,
          std::vector<unsigned char>(bytes, bytes + size)};
    puts.push_back(std::move(p));
    if (putMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(putMs));
  }
};

}  // namespace zorv::test
