#pragma once
// Each interface's float time behind plain functions, so that one test process compares them
// without ever seeing both interfaces' headers in one translation unit. Every value travels
// as its 8 encoded bytes; a side decodes them, works with its own classes and encodes again.
#include <vector>

namespace floatsides {

using Bytes = std::vector<unsigned char>;

struct Side {
  // Decodes the bytes into a time and encodes it again (normalising what it takes).
  Bytes (*roundTrip)(const Bytes& time);
  // time + interval, n times.
  Bytes (*advance)(const Bytes& time, const Bytes& interval, int n);
  // time - interval, n times.
  Bytes (*retreat)(const Bytes& time, const Bytes& interval, int n);
  // The interval minuend - subtrahend.
  Bytes (*difference)(const Bytes& minuend, const Bytes& subtrahend);
};

Side side2010();
Side side2000();

}  // namespace floatsides
