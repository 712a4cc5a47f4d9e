// A federate that only connects: it takes its ambassador from the standard factory, connects
// under the callback model it is given, uses the callback controls, and reports what it hears.
//
//   first_light_federate <immediate|evoked> <basic|twice|wait-loss|watch>
//
// wait-loss waits up to 30 s for the loss, watch for 3 s whatever happens; twice does what basic
// does with one ambassador, then again with another.
#include <RTI/RTI1516.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

class Federate : public rti1516e::NullFederateAmbassador {
 public:
  void connectionLost(std::wstring const& faultDescription) override {
    ++lost;
    std::printf("connectionLost: %ls\n", faultDescription.c_str());
    std::fflush(stdout);
  }
  // Written by the callback thread under the immediate model.
  std::atomic<int> lost{0};
};

void say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first_light_federate <immediate|evoked> <basic|twice|wait-loss|watch>\n");
    return 2;
  }
  const bool evoked = std::strcmp(argv[1], "evoked") == 0;
  const bool waitLoss = std::strcmp(argv[2], "wait-loss") == 0;
  const bool watch = std::strcmp(argv[2], "watch") == 0;
  const int rounds = std::strcmp(argv[2], "twice") == 0 ? 2 : 1;
  Federate federate;
  try {
    for (int round = 0; round < rounds; ++round) {
      rti1516e::RTIambassadorFactory factory;
      std::unique_ptr<rti1516e::RTIambassador> rti = factory.createRTIambassador();
      std::printf("rti %ls %ls\n", rti1516e::rtiName().c_str(), rti1516e::rtiVersion().c_str());
      rti->connect(federate, evoked ? rti1516e::HLA_EVOKED : rti1516e::HLA_IMMEDIATE);
      say("connected");
      // Under the immediate model evoking delivers nothing and answers false.
      const bool pending = rti->evokeCallback(0.05);
      const bool more = rti->evokeMultipleCallbacks(0.01, 0.05);
      std::printf("evoke %d %d\n", pending ? 1 : 0, more ? 1 : 0);
      rti->disableCallbacks();
      rti->enableCallbacks();
      if (waitLoss || watch) {
        say("waiting");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(watch ? 3 : 30);
        while ((watch || federate.lost == 0) && std::chrono::steady_clock::now() < deadline) {
          if (evoked)
            rti->evokeMultipleCallbacks(0.1, 0.1);
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Anything delivered twice would come now.
        if (evoked)
          rti->evokeMultipleCallbacks(1.0, 1.0);
        else
          std::this_thread::sleep_for(std::chrono::seconds(1));
        std::printf("lost %d\n", federate.lost.load());
      }
      rti->disconnect();
      say("disconnected");
      rti.reset();
      say("done");
    }
  } catch (const rti1516e::Exception& e) {
    // The class matters as much as the text: an internal error is what the bring-up throws.
    if (dynamic_cast<const rti1516e::RTIinternalError*>(&e)) std::printf("exception class: RTIinternalError\n");
    std::printf("exception: %ls\n", e.what().c_str());
    return 1;
  }
  return 0;
}
