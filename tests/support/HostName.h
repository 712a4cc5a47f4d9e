#pragma once
// A host name of the test's own, so that no test depends on the name of the machine it runs on:
// start-up tests run once where the host's name resolves and once where it does not (as in
// containers and virtual machines whose name no hosts file and no name service knows).
#include <gtest/gtest.h>

#include <string>

namespace zorv::test {

// The process gets a private UTS namespace with a name of its own, and, in its private mount
// namespace (enterPrivateNamespaces), a hosts file and host lookup of its own: the hosts file
// alone, no name service. With `resolves` the file maps the name to 127.0.1.1, as Debian
// writes it; without, the name is in no hosts file. Children inherit all of it. Call it
// before any thread starts. False with a reason when it cannot be set up, or when the name
// then does not resolve as asked.
bool useOwnHostName(bool resolves, std::string* error);

// The address the resolving name maps to.
constexpr const char* kResolvedHostAddress = "127.0.1.1";

// Names the two cases of a test parameterised by `resolves`.
inline std::string hostNameCase(const testing::TestParamInfo<bool>& info) {
  return info.param ? "NameResolves" : "NameDoesNotResolve";
}

}  // namespace zorv::test

namespace zorv::test {

// Runs `ip` with these arguments (in the test's own network namespace); false with its output
// in error when it fails.
bool runIp(const std::string& arguments, std::string* error);

}  // namespace zorv::test
