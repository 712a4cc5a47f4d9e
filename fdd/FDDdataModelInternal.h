#pragma once
// Helpers shared by the data model's source files; not for use outside fdd/.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ByteReader.h"
#include "runtime/Utilities.h"

namespace zorv {
namespace fddimpl {

// Links a freshly appended class record under its superclass, so that siblings stay in the
// order in which they were added. The root (handle 0) links to nothing.
template <typename Info>
void linkUnderSuperclass(std::vector<Info>& table, std::uint32_t handle, std::uint32_t superclass) {
  table[handle].superclass = superclass;
  if (handle == 0) return;
  Info& sup = table[superclass];
  table[handle].prevSibling = sup.lastSubclass;
  if (sup.lastSubclass != 0) table[sup.lastSubclass].nextSibling = handle;
  sup.lastSubclass = handle;
  if (sup.firstSubclass == 0) sup.firstSubclass = handle;
}

// Next descendant of walker.startClass, level by level; 0 at the end. Every class but a root
// has a smaller superclass handle than its own, which the depth search relies on.
template <typename Walker, typename Info>
std::uint32_t nextInTree(const std::vector<Info>& table, Walker& w) {
  const std::uint32_t count = static_cast<std::uint32_t>(table.size());
  if (w.level == 0) {
    w.position = 0;
    w.levels.clear();
    if (w.startClass >= count) return 0;
    const std::uint32_t first = table[w.startClass].firstSubclass;
    if (first == 0 || first >= count) return 0;
    w.levels.push_back({first});
    w.level = 1;
    for (std::uint32_t c = first + 1; c < count; ++c) {
      std::uint32_t depth = 0;
      std::uint32_t p = table[c].superclass;
      bool below = true;
      while (p != w.startClass) {
        if (p < w.startClass || p == 0) {
          below = false;
          break;
        }
        ++depth;
        p = table[p].superclass;
      }
      if (!below) continue;
      while (w.levels.size() <= depth) w.levels.emplace_back();
      w.levels[depth].push_back(c);
    }
    return first;
  }
  ++w.position;
  while (w.level <= w.levels.size()) {
    const auto& lv = w.levels[w.level - 1];
    if (w.position < lv.size()) return lv[w.position];
    ++w.level;
    w.position = 0;
  }
  w.level = 0;
  w.position = 0;
  w.levels.clear();
  return 0;
}

// One wide-string field in its canonical wire form only: its count checked against the bytes
// left before anything is decoded, one NUL at its end, valid UTF-8, and the count that
// encoding the text gives back. Anything else fails the reader.
inline bool readCanonicalWstring(ByteReader& r, std::wstring& out) {
  out.clear();
  const std::size_t size = getWstringEncodedLength(r.current(), r.remaining());
  if (size == 0 || !r.readWstring(out) || size != getWstringEncodedLength(out) ||
      out.find(L'\0') != std::wstring::npos) {
    r.fail();
    out.clear();
    return false;
  }
  return true;
}

}  // namespace fddimpl
}  // namespace zorv
