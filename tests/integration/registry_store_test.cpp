// The registry store as processes use it: through the platform's registry operations, and
// through the real shared library's self-registration, with a store file of the test's own.
#include "platform/posix/registry_store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/auxv.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation/interfaces.h"
#include "platform/object_system.h"
#include "platform/registry.h"

namespace {

using namespace tessarine;
namespace fs = std::filesystem;

std::string modulePath;

// SQLite's allocations, counted so that a test can make the one it picks fail (main installs
// these before SQLite starts, with no lookaside, so every allocation comes here).
sqlite3_mem_methods realMemory{};
std::atomic<long> allocationsBeforeFailure{-1};  // -1: none fails

bool FailThisAllocation() {
  long left = allocationsBeforeFailure.load();
  while (left >= 0 && !allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}
void* CountedMalloc(int bytes) { return FailThisAllocation() ? nullptr : realMemory.xMalloc(bytes); }
void* CountedRealloc(void* block, int bytes) {
  return FailThisAllocation() ? nullptr : realMemory.xRealloc(block, bytes);
}

platform::Registry& Store() { return platform::registry(); }

// A store file of the test's own, named by the setting for this process and its children.
class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarine-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/store/registry.db";  // the folder is made on first use
    ::setenv("TESSARINE_REGISTRY", file_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TESSARINE_REGISTRY");
    if (!disk_.empty()) ::umount2(disk_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Puts the store on a small file system of the test's own (1 MB, in disk_), unmounted when
  // the test ends: an empty text, or why none could be mounted (only where the tests may).
  std::string PutStoreOnASmallDisk() {
    const std::string disk = folder_ + "/disk";
    fs::create_directories(disk);
    if (::mount("tessarine-test", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return std::strerror(errno);
    disk_ = disk;
    file_ = disk_ + "/registry.db";
    ::setenv("TESSARINE_REGISTRY", file_.c_str(), 1);
    return {};
  }

  // Every key (folded path) and value (key|name=data) of the store, read with SQLite itself.
  std::set<std::string> Contents() {
    std::set<std::string> lines;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    auto collect = [&](const char* sql, bool value) {
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
      while (sqlite3_step(s) == SQLITE_ROW) {
        std::string line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (value) {
          line += "|" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) + "=";
          const auto* data = static_cast<const char16_t*>(sqlite3_column_blob(s, 2));
          const int bytes = sqlite3_column_bytes(s, 2);
          for (int i = 0; i + 1 < bytes / 2; ++i) line += static_cast<char>(data[i]);  // ASCII texts
        }
        lines.insert(line);
      }
      sqlite3_finalize(s);
    };
    collect("SELECT path FROM keys", false);
    collect("SELECT key, name, data FROM key_values", true);
    sqlite3_close(db);
    return lines;
  }

  // The store opens clean: SQLite finds no damage, every key's parent exists (or is a root)
  // and every value belongs to a key that exists.
  void ExpectConsistent() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    auto single = [&](const char* sql) {
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
      std::string out =
          sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
      sqlite3_finalize(s);
      return out;
    };
    EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(single("SELECT count(*) FROM keys WHERE parent NOT IN (SELECT path FROM keys) AND "
                     "instr(parent, '\\') > 0"),
              "0");
    EXPECT_EQ(single("SELECT count(*) FROM key_values WHERE key NOT IN (SELECT path FROM keys)"), "0");
    sqlite3_close(db);
  }

  // Waits for the processes, each of which ends with 0 when no call of its failed for the
  // store's sake.
  static void ExpectEveryProcessSawNoStoreFailure(const std::vector<pid_t>& children) {
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process saw the store fail";
    }
  }

  std::string folder_, file_;
  std::string disk_;  // the small file system the store is on, when a test mounted one
};

// --- Semantics -------------------------------------------------------------------------

struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle != nullptr) Store().RegCloseKey(handle);
  }
};

LONG Create(HKEY parent, const char16_t* name, Key& key, REGSAM access = KEY_READ | KEY_WRITE) {
  return Store().RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                 &key.handle, nullptr);
}
LONG Open(HKEY parent, const char16_t* name, Key& key, REGSAM access = KEY_READ | KEY_WRITE) {
  return Store().RegOpenKeyExW(parent, name, 0, access, &key.handle);
}
LONG Set(HKEY key, const char16_t* name, const std::u16string& text) {
  return Store().RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * 2));
}
std::u16string Get(HKEY key, const char16_t* name, LONG* error = nullptr) {
  char16_t buffer[512] = {};
  DWORD size = sizeof buffer, type = 0;
  const LONG e = Store().RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (error) *error = e;
  return e == ERROR_SUCCESS ? std::u16string(buffer) : u"";
}

// The name of a key's first subkey, checked against the length the store reports for it.
std::u16string FirstSubKey(HKEY parent) {
  char16_t name[256] = {};
  DWORD length = 256;
  EXPECT_EQ(Store().RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::u16string(name).size(), length);
  return name;
}

TEST_F(StoreFile, KeysAreNamedWithoutRegardToCaseAndKeepTheirWrittenName) {
  Key created, opened, again;
  DWORD disposition = 0;
  ASSERT_EQ(Store().RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Tessarine.Test\\Sub", 0, nullptr, 0,
                                    KEY_READ | KEY_WRITE, nullptr, &created.handle, &disposition),
            0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"TESSARINE.TEST\\sub", opened), 0);
  ASSERT_EQ(Set(opened.handle, nullptr, u"default"), 0);
  ASSERT_EQ(Set(opened.handle, u"Named", u"value"), 0);
  EXPECT_EQ(Get(created.handle, nullptr), u"default");
  EXPECT_EQ(Get(created.handle, u"NAMED"), u"value");
  ASSERT_EQ(Store().RegCreateKeyExW(HKEY_CLASSES_ROOT, u"tessarine.test\\SUB", 0, nullptr, 0, KEY_READ,
                                    nullptr, &again.handle, &disposition),
            0);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  Key parent;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"tessarine.test", parent), 0);
  EXPECT_EQ(FirstSubKey(parent.handle), u"Sub");
}

// Names beyond ASCII: a Latin-1 letter is folded with its capital, a character outside the
// basic plane (a surrogate pair) is kept whole, and both come back as written.
TEST_F(StoreFile, NamesBeyondAsciiFoldAndComeBackAsWritten) {
  Key created, opened;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.\u00E9t\u00E9\\\U0001F5A8", created), 0);
  ASSERT_EQ(Set(created.handle, u"N\u00E4me", u"value \u20AC"), 0);
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"TESSARINE.\u00C9T\u00C9\\\U0001F5A8", opened), 0);
  EXPECT_EQ(Get(opened.handle, u"N\u00C4ME"), u"value \u20AC");
  Key parent;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"tessarine.\u00E9t\u00E9", parent), 0);
  EXPECT_EQ(FirstSubKey(parent.handle), u"\U0001F5A8");
  Key other;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Tessarine.ete", other, KEY_READ), ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreFile, AnswersWithTheWindowsErrorCodes) {
  Key key, readOnly, missing, child;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Codes", key), 0);
  ASSERT_EQ(Create(key.handle, u"Child", child), 0);
  ASSERT_EQ(Set(key.handle, u"Text", u"0123456789"), 0);

  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Codes\\Nowhere", missing), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.handle, nullptr);
  LONG error = 0;
  Get(key.handle, u"Absent", &error);
  EXPECT_EQ(error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Store().RegDeleteValueW(key.handle, u"Absent"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  BYTE small[4];
  DWORD size = sizeof small;
  EXPECT_EQ(Store().RegQueryValueExW(key.handle, u"text", nullptr, nullptr, small, &size),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 22u);
  size = 0;
  EXPECT_EQ(Store().RegQueryValueExW(key.handle, u"text", nullptr, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 22u);
  BYTE exact[22];
  EXPECT_EQ(Store().RegQueryValueExW(key.handle, u"text", nullptr, nullptr, exact, &size), 0) << "a buffer of the size";
  EXPECT_EQ(size, 22u);

  char16_t name[3];
  DWORD length = 3;
  EXPECT_EQ(Store().RegEnumKeyExW(key.handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));
  length = 3;
  EXPECT_EQ(Store().RegEnumKeyExW(key.handle, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  // The name's terminator needs room too.
  char16_t noRoomForTheEnd[5];
  length = 5;
  EXPECT_EQ(Store().RegEnumKeyExW(key.handle, 0, noRoomForTheEnd, &length, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));
  char16_t fits[6];
  length = 6;
  EXPECT_EQ(Store().RegEnumKeyExW(key.handle, 0, fits, &length, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::u16string(fits), u"Child");

  // A key's name has at most 255 characters, so that every name can be enumerated.
  const std::u16string longestName(255, u'n'), tooLongName(256, u'n');
  const std::u16string tooLongPath = u"Child\\" + tooLongName;
  Key longest, tooLong;
  EXPECT_EQ(Create(key.handle, longestName.c_str(), longest), 0);
  EXPECT_EQ(Create(key.handle, tooLongName.c_str(), tooLong), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Open(key.handle, tooLongPath.c_str(), missing), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(Store().RegDeleteKeyW(key.handle, longestName.c_str()), 0);

  EXPECT_EQ(Store().RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Codes"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Store().RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Codes\\Nowhere"),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(Store().RegDeleteKeyW(key.handle, u"CHILD"), 0);
  EXPECT_EQ(Set(child.handle, u"x", u"y"), static_cast<LONG>(ERROR_KEY_DELETED));

  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"Codes", readOnly, KEY_READ), 0);
  EXPECT_EQ(Set(readOnly.handle, u"x", u"y"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Get(readOnly.handle, u"Text"), u"0123456789");

  HKEY stale = readOnly.handle;
  readOnly.handle = nullptr;
  EXPECT_EQ(Store().RegCloseKey(stale), 0);
  EXPECT_EQ(Store().RegCloseKey(stale), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(Store().RegCloseKey(HKEY_CLASSES_ROOT), 0);
}

// Threads of one process on the store at once, released together: each creates, writes, reads
// and deletes keys of its own under one parent while all of them write the parent's one value.
// Every operation succeeds, each thread reads back what it wrote, and the store holds exactly
// what the threads left. Run under ThreadSanitizer by the linux-tsan preset.
TEST_F(StoreFile, ThreadsOfOneProcessUseTheStoreAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 25;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> failures{0}, misread{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      const std::u16string digit(1, static_cast<char16_t>(u'0' + t));
      const std::u16string mine = u"Tessarine.Threads\\T" + digit;
      for (int round = 0; round < kRounds; ++round) {
        const std::u16string tag =
            u"t" + digit + u"r" + std::u16string(1, static_cast<char16_t>(u'A' + round));
        Key key, shared;
        if (Create(HKEY_CLASSES_ROOT, (mine + u"\\R" + tag).c_str(), key) != 0 ||
            Set(key.handle, u"v", tag) != 0) {
          ++failures;
          continue;
        }
        if (Get(key.handle, u"v") != tag) ++misread;
        if (Create(HKEY_CLASSES_ROOT, u"Tessarine.Threads", shared) != 0) {
          ++failures;
          continue;
        }
        if (Set(shared.handle, nullptr, tag) != 0) ++failures;
        LONG error = 0;
        if (Get(shared.handle, nullptr, &error).size() != 4 || error != 0) ++misread;  // some thread's tag
        // Every other key is deleted again.
        if (round % 2 == 1) {
          Key parent;
          if (Open(HKEY_CLASSES_ROOT, mine.c_str(), parent) != 0 ||
              Store().RegDeleteKeyW(parent.handle, (u"R" + tag).c_str()) != 0)
            ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(misread.load(), 0);

  std::size_t kept = 0;
  for (const std::string& line : Contents())
    kept += line.find("\\R") != std::string::npos && line.find('|') == std::string::npos;
  EXPECT_EQ(kept, static_cast<std::size_t>(kThreads * ((kRounds + 1) / 2)));
  ExpectConsistent();
}

// SQLite running out of memory at any one allocation of creating or removing a key: the call
// fails, or the key is there (or gone) as it reports; never a success that changed nothing.
TEST_F(StoreFile, AKeyThatRunsOutOfMemoryIsCreatedOrRemovedAsReported) {
  {
    Key parent;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Scarce", parent), 0);
  }
  bool reachedEnd = false;
  for (long n = 0; !reachedEnd; ++n) {
    ASSERT_LT(n, 5000) << "creating a key never got through";
    Key made;
    allocationsBeforeFailure = n;
    const LONG created = Create(HKEY_CLASSES_ROOT, u"Scarce\\Made", made);
    reachedEnd = allocationsBeforeFailure.exchange(-1) >= 0;
    Key opened;
    const LONG exists = Open(HKEY_CLASSES_ROOT, u"Scarce\\Made", opened);
    if (created == ERROR_SUCCESS) {
      EXPECT_EQ(exists, ERROR_SUCCESS) << "failing allocation " << n;
    }
    if (exists == ERROR_SUCCESS) {
      ASSERT_EQ(Store().RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Scarce\\Made"), 0);
    }
  }
  reachedEnd = false;
  for (long n = 0; !reachedEnd; ++n) {
    ASSERT_LT(n, 5000) << "removing a key never got through";
    {
      Key made;
      ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Scarce\\Gone", made), 0);
      ASSERT_EQ(Set(made.handle, u"Value", u"data"), 0);
    }
    allocationsBeforeFailure = n;
    const LONG removed = Store().RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Scarce\\Gone");
    reachedEnd = allocationsBeforeFailure.exchange(-1) >= 0;
    Key opened;
    const LONG exists = Open(HKEY_CLASSES_ROOT, u"Scarce\\Gone", opened);
    if (removed == ERROR_SUCCESS) {
      EXPECT_EQ(exists, static_cast<LONG>(ERROR_FILE_NOT_FOUND)) << "failing allocation " << n;
      EXPECT_EQ(Contents().count("HKEY_CLASSES_ROOT\\SCARCE\\GONE|Value=data"), 0u) << "failing allocation " << n;
    }
  }
  ExpectConsistent();
}

TEST_F(StoreFile, WhatOneProcessWritesAnotherReads) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Key key;
    const bool ok =
        Create(HKEY_CLASSES_ROOT, u"Shared\\Key", key) == 0 && Set(key.handle, u"From", u"child") == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Key key;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"shared\\key", key), 0);
  EXPECT_EQ(Get(key.handle, u"from"), u"child");
}

// Reading a store that does not exist (nothing registered yet, or a mistyped setting) finds it
// empty, as a registry without the keys, and makes neither the file nor its folders; the first
// write makes them, and a store that another process makes meanwhile is read from then on.
TEST_F(StoreFile, AReadOfAStoreThatDoesNotExistFindsItEmptyAndMakesNothing) {
  const std::string missing = folder_ + "/not/there/registry.db";
  ::setenv("TESSARINE_REGISTRY", missing.c_str(), 1);
  {
    platform::ObjectSystemScope scope;
    IDispatch* object = nullptr;
    EXPECT_EQ(platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&object)),
              static_cast<HRESULT>(0x800401F3));
    Key key;
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"CLSID", key, KEY_READ), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    LONG error = 0;
    Get(HKEY_CLASSES_ROOT, nullptr, &error);
    EXPECT_EQ(error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    char16_t name[256];
    DWORD length = 256;
    EXPECT_EQ(Store().RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  }
  EXPECT_FALSE(fs::exists(folder_ + "/not")) << "a read made the store's folders";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Key made;
    ::_exit(Create(HKEY_CLASSES_ROOT, u"Made\\Elsewhere", made) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Key elsewhere, here, found;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Made\\Elsewhere", elsewhere, KEY_READ), 0)
      << "the store another process made is not read";
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Made\\Here", here), 0);
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"made\\here", found, KEY_READ), 0);
}

TEST(StoreLocation, IsTheSettingOrAFileInTheUsersDataFolder) {
  ::setenv("TESSARINE_REGISTRY", "/somewhere/else.db", 1);
  EXPECT_EQ(platform::posix::RegistryStoreLocation(), "/somewhere/else.db");
  ::unsetenv("TESSARINE_REGISTRY");
  if (::geteuid() == 0) {
    EXPECT_EQ(platform::posix::RegistryStoreLocation(), "/var/lib/tessarine/registry.db");
    return;
  }
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(platform::posix::RegistryStoreLocation(), "/data/home/tessarine/registry.db");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::posix::RegistryStoreLocation(),
            std::string(std::getenv("HOME")) + "/.local/share/tessarine/registry.db");
}

// A program that runs with more rights than its caller's (set-user-ID, set-group-ID) takes the
// store from its own account, not from the caller's environment: the store names the modules
// that the program loads. The test runs a set-group-ID copy of this program, in which the probe
// below writes the place it would use into the file that TESSARINE_STORE_PROBE names.
TEST(StoreLocation, ProbeOfAProgramWithMoreRights) {
  const char* answer = std::getenv("TESSARINE_STORE_PROBE");
  if (answer == nullptr) GTEST_SKIP() << "run by the test of a set-group-ID copy";
  std::FILE* out = std::fopen(answer, "w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "%s%s", ::getauxval(AT_SECURE) != 0 ? "secure " : "plain ",
               platform::posix::RegistryStoreLocation().c_str());
  std::fclose(out);
  // Ended here: the leak check of a sanitized build at exit traces the program, which one that
  // runs with another account's rights may not do, and reads no settings to be told otherwise.
  ::_exit(0);
}

TEST(StoreLocation, AProgramWithMoreRightsIgnoresTheCallersSetting) {
  if (std::getenv("TESSARINE_STORE_PROBE") != nullptr) GTEST_SKIP();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make set-user-ID and set-group-ID programs";
  const passwd* nobody = ::getpwuid(65534);
  ASSERT_NE(nobody, nullptr);
  const std::string nobodysHome = nobody->pw_dir;
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string expected;
  };
  // Group 1 (daemon) is not root's: running the copy changes the effective group id only.
  const Case cases[] = {
      {"set-group-ID, run by root", 0, 1, 02755, "/var/lib/tessarine/registry.db"},
      {"set-user-ID to another account", 65534, 0, 04755, nobodysHome + "/.local/share/tessarine/registry.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char pattern[] = "/tmp/tessarine-secure-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    struct Remove {
      std::string folder;
      ~Remove() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      }
    } remove{folder};
    fs::permissions(folder, fs::perms(0755));
    const std::string program = folder + "/probe";
    ASSERT_TRUE(fs::copy_file("/proc/self/exe", program));
    ASSERT_EQ(::chown(program.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
    const std::string answer = folder + "/answer";
    std::fclose(std::fopen(answer.c_str(), "w"));
    fs::permissions(answer, fs::perms(0666));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
      ::setenv("TESSARINE_STORE_PROBE", answer.c_str(), 1);
      ::setenv("TESSARINE_REGISTRY", (folder + "/callers.db").c_str(), 1);
      ::setenv("HOME", folder.c_str(), 1);
      ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
      ::execl(program.c_str(), program.c_str(), "--gtest_filter=StoreLocation.ProbeOfAProgramWithMoreRights",
              modulePath.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A /tmp mounted noexec runs no program at all.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "cannot run a program from /tmp";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe failed";
    std::string said;
    if (std::FILE* in = std::fopen(answer.c_str(), "r")) {
      char line[4096] = {};
      if (std::fgets(line, sizeof line, in) != nullptr) said = line;
      std::fclose(in);
    }
    if (said.rfind("plain ", 0) == 0) GTEST_SKIP() << "this system runs such programs as plain ones";
    EXPECT_EQ(said, "secure " + c.expected);
  }
}

// --- The real module ---------------------------------------------------------------------

using EntryPoint = HRESULT (*)();

struct Module {
  void* handle = nullptr;
  EntryPoint registerServer = nullptr, unregisterServer = nullptr;
  Module() {
    handle = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    registerServer = reinterpret_cast<EntryPoint>(::dlsym(handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<EntryPoint>(::dlsym(handle, "DllUnregisterServer"));
  }
  ~Module() {
    if (handle != nullptr) ::dlclose(handle);
  }
};

// The store's failures of its own (as opposed to the registration's): busy, damaged, unwritable.
bool IsStoreFailure(HRESULT result) {
  for (DWORD code : {ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE, ERROR_BADDB, ERROR_OUTOFMEMORY,
                     ERROR_DISK_FULL, ERROR_SHARING_VIOLATION})
    if (result == HRESULT_FROM_WIN32(code)) return true;
  return false;
}

void RegisterOnce(Module& module) { EXPECT_EQ(module.registerServer(), S_OK); }

// Starts `count` processes at once; the i-th runs `body(i)` and ends with the code it returns.
std::vector<pid_t> StartProcesses(int count, const std::function<int(int)>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (child == 0) ::_exit(body(i));
    children.push_back(child);
  }
  return children;
}

std::set<std::string> KeysOf(const std::set<std::string>& contents) {
  std::set<std::string> keys;
  for (const auto& line : contents)
    if (line.find('|') == std::string::npos) keys.insert(line);
  return keys;
}

// A process that keeps the store open while the file is replaced (a store copied or moved into
// place) or deleted: it reads and writes the file now at the store's location, not the one it
// opened, so that nothing it writes goes to a file that is gone.
TEST_F(StoreFile, AStoreFileReplacedOrDeletedWhileOpenIsReadAndWrittenAnew) {
  Key before;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Before", before), 0);
  const std::string other = folder_ + "/other.db";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TESSARINE_REGISTRY", other.c_str(), 1);
    Key made;
    ::_exit(Create(HKEY_CLASSES_ROOT, u"Replaced", made) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs::rename(other, file_);

  Key replaced, gone, written;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Replaced", replaced, KEY_READ), 0) << "the replacing file is not read";
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Before", gone, KEY_READ), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Written", written), 0);
  EXPECT_TRUE(Contents().count("HKEY_CLASSES_ROOT\\WRITTEN")) << "a write went to the replaced file";

  fs::remove(file_);
  Key afterRemoval, again;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Written", afterRemoval, KEY_READ),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Again", again), 0);
  EXPECT_EQ(KeysOf(Contents()), std::set<std::string>{"HKEY_CLASSES_ROOT\\AGAIN"});
  ExpectConsistent();
}

TEST_F(StoreFile, TheModuleRegistersItsClassesAndAppIdAndRemovesThemAgain) {
  Module module;
  ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
  RegisterOnce(module);
  const auto contents = Contents();
  const std::string classKey = "HKEY_CLASSES_ROOT\\CLSID\\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}";
  EXPECT_TRUE(contents.count(classKey + "\\INPROCSERVER32|=" + fs::canonical(modulePath).string()) ||
              contents.count(classKey + "\\INPROCSERVER32|=" + modulePath))
      << "the server path is the module's file";
  EXPECT_TRUE(contents.count(classKey + "\\INPROCSERVER32|ThreadingModel=apartment"));
  EXPECT_TRUE(
      contents.count("HKEY_CLASSES_ROOT\\CLSID\\{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}\\INPROCSERVER32|"
                     "ThreadingModel=neutral"));
  EXPECT_TRUE(
      contents.count("HKEY_CLASSES_ROOT\\APPID\\TESSARINE.DLL|AppID={5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}"));
  EXPECT_TRUE(contents.count("HKEY_CLASSES_ROOT\\TESSARINE.PRINTERS\\CURVER|=Tessarine.Printers.1"));

  RegisterOnce(module);
  EXPECT_EQ(Contents(), contents) << "registering twice is registering once";

  EXPECT_TRUE(
      contents.count("HKEY_CLASSES_ROOT\\TYPELIB\\{5A1C3E27-90B4-4D6F-8E21-C7F04B9D3A58}\\1.0\\409\\WIN32"))
      << "the type library is registered in the same store";

  EXPECT_EQ(module.unregisterServer(), S_OK);
  EXPECT_EQ(KeysOf(Contents()),
            (std::set<std::string>{"HKEY_CLASSES_ROOT\\APPID", "HKEY_CLASSES_ROOT\\CLSID",
                                   "HKEY_CLASSES_ROOT\\INTERFACE", "HKEY_CLASSES_ROOT\\TYPELIB"}));
  ExpectConsistent();
}

// Runs `work` in a child process that may read the store's file and folder but not write them:
// as an unprivileged user when the tests run as root (who may write any file), else with the
// file and its folder made read-only. The child reaches the store by another spelling of its
// name, so that it does not reuse the connection it inherited. True when the child passed.
template <typename Work>
bool AsAReaderOnly(const std::string& folder, const std::string& file, Work work) {
  const fs::path store = fs::path(file).parent_path();
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::permissions(folder, fs::perms(0755));  // the store's own folder is as it was made
  } else {
    fs::permissions(file, fs::perms(0444));
    fs::permissions(store, fs::perms(0555));
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::setenv("TESSARINE_REGISTRY", (store.string() + "/./" + fs::path(file).filename().string()).c_str(), 1);
    work();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  if (!root) {
    fs::permissions(store, fs::perms(0700));
    fs::permissions(file, fs::perms(0600));
  }
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A store that the user may read but not write (an administrator's, shared with the users):
// its registrations are found and its classes created, as from a registry key that a user may
// only read; every write is refused with ERROR_ACCESS_DENIED and leaves the store as it was. A
// store that an earlier version left in write-ahead-log mode, which nobody could read without
// writing its folder, is readable so once its next registration is done. Root's registration
// makes a new store and its folder readable by the users also under the umask 077 of a
// hardened machine.
TEST_F(StoreFile, AStoreThatMayOnlyBeReadIsReadAndRefusesWrites) {
  for (const bool leftInLogMode : {false, true}) {
    SCOPED_TRACE(leftInLogMode ? "a store left in write-ahead-log mode" : "a new store");
    std::error_code ignored;
    const fs::path store = fs::path(file_).parent_path();
    fs::remove_all(store, ignored);
    if (leftInLogMode) {
      fs::create_directories(store);
      fs::permissions(store, fs::perms(0755));
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
      fs::permissions(file_, fs::perms(0644));
    }
    // Registered by a process that has ended, so that nobody holds the store open meanwhile.
    const pid_t registrar = ::fork();
    ASSERT_GE(registrar, 0);
    if (registrar == 0) {
      ::umask(077);
      // Ends as a process ends, closing the store as a registration tool does.
      const bool registered = [] {
        Module module;
        return module.registerServer != nullptr && module.registerServer() == S_OK;
      }();
      std::exit(registered ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(registrar, &status, 0), registrar);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the registration failed";
    const bool readerPassed = AsAReaderOnly(folder_, file_, [&] {
      Key key;
      EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Tessarine.Printers\\CLSID", key, KEY_READ), 0);
      EXPECT_EQ(Get(key.handle, nullptr), u"{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}");
      {
        platform::ObjectSystemScope scope;
        IDispatch* object = nullptr;
        EXPECT_EQ(
            platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
        if (object != nullptr) object->Release();
      }
      Key made;
      EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Reader", made), static_cast<LONG>(ERROR_ACCESS_DENIED));
      Key writable;
      ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"Tessarine.Printers", writable), 0);
      EXPECT_EQ(Set(writable.handle, u"x", u"y"), static_cast<LONG>(ERROR_ACCESS_DENIED));
      EXPECT_EQ(Store().RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Tessarine.Printers\\CurVer"),
                static_cast<LONG>(ERROR_ACCESS_DENIED));
      Module module;
      ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
      EXPECT_EQ(module.registerServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
      EXPECT_NE(module.unregisterServer(), S_OK);
    });
    EXPECT_TRUE(readerPassed) << "the reader's checks failed";
    const auto contents = Contents();
    EXPECT_TRUE(contents.count("HKEY_CLASSES_ROOT\\TESSARINE.PRINTERS\\CURVER|=Tessarine.Printers.1"));
    EXPECT_FALSE(contents.count("HKEY_CLASSES_ROOT\\TESSARINE.READER"));
    ExpectConsistent();
  }
}

// A registration loop killed at random moments: the store opens clean every time, and a
// registration afterwards gives exactly the store of one registration.
TEST_F(StoreFile, ARegistrationKilledHalfWayLeavesAStoreThatOpensClean) {
  std::set<std::string> registered;
  {
    Module module;
    ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
    RegisterOnce(module);
    registered = Contents();
  }
  std::mt19937 random(20261218);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Module module;
      if (module.registerServer == nullptr) ::_exit(3);
      for (;;) {
        module.unregisterServer();
        module.registerServer();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 120));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the registration loop ended by itself";
    ExpectConsistent();
    // Every value present is whole: the value's text is one a registration writes.
    for (const auto& line : Contents()) {
      if (line.find('|') == std::string::npos) continue;
      bool known = registered.count(line) != 0;
      EXPECT_TRUE(known) << line;
    }
  }
  Module module;
  RegisterOnce(module);
  EXPECT_EQ(Contents(), registered);
}

TEST_F(StoreFile, SeveralProcessesRegisteringAtOnceLeaveTheStoreOfOneRegistration) {
  std::set<std::string> registered;
  {
    Module module;
    ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
    RegisterOnce(module);
    registered = Contents();
    module.unregisterServer();
  }
  // Few registrations each: a process that keeps the store busy can make another wait for all
  // of its own in turn, and a slow disk must not make that wait longer than the store waits.
  ExpectEveryProcessSawNoStoreFailure(StartProcesses(4, [](int) {
    Module module;
    int storeFailures = 0;
    for (int n = 0; n < 5; ++n)
      if (IsStoreFailure(module.registerServer())) ++storeFailures;
    return storeFailures == 0 ? 0 : 1;
  }));
  ExpectConsistent();
  Module module;
  RegisterOnce(module);
  EXPECT_EQ(Contents(), registered);
}

// Processes registering, unregistering and creating objects on one store at once: no call fails
// for the store's sake (a busy store waits), none hangs, the store stays whole, and a removal
// and a registration afterwards give exactly the store of one registration.
TEST_F(StoreFile, ProcessesRegisteringRemovingAndCreatingAtOnceSeeNoStoreFailure) {
  std::set<std::string> registered;
  {
    Module module;
    ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
    RegisterOnce(module);
    registered = Contents();
  }
  ExpectEveryProcessSawNoStoreFailure(StartProcesses(4, [](int i) {
    int storeFailures = 0;
    auto note = [&](HRESULT hr) {
      if (!IsStoreFailure(hr) && hr != REGDB_E_READREGDB) return;
      std::fprintf(stderr, "process %d: 0x%08X\n", i, static_cast<unsigned>(hr));
      ++storeFailures;
    };
    if (i % 2 == 0) {
      Module module;
      for (int n = 0; n < 5; ++n) {
        note(module.unregisterServer());
        note(module.registerServer());
      }
    } else {
      platform::ObjectSystemScope scope;
      for (int n = 0; n < 30; ++n) {
        IDispatch* object = nullptr;
        note(platform::CreateObject(n % 2 ? u"Tessarine.Printers" : u"{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}",
                                    IID_IDispatch, reinterpret_cast<void**>(&object)));
        if (object != nullptr) object->Release();
      }
    }
    return storeFailures == 0 ? 0 : 1;
  }));
  ExpectConsistent();
  Module module;
  EXPECT_EQ(module.unregisterServer(), S_OK);
  RegisterOnce(module);
  EXPECT_EQ(Contents(), registered);
}

// A store that another program keeps locked for longer than the store waits (a long write by
// some tool of its own): the call fails, after the wait, as a file in use by another process,
// and not as a store that cannot be read or written.
TEST_F(StoreFile, AStoreLockedByAnotherProgramFailsAsAFileInUse) {
  {
    Key first;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Locked", first), 0);
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  Key key;
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Locked\\Sub", key),
            static_cast<LONG>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(key.handle, nullptr);
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Locked\\Sub", key), 0);
}

// Fills the file system of the folder `disk` with a file, whose path it gives (empty when the
// file could not be made).
std::string FillDisk(const std::string& disk) {
  const std::string filler = disk + "/filler";
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  if (f == nullptr) return {};
  const std::vector<char> block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
  return filler;
}

// A store on a disk that has filled up: it is read as before, and each write fails as the
// disk being full, changing nothing, until there is room again. (A small file system of the
// test's own: only where the tests may mount one.)
TEST_F(StoreFile, AStoreOnAFullDiskIsReadAndItsWritesFailAsTheDiskFull) {
  if (const std::string why = PutStoreOnASmallDisk(); !why.empty())
    GTEST_SKIP() << "no file system can be mounted here: " << why;
  Module module;
  ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
  RegisterOnce(module);
  const auto registered = Contents();

  const std::string filler = FillDisk(disk_);
  ASSERT_FALSE(filler.empty());
  Key key, made;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Tessarine.Printers\\CLSID", key, KEY_READ), 0);
  EXPECT_EQ(Get(key.handle, nullptr), u"{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}");
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Full", made), static_cast<LONG>(ERROR_DISK_FULL));
  EXPECT_EQ(module.unregisterServer(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(Contents(), registered);
  ExpectConsistent();

  fs::remove(filler);
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Full", made), 0);
  EXPECT_EQ(module.unregisterServer(), S_OK);
}

// A store made before stores carried their mark, on a disk that has filled up: the mark
// cannot be written, and the store is still read as a marked one is, the module's classes
// created from it. Its writes fail as the disk being full until there is room again, and the
// first write then gives it the mark.
TEST_F(StoreFile, AStoreWithoutTheMarkOnAFullDiskIsReadAndMarkedWhenThereIsRoom) {
  if (const std::string why = PutStoreOnASmallDisk(); !why.empty())
    GTEST_SKIP() << "no file system can be mounted here: " << why;
  Module module;
  ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
  RegisterOnce(module);
  auto mark = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr), SQLITE_OK);
    const int id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return id;
  };
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA application_id = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(mark(), 0);
  const auto registered = Contents();

  const std::string filler = FillDisk(disk_);
  ASSERT_FALSE(filler.empty());
  // This process has not opened the store yet: the first call opens it.
  Key key, made;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"Tessarine.Printers\\CLSID", key, KEY_READ), 0);
  EXPECT_EQ(Get(key.handle, nullptr), u"{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}");
  {
    platform::ObjectSystemScope scope;
    IDispatch* object = nullptr;
    EXPECT_EQ(platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&object)),
              S_OK);
    if (object != nullptr) object->Release();
  }
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Full", made), static_cast<LONG>(ERROR_DISK_FULL));
  EXPECT_EQ(Get(key.handle, nullptr), u"{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}") << "read after a failed write";
  EXPECT_EQ(Contents(), registered);
  EXPECT_EQ(mark(), 0);
  ExpectConsistent();

  fs::remove(filler);
  EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Tessarine.Full", made), 0);
  EXPECT_EQ(mark(), 0x54535247);
  EXPECT_EQ(Get(key.handle, nullptr), u"{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}");
}

// The object system finds a class by ProgID or class identifier in the store and creates it
// through the module named under InprocServer32.
TEST_F(StoreFile, TheObjectSystemCreatesRegisteredClassesByProgIdOrClassId) {
  Module module;
  ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
  RegisterOnce(module);
  platform::ObjectSystemScope scope;
  struct Case {
    const char16_t* name;
    HRESULT result;
  };
  for (const Case& c : {Case{u"Tessarine.Printers", S_OK}, Case{u"tessarine.security.1", S_OK},
                        Case{u"{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}", S_OK},
                        Case{u"Tessarine.Nothing", static_cast<HRESULT>(0x800401F3)},
                        Case{u"{00000000-0000-0000-0000-000000000001}", REGDB_E_CLASSNOTREG},
                        Case{u"", static_cast<HRESULT>(0x800401F3)}}) {
    IDispatch* object = nullptr;
    EXPECT_EQ(platform::CreateObject(c.name, IID_IDispatch, reinterpret_cast<void**>(&object)), c.result);
    EXPECT_EQ(object != nullptr, c.result == S_OK);
    if (object != nullptr) object->Release();
  }

  // A class whose module file is gone cannot be loaded.
  Key server;
  ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"CLSID\\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}\\InprocServer32", server),
            0);
  ASSERT_EQ(Set(server.handle, nullptr, u"/nonexistent/libtessarine.so"), 0);
  IDispatch* object = nullptr;
  const HRESULT missing =
      platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&object));
  EXPECT_EQ(missing, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(platform::IsComponentUnavailable(missing));
  EXPECT_EQ(object, nullptr);
}

// A store removed (with its folder) or replaced by another while the module is loaded and one
// of its objects lives: the next creation reads the store as it is now (no registration there,
// no class), the module's next registration writes the store now in place, and creations work
// again; the object made before works again too (its first call by name, which needs the type
// library's registration, fails only while there is none).
TEST_F(StoreFile, AStoreRemovedOrReplacedWhileTheModuleIsLoadedIsTheOneItsNextCallsUse) {
  Module module;
  ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
  RegisterOnce(module);
  platform::ObjectSystemScope scope;
  IDispatch* kept = nullptr;
  ASSERT_EQ(platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&kept)), S_OK);
  const std::string serverKey = "HKEY_CLASSES_ROOT\\CLSID\\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}\\INPROCSERVER32";
  auto create = [](const char16_t* name) {
    IDispatch* object = nullptr;
    const HRESULT hr = platform::CreateObject(name, IID_IDispatch, reinterpret_cast<void**>(&object));
    EXPECT_EQ(object != nullptr, hr == S_OK);
    if (object != nullptr) object->Release();
    return hr;
  };
  auto lookUp = [kept] {
    OLECHAR name[] = u"GetList";
    LPOLESTR names[] = {name};
    DISPID id = -1;
    return kept->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  };
  const std::string other = folder_ + "/other.db";
  auto replace = [&] {
    // Another store with a key of its own, made by another process and moved into place.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("TESSARINE_REGISTRY", other.c_str(), 1);
      Key made;
      ::_exit(Create(HKEY_CLASSES_ROOT, u"Replacing", made) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0 && ::rename(other.c_str(), file_.c_str()) == 0;
  };
  struct Change {
    const char* name;
    std::function<bool()> make;
    const char* kept;  // a key of the store in place that the registration leaves
  };
  const Change changes[] = {
      {"removed with its folder", [&] { return fs::remove_all(fs::path(file_).parent_path()) > 0; }, nullptr},
      {"replaced", replace, "HKEY_CLASSES_ROOT\\REPLACING"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make());
    // The kept object's first call by name needs its type library, which is not registered now.
    if (&c == &changes[0]) {
      EXPECT_EQ(lookUp(), TYPE_E_LIBNOTREGISTERED);
    }
    EXPECT_EQ(create(u"Tessarine.Printers"), static_cast<HRESULT>(0x800401F3)) << "CO_E_CLASSSTRING";
    EXPECT_EQ(create(u"{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}"), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(module.registerServer(), S_OK);
    const auto contents = Contents();
    EXPECT_EQ(contents.count(serverKey + "|ThreadingModel=apartment"), 1u);
    if (c.kept != nullptr) {
      EXPECT_EQ(contents.count(c.kept), 1u);
    }
    EXPECT_EQ(create(u"Tessarine.Printers"), S_OK);
    EXPECT_EQ(create(u"Tessarine.Security"), S_OK);
    EXPECT_EQ(lookUp(), S_OK) << "the kept object's calls by name work again";
    ExpectConsistent();
  }
  UINT count = 0;
  EXPECT_EQ(kept->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  kept->Release();
}

// A store that cannot be read is reported as such, not as a class that nobody registered.
TEST_F(StoreFile, AnUnreadableStoreIsNotTakenForAnUnregisteredClass) {
  platform::ObjectSystemScope scope;
  const std::string notADatabase = folder_ + "/text.db";
  std::FILE* text = std::fopen(notADatabase.c_str(), "w");
  ASSERT_NE(text, nullptr);
  std::fputs("this is no database, but it is long enough to be taken for one's header\n", text);
  std::fclose(text);
  for (const std::string& location : {folder_, notADatabase}) {
    SCOPED_TRACE(location);
    ::setenv("TESSARINE_REGISTRY", location.c_str(), 1);
    for (const char16_t* name : {u"Tessarine.Printers", u"{B2D7F041-3E95-4C28-A6B1-0F4C8E93D276}"}) {
      IDispatch* object = nullptr;
      const HRESULT hr = platform::CreateObject(name, IID_IDispatch, reinterpret_cast<void**>(&object));
      EXPECT_EQ(hr, REGDB_E_READREGDB);
      EXPECT_TRUE(platform::IsComponentUnavailable(hr));
      EXPECT_EQ(object, nullptr);
    }
  }
}

// The bytes of a file, and whether SQLite files beside it (a log, shared memory) exist.
std::string FileState(const std::string& file) {
  std::string bytes;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    std::fclose(f);
  }
  return bytes + (fs::exists(file + "-wal") ? "+wal" : "") + (fs::exists(file + "-shm") ? "+shm" : "");
}

// The setting pointing at another program's SQLite database, by mistake: the file is not taken
// for a store, and is left as it was (no tables added, its journal mode kept) by a read, a
// registration and a removal alike. A store made before the store carried a mark of its own
// (its tables alone) is still a store.
TEST_F(StoreFile, AnotherProgramsDatabaseIsNotTakenForAStoreAndIsLeftAsItWas) {
  platform::ObjectSystemScope scope;
  struct Case {
    const char* what;
    const char* schema;
    bool isStore;
  };
  const Case cases[] = {
      {"a database of other tables", "CREATE TABLE notes(id INTEGER, text TEXT); INSERT INTO notes VALUES(1, 'x');",
       false},
      {"a table of the store's name but not its own", "CREATE TABLE keys(id INTEGER, secret TEXT);", false},
      {"a store without the mark",
       "CREATE TABLE keys(path TEXT PRIMARY KEY, parent TEXT NOT NULL, name TEXT NOT NULL) WITHOUT ROWID;"
       "CREATE INDEX keys_by_parent ON keys(parent, path);"
       "CREATE TABLE key_values(key TEXT NOT NULL, folded TEXT NOT NULL, name TEXT NOT NULL,"
       " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded)) WITHOUT ROWID;",
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = folder_ + "/other-" + std::to_string(n++) + ".db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ::setenv("TESSARINE_REGISTRY", file.c_str(), 1);
    const std::string before = FileState(file);

    IDispatch* object = nullptr;
    const HRESULT created =
        platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&object));
    Module module;
    ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
    if (!c.isStore) {
      EXPECT_EQ(created, REGDB_E_READREGDB);
      EXPECT_EQ(module.registerServer(), HRESULT_FROM_WIN32(ERROR_BADDB));
      EXPECT_EQ(module.unregisterServer(), HRESULT_FROM_WIN32(ERROR_BADDB));
      EXPECT_TRUE(FileState(file) == before) << "the file was changed";
    } else {
      EXPECT_EQ(created, static_cast<HRESULT>(0x800401F3));  // a store with nothing registered
      EXPECT_EQ(module.registerServer(), S_OK);
      EXPECT_EQ(platform::CreateObject(u"Tessarine.Printers", IID_IDispatch, reinterpret_cast<void**>(&object)),
                S_OK);
      if (object != nullptr) object->Release();
    }
  }
}

// A store whose table of keys is damaged after it was made: a key that cannot be read is the
// store's failure, not a key that does not exist, so removing the registration does not report
// success while nothing was removed.
TEST_F(StoreFile, ADamagedTableOfKeysIsAFailureNotAMissingKey) {
  {
    Module module;
    ASSERT_NE(module.registerServer, nullptr) << ::dlerror();
    RegisterOnce(module);
  }
  int page = 0, pageSize = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                                     "FROM sqlite_master WHERE name = 'keys'",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    page = sqlite3_column_int(s, 0);
    pageSize = sqlite3_column_int(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  ASSERT_GT(page, 1);
  std::FILE* store = std::fopen(file_.c_str(), "r+b");
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(std::fseek(store, static_cast<long>(page - 1) * pageSize, SEEK_SET), 0);
  const std::vector<unsigned char> garbage(static_cast<std::size_t>(pageSize), 0xFF);
  ASSERT_EQ(std::fwrite(garbage.data(), 1, garbage.size(), store), garbage.size());
  // The file's change counter moves, as with any write to a database, so that connections
  // still open (the module's) do not answer from pages they read before.
  unsigned char counter[4];
  ASSERT_EQ(std::fseek(store, 24, SEEK_SET), 0);
  ASSERT_EQ(std::fread(counter, 1, 4, store), 4u);
  counter[3] = static_cast<unsigned char>(counter[3] + 1);
  ASSERT_EQ(std::fseek(store, 24, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(counter, 1, 4, store), 4u);
  std::fclose(store);

  Key key;
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u"CLSID\\{3F8B2D94-6C0E-4A71-B5D3-92E6A40C1F7B}", key),
            static_cast<LONG>(ERROR_BADDB));
  EXPECT_EQ(key.handle, nullptr);
  Module module;
  ASSERT_NE(module.unregisterServer, nullptr) << ::dlerror();
  EXPECT_EQ(module.unregisterServer(), HRESULT_FROM_WIN32(ERROR_BADDB));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-OF-libtessarine.so\n", argv[0]);
    return 2;
  }
  modulePath = argv[1];
  sqlite3_config(SQLITE_CONFIG_GETMALLOC, &realMemory);
  sqlite3_mem_methods counted = realMemory;
  counted.xMalloc = CountedMalloc;
  counted.xRealloc = CountedRealloc;
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) != SQLITE_OK ||
      sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite took no allocator of the tests' own\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
