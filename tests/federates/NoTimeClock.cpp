// A logical-time library of the federate's own, linked into the program ahead of zorvlink's:
// its factory factory answers every name with a factory that makes no time and no interval.
// Like any time library it holds the out-of-line part of the factory class.
#include <RTI/RTI1516.h>

#include <memory>
#include <string>

rti1516::LogicalTimeFactory::~LogicalTimeFactory() noexcept {}

namespace {

class NoTimeFactory : public rti1516::LogicalTimeFactory {
 public:
  RTI_UNIQUE_PTR<rti1516::LogicalTime> makeLogicalTime() override { return nullptr; }
  RTI_UNIQUE_PTR<rti1516::LogicalTimeInterval> makeLogicalTimeInterval() override { return nullptr; }
};

}  // namespace

RTI_UNIQUE_PTR<rti1516::LogicalTimeFactory> rti1516::LogicalTimeFactoryFactory::makeLogicalTimeFactory(
    std::wstring const&) {
  return RTI_UNIQUE_PTR<rti1516::LogicalTimeFactory>(new NoTimeFactory());
}
