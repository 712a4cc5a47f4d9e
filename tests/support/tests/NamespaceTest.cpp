// The namespace flavour of the test main gives every test case a private /dev/shm and a
// network with only loopback.
#include <gtest/gtest.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/vfs.h>

#include <fstream>
#include <string>

#ifndef TMPFS_MAGIC
#define TMPFS_MAGIC 0x01021994
#endif

TEST(PrivateNamespaces, SharedMemoryIsPrivateAndEmpty) {
  struct statfs fs {};
  ASSERT_EQ(0, ::statfs("/dev/shm", &fs));
  // The type of f_type differs between platforms, so both sides are cast to long before they are
  // compared.
  EXPECT_EQ(static_cast<long>(TMPFS_MAGIC), static_cast<long>(fs.f_type));
  DIR* d = ::opendir("/dev/shm");
  ASSERT_NE(nullptr, d);
  int entries = 0;
  while (struct dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
  ::closedir(d);
  EXPECT_EQ(0, entries);
  // Written after the count, so the probe is not among the entries; the temporary stream closes at
  // the semicolon, before the next line opens the file.
  std::ofstream("/dev/shm/.zorv_probe") << "x";
  EXPECT_TRUE(std::ifstream("/dev/shm/.zorv_probe").good());
}

TEST(PrivateNamespaces, OnlyLoopbackIsUp) {
  struct ifaddrs* list = nullptr;
  ASSERT_EQ(0, ::getifaddrs(&list));
  int interfaces = 0;
  bool loUp = false;
  for (struct ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    ++interfaces;
    if (std::string(i->ifa_name) == "lo") loUp = (i->ifa_flags & IFF_UP) != 0;
  }
  ::freeifaddrs(list);
  EXPECT_EQ(1, interfaces);
  EXPECT_TRUE(loUp);
}
