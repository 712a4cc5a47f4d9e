/*
 * Converts between hex text, octets and the interface's buffer types, and checks which exception
 * text a call throws. Test data goes from text through hex() to Bytes and through dataOf() or
 * octetsOf() into the classes; results come back through bytesOf() and are compared as text made
 * by show(). Failures are checked by number: EXPECT_ENTRY wraps a statement in a lambda, and
 * throwsEntry() compares what it throws with entryText().
 */
#pragma once
// Helpers of the encoding tests: octet strings written as hex, and the texts the encoding
// classes must put into their exceptions.
#include <RTI/encoding/DataElement.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace enctest {

using Bytes = std::vector<std::uint8_t>;

// "11 00 0a" -> {0x11, 0x00, 0x0a}; blanks are ignored.
inline Bytes hex(const std::string& text) {
  Bytes out;
  // Value of a first digit still waiting for its second, or -1 when none is.
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    // Either letter case works, but anything that is not a hex digit gives a meaningless value
    // unnoticed.
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  // A last digit without a partner is dropped, so texts need an even number of digits.
  return out;
}

// Puts one blank between octets, however the input was grouped; literals compared with it must be
// written like "ab cd".
inline std::string show(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) {
    if (!s.empty()) s += ' ';
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

inline Bytes bytesOf(const rti1516e::VariableLengthData& d) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(d.data());
  return Bytes(p, p + d.size());
}

inline Bytes bytesOf(const std::vector<rti1516e::Octet>& v) {
  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(v.data());
  return Bytes(p, p + v.size());
}

inline rti1516e::VariableLengthData dataOf(const Bytes& b) { return rti1516e::VariableLengthData(b.data(), b.size()); }

inline std::vector<rti1516e::Octet> octetsOf(const Bytes& b) {
  return std::vector<rti1516e::Octet>(b.begin(), b.end());
}

// The own exception texts by entry.
inline std::wstring entryText(unsigned entry) {
  // The index is the entry number, 0 to 14. The loop in throwsEntry() repeats the count 15 and has
  // to follow any change.
  static const wchar_t* const texts[] = {
      L"",
      L"Недостаточный размер пользовательского буфера",
      L"Неверные данные",
      L"Неверное кодированное значение",
      L"Неверное значение указателя",
      L"Значение индекса выходит за границы",
      L"Значение не присвоено",
      L"Не задана структура записи",
      L"Пустой массив",
      L"Не совпадает тип элемента",
      L"Неизвестный вариант записи",
      L"Неуникальный дискриминант",
      L"Не совпадает тип дискриминанта",
      L"Не совпадает тип значения",
      L"Текущий вариант записи не определен",
  };
  return texts[entry];
}

// Runs f and reports whether it threw EncoderException with exactly the text of `entry`.
inline ::testing::AssertionResult throwsEntry(const std::function<void()>& f, unsigned entry) {
  try {
    f();
  } catch (const rti1516e::EncoderException& e) {
    if (e.what() == entryText(entry)) return ::testing::AssertionSuccess();
    // The text was wrong; look it up so that the failure can name the entry thrown.
    for (unsigned n = 0; n < 15; ++n)
      if (e.what() == entryText(n)) return ::testing::AssertionFailure() << "threw entry " << n << ", expected " << entry;
    return ::testing::AssertionFailure() << "threw an unknown text, expected entry " << entry;
  } catch (...) {
    return ::testing::AssertionFailure() << "threw something else, expected entry " << entry;
  }
  return ::testing::AssertionFailure() << "did not throw, expected entry " << entry;
}

// Variadic, so that commas in the statement do not split it.
#define EXPECT_ENTRY(entry, ...) EXPECT_TRUE(::enctest::throwsEntry([&] { __VA_ARGS__; }, entry))

}  // namespace enctest
