#pragma once
// Numbered texts of one string-resource file, in UTF-8 and wide form.
#include <cstdio>

namespace zorv {

class StringResourceList {
 public:
  StringResourceList(unsigned first, unsigned last);
  ~StringResourceList();
  StringResourceList(const StringResourceList&) = delete;
  StringResourceList& operator=(const StringResourceList&) = delete;

  unsigned m_first;
  unsigned m_last;
  char** m_utf8;
  wchar_t** m_wide;
};

class ResourceManager {
 public:
  ResourceManager() = default;
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // 0 loaded; 1 null name; 2 path too long; 3 no usable ZORV_HOME or close failed;
  // 4 not found; 5 rejected; 6 already loaded.
  unsigned initialise(const char* fileName);
  const char* getString(unsigned number) const;
  const wchar_t* getWstring(unsigned number) const;
  unsigned readFile(FILE* file);

 private:
  StringResourceList* m_list = nullptr;
};

}  // namespace zorv
