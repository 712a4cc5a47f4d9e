// A tiny federate program written for the standard interface: the encoding classes with the
// interface's fixed-size integers, and the integer logical time through its factory. It also
// asks the standard factory chooser (in the time library, not the federate library) for a
// factory, so that it links only with every library a federate needs.
#include <RTI/LogicalTimeFactory.h>
#include <RTI/VariableLengthData.h>
#include <RTI/encoding/BasicDataElements.h>
#include <RTI/encoding/EncodingConfig.h>
#include <RTI/encoding/HLAfixedRecord.h>
#include <RTI/encoding/HLAvariableArray.h>
#include <RTI/time/HLAinteger64Time.h>
#include <RTI/time/HLAinteger64TimeFactory.h>

#include <cstdio>
#include <memory>

int main() {
  rti1516e::Integer64 stamp = 1234567890123LL;
  rti1516e::Integer32 count = -42;
  rti1516e::Octet flag = 'Y';

  rti1516e::HLAfixedRecord record;
  record.appendElement(rti1516e::HLAinteger64BE(stamp));
  record.appendElement(rti1516e::HLAinteger32BE(count));
  rti1516e::HLAvariableArray octets{rti1516e::HLAoctet()};
  octets.addElement(rti1516e::HLAoctet(flag));
  record.appendElement(octets);
  const rti1516e::VariableLengthData data = record.encode();

  rti1516e::HLAinteger64BE stampBack;
  rti1516e::HLAinteger32BE countBack;
  rti1516e::HLAvariableArray octetsBack{rti1516e::HLAoctet()};
  rti1516e::HLAfixedRecord decoded;
  decoded.appendElementPointer(&stampBack);
  decoded.appendElementPointer(&countBack);
  decoded.appendElementPointer(&octetsBack);
  decoded.decode(data);
  const rti1516e::Integer64 s = stampBack.get();
  const rti1516e::Integer32 c = countBack.get();
  const rti1516e::Octet f = static_cast<const rti1516e::HLAoctet&>(octetsBack.get(0)).get();

  // Whatever the chooser answers: it must be there.
  const std::unique_ptr<rti1516e::LogicalTimeFactory> chosen =
      rti1516e::LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAinteger64Time");
  (void)chosen;
  rti1516e::HLAinteger64TimeFactory factory;
  std::unique_ptr<rti1516e::HLAinteger64Time> time = factory.makeLogicalTime(s);
  const rti1516e::Integer64 t = time->getTime();

  const bool ok = s == stamp && c == count && f == flag && t == stamp && data.size() == 17;
  std::printf("%s %lld %d %c %zu\n", ok ? "federate ok" : "federate wrong", static_cast<long long>(t), c, f,
              data.size());
  return ok ? 0 : 1;
}
