// Value readers of the DIF texts shared by every document form: text conversion, element
// navigation, numbers, ranges and sharing. Where a text is taken from the document is the
// form's own business (getFOMnodeAttribute and friends live with each form's reader).
#include <locale.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "fdd/FOMmodule.h"

// Turns attribute and element texts of a parsed XML document into numbers, bounds, sharing codes
// and word lists. A typed reader first sets its output to a neutral value, then asks
// getFOMnodeAttribute for the text and returns false if there is none. A text that is present but
// malformed is thrown as a std::wstring, so a caller can tell an absent value from a bad one. The
// rest is support: conversion between wide strings and UTF-16, and DOM walks that use no
// recursion.
XERCES_CPP_NAMESPACE_USE

namespace zorv {
namespace fomparse {

namespace {

bool isXmlSpace(XMLCh c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool isDigit(XMLCh c) { return c >= u'0' && c <= u'9'; }

// UTF-16 form of one wide string; false for a surrogate or a value above U+10FFFF.
bool toUtf16(const wchar_t* text, std::size_t n, XMLText& out) {
  out.clear();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c = static_cast<std::uint32_t>(text[i]);
    if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) return false;
      out.push_back(static_cast<XMLCh>(c));
    } else if (c <= 0x10FFFF) {
      // Above U+FFFF a character becomes a surrogate pair. U+1F600 gives v = 0xF600, whose top
      // bits 0x3D make 0xD83D and whose low ten bits 0x200 make 0xDE00.
      const std::uint32_t v = c - 0x10000;
      out.push_back(static_cast<XMLCh>(0xD800 + (v >> 10)));
      out.push_back(static_cast<XMLCh>(0xDC00 + (v & 0x3FF)));
    } else {
      return false;
    }
  }
  return true;
}

// Strict unsigned decimal of at most 32 bits: digits only, at least one.
bool digitsToU32(const XMLCh* begin, const XMLCh* end, std::uint32_t& value) {
  if (begin == end) return false;
  std::uint64_t acc = 0;
  for (const XMLCh* p = begin; p != end; ++p) {
    if (!isDigit(*p)) return false;
    acc = acc * 10 + static_cast<std::uint64_t>(*p - u'0');
    // Checking after each digit keeps acc far below the 64-bit limit however long the text is.
    // 4294967295 passes, 4294967296 does not, and value is left untouched on failure.
    if (acc > 0xFFFFFFFFull) return false;
  }
  value = static_cast<std::uint32_t>(acc);
  return true;
}

[[noreturn]] void throwText(const XMLText& text) { throw XMLCh2wstring(text); }

// Numbers in module files are written with a point, whatever locale the federate runs in.
locale_t cLocale() {
  // Created on first use and kept for the life of the process. newlocale can fail and return 0, so
  // the caller has to test the result before using it.
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

XStr::XStr(const std::wstring& text) {
  // toUtf16 may stop halfway with part of the text written; clearing makes a text that can't be
  // converted empty instead of cut short.
  if (!toUtf16(text.data(), text.size(), m_text)) m_text.clear();
}

XStr::XStr(const wchar_t* text) {
  if (text == nullptr || !toUtf16(text, std::wcslen(text), m_text)) m_text.clear();
}

XStr::~XStr() = default;

std::wstring XMLCh2wstring(const XMLCh* text) {
  std::wstring out;
  if (text == nullptr) return out;
  for (const XMLCh* p = text; *p != 0; ++p) {
    const std::uint32_t c = *p;
    // Reading p[1] is within bounds because *p is not the terminator. The pair 0xD83D 0xDE00 gives
    // 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00)));
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0xFFFD));  // a lone surrogate has no character
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

std::wstring XMLCh2wstring(const XMLText& text) { return XMLCh2wstring(text.c_str()); }

// Joins the text and CDATA of all descendants in document order; comments and processing
// instructions add nothing.
XMLText elementText(const DOMElement* element) {
  XMLText out;
  if (element == nullptr) return out;
  // Iterative walk: a deeply nested document must not exhaust the stack.
  const DOMNode* node = element->getFirstChild();
  while (node != nullptr) {
    const short type = node->getNodeType();
    if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) {
      const XMLCh* v = node->getNodeValue();
      if (v) out.append(v);
    }
    const bool descend = type == DOMNode::ELEMENT_NODE || type == DOMNode::ENTITY_REFERENCE_NODE;
    if (descend && node->getFirstChild() != nullptr) {
      node = node->getFirstChild();
      continue;
    }
    // No child to enter: climb until a node has a next sibling. Reaching the starting element ends
    // the walk, so its own siblings are not visited.
    while (node != nullptr && node->getNextSibling() == nullptr) {
      node = node->getParentNode();
      if (node == element) node = nullptr;
    }
    if (node != nullptr) node = node->getNextSibling();
  }
  return out;
}

DOMElement* firstChildElement(const DOMElement* element, const XMLCh* tag) {
  if (element == nullptr) return nullptr;
  for (DOMElement* c = element->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling()) {
    if (XMLString::equals(c->getTagName(), tag)) return c;
  }
  return nullptr;
}

DOMElement* nextSiblingElement(const DOMElement* element, const XMLCh* tag) {
  if (element == nullptr) return nullptr;
  for (DOMElement* c = element->getNextElementSibling(); c != nullptr; c = c->getNextElementSibling()) {
    if (XMLString::equals(c->getTagName(), tag)) return c;
  }
  return nullptr;
}

// Counts the element itself plus same-tag elements reached through an unbroken chain of that tag.
// A class with two subclasses, one of which has a subclass of its own, gives 4; a match below a
// different tag is not found.
std::uint32_t countChildElements(const DOMElement* element, const XMLCh* tag) {
  if (element == nullptr || !XMLString::equals(element->getTagName(), tag)) return 0;
  std::uint32_t count = 0;
  std::vector<const DOMElement*> pending{element};
  while (!pending.empty()) {
    const DOMElement* e = pending.back();
    pending.pop_back();
    ++count;
    for (const DOMElement* c = e->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling()) {
      if (XMLString::equals(c->getTagName(), tag)) pending.push_back(c);
    }
  }
  return count;
}

bool getFOMnodeIntAttribute(const DOMElement* element, const XMLCh* tag, std::uint32_t& value) {
  value = 0;
  XMLText text;
  if (!getFOMnodeAttribute(element, tag, text)) return false;
  const XMLCh* begin = text.data();
  const XMLCh* end = begin + text.size();
  while (begin != end && isXmlSpace(*begin)) ++begin;
  while (end != begin && isXmlSpace(end[-1])) --end;
  // Signs, inner blanks and an empty text are refused here. The text thrown is the one read, with
  // its outer white space.
  if (!digitsToU32(begin, end, value)) {
    value = 0;
    throwText(text);
  }
  return true;
}

bool getFOMnodeRealAttribute(const DOMElement* element, const XMLCh* tag, double& value) {
  value = 0.0;
  XMLText text;
  if (!getFOMnodeAttribute(element, tag, text)) return false;
  // A number is plain ASCII; any other character could only be left over after it.
  std::string ascii;
  ascii.reserve(text.size());
  for (XMLCh c : text) {
    // A zero character would end the C string early and hide whatever follows it from the check on
    // end below.
    if (c == 0 || c > 0x7F) throwText(text);
    ascii.push_back(static_cast<char>(c));
  }
  char* end = nullptr;
  const locale_t loc = cLocale();
  const double v = loc != static_cast<locale_t>(0) ? strtod_l(ascii.c_str(), &end, loc)
                                                   : std::strtod(ascii.c_str(), &end);
  if (end == ascii.c_str() || *end != '\0') throwText(text);
  value = v;
  return true;
}

// Yields a half-open range, lower included and upper not: "[3..7)" gives 3 and 7, "[3..7]" gives 3
// and 8, "[5]" gives 5 and 6. "Excluded" gives 0 and 0. Blanks are allowed between the parts.
void parseRange(const XMLText& text, std::uint32_t& lower, std::uint32_t& upper) {
  lower = 0;
  upper = 0;
  static const XMLCh kExcluded[] = u"Excluded";
  if (text == kExcluded) return;
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && text[i] == u' ') ++i;
  };
  auto bound = [&](std::uint32_t& out) {
    skipBlanks();
    const std::size_t start = i;
    while (i < n && isDigit(text[i])) ++i;
    const std::size_t digits = i - start;
    if (digits == 0 || digits > 30) throwText(text);
    // Leading zeros are fine; a value beyond 32 bits is not.
    std::size_t first = start;
    while (first + 1 < i && text[first] == u'0') ++first;
    if (!digitsToU32(text.data() + first, text.data() + i, out)) throwText(text);
  };
  skipBlanks();
  if (i >= n || text[i] != u'[') throwText(text);
  ++i;
  bound(lower);
  skipBlanks();
  if (i < n && (text[i] == u']' || text[i] == u')')) {
    // The exclusive upper bound is one more than the value, which would wrap to 0 at the 32-bit
    // maximum. The "]" case below has the same guard.
    if (lower == 0xFFFFFFFFu) throwText(text);
    upper = lower + 1;
    return;
  }
  if (i + 1 >= n || text[i] != u'.' || text[i + 1] != u'.') throwText(text);
  i += 2;
  bound(upper);
  skipBlanks();
  if (i < n && text[i] == u')') return;
  if (i < n && text[i] == u']') {
    if (upper == 0xFFFFFFFFu) throwText(text);
    ++upper;
    return;
  }
  throwText(text);
}

bool getFOMnodeAttributeRange(const DOMElement* element, const XMLCh* tag, std::uint32_t& lower,
                              std::uint32_t& upper) {
  lower = 0;
  upper = 0;
  XMLText text;
  if (!getFOMnodeAttribute(element, tag, text)) return false;
  try {
    parseRange(text, lower, upper);
  } catch (...) {
    // parseRange may have stored a lower bound before it failed, so both are reset before the
    // error goes on.
    lower = 0;
    upper = 0;
    throw;
  }
  return true;
}

bool getFOMnodeSharingAttribute(const DOMElement* element, std::uint32_t& sharing) {
  sharing = HLA_SHARING_NOT_GIVEN;
  XMLText text;
  if (!getFOMnodeAttribute(element, u"sharing", text)) return false;
  // The comparison is exact in case and blanks. An unknown word is thrown with sharing still at
  // HLA_SHARING_NOT_GIVEN.
  if (text == u"PublishSubscribe") {
    sharing = HLA_SHARING_PUBLISH_SUBSCRIBE;
  } else if (text == u"Publish") {
    sharing = HLA_SHARING_PUBLISH;
  } else if (text == u"Subscribe") {
    sharing = HLA_SHARING_SUBSCRIBE;
  } else if (text == u"Neither") {
    sharing = HLA_SHARING_NEITHER;
  } else {
    throwText(text);
  }
  return true;
}

// Splits at the XML white-space characters, as the XML library's tokenizer does; the value
// comes from the document form's own getFOMnodeAttribute.
bool getFOMnodeAttributeTokens(const DOMElement* element, const XMLCh* tag, std::vector<std::wstring>& tokens) {
  tokens.clear();
  XMLText text;
  if (!getFOMnodeAttribute(element, tag, text)) return false;
  // A text that is exactly "NA" counts as given but empty: true with no tokens. Inside a longer
  // list NA is an ordinary token.
  if (text == u"NA") return true;
  XMLText token;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // One pass beyond the end sees a made-up blank, which flushes the last token. Runs of blanks
    // add no empty tokens.
    const XMLCh c = i < text.size() ? text[i] : u' ';
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
      if (!token.empty()) tokens.push_back(XMLCh2wstring(token));
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  return true;
}

}  // namespace fomparse
}  // namespace zorv
