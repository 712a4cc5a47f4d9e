#pragma once
// Bounded little-endian reader and writer over a byte buffer. Every parser of bytes from
// outside (ring frames, daemon frames, messages, save blocks, object-model blocks) reads
// through a ByteReader, so that the bounds checks live in one place: a read that would run
// past the end fails, leaves the target untouched and marks the reader failed for good.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "runtime/Utilities.h"

namespace zorv {

class ByteReader {
 public:
  ByteReader(const void* data, std::size_t size)
      : m_p(static_cast<const unsigned char*>(data)), m_size(data ? size : 0) {}

  bool ok() const { return m_ok; }
  std::size_t offset() const { return m_pos; }
  std::size_t remaining() const { return m_ok ? m_size - m_pos : 0; }
  const unsigned char* current() const { return m_p + m_pos; }
  void fail() { m_ok = false; }

  // Integers in host (little-endian) order.
  template <typename T>
  bool read(T& out) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    if (!need(sizeof(T))) return false;
    std::memcpy(&out, m_p + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return true;
  }
  bool readBytes(void* out, std::size_t n) {
    if (!need(n)) return false;
    if (n) std::memcpy(out, m_p + m_pos, n);
    m_pos += n;
    return true;
  }
  // Points at the next n bytes and skips them; null when fewer remain.
  const unsigned char* take(std::size_t n) {
    if (!need(n)) return nullptr;
    const unsigned char* p = m_p + m_pos;
    m_pos += n;
    return p;
  }
  bool skip(std::size_t n) { return take(n) != nullptr || n == 0; }
  // One wide string in its wire form.
  bool readWstring(std::wstring& out) {
    if (!m_ok) return false;
    std::size_t n = decodeWstring(out, m_p + m_pos, m_size - m_pos);
    if (n == 0) {
      m_ok = false;
      return false;
    }
    m_pos += n;
    return true;
  }

 private:
  bool need(std::size_t n) {
    if (!m_ok || n > m_size - m_pos) {
      m_ok = false;
      return false;
    }
    return true;
  }

  const unsigned char* m_p;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

class ByteWriter {
 public:
  ByteWriter(void* data, std::size_t size) : m_p(static_cast<unsigned char*>(data)), m_size(data ? size : 0) {}

  bool ok() const { return m_ok; }
  std::size_t offset() const { return m_pos; }
  std::size_t remaining() const { return m_ok ? m_size - m_pos : 0; }

  template <typename T>
  bool write(const T& v) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    return writeBytes(&v, sizeof(T));
  }
  bool writeBytes(const void* src, std::size_t n) {
    if (!m_ok || n > m_size - m_pos) {
      m_ok = false;
      return false;
    }
    if (n) std::memcpy(m_p + m_pos, src, n);
    m_pos += n;
    return true;
  }
  // Passes over n bytes that the caller has written in place (at current()).
  bool skip(std::size_t n) {
    if (!m_ok || n > m_size - m_pos) {
      m_ok = false;
      return false;
    }
    m_pos += n;
    return true;
  }
  // A text the wire form cannot carry as it is fails the writer: nothing stands in its place.
  bool writeWstring(const std::wstring& text) {
    std::size_t need = getWstringEncodedLength(text);
    if (!m_ok || !wstringFitsWire(text) || need > m_size - m_pos) {
      m_ok = false;
      return false;
    }
    m_pos += encodeWstring(m_p + m_pos, text, m_size - m_pos);
    return true;
  }

 private:
  unsigned char* m_p;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace zorv
