// zorvclock seen from the federate library's side: the factory factory, the slots the library
// calls, and what it relies on (one encoded length, encode and decode at the buffer start with
// room to spare, refusals of bad bytes, the final time after every other time). The test links
// zorvlink for the value types, so every exception here crosses from one library to another.
#include <RTI/Exception.h>
#include <RTI/LogicalTime.h>
#include <RTI/LogicalTimeFactory.h>
#include <RTI/LogicalTimeInterval.h>
#include <RTI/VariableLengthData.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace rti1516;

namespace {

template <typename Member>
long slotOf(Member member) {
  std::ptrdiff_t words[2];
  static_assert(sizeof(Member) == sizeof words, "Itanium pointer to member function");
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0) return -1;
  return static_cast<long>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

std::unique_ptr<LogicalTimeFactory> floatFactory() {
  std::unique_ptr<LogicalTimeFactory> f = LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAfloat64Time");
  EXPECT_TRUE(f);
  return f;
}

std::vector<unsigned char> bytesOf(const VariableLengthData& v) {
  const unsigned char* p = static_cast<const unsigned char*>(v.data());
  return std::vector<unsigned char>(p, p + v.size());
}

std::unique_ptr<LogicalTime> timeOf(LogicalTimeFactory& f, std::vector<unsigned char> bytes) {
  std::unique_ptr<LogicalTime> t = f.makeLogicalTime();
  t->decode(bytes.data(), bytes.size());
  return t;
}

std::unique_ptr<LogicalTimeInterval> intervalOf(LogicalTimeFactory& f, std::vector<unsigned char> bytes) {
  std::unique_ptr<LogicalTimeInterval> i = f.makeLogicalTimeInterval();
  i->decode(bytes.data(), bytes.size());
  return i;
}

}  // namespace

TEST(Zorvclock, FactoriesByName) {
  EXPECT_TRUE(LogicalTimeFactoryFactory::makeLogicalTimeFactory(L""));
  EXPECT_TRUE(LogicalTimeFactoryFactory::makeLogicalTimeFactory(L"HLAfloat64Time"));
  for (const wchar_t* unknown : {L"HLAinteger64Time", L"hlafloat64time", L"HLAfloat64Time ", L"MyTime"})
    EXPECT_FALSE(LogicalTimeFactoryFactory::makeLogicalTimeFactory(unknown)) << unknown;
}

// The slots through which the federate library reaches the time classes.
TEST(Zorvclock, SlotsTheLibraryCalls) {
  using T = LogicalTime;
  using I = LogicalTimeInterval;
  using F = LogicalTimeFactory;
  EXPECT_EQ(slotOf(&F::makeLogicalTime), 2);
  EXPECT_EQ(slotOf(&F::makeLogicalTimeInterval), 3);

  EXPECT_EQ(slotOf(&T::setInitial), 2);
  EXPECT_EQ(slotOf(&T::setFinal), 4);
  EXPECT_EQ(slotOf(&T::isFinal), 5);
  EXPECT_EQ(slotOf(static_cast<T& (T::*)(T const&)>(&T::operator=)), 6);
  EXPECT_EQ(slotOf(&T::operator+=), 7);
  EXPECT_EQ(slotOf(&T::operator>), 9);
  EXPECT_EQ(slotOf(&T::operator<), 10);
  EXPECT_EQ(slotOf(&T::operator==), 11);
  EXPECT_EQ(slotOf(&T::operator>=), 12);
  EXPECT_EQ(slotOf(&T::operator<=), 13);
  EXPECT_EQ(slotOf(&T::encodedLength), 15);
  EXPECT_EQ(slotOf(static_cast<size_t (T::*)(void*, size_t) const>(&T::encode)), 16);
  EXPECT_EQ(slotOf(static_cast<void (T::*)(void*, size_t)>(&T::decode)), 18);
  EXPECT_EQ(slotOf(&T::toString), 19);

  EXPECT_EQ(slotOf(&I::setZero), 2);
  EXPECT_EQ(slotOf(&I::isZero), 3);
  EXPECT_EQ(slotOf(static_cast<I& (I::*)(I const&)>(&I::operator=)), 6);
  EXPECT_EQ(slotOf(&I::setToDifference), 7);
  EXPECT_EQ(slotOf(&I::operator-=), 9);
  EXPECT_EQ(slotOf(&I::operator>=), 13);
  EXPECT_EQ(slotOf(&I::operator<=), 14);
  EXPECT_EQ(slotOf(&I::encodedLength), 16);
  EXPECT_EQ(slotOf(static_cast<size_t (I::*)(void*, size_t) const>(&I::encode)), 17);
  EXPECT_EQ(slotOf(static_cast<void (I::*)(void*, size_t)>(&I::decode)), 19);
  EXPECT_EQ(slotOf(&I::toString), 20);
}

// Values as made: the initial time and the zero interval.
TEST(Zorvclock, NewValues) {
  auto f = floatFactory();
  auto t = f->makeLogicalTime();
  EXPECT_TRUE(t->isInitial());
  EXPECT_EQ(bytesOf(t->encode()), std::vector<unsigned char>(8, 0));
  auto i = f->makeLogicalTimeInterval();
  EXPECT_TRUE(i->isZero());
  EXPECT_EQ(t->toString(), L"0");
}

// Encoded forms of known values: 8 bytes, big-endian IEEE 754.
TEST(Zorvclock, KnownEncodings) {
  auto f = floatFactory();
  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
  } rows[] = {
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"one", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"1.5", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"0.1", {0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}},
      {"1e300", {0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}},
      {"smallest subnormal", {0, 0, 0, 0, 0, 0, 0, 1}},
      {"final", {0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Row& r : rows) {
    auto t = timeOf(*f, r.bytes);
    EXPECT_EQ(bytesOf(t->encode()), r.bytes) << r.what;
    std::vector<unsigned char> out(8, 0xAA);
    EXPECT_EQ(t->encode(out.data(), out.size()), 8u) << r.what;
    EXPECT_EQ(out, r.bytes) << r.what;
    EXPECT_EQ(t->encodedLength(), 8u) << r.what;
  }
  EXPECT_TRUE(timeOf(*f, rows[6].bytes)->isFinal());
  // Values outside the range fold to its ends: -0.0 to zero, infinity and NaN to final.
  EXPECT_TRUE(timeOf(*f, {0x80, 0, 0, 0, 0, 0, 0, 0})->isInitial());
  EXPECT_TRUE(timeOf(*f, {0x7F, 0xF0, 0, 0, 0, 0, 0, 0})->isFinal());
  EXPECT_TRUE(timeOf(*f, {0x7F, 0xF8, 0, 0, 0, 0, 0, 0})->isFinal());
}

// Encode and decode work at the start of a buffer that may be larger; shorter is refused.
TEST(Zorvclock, BufferLimits) {
  auto f = floatFactory();
  auto t = timeOf(*f, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0});
  std::vector<unsigned char> room(12, 0xEE);
  EXPECT_EQ(t->encode(room.data(), room.size()), 8u);
  EXPECT_EQ(room[8], 0xEE);
  auto back = f->makeLogicalTime();
  back->decode(room.data(), room.size());
  EXPECT_TRUE(*back == *t);
  EXPECT_EQ(back->encodedLength(), 8u);

  unsigned char seven[7] = {0x3F, 0xF8, 0, 0, 0, 0, 0};
  EXPECT_THROW(t->encode(seven, sizeof seven), CouldNotEncode);
  EXPECT_THROW(t->encode(nullptr, 8), CouldNotEncode);
  EXPECT_THROW(back->decode(seven, sizeof seven), CouldNotDecode);
  EXPECT_THROW(back->decode(nullptr, 8), CouldNotDecode);
  unsigned char negative[8] = {0xBF, 0xF0, 0, 0, 0, 0, 0, 0};
  try {
    back->decode(negative, sizeof negative);
    FAIL() << "decoded a negative time";
  } catch (Exception const& e) {
    EXPECT_NE(dynamic_cast<CouldNotDecode const*>(&e), nullptr);
    EXPECT_FALSE(e.what().empty());
  }
  // The value form must be exactly 8 bytes.
  EXPECT_THROW(back->decode(VariableLengthData(room.data(), 9)), CouldNotDecode);
  EXPECT_THROW(back->decode(VariableLengthData(room.data(), 7)), CouldNotDecode);
  EXPECT_TRUE(*back == *t);  // unchanged by refused bytes

  auto i = f->makeLogicalTimeInterval();
  EXPECT_EQ(i->encode(room.data(), room.size()), 8u);
  EXPECT_EQ(i->encodedLength(), 8u);
  EXPECT_THROW(i->decode(seven, sizeof seven), CouldNotDecode);
  EXPECT_THROW(i->encode(seven, sizeof seven), CouldNotEncode);
}

TEST(Zorvclock, ArithmeticAndOrder) {
  auto f = floatFactory();
  auto one = timeOf(*f, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  auto half = intervalOf(*f, {0x3F, 0xE0, 0, 0, 0, 0, 0, 0});
  auto t = f->makeLogicalTime();
  *t = *one;
  *t += *half;
  EXPECT_EQ(t->toString(), L"1.5");
  EXPECT_TRUE(*t > *one);
  EXPECT_TRUE(*one < *t);
  EXPECT_TRUE(*t >= *t);
  EXPECT_TRUE(*one <= *t);
  EXPECT_FALSE(*t == *one);

  auto d = f->makeLogicalTimeInterval();
  d->setToDifference(*t, *one);
  EXPECT_TRUE(*d >= *half);
  EXPECT_TRUE(*d <= *half);
  *d -= *half;
  EXPECT_TRUE(d->isZero());
  EXPECT_THROW(d->setToDifference(*one, *t), IllegalTimeArithmetic);

  // An epsilon step always moves a time; the final time is later than every other.
  auto eps = f->makeLogicalTimeInterval();
  eps->setEpsilon();
  EXPECT_TRUE(eps->isEpsilon());
  auto stepped = f->makeLogicalTime();
  *stepped = *one;
  *stepped += *eps;
  EXPECT_TRUE(*stepped > *one);
  EXPECT_EQ(bytesOf(stepped->encode()), (std::vector<unsigned char>{0x3F, 0xF0, 0, 0, 0, 0, 0, 1}));
  auto last = f->makeLogicalTime();
  last->setFinal();
  EXPECT_TRUE(last->isFinal());
  EXPECT_TRUE(*last > *stepped);
  EXPECT_THROW(*last += *eps, IllegalTimeArithmetic);
  last->setInitial();
  EXPECT_TRUE(last->isInitial());
}
