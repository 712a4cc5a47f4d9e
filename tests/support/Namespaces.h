#pragma once
#include <string>

namespace zorv::test {

// Moves the calling process into private mount and network namespaces: a fresh tmpfs on
// /dev/shm, `lo` up and no other interface. Must be called before any thread starts.
// Without root it first enters a user namespace. Returns false with a reason on failure.
bool enterPrivateNamespaces(std::string* error);

// Brings the loopback interface of the current network namespace up.
bool bringLoopbackUp(std::string* error);

}  // namespace zorv::test
