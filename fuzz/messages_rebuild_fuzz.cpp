// Rebuilding messages from arbitrary bytes: every type of the rebuild table (and the types a
// federate queues for itself) either parses into a message whose accessors stay within its
// bytes, or is refused. A rebuilt message packs back to bytes that rebuild to the same
// bytes. The same input is also offered to both queues' restore as a save block.
#include <RTI/time/HLAfloat64TimeFactory.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messages/MsgAttributeValues.h"
#include "messages/MsgBasic.h"
#include "messages/MsgDeleteObject.h"
#include "messages/MsgEnvLists.h"
#include "messages/MsgEnvUTF8stringList.h"
#include "messages/MsgInteraction.h"
#include "messages/MsgName.h"
#include "messages/MsgQueue.h"
#include "messages/MsgRawData.h"
#include "messages/MsgTimeValue.h"
#include "messages/RTImessageFactory.h"
#include "messages/TSmsgQueue.h"

namespace {

// Rebuilds only; nothing is ever sent.
class QuietFactory : public zorv::RTImessageFactory {
 public:
  QuietFactory() : RTImessageFactory(nullptr, nullptr, nullptr, true, true) {}

 protected:
  // The four put overrides return 0 without reading their arguments, so a message or queue that
  // tries to send through this factory produces no traffic and the input alone decides what
  // happens.
  unsigned putToFederate(const char*, unsigned, unsigned, unsigned, unsigned, unsigned) override { return 0; }
  unsigned putToFederates(const char*, unsigned, std::vector<unsigned>&, unsigned, unsigned, unsigned) override {
    return 0;
  }
  unsigned putToAbonent(const char*, unsigned, const libtransport::sAbonentID_t&, unsigned, unsigned) override {
    return 0;
  }
  unsigned putToAbonents(const char*, unsigned, std::vector<libtransport::sAbonentID_t>&, unsigned,
                         unsigned) override {
    return 0;
  }
};

// Being volatile forces each addition to take place, so the optimizer cannot drop the reads that
// feed it. The sum has no meaning and may wrap.
volatile unsigned g_sink;

// Reads each of the n bytes, so that a pointer or length reaching outside the message's storage
// shows up under a memory checker. With n equal to 0 the pointer is not dereferenced, so it may be
// null.
void touch(const void* p, unsigned n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (unsigned i = 0; i < n; ++i) g_sink += b[i];
}

// Step is a pointer to member function, which lets one loop serve both attributes and parameters.
// The index starts at 0 and the step moves it on; an index of 0 after a call means the end.
template <typename T, typename Step>
void walk(const T& m, Step step) {
  unsigned index = 0, length = 0;
  const void* data = nullptr;
  // Caps the walk at 65536 steps, since a step that never brings the index back to 0 would
  // otherwise hang the run.
  for (unsigned guard = 0; guard < 0x10000; ++guard) {
    g_sink += (m.*step)(index, length, data);
    if (index == 0) break;
    touch(data, length);
  }
}

// Reads a message through the first class in the chain that it matches, so a class derived from an
// earlier one would not reach a later branch of its own. No exception is caught here or in the
// caller: one that leaves an accessor ends the run as a failure.
void exercise(zorv::RTImessage* m) {
  using namespace zorv;
  std::wstring name;
  std::string line;
  unsigned value = 0;
  if (auto* r = dynamic_cast<MsgRawData*>(m)) {
    touch(r->getData(), r->getDataLength());
    // Only the accessor's false result stops these loops, so they also check that an index past
    // the data is refused.
    for (unsigned i = 0; r->getInt(i, value); ++i) g_sink += value;
    for (unsigned i = 0; r->getName(i, name); ++i) g_sink += static_cast<unsigned>(name.size());
  } else if (auto* l = dynamic_cast<MsgNameList*>(m)) {
    for (unsigned i = 0; l->getName(i, name); ++i) g_sink += static_cast<unsigned>(name.size());
  } else if (auto* a = dynamic_cast<MsgAttributeValues*>(m)) {
    walk(*a, &MsgAttributeValues::getNextAttribute);
    touch(a->getTag(), a->getTagLength());
  } else if (auto* x = dynamic_cast<MsgInteraction*>(m)) {
    walk(*x, &MsgInteraction::getNextParameter);
    touch(x->getTag(), x->getTagLength());
    touch(x->getBlock(), x->getBlockLength());
  } else if (auto* d = dynamic_cast<MsgDeleteObject*>(m)) {
    touch(d->getTag(), d->getTagLength());
  } else if (auto* s = dynamic_cast<MsgFedexSave*>(m)) {
    // Goes one past the end on purpose: with a count of 3 it asks for 0, 1, 2 and 3. The second
    // bound limits the work when the input yields a huge count.
    for (unsigned i = 0; i <= s->getParticipantCount() && i < 0x10000; ++i) g_sink += s->getParticipant(i);
  } else if (auto* u = dynamic_cast<MsgEnvUTF8stringList*>(m)) {
    for (unsigned i = 0; u->getString(i, line); ++i) g_sink += static_cast<unsigned>(line.size());
  } else if (auto* t = dynamic_cast<MsgTimeValue*>(m)) {
    rti1516e::HLAfloat64TimeFactory floats;
    g_sink += t->restoreTimeValue(&floats) != nullptr;
  } else if (auto* i = dynamic_cast<MsgTimeInterval*>(m)) {
    (void)i;
  }
  // Stands outside the chain because a message can be a TSmessage in addition to the class matched
  // above.
  if (auto* ts = dynamic_cast<TSmessage*>(m)) {
    rti1516e::HLAinteger64TimeFactory integers;
    g_sink += ts->restoreLogicalTime(&integers);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QuietFactory factory;
  // The shift binds first, so inputs up to 1048576 bytes pass. This also keeps the casts of size
  // to unsigned below free of loss.
  if (size > 1 << 20) return 0;
  std::vector<char> bytes(data, data + size);
  libtransport::sAbonentID_t sender = libtransport::sAbonentID_t::makeLocal(1);
  for (bool saved : {false, true}) {
    std::unique_ptr<zorv::RTImessage> m(
        saved ? factory.rebuildSaved(bytes.data(), static_cast<unsigned>(size), sender)
              : factory.rebuild(bytes.data(), static_cast<unsigned>(size), sender));
    // A refusal is a correct outcome for arbitrary bytes, so the other rebuild path is still
    // tried.
    if (!m) continue;
    // Packing what was received gives bytes that rebuild to the same bytes.
    const char* p = m->pack();
    if (!p && m->valid()) std::abort();
    if (p && m->valid()) {
      std::vector<char> again(p, p + m->packedSize());
      // Both passes use rebuildSaved here, so bytes packed by a message that came from rebuild
      // must be accepted by it as well.
      std::unique_ptr<zorv::RTImessage> m2(
          factory.rebuildSaved(again.data(), static_cast<unsigned>(again.size()), sender));
      if (!m2) std::abort();
      const char* p2 = m2->pack();
      // Compares the second packing with the first, not with the input, so input that packs to a
      // different form passes if that form is stable. The size test must precede memcmp, which
      // reads again.size() bytes from p2.
      if (!p2 || m2->packedSize() != again.size() || std::memcmp(p2, again.data(), again.size()) != 0) std::abort();
    }
    exercise(m.get());
  }

  std::unique_ptr<zorv::MsgQueue> queue(zorv::MsgQueue::create(nullptr, true));
  queue->restore(bytes.data(), static_cast<unsigned>(size), &factory, nullptr, nullptr);
  std::unique_ptr<zorv::TSmsgQueue> tso(zorv::TSmsgQueue::create(nullptr));
  rti1516e::HLAfloat64TimeFactory floats;
  tso->restore(bytes.data(), static_cast<unsigned>(size), &factory, &floats, nullptr, nullptr);
  return 0;
}
