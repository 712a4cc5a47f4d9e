// Exception classes and the system's own exception texts.
#include <RTI/Exception.h>
#include <RTI/Handle.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "hla/types/ExceptionMessages.h"

namespace {

// The own texts as UTF-8 (the library holds them as wide literals).
const char* const kOwnTextsUtf8[20] = {
    "",
    u8"Недостаточный размер пользовательского буфера",
    u8"Неверные данные",
    u8"Неверное кодированное значение",
    u8"Неверное значение указателя",
    u8"Значение индекса выходит за границы",
    u8"Значение не присвоено",
    u8"Не задана структура записи",
    u8"Пустой массив",
    u8"Не совпадает тип элемента",
    u8"Неизвестный вариант записи",
    u8"Неуникальный дискриминант",
    u8"Не совпадает тип дискриминанта",
    u8"Не совпадает тип значения",
    u8"Текущий вариант записи не определен",
    u8"Несовместимая реализация времени",
    u8"Конечное значение времени",
    u8"Начальное значение времени",
    u8"Отрицательные значения не поддерживаются",
    "",
};

// Decodes UTF-8 (2-byte Cyrillic and ASCII only) into code points.
std::wstring fromUtf8(const char* s) {
  std::wstring out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    if (*p < 0x80) {
      out += wchar_t(*p++);
    } else {
      out += wchar_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
    }
  }
  return out;
}

}  // namespace

TEST(OwnExceptionTexts, MatchTheFixedTextsCodePointForCodePoint) {
  for (unsigned n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NE(zorv::ExceptionMessages[n], nullptr);
    EXPECT_EQ(std::wstring(zorv::ExceptionMessages[n]), fromUtf8(kOwnTextsUtf8[n]));
    bool cyrillic = false;
    for (wchar_t c : std::wstring(zorv::ExceptionMessages[n])) cyrillic |= c >= 0x410 && c <= 0x44F;
    EXPECT_EQ(cyrillic, n >= 1 && n <= 18);
  }
}

TEST(OwnExceptionTexts, HandleEncodeIntoSmallBufferCarriesText1) {
  rti1516e::FederateHandle h;
  unsigned char buffer[8];
  try {
    h.encode(buffer, 7);
    FAIL() << "no exception";
  } catch (rti1516e::CouldNotEncode const& e) {
    EXPECT_EQ(e.what(), std::wstring(L"Недостаточный размер пользовательского буфера"));
  }
  EXPECT_THROW(h.encode(nullptr, 100), rti1516e::CouldNotEncode);
}

namespace {

// What the walk below needs of one exception class; one row per class, made from the class
// list, so that the checks are compiled once rather than once per class. Objects are made with
// new and owned by the caller.
struct ExceptionClass {
  const char* name;
  const std::type_info* type;
  rti1516e::Exception* (*make)(const std::wstring& text);
  rti1516e::Exception* (*copy)(const rti1516e::Exception& original);
  void (*assign)(rti1516e::Exception& to, const rti1516e::Exception& from);
  void (*raise)(const rti1516e::Exception& original);
};

// Each is called only on objects of its own class (the walk checks their type first).
template <typename E>
struct Operations {
  static rti1516e::Exception* make(const std::wstring& text) { return new E(text); }
  static rti1516e::Exception* copy(const rti1516e::Exception& original) {
    return new E(static_cast<const E&>(original));
  }
  static void assign(rti1516e::Exception& to, const rti1516e::Exception& from) {
    static_cast<E&>(to) = static_cast<const E&>(from);
  }
  // Throws by the class's own type, as the library does.
  static void raise(const rti1516e::Exception& original) { throw static_cast<const E&>(original); }
};

const ExceptionClass kExceptionClasses[] = {
#define ZORV_EXCEPTION(A)                                                                                    \
  {#A, &typeid(rti1516e::A), &Operations<rti1516e::A>::make, &Operations<rti1516e::A>::copy,               \
   &Operations<rti1516e::A>::assign, &Operations<rti1516e::A>::raise},
#include "hla/types/ExceptionList2010.def"
#undef ZORV_EXCEPTION
};

const char* typeName(const rti1516e::Exception& e) { return typeid(e).name(); }

std::wstring wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

}  // namespace

// Every class of the interface: constructs from a text, returns it, copies with its type,
// and is caught as the base.
TEST(Exceptions, EveryClassKeepsItsTextTypeAndCopies) {
  EXPECT_EQ(std::size(kExceptionClasses), 122u);
  for (const ExceptionClass& c : kExceptionClasses) {
    SCOPED_TRACE(c.name);
    const std::wstring expected = L"text of " + wide(c.name) + L" \u0416";
    std::wstring text = expected;
    std::unique_ptr<rti1516e::Exception> original(c.make(text));
    text = L"changed";
    ASSERT_STREQ(typeName(*original), c.type->name());
    EXPECT_EQ(original->what(), expected);
    EXPECT_EQ(original->what(), original->what());
    bool caught = false;
    try {
      c.raise(*original);
    } catch (rti1516e::Exception const& e) {
      caught = true;
      EXPECT_STREQ(typeName(e), c.type->name());
      EXPECT_EQ(e.what(), original->what());
      std::wostringstream s;
      s << e;
      EXPECT_EQ(s.str(), original->what());
    }
    EXPECT_TRUE(caught);
    std::unique_ptr<rti1516e::Exception> copy(c.copy(*original));
    ASSERT_STREQ(typeName(*copy), c.type->name());
    std::unique_ptr<rti1516e::Exception> assigned(c.make(L"other"));
    ASSERT_STREQ(typeName(*assigned), c.type->name());
    c.assign(*assigned, *copy);
    EXPECT_EQ(assigned->what(), original->what());
  }
}

TEST(Exceptions, EmptyTextStreamsNothing) {
  rti1516e::RTIinternalError e(L"");
  EXPECT_TRUE(e.what().empty());
  std::wostringstream s;
  s.width(10);
  s << e;
  EXPECT_TRUE(s.str().empty());
}

TEST(Exceptions, CopyCaughtByValueIsIndependentOfTheThrownObject) {
  try {
    try {
      throw rti1516e::CouldNotDecode(L"first");
    } catch (rti1516e::CouldNotDecode const& thrown) {
      rti1516e::CouldNotDecode copy(thrown);
      copy = rti1516e::CouldNotDecode(L"second");
      EXPECT_EQ(copy.what(), L"second");
      throw;
    }
  } catch (rti1516e::Exception const& e) {
    EXPECT_EQ(e.what(), L"first");
    EXPECT_EQ(typeid(e), typeid(rti1516e::CouldNotDecode));
  }
}

TEST(Exceptions, SiblingsDoNotCatchEachOther) {
  bool caughtAsEncoder = false, caughtAsBase = false;
  try {
    try {
      throw rti1516e::CouldNotEncode(L"x");
    } catch (rti1516e::EncoderException const&) {
      caughtAsEncoder = true;
    }
  } catch (rti1516e::Exception const&) {
    caughtAsBase = true;
  }
  EXPECT_FALSE(caughtAsEncoder);
  EXPECT_TRUE(caughtAsBase);
}
