// What a module parse may touch: designators that are not local regular files, external DTDs
// and entities outside the module's folder, network locations, entity bombs, deep nesting,
// and modules read from several threads at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fdd/tests/FomTestSupport.h"
#include "zorv/strings/fdd_mgr_strings.h"

namespace {

using fomtest::ModuleTest;
using fomtest::wide;
namespace msg = zorv::txt::fdd_mgr;

const std::string kMinimal = fomtest::difModule(
    "<objects><objectClass><name>HLAobjectRoot</name><objectClass><name>A</name><sharing>Publish</sharing>"
    "</objectClass></objectClass></objects>");

TEST_F(ModuleTest, DesignatorsThatAreNotLocalFiles) {
  ASSERT_EQ(::mkdir("folder.xml", 0755), 0);
  ASSERT_EQ(::mkfifo("fifo.xml", 0644), 0);
  write("empty.xml", "");
  struct Case {
    std::string designator;
    std::uint32_t status;
  } cases[] = {
      {"missing.xml", 3},
      {"folder.xml", 3},
      {"fifo.xml", 3},  // must not wait for a writer
      {"/dev/zero", 3},
      {"http://127.0.0.1:1/m.xml", 3},
      {"ftp://example.invalid/m.xml", 3},
      {"file://otherhost/tmp/m.xml", 3},
      {"file:///no/such/module.xml", 3},
      {"empty.xml", 4},
  };
  for (const Case& c : cases) {
    auto m = read(c.designator);
    EXPECT_EQ(m->getStatus(), c.status) << c.designator;
  }
  EXPECT_NE(log().find(Logger::sprintf_(&texts, msg::MODULE_FILE_UNOPENABLE, L"fifo.xml")), std::string::npos);
}

TEST_F(ModuleTest, DesignatorLengthAndForm) {
  // An empty designator: status 3, message 2 logged with message 48.
  auto none = read("");
  EXPECT_EQ(none->getStatus(), 3u);
  EXPECT_NE(log().find(Logger::sprintf_(&texts, msg::MODULE_ERROR, text(msg::MODULE_NAME_MISSING).c_str())),
            std::string::npos);

  // 255 bytes of UTF-8 fit (with the NUL), 256 do not.
  const std::string longName = std::string(250, 'a') + ".xml";
  const std::string shorterName = std::string(249, 'a') + ".xml";
  write(longName, kMinimal);
  write(shorterName, kMinimal);
  ASSERT_EQ(("./" + longName).size(), 256u);
  EXPECT_EQ(read("./" + longName)->getStatus(), 3u);
  EXPECT_EQ(read(longName)->getStatus(), 0u);
  ASSERT_EQ(("./" + shorterName).size(), 255u);
  EXPECT_EQ(read("./" + shorterName)->getStatus(), 0u);

  // Characters outside ASCII in the path, whatever the process locale.
  write("Modul\xc3\xa9-\xe4\xb8\xad.xml", kMinimal);
  auto m = read("Modul\xc3\xa9-\xe4\xb8\xad.xml");
  EXPECT_EQ(m->getStatus(), 0u);

  // A name that looks like a URL but names a file here is that file.
  write("ab:c.xml", kMinimal);
  EXPECT_EQ(read("ab:c.xml")->getStatus(), 0u);

  // A file URL names the same file.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  write("url module.xml", kMinimal);
  EXPECT_EQ(read(std::string("file://") + cwd + "/url%20module.xml")->getStatus(), 0u);
  EXPECT_EQ(read(std::string("file://localhost") + cwd + "/url%20module.xml")->getStatus(), 0u);
}

// An external entity or DTD outside the module's folder is never read.
TEST_F(ModuleTest, ExternalEntitiesOutsideTheFolderAreRefused) {
  ASSERT_EQ(::mkdir("mod", 0755), 0);
  write("secret.txt", "TOPSECRET");
  write("outside.dtd", "<!ENTITY leak \"TOPSECRET\">");
  write("mod/inside.txt", "LocalName");

  const std::string entity = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY x SYSTEM \"../secret.txt\">]>\n"
                             "<objectModel><modelIdentification><name>&x;</name><version>1</version>"
                             "</modelIdentification></objectModel>\n";
  auto a = read(write("mod/entity.xml", entity));
  EXPECT_EQ(a->getStatus(), 4u);
  EXPECT_EQ(a->getName().find(L"TOPSECRET"), std::wstring::npos);
  EXPECT_NE(log().find("Refused to load ../secret.txt"), std::string::npos) << log();

  const std::string absolute = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY x SYSTEM \"/etc/hostname\">]>\n"
                               "<objectModel><modelIdentification><name>&x;</name><version>1</version>"
                               "</modelIdentification></objectModel>\n";
  EXPECT_EQ(read(write("mod/absolute.xml", absolute))->getStatus(), 4u);

  const std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel SYSTEM \"../outside.dtd\">\n"
                          "<objectModel><modelIdentification><name>N&leak;</name><version>1</version>"
                          "</modelIdentification></objectModel>\n";
  auto b = read(write("mod/dtd.xml", dtd));
  EXPECT_EQ(b->getStatus(), 4u);
  EXPECT_EQ(b->getName().find(L"TOPSECRET"), std::wstring::npos);

  // A symbolic link in the folder that points outside it is outside.
  ASSERT_EQ(::symlink("../secret.txt", "mod/link.txt"), 0);
  const std::string linked = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY x SYSTEM \"link.txt\">]>\n"
                             "<objectModel><modelIdentification><name>&x;</name><version>1</version>"
                             "</modelIdentification></objectModel>\n";
  auto c = read(write("mod/linked.xml", linked));
  EXPECT_EQ(c->getStatus(), 4u);
  EXPECT_EQ(c->getName().find(L"TOPSECRET"), std::wstring::npos);

  // Inside the module's own folder an external entity is read.
  const std::string inside = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [<!ENTITY x SYSTEM \"inside.txt\">]>\n"
                             "<objectModel><modelIdentification><name>&x;</name><version>1</version>"
                             "</modelIdentification></objectModel>\n";
  auto d = read(write("mod/inside.xml", inside));
  EXPECT_EQ(d->getStatus(), 0u) << log();
  EXPECT_EQ(d->getName(), L"LocalName");
  write("mod/local.dtd", "<!ENTITY who \"FromDtd\">");
  const std::string localDtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel SYSTEM \"local.dtd\">\n"
                               "<objectModel><modelIdentification><name>&who;</name><version>1</version>"
                               "</modelIdentification></objectModel>\n";
  auto e = read(write("mod/localdtd.xml", localDtd));
  EXPECT_EQ(e->getStatus(), 0u) << log();
  EXPECT_EQ(e->getName(), L"FromDtd");
}

// Nothing is fetched from the network: neither a DTD nor a schema hint, validating or not.
TEST_F(ModuleTest, NoNetworkFetches) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  const std::string withDtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel SYSTEM \"" + base + "/dif.dtd\">\n" +
                              kMinimal.substr(kMinimal.find("<objectModel"));
  const std::string withHint =
      "<?xml version=\"1.0\"?>\n<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://standards.ieee.org/IEEE1516-2010 " +
      base + "/dif.xsd\"><modelIdentification><name>N</name><version>1</version></modelIdentification></objectModel>\n";
  write("dtd.xml", withDtd);
  write("hint.xml", withHint);
  read("dtd.xml");
  read("dtd.xml", true);
  const auto hinted = read("hint.xml", true);
  const auto hintedWithSchema = read("hint.xml", true, fomtest::homeSchemaLocation());
  EXPECT_EQ(hintedWithSchema->getStatus(), 0u) << log();

  const int peer = ::accept(listener, nullptr, nullptr);
  EXPECT_LT(peer, 0) << "the parser connected to " << base;
  if (peer >= 0) ::close(peer);
  ::close(listener);
  EXPECT_NE(log().find("Refused to load " + base + "/dif.dtd"), std::string::npos) << log();
}

// Nested entities that multiply ("billion laughs") end at a small count of expansions, with and
// without validation; one long entity expanded a few hundred times ends at the parse's memory
// bound. Neither grows the process much: the module is refused and says why.
TEST_F(ModuleTest, EntityExpansionIsBounded) {
  auto entities = [](const std::string& base, int levels, int fan) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE objectModel [\n<!ENTITY e0 \"" + base + "\">\n";
    for (int i = 1; i <= levels; ++i) {
      doc += "<!ENTITY e" + std::to_string(i) + " \"";
      for (int k = 0; k < fan; ++k) doc += "&e" + std::to_string(i - 1) + ";";
      doc += "\">\n";
    }
    return doc + "]>\n<objectModel xmlns=\"http://standards.ieee.org/IEEE1516-2010\"><modelIdentification><name>&e" +
           std::to_string(levels) + ";</name><version>1</version></modelIdentification></objectModel>\n";
  };
  const std::string location = fomtest::homeSchemaLocation();
  for (const bool validate : {false, true}) {
    // Ten levels of ten.
    auto nested = read(write("nested.xml", entities("lollollollollollol", 10, 10)), validate, location);
    EXPECT_EQ(nested->getStatus(), 4u) << validate;
    const std::wstring why = nested->getErrorText();
    EXPECT_NE(why.find(L"more than '1000' entity expansions"), std::wstring::npos)
        << std::string(why.begin(), why.end());

    // 100 KB expanded 900 times: 90 million characters, within the expansion count.
    const std::string wideDoc = entities(std::string(100000, 'x'), 1, 900);
    auto wide = read(write("wide.xml", wideDoc), validate, location);
    EXPECT_EQ(wide->getStatus(), 4u) << validate;
    // The bound: 64 MiB and 16 bytes for every byte of the file.
    const unsigned mebibytes = static_cast<unsigned>(((std::size_t(64) << 20) + 16 * wideDoc.size()) >> 20);
    EXPECT_EQ(wide->getErrorText(), text(zorv::txt::fdd_mgr::MODULE_TOO_LARGE, mebibytes)) << validate;
  }
  // A few expansions of modest entities read as they always did.
  auto fine = read(write("fine.xml", entities("lol", 2, 10)), true, location);
  ASSERT_EQ(fine->getStatus(), 0u);
  std::wstring hundred;
  for (int i = 0; i < 100; ++i) hundred += L"lol";
  EXPECT_EQ(fine->getName(), hundred);
}

// Deep nesting is walked without recursion: the read runs on a thread with a small stack,
// which a recursive walk of this depth would overflow.
TEST_F(ModuleTest, DeepNestingDoesNotExhaustTheStack) {
  constexpr int kDepth = 30000;
  std::string doc = "<?xml version=\"1.0\"?>\n<objectModel><modelIdentification><name>";
  for (int i = 0; i < kDepth; ++i) doc += "<b>";
  doc += "x";
  for (int i = 0; i < kDepth; ++i) doc += "</b>";
  doc += "</name><version>1</version></modelIdentification><objects><objectClass><name>HLAobjectRoot</name>";
  for (int i = 0; i < kDepth; ++i) doc += "<objectClass><name>C</name>";
  for (int i = 0; i < kDepth; ++i) doc += "</objectClass>";
  doc += "</objectClass></objects></objectModel>\n";
  write("deep.xml", doc);

  struct Result {
    ModuleTest* test;
    std::uint32_t status = 99, count = 0, parent = 0;
    std::wstring name;
  };
  Result result;
  result.test = this;
  auto body = [](void* arg) -> void* {
    Result* r = static_cast<Result*>(arg);
    auto m = r->test->read("deep.xml");
    r->status = m->getStatus();
    r->count = m->getObjectClassCount();
    r->name = m->getName();
    std::wstring cls;
    std::uint32_t count, sharing;
    m->getObjectClass(kDepth, cls, count, sharing, r->parent);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, body, &result), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(result.status, 0u);
  EXPECT_EQ(result.name, L"x");
  EXPECT_EQ(result.count, static_cast<std::uint32_t>(kDepth + 1));
  EXPECT_EQ(result.parent, static_cast<std::uint32_t>(kDepth - 1));
}

// Several ambassadors of one process read modules at the same time; the XML platform is
// started and stopped under a lock, with a count.
TEST_F(ModuleTest, ModulesReadFromSeveralThreads) {
  write("a.xml", kMinimal);
  write("bad.xml", fomtest::difModule("<objects/><objects/>"));
  const std::string location = fomtest::homeSchemaLocation();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        const bool validate = (i + t) % 2 == 0;
        zorv::FOMmodule good(L"a.xml", validate, location.c_str(), &logger, &texts);
        std::wstring name;
        std::uint32_t count, sharing, parent;
        if (good.getStatus() != 0 || !good.getObjectClass(1, name, count, sharing, parent) || name != L"A") ++failures;
        if (validate) {
          zorv::FOMmodule bad(L"bad.xml", true, location.c_str(), &logger, &texts);
          if (bad.getStatus() != 4) ++failures;
        }
        zorv::FDDdataModel model(nullptr, nullptr);
        zorv::FOMmodule built(model, L"B", L"1", nullptr, nullptr);
        std::vector<std::uint16_t> units;
        if (!built.encodeIntoHLAunicodeString(units)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
