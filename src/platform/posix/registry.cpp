// The registry store: an embedded SQLite database of keys, each with a default value and
// named values.
//
// Keys are named without regard to case, as the Windows registry names them: each key is
// stored under its folded full path ("HKEY_CLASSES_ROOT\CLSID\{...}") with the name as it was
// written. Every operation is one transaction, so a process that dies in the middle of a
// registration leaves each key in its old or its new state, and processes that register at the
// same time wait for each other (rollback journal, busy timeout). A handle is a heap object that
// names its key's path; operations on a key deleted meanwhile fail as Windows fails them.
#include "../registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "../own_forms.h"
#include "core/case_fold.h"
#include "core/utf8.h"
#include "registry_store.h"
#include "thread_credentials.h"

struct RegistryKeyHandle {
  std::string path;  // folded full path
  REGSAM access;
};

namespace tessarine::platform {
namespace posix {

// The process's store, as HKEY_CLASSES_ROOT is the process's on Windows: a thread that acts as
// a logged-on user still reads and writes the store of its own identity. A program that runs
// with more rights than its caller's (set-user-ID, set-group-ID, file capabilities) takes no
// setting from the caller's environment: the store names the modules it loads, so its place
// comes from the program's own account.
std::string RegistryStoreLocation() {
  if (const char* setting = secure_getenv("TESSARINE_REGISTRY"); setting != nullptr && *setting != 0)
    return setting;
  const uid_t self = OwnEffectiveUid();
  if (self == 0) return "/var/lib/tessarine/registry.db";
  std::string base;
  if (const char* data = secure_getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    base = data;
  } else {
    const char* home = secure_getenv("HOME");
    // The reentrant lookup: the host may look accounts up on its other threads, and the
    // record that getpwuid gives is shared with them.
    std::vector<char> buffer;
    passwd entry{};
    if (home == nullptr || *home == 0) {
      const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
      buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
      passwd* found = nullptr;
      int error = 0;
      while ((error = ::getpwuid_r(self, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
      if (error == 0 && found != nullptr) home = entry.pw_dir;
    }
    base = std::string(home != nullptr ? home : ".") + "/.local/share";
  }
  return base + "/tessarine/registry.db";
}

}  // namespace posix

namespace {

constexpr LONG kSuccess = ERROR_SUCCESS;
// How long a call waits for a store that another process is writing before it fails as a file
// in use.
constexpr auto kBusyTimeout = std::chrono::seconds(10);

// SQLite's own wait (sqlite3_busy_timeout) sleeps longer and longer between tries, up to 100 ms,
// while a registration writes dozens of transactions one right after another: the registering
// process takes the store again in the moment between two of them, and another process's call
// can wait out its whole timeout behind one registration after another, more so on a busy disk.
// This wait tries again every 0.5 to 2 ms (varied, so that waiting processes do not keep trying
// in step), which catches those moments. `tries` starts at 0 for each wait.
int WaitForTheStore(void*, int tries) noexcept {
  thread_local std::chrono::steady_clock::time_point started;
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) started = now;
  if (now - started >= kBusyTimeout) return 0;
  // The pause comes from the time, the process and the thread, mixed (SplitMix64's finish), so
  // that processes forked from one another do not pause alike.
  std::uint64_t mix = static_cast<std::uint64_t>(now.time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(::gettid());
  mix = (mix ^ (mix >> 30)) * 0xBF58476D1CE4E5B9u;
  mix = (mix ^ (mix >> 27)) * 0x94D049BB133111EBu;
  mix ^= mix >> 31;
  const timespec pause{0, static_cast<long>(500'000 + mix % 1'500'000)};  // 0.5 to 2 ms
  ::nanosleep(&pause, nullptr);
  return 1;
}

// Whether the connection's calls wait for a store that another connection holds.
void WaitWhenBusy(sqlite3* db, bool wait) noexcept {
  sqlite3_busy_handler(db, wait ? WaitForTheStore : nullptr, nullptr);
}

const char* const kRootPaths[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                  "HKEY_USERS"};

// --- Text -----------------------------------------------------------------------------

// UTF-16 to UTF-8, folded or as written; an unpaired surrogate travels as U+FFFD.
std::string Utf8(const char16_t* text, std::size_t length, bool fold) {
  if (!fold) return core::Utf16ToUtf8(std::u16string_view(text, length));
  std::u16string folded(text, length);
  for (char16_t& c : folded) c = core::FoldCase(c);
  return core::Utf16ToUtf8(folded);
}

std::size_t Length(LPCWSTR text) noexcept {
  std::size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

// --- The database ---------------------------------------------------------------------

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const noexcept { return statement_ != nullptr; }
  Statement& Bind(int index, const std::string& text) {
    return Track(
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  Statement& Bind(int index, std::int64_t value) { return Track(sqlite3_bind_int64(statement_, index, value)); }
  Statement& BindBlob(int index, const void* data, int size) {
    return Track(sqlite3_bind_blob(statement_, index, size == 0 ? "" : data, size, SQLITE_TRANSIENT));
  }
  // A parameter that could not be bound (SQLite out of memory for its copy) would stay NULL and
  // match no row, so that a removal removed nothing and an insertion was ignored, with success;
  // the step fails with the bind's error instead.
  int Step() noexcept { return bound_ != SQLITE_OK ? bound_ : sqlite3_step(statement_); }
  sqlite3_stmt* get() const noexcept { return statement_; }

 private:
  Statement& Track(int result) noexcept {
    if (bound_ == SQLITE_OK) bound_ = result;
    return *this;
  }

  sqlite3_stmt* statement_ = nullptr;
  int bound_ = SQLITE_OK;
};

LONG ErrorOf(int result, bool writing) noexcept {
  switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return kSuccess;
    case SQLITE_NOMEM:
      return static_cast<LONG>(ERROR_OUTOFMEMORY);
    case SQLITE_FULL:  // the journal or the file could not grow: a user can act on that
      return static_cast<LONG>(ERROR_DISK_FULL);
    case SQLITE_BUSY:  // still locked by another process after the busy timeout
    case SQLITE_LOCKED:
      return static_cast<LONG>(ERROR_SHARING_VIOLATION);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return static_cast<LONG>(ERROR_ACCESS_DENIED);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return static_cast<LONG>(ERROR_BADDB);
    case SQLITE_CANTOPEN:
      return static_cast<LONG>(ERROR_CANTOPEN);
    default:
      return static_cast<LONG>(writing ? ERROR_CANTWRITE : ERROR_CANTREAD);
  }
}

// Creates the folders on the way to the store's file. Root's store is the machine's, which every
// user reads (as every user reads HKEY_CLASSES_ROOT on Windows): the folders that root makes for
// it are readable by all whatever the umask, which a hardened root sets to 077 and which would
// leave them to root alone. A user's own store stays theirs.
void MakeFolders(const std::string& file) {
  const bool system = posix::OwnEffectiveUid() == 0;
  const mode_t mode = system ? 0755 : 0700;
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    const std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), mode) == 0) {
      if (system) ::chmod(folder.c_str(), mode);
    } else if (errno != EEXIST) {
      return;
    }
  }
}

// Makes root's new store file readable by all, whatever the umask (see MakeFolders); SQLite
// then opens the empty file as a new database, and gives its journal the file's mode.
void MakeSystemStoreFile(const std::string& file) {
  if (posix::OwnEffectiveUid() != 0) return;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;  // there already (made meanwhile), or SQLite's own open says why not
  ::fchmod(fd, 0644);
  ::close(fd);
}

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  path TEXT PRIMARY KEY,"  // folded full path
    "  parent TEXT NOT NULL,"   // folded full path of the parent
    "  name TEXT NOT NULL"      // the key's name as written
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, path);"
    "CREATE TABLE IF NOT EXISTS key_values("
    "  key TEXT NOT NULL,"     // folded full path of the key
    "  folded TEXT NOT NULL,"  // folded name; empty for the default value
    "  name TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, folded)"
    ") WITHOUT ROWID;";

// The store's mark in its database header (SQLite's application id): "TSRG".
constexpr int kStoreMark = 0x54535247;
constexpr const char* kMarkTheStore = "PRAGMA application_id = 1414746695;";
static_assert(kStoreMark == 1414746695);

// Whether the database may be used as the store: it carries the mark, or carries none and holds
// nothing but the store's own tables (a new file, or a store made before the mark). Anything
// else is some other program's database, named by mistake, and is left alone. An SQLite result
// other than SQLITE_OK when the database cannot be read (not one at all, say).
int IsStoreDatabase(sqlite3* db, bool& isStore, bool& marked) {
  isStore = false;
  marked = false;
  Statement mark(db, "PRAGMA application_id;");
  if (!mark.ok()) return sqlite3_errcode(db);
  int result = mark.Step();
  if (result != SQLITE_ROW) return result;
  const int id = sqlite3_column_int(mark.get(), 0);
  if (id == kStoreMark) {
    marked = isStore = true;
    return SQLITE_OK;
  }
  if (id != 0) return SQLITE_OK;
  Statement others(db,
                   "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND "
                   "name NOT IN ('keys', 'keys_by_parent', 'key_values');");
  if (!others.ok()) return sqlite3_errcode(db);
  result = others.Step();
  if (result != SQLITE_ROW) return result;
  isStore = sqlite3_column_int(others.get(), 0) == 0;
  return SQLITE_OK;
}

class Store {
 public:
  ~Store() { Close(); }

  // The connection to the store named by the current setting, opened on first use (and again
  // when the setting names another file, when another file stands at the store's place, or when
  // a write is asked of a connection that could only read). Call with the mutex held.
  sqlite3* Connection(bool writing, LONG& error) {
    std::string location;
    try {
      location = posix::RegistryStoreLocation();
    } catch (const std::bad_alloc&) {
      error = static_cast<LONG>(ERROR_OUTOFMEMORY);
      return nullptr;
    }
    // A store that does not exist is read as an empty one, as a registry without the keys, and
    // only a write makes it, with its folders: a read through a mistyped setting makes nothing,
    // and a store that another process makes meanwhile is read from the next call on.
    struct stat info {};
    const bool found = ::stat(location.c_str(), &info) == 0;
    const bool absent = !found && errno == ENOENT;
    if (Serves(location, writing, found, absent, info)) return db_;
    Close();
    if (absent && !writing) return OpenEmpty(std::move(location), error);
    bool readsOnly = false;
    sqlite3* db = OpenStoreFile(location, absent, writing, readsOnly, error);
    if (db == nullptr) return nullptr;
    Keep(db, std::move(location), readsOnly);
    return db_;
  }

  std::mutex mutex;

 private:
  // Whether the connection open now is the one to use for `location`, which `found` there (with
  // `info`) or found `absent`.
  bool Serves(const std::string& location, bool writing, bool found, bool absent,
              const struct stat& info) const {
    // A file put in the store's place (a store copied or moved there, or deleted and made anew)
    // is not the one the connection reads, whose writes SQLite refuses: the new file is opened.
    const bool sameFile =
        absent ? absent_ : found && !absent_ && info.st_dev == device_ && info.st_ino == inode_;
    // A connection first made by a thread that acts as someone who may only read the file stays
    // read-only; the process itself may write, so a write opens the store anew, with the rights
    // of the thread that asks.
    // A process forked from the one that opened the connection opens its own, as SQLite wants a
    // connection to stay in the process that made it.
    return db_ != nullptr && location == location_ && sameFile && !(writing && readOnly_) &&
           opener_ == ::getpid();
  }

  // Opens the store's file (made first, with its folders, when it is `absent`) and checks that it
  // is the store, preparing it unless it may only be read; `readsOnly` tells whether the
  // connection may only read. Null, with `error`, when it cannot be used.
  static sqlite3* OpenStoreFile(const std::string& location, bool absent, bool writing, bool& readsOnly,
                                LONG& error) {
    MakeFolders(location);
    if (absent) MakeSystemStoreFile(location);
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(location.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result != SQLITE_OK) {
      error = ErrorOf(result, true);
      if (error == static_cast<LONG>(ERROR_CANTWRITE)) error = static_cast<LONG>(ERROR_CANTOPEN);
      sqlite3_close(db);
      return nullptr;
    }
    WaitWhenBusy(db, true);
    // A file that may only be read (an administrator's store, shared with the users) is read as
    // it is, as a registry key that a user may only read: its writes fail with
    // ERROR_ACCESS_DENIED.
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    // Nothing is written before the file is known to be the store: not even the journal mode,
    // which a database keeps.
    bool isStore = false, marked = false;
    result = IsStoreDatabase(db, isStore, marked);
    if (result == SQLITE_OK && !isStore) result = SQLITE_NOTADB;
    readsOnly = readOnly;
    if (result == SQLITE_OK && !readOnly) {
      result = PrepareTheStore(db, marked);
      // A store that already has its tables is read without them made or its mark written: a
      // store made before the mark, on a disk that has filled up or in a folder that may not be
      // written, is read as a marked one is. The connection then only reads, so the next write
      // opens the store anew and prepares it again.
      if (result != SQLITE_OK && !writing && CouldNotWrite(result) && HasTheTables(db)) {
        result = SQLITE_OK;
        readsOnly = true;
      }
    }
    if (result != SQLITE_OK) {
      error = ErrorOf(result, !readOnly);
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  }

  // Keeps `db` as the connection to the store at `location`, with the file's identity, by which
  // a file put in its place is told apart.
  void Keep(sqlite3* db, std::string location, bool readsOnly) {
    db_ = db;
    opener_ = ::getpid();
    struct stat info {};
    if (::stat(location.c_str(), &info) == 0) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
    }
    location_ = std::move(location);
    readOnly_ = readsOnly;
    absent_ = false;
  }

  // Whether a failure is one of writing to the file or its journal, which reading does not
  // need.
  static bool CouldNotWrite(int result) noexcept {
    switch (result & 0xFF) {
      case SQLITE_FULL:
      case SQLITE_IOERR:
      case SQLITE_CANTOPEN:
      case SQLITE_READONLY:
      case SQLITE_PERM:
        return true;
      default:
        return false;
    }
  }

  // Whether the database holds the store's tables and index, as reading needs them. A failed
  // preparation's transaction is rolled back first.
  static bool HasTheTables(sqlite3* db) noexcept {
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    Statement tables(db,
                     "SELECT count(*) FROM sqlite_master WHERE name IN ('keys', 'keys_by_parent', 'key_values');");
    return tables.ok() && tables.Step() == SQLITE_ROW && sqlite3_column_int(tables.get(), 0) == 3;
  }

  // Gives a store its tables and its mark, and the rollback journal: a store in write-ahead-log
  // mode cannot be read at all by whom may not write its folder (the log and its shared memory
  // are made beside the file), so a store that an earlier version left in that mode is turned
  // back when no other connection has it open, and stays so until then.
  static int PrepareTheStore(sqlite3* db, bool marked) {
    int result = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) {
      result = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
      // Tables of the store's names but of other columns: not the store.
      if (result == SQLITE_ERROR) result = SQLITE_NOTADB;
    }
    if (result == SQLITE_OK && !marked) result = sqlite3_exec(db, kMarkTheStore, nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) result = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) return result;
    // Without waiting: another process that holds the store open keeps its mode for now.
    WaitWhenBusy(db, false);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
    WaitWhenBusy(db, true);
    return SQLITE_OK;
  }

  // An empty store of the process's own in memory, for reading a store that does not exist; a
  // write opens the file instead.
  sqlite3* OpenEmpty(std::string location, LONG& error) {
    sqlite3* db = nullptr;
    int result = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result == SQLITE_OK) result = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
      error = ErrorOf(result, false);
      sqlite3_close(db);
      return nullptr;
    }
    db_ = db;
    opener_ = ::getpid();
    location_ = std::move(location);
    readOnly_ = true;
    absent_ = true;
    return db_;
  }

  void Close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
    location_.clear();
  }
  sqlite3* db_ = nullptr;
  pid_t opener_ = 0;  // the process that opened db_
  std::string location_;
  bool readOnly_ = false;
  bool absent_ = false;
  dev_t device_ = 0;  // the file the connection has open
  ino_t inode_ = 0;
};

// One transaction: rolled back unless committed.
class Transaction {
 public:
  Transaction(sqlite3* db, bool writing) : db_(db), writing_(writing) {
    result_ = sqlite3_exec(db_, writing ? "BEGIN IMMEDIATE;" : "BEGIN;", nullptr, nullptr, nullptr);
    open_ = result_ == SQLITE_OK;
  }
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  LONG Begun() const noexcept { return open_ ? kSuccess : ErrorOf(result_, writing_); }
  LONG Commit() noexcept {
    const int result = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) return ErrorOf(result, true);
    open_ = false;
    return kSuccess;
  }

 private:
  sqlite3* db_;
  bool writing_;
  bool open_ = false;
  int result_ = SQLITE_OK;
};

std::optional<int> RootIndex(HKEY key) noexcept {
  const HKEY predefined[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  for (int i = 0; i < 4; ++i)
    if (key == predefined[i]) return i;
  return std::nullopt;
}

bool IsRootPath(const std::string& path) noexcept {
  for (const char* root : kRootPaths)
    if (path == root) return true;
  return false;
}

class SqliteRegistry final : public Registry {
 public:
  LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result) noexcept override {
    if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    return Guarded(false, [&](sqlite3* db) -> LONG {
      std::string base;
      if (LONG e = BasePath(parent, 0, base); e != kSuccess) return e;
      std::string path, name;
      if (!Join(base, subKey, path, name)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
      Transaction transaction(db, false);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, base, ERROR_KEY_DELETED); e != kSuccess) return e;
      if (LONG e = Exists(db, path, ERROR_FILE_NOT_FOUND); e != kSuccess) return e;
      return NewHandle(std::move(path), access, result);
    });
  }

  LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, void*, HKEY* result,
                       LPDWORD disposition) noexcept override {
    if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    return Guarded(true, [&](sqlite3* db) -> LONG {
      std::string base;
      if (LONG e = BasePath(parent, Length(subKey) != 0 ? KEY_CREATE_SUB_KEY : 0, base); e != kSuccess)
        return e;
      std::string path, name;
      if (!Join(base, subKey, path, name)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
      Transaction transaction(db, true);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, base, ERROR_KEY_DELETED); e != kSuccess) return e;
      bool created = false;
      if (LONG e = CreatePath(db, base, subKey, created); e != kSuccess) return e;
      if (LONG e = transaction.Commit(); e != kSuccess) return e;
      if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
      return NewHandle(std::move(path), access, result);
    });
  }

  LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                      DWORD size) noexcept override {
    if (data == nullptr && size != 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    if (size > 0x7FFFFFFF) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return Guarded(true, [&](sqlite3* db) -> LONG {
      std::string path;
      if (LONG e = BasePath(key, KEY_SET_VALUE, path); e != kSuccess) return e;
      const std::size_t nameLength = Length(valueName);
      const char16_t* name = valueName != nullptr ? valueName : u"";
      Transaction transaction(db, true);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, path, ERROR_KEY_DELETED); e != kSuccess) return e;
      Statement set(db,
                    "INSERT OR REPLACE INTO key_values(key, folded, name, type, data) VALUES(?, ?, ?, ?, ?)");
      if (!set.ok()) return static_cast<LONG>(ERROR_CANTWRITE);
      set.Bind(1, path).Bind(2, Utf8(name, nameLength, true)).Bind(3, Utf8(name, nameLength, false));
      set.Bind(4, static_cast<std::int64_t>(type)).BindBlob(5, data, static_cast<int>(size));
      if (const int r = set.Step(); r != SQLITE_DONE) return ErrorOf(r, true);
      return transaction.Commit();
    });
  }

  LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                        LPDWORD size) noexcept override {
    if (data != nullptr && size == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return Guarded(false, [&](sqlite3* db) -> LONG {
      std::string path;
      if (LONG e = BasePath(key, KEY_QUERY_VALUE, path); e != kSuccess) return e;
      const char16_t* name = valueName != nullptr ? valueName : u"";
      Transaction transaction(db, false);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, path, ERROR_KEY_DELETED); e != kSuccess) return e;
      Statement query(db, "SELECT type, data FROM key_values WHERE key = ? AND folded = ?");
      if (!query.ok()) return static_cast<LONG>(ERROR_CANTREAD);
      query.Bind(1, path).Bind(2, Utf8(name, Length(valueName), true));
      const int r = query.Step();
      if (r == SQLITE_DONE) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      if (r != SQLITE_ROW) return ErrorOf(r, false);
      const auto needed = static_cast<DWORD>(sqlite3_column_bytes(query.get(), 1));
      if (type != nullptr) *type = static_cast<DWORD>(sqlite3_column_int64(query.get(), 0));
      if (size == nullptr) return kSuccess;
      const DWORD capacity = *size;
      *size = needed;
      if (data == nullptr) return kSuccess;
      if (capacity < needed) return static_cast<LONG>(ERROR_MORE_DATA);
      if (needed != 0) std::memcpy(data, sqlite3_column_blob(query.get(), 1), needed);
      return kSuccess;
    });
  }

  LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                     LPDWORD classLength, void* lastWriteTime) noexcept override {
    if (name == nullptr || nameLength == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return Guarded(false, [&](sqlite3* db) -> LONG {
      std::string path;
      if (LONG e = BasePath(key, KEY_ENUMERATE_SUB_KEYS, path); e != kSuccess) return e;
      Transaction transaction(db, false);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, path, ERROR_KEY_DELETED); e != kSuccess) return e;
      Statement query(db, "SELECT name FROM keys WHERE parent = ? ORDER BY path LIMIT 1 OFFSET ?");
      if (!query.ok()) return static_cast<LONG>(ERROR_CANTREAD);
      query.Bind(1, path).Bind(2, static_cast<std::int64_t>(index));
      const int r = query.Step();
      if (r == SQLITE_DONE) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
      if (r != SQLITE_ROW) return ErrorOf(r, false);
      const std::u16string found =
          core::Utf8ToUtf16({reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(query.get(), 0))});
      if (found.size() + 1 > *nameLength) return static_cast<LONG>(ERROR_MORE_DATA);
      std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(char16_t));
      *nameLength = static_cast<DWORD>(found.size());
      if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = 0;
      if (classLength != nullptr) *classLength = 0;
      if (lastWriteTime != nullptr) std::memset(lastWriteTime, 0, 8);  // a FILETIME: not kept
      return kSuccess;
    });
  }

  LONG RegDeleteKeyW(HKEY parent, LPCWSTR subKey) noexcept override {
    if (Length(subKey) == 0) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    return Guarded(true, [&](sqlite3* db) -> LONG {
      std::string base;
      if (LONG e = BasePath(parent, 0, base); e != kSuccess) return e;
      std::string path, name;
      if (!Join(base, subKey, path, name)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
      Transaction transaction(db, true);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, path, ERROR_FILE_NOT_FOUND); e != kSuccess) return e;
      Statement children(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
      if (!children.ok()) return static_cast<LONG>(ERROR_CANTWRITE);
      children.Bind(1, path);
      const int r = children.Step();
      if (r == SQLITE_ROW)
        return static_cast<LONG>(ERROR_ACCESS_DENIED);  // as Windows answers for a key with subkeys
      if (r != SQLITE_DONE) return ErrorOf(r, true);
      Statement values(db, "DELETE FROM key_values WHERE key = ?");
      Statement keyRow(db, "DELETE FROM keys WHERE path = ?");
      if (!values.ok() || !keyRow.ok()) return static_cast<LONG>(ERROR_CANTWRITE);
      values.Bind(1, path);
      keyRow.Bind(1, path);
      if (const int v = values.Step(); v != SQLITE_DONE) return ErrorOf(v, true);
      if (const int k = keyRow.Step(); k != SQLITE_DONE) return ErrorOf(k, true);
      return transaction.Commit();
    });
  }

  LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) noexcept override {
    return Guarded(true, [&](sqlite3* db) -> LONG {
      std::string path;
      if (LONG e = BasePath(key, KEY_SET_VALUE, path); e != kSuccess) return e;
      const char16_t* name = valueName != nullptr ? valueName : u"";
      Transaction transaction(db, true);
      if (LONG e = transaction.Begun(); e != kSuccess) return e;
      if (LONG e = Exists(db, path, ERROR_KEY_DELETED); e != kSuccess) return e;
      Statement remove(db, "DELETE FROM key_values WHERE key = ? AND folded = ?");
      if (!remove.ok()) return static_cast<LONG>(ERROR_CANTWRITE);
      remove.Bind(1, path).Bind(2, Utf8(name, Length(valueName), true));
      if (const int r = remove.Step(); r != SQLITE_DONE) return ErrorOf(r, true);
      if (sqlite3_changes(db) == 0) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      return transaction.Commit();
    });
  }

  LONG RegCloseKey(HKEY key) noexcept override {
    if (RootIndex(key)) return kSuccess;
    std::lock_guard<std::mutex> hold(store_.mutex);
    if (handles_.erase(key) == 0) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    delete key;
    return kSuccess;
  }

 private:
  // Runs `work` on the store's connection under the process's lock; a failed allocation
  // becomes ERROR_OUTOFMEMORY.
  template <typename Work>
  LONG Guarded(bool writing, Work work) noexcept {
    try {
      std::lock_guard<std::mutex> hold(store_.mutex);
      LONG error = writing ? static_cast<LONG>(ERROR_CANTWRITE) : static_cast<LONG>(ERROR_CANTREAD);
      sqlite3* db = store_.Connection(writing, error);
      if (db == nullptr) return error;
      return work(db);
    } catch (const std::bad_alloc&) {
      return static_cast<LONG>(ERROR_OUTOFMEMORY);
    }
  }

  // The folded path a key handle names, if it is valid and allows `needed` access.
  LONG BasePath(HKEY key, REGSAM needed, std::string& path) const {
    if (auto root = RootIndex(key)) {
      path = kRootPaths[*root];
      return kSuccess;
    }
    if (key == nullptr || handles_.count(key) == 0) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    if ((key->access & needed) != needed) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    path = key->path;
    return kSuccess;
  }

  // The longest name of a key, as Windows has it: what enumerating with a buffer of 256
  // characters can always give back.
  static constexpr std::size_t kMaxKeyName = 255;

  // `base` joined with the subkey path (components split at '\'); `name` is the last
  // component as written. False for a subkey path with an empty or an over-long component.
  static bool Join(const std::string& base, LPCWSTR subKey, std::string& path, std::string& name) {
    path = base;
    const std::size_t length = Length(subKey);
    std::size_t start = 0;
    while (start < length) {
      std::size_t end = start;
      while (end < length && subKey[end] != u'\\') ++end;
      if (end == start || end - start > kMaxKeyName) return false;
      path += '\\';
      path += Utf8(subKey + start, end - start, true);
      name = Utf8(subKey + start, end - start, false);
      start = end + 1;
    }
    return length == 0 || subKey[length - 1] != u'\\';
  }

  // Success when the key at `path` exists (a root always does), `missing` when it does not, and
  // the store's own error when it cannot be read: a damaged or busy store is not an empty one.
  static LONG Exists(sqlite3* db, const std::string& path, DWORD missing) {
    if (IsRootPath(path)) return kSuccess;
    Statement query(db, "SELECT 1 FROM keys WHERE path = ?");
    if (!query.ok()) return static_cast<LONG>(ERROR_CANTREAD);
    query.Bind(1, path);
    const int r = query.Step();
    if (r == SQLITE_ROW) return kSuccess;
    if (r == SQLITE_DONE) return static_cast<LONG>(missing);
    return ErrorOf(r, false);
  }

  // Creates every missing key on the way from `base` along `subKey`.
  static LONG CreatePath(sqlite3* db, const std::string& base, LPCWSTR subKey, bool& created) {
    std::string parent = base;
    const std::size_t length = Length(subKey);
    std::size_t start = 0;
    created = false;
    while (start < length) {
      std::size_t end = start;
      while (end < length && subKey[end] != u'\\') ++end;
      const std::string path = parent + '\\' + Utf8(subKey + start, end - start, true);
      Statement insert(db, "INSERT OR IGNORE INTO keys(path, parent, name) VALUES(?, ?, ?)");
      if (!insert.ok()) return static_cast<LONG>(ERROR_CANTWRITE);
      insert.Bind(1, path).Bind(2, parent).Bind(3, Utf8(subKey + start, end - start, false));
      if (const int r = insert.Step(); r != SQLITE_DONE) return ErrorOf(r, true);
      created = sqlite3_changes(db) != 0;
      parent = path;
      start = end + 1;
    }
    return kSuccess;
  }

  LONG NewHandle(std::string path, REGSAM access, HKEY* result) {
    auto* handle = new RegistryKeyHandle{std::move(path), access};
    try {
      handles_.insert(handle);
    } catch (...) {
      delete handle;
      throw;
    }
    *result = handle;
    return kSuccess;
  }

  Store store_;
  std::unordered_set<HKEY> handles_;
};

}  // namespace

Registry& OwnRegistry() noexcept {
  static SqliteRegistry registry;
  return registry;
}

}  // namespace tessarine::platform
