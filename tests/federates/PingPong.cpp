// The two federates of a reply, built for either interface (ZORV_FEDERATE_2000 chooses the 2000
// one): the pinger publishes Ping and subscribes Pong, the ponger publishes Pong and subscribes
// Ping. The pinger sends Ping over and over until a Pong comes; the ponger answers its first
// Ping with one Pong and then reads the pinger's stream until both meet at "done".
//
//   ping_pong_federate pong <federation> <fdd|-> <inside|after>
//   ping_pong_federate ping <federation> <fdd|-> <publish-first|subscribe-first>
//
// The federate given a document creates the federation and destroys it at the end; "-" joins
// only. The ponger declares, writes "ready", and sends its Pong from inside the callback of the
// first Ping (inside) or right after the evoke call that delivered it (after); it writes
// "answered", then "pings N" once the pinger is done. The pinger declares in the order given and
// writes "pong after N pings", or "failed: no pong after N pings" when none came in a minute;
// either way it then registers "done". A failure writes "failed: ..." and ends with exit code 1.
#include "FederateSupport.h"

#ifdef ZORV_FEDERATE_2000
#define ZORV_RECEIVE_INFO
#else
#define ZORV_RECEIVE_INFO , rti1516e::SupplementalReceiveInfo
#endif

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace support;

class Federate : public hla::NullFederateAmbassador {
 public:
  hla::RTIambassador* rti = nullptr;
  hla::InteractionClassHandle ping, pong;
  hla::ParameterHandle pingBody, pongBody;
  bool answerInside = false;

  void announceSynchronizationPoint(std::wstring const& label, hla::VariableLengthData const&) override {
    announced.insert(label);
  }
#ifdef ZORV_FEDERATE_2000
  void federationSynchronized(std::wstring const& label) override { synchronized.insert(label); }
#else
  void federationSynchronized(std::wstring const& label, hla::FederateHandleSet const&) override {
    synchronized.insert(label);
  }
#endif
  void receiveInteraction(hla::InteractionClassHandle kind, hla::ParameterHandleValueMap const&,
                          hla::VariableLengthData const&, hla::OrderType, hla::TransportationType
                          ZORV_RECEIVE_INFO) override {
    if (kind == pong) {
      ++pongs;
      return;
    }
    if (kind != ping) return;
    if (++pings == 1 && answerInside) answer();
  }

  void answer() {
    rti->sendInteraction(pong, hla::ParameterHandleValueMap{{pongBody, data("p")}}, data("pong"));
    answered = true;
  }

  std::set<std::wstring> announced, synchronized;
  long pings = 0, pongs = 0;
  bool answered = false;
};

using Run = support::Runner<Federate>;

struct Session {
  Federate federate;
  std::unique_ptr<hla::RTIambassador> rti;
  std::unique_ptr<Run> run;
  std::wstring federation;
  bool creator = false;

  void open(const std::string& federationName, const std::string& fdd, const std::wstring& name) {
    federation = wide(federationName);
    creator = fdd != "-";
    rti = support::connectAndJoin(federate, federation, fdd, name, name);
    federate.rti = rti.get();
    run = std::make_unique<Run>(*rti, federate);
    federate.ping = rti->getInteractionClassHandle(L"Ping");
    federate.pong = rti->getInteractionClassHandle(L"Pong");
    federate.pingBody = rti->getParameterHandle(federate.ping, L"Body");
    federate.pongBody = rti->getParameterHandle(federate.pong, L"Body");
  }

  // The pinger registers "done" once it is done; both meet there and leave.
  void close(bool registrant) {
    run->synchronize(L"done", registrant);
    rti->resignFederationExecution(hla::NO_ACTION);
    if (creator) run->destroyOnceAlone(federation, "the others' resignation");
    rti->disconnect();
  }
};

int pong(const std::string& federationName, const std::string& fdd, bool inside) {
  Session s;
  s.open(federationName, fdd, L"ponger");
  Federate& f = s.federate;
  f.answerInside = inside;
  s.rti->subscribeInteractionClass(f.ping);
  s.rti->publishInteractionClass(f.pong);
  say("ready");
  s.run->until([&] { return f.pings > 0; }, "the first Ping");
  if (!f.answered) f.answer();
  say("answered");
  s.run->until([&] { return f.announced.count(L"done") != 0; }, "the end of the Pings");
  s.close(false);
  say("pings " + std::to_string(f.pings));
  return 0;
}

int ping(const std::string& federationName, const std::string& fdd, bool publishFirst) {
  Session s;
  s.open(federationName, fdd, L"pinger");
  Federate& f = s.federate;
  hla::RTIambassador& rti = *s.rti;
  if (publishFirst) rti.publishInteractionClass(f.ping);
  rti.subscribeInteractionClass(f.pong);
  if (!publishFirst) rti.publishInteractionClass(f.ping);
  const hla::ParameterHandleValueMap body{{f.pingBody, data("P")}};
  const hla::VariableLengthData tag = data("ping");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  long sent = 0;
  while (f.pongs == 0 && std::chrono::steady_clock::now() < deadline) {
    rti.sendInteraction(f.ping, body, tag);
    ++sent;
    rti.evokeCallback(0.0);
  }
  const bool ponged = f.pongs != 0;
  say(std::string(ponged ? "" : "failed: no ") + "pong after " + std::to_string(sent) + " pings");
  s.close(true);
  return ponged ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 4 && a[0] == "pong") return pong(a[1], a[2], a[3] == "inside");
    if (a.size() == 4 && a[0] == "ping") return ping(a[1], a[2], a[3] == "publish-first");
    std::fprintf(stderr, "usage: see the head of PingPong.cpp\n");
    return 2;
  } catch (const hla::Exception& e) {
    say("failed: " + narrow(e.what()));
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
