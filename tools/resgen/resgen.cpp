// Generates the string-resource files (*.res) and a header of named text numbers per file
// from the one table in the source tree, so that numbers in code and files never drift.
//
// Table format (UTF-8):
//   # comment                        (also blank lines)
//   [pdex_strings.res]               starts the section of one file
//   <number>\t<NAME or ->\t<text>    one text; numbers rise within a section
//
// A .res file must cover one unbroken range of numbers, so gaps are filled with empty texts.
//
// usage: zorv_resgen <table> <res-dir> <header-dir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  unsigned long number;
  std::string name;
  std::string text;
};

struct Section {
  std::string file;
  std::vector<Entry> entries;
};

int fail(const std::string& table, int line, const std::string& what) {
  std::cerr << table << ":" << line << ": " << what << "\n";
  return 1;
}

bool writeIfChanged(const std::string& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == content) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool validName(const std::string& n) {
  if (n.empty() || (n[0] >= '0' && n[0] <= '9')) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zorv_resgen <table> <res-dir> <header-dir>\n";
    return 2;
  }
  const std::string table = argv[1];
  std::ifstream in(table, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << table << "\n";
    return 1;
  }
  std::vector<Section> sections;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      auto close = line.find(']');
      if (close == std::string::npos) return fail(table, lineNo, "unterminated section name");
      std::string file = line.substr(1, close - 1);
      for (auto& s : sections)
        if (s.file == file) return fail(table, lineNo, "section " + file + " given twice");
      sections.push_back({file, {}});
      continue;
    }
    if (sections.empty()) return fail(table, lineNo, "text outside a section");
    auto t1 = line.find('\t');
    auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return fail(table, lineNo, "expected <number><TAB><name><TAB><text>");
    std::string num = line.substr(0, t1);
    char* end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(num.c_str(), &end, 10);
    if (num.empty() || *end != '\0' || errno != 0 || n == 0 || n > 0xFFFFFFFFul)
      return fail(table, lineNo, "bad text number '" + num + "'");
    std::string name = line.substr(t1 + 1, t2 - t1 - 1);
    if (name != "-" && !validName(name)) return fail(table, lineNo, "bad name '" + name + "'");
    auto& entries = sections.back().entries;
    if (!entries.empty() && n <= entries.back().number)
      return fail(table, lineNo, "numbers must rise within a section");
    entries.push_back({n, name == "-" ? "" : name, line.substr(t2 + 1)});
  }

  for (auto& s : sections) {
    std::string res;
    std::set<std::string> names;
    std::string base = s.file;
    auto dot = base.find('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    const std::string suffix = "_strings";
    if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
      base = base.substr(0, base.size() - suffix.size());
    std::ostringstream hdr;
    hdr << "// Generated from resources/strings/strings.table; do not edit.\n#pragma once\n\n"
        << "namespace zorv::txt::" << base << " {\n\n"
        << "inline constexpr const char* kFile = \"" << s.file << "\";\n\n";
    unsigned long next = 0;
    for (auto& e : s.entries) {
      if (next != 0)
        for (; next < e.number; ++next) res += std::to_string(next) + "=\n";
      res += std::to_string(e.number) + "=" + e.text + "\n";
      next = e.number + 1;
      if (!e.name.empty()) {
        if (!names.insert(e.name).second) {
          std::cerr << table << ": name " << e.name << " used twice in " << s.file << "\n";
          return 1;
        }
        hdr << "inline constexpr unsigned " << e.name << " = " << e.number << ";\n";
      }
    }
    hdr << "\n}  // namespace zorv::txt::" << base << "\n";
    if (!writeIfChanged(std::string(argv[2]) + "/" + s.file, res) ||
        !writeIfChanged(std::string(argv[3]) + "/" + base + "_strings.h", hdr.str())) {
      std::cerr << "cannot write the outputs of " << s.file << "\n";
      return 1;
    }
  }
  return 0;
}
