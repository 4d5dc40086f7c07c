#include "thread_credentials.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <new>
#include <string>

namespace tessarine::platform::posix {
namespace {

// The 32-bit id forms where the kernel has both (32-bit x86).
#ifdef SYS_setresuid32
constexpr long kSetResUid = SYS_setresuid32;
constexpr long kSetResGid = SYS_setresgid32;
constexpr long kSetGroups = SYS_setgroups32;
#else
constexpr long kSetResUid = SYS_setresuid;
constexpr long kSetResGid = SYS_setresgid;
constexpr long kSetGroups = SYS_setgroups;
#endif

constexpr uid_t kKeepUid = static_cast<uid_t>(-1);
constexpr gid_t kKeepGid = static_cast<gid_t>(-1);

// These change the calling thread only; the library wrappers would change all of them.
int SetThreadEffectiveUid(uid_t uid) {
  return static_cast<int>(syscall(kSetResUid, kKeepUid, uid, kKeepUid));
}
int SetThreadEffectiveGid(gid_t gid) {
  return static_cast<int>(syscall(kSetResGid, kKeepGid, gid, kKeepGid));
}
int SetThreadGroups(const std::vector<gid_t>& groups) {
  return static_cast<int>(syscall(kSetGroups, groups.size(), groups.data()));
}

// The thread's capability sets. The kernel recomputes the effective set when the effective
// user id moves to or from 0 (it empties it on the way from root and fills it with every
// permitted capability on the way back), so a thread that had lowered its effective set would
// come back with more than it had; the sets are saved and put back as they were.
struct Capabilities {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

int ReadThreadCapabilities(Capabilities* capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // pid 0: the calling thread
  return static_cast<int>(syscall(SYS_capget, &header, capabilities->data));
}
int SetThreadCapabilities(const Capabilities& capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return static_cast<int>(syscall(SYS_capset, &header, capabilities.data));
}

DWORD CodeForErrno(int error) {
  switch (error) {
    case EPERM:
      return ERROR_PRIVILEGE_NOT_HELD;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// The thread's own identity while it acts as someone else.
struct OwnIdentity {
  bool saved = false;
  uid_t euid = 0;
  gid_t egid = 0;
  std::vector<gid_t> groups;
  bool groupsChanged = false;  // the groups it acts with are others than these
  Capabilities capabilities;
  std::string acting;  // the name of the account it acts as meanwhile
};
thread_local OwnIdentity own;

bool ReadThreadGroups(std::vector<gid_t>* groups) {
  const int count = getgroups(0, nullptr);  // a plain system call: this thread's groups
  if (count < 0) return false;
  groups->resize(static_cast<std::size_t>(count));
  return getgroups(count, groups->data()) == count;
}

// All the credentials the kernel keeps for a thread, to tell an identity taken on here.
struct Credentials {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  std::vector<gid_t> groups;
  bool operator==(const Credentials&) const = default;
};

bool ReadCredentials(Credentials* credentials) {
  return getresuid(&credentials->ruid, &credentials->euid, &credentials->suid) == 0 &&
         getresgid(&credentials->rgid, &credentials->egid, &credentials->sgid) == 0 &&
         ReadThreadGroups(&credentials->groups);
}

// The kernel starts a thread with the credentials of the thread that starts it, so a thread
// started by one that acts as someone acts as them too, with no own identity saved. The
// identities taken on in this process are remembered with the one each thread came from, so
// that such a thread finds the identity it has to come back to. The record only grows by
// identities not seen before; a taken-on identity that two threads came to from different
// identities of their own keeps the latest.
//
// Only an identity that no thread acting as itself has is remembered. One whose effective ids
// are its real and saved ones (an account with the thread's own ids: root logged on as an
// account of id 0), or that is just the identity the thread had, is also that of threads that
// never acted as anyone (in a process started from root's login, every thread has root's ids
// and groups): remembered, it would make each of them count as acting as that account, and
// their revert would give them the capabilities and groups of the thread that logged on. A
// thread started meanwhile by one acting as such an identity stays as it started.
struct TakenIdentity {
  Credentials acting;
  OwnIdentity own;
};
std::mutex takenMutex;
std::vector<TakenIdentity>& Taken() {
  static auto* taken = new std::vector<TakenIdentity>;  // kept past exit: threads may still ask
  return *taken;
}
std::atomic<bool> anyTaken{false};

bool IdsAreItsOwn(const Credentials& c) {
  return c.ruid == c.euid && c.euid == c.suid && c.rgid == c.egid && c.egid == c.sgid;
}

void Remember(const OwnIdentity& self, const Credentials& before) {
  Credentials acting;
  if (!ReadCredentials(&acting)) return;
  if (IdsAreItsOwn(acting) || acting == before) return;
  const std::lock_guard<std::mutex> hold(takenMutex);
  for (TakenIdentity& entry : Taken()) {
    if (entry.acting == acting) {
      entry.own = self;
      return;
    }
  }
  Taken().push_back({std::move(acting), self});
  anyTaken.store(true);
}

// A thread with no own identity saved that acts as an identity taken on in this process was
// started by a thread acting as someone: its own identity is the one that thread came from.
void AdoptInheritedIdentity() noexcept {
  if (own.saved || !anyTaken.load()) return;
  try {
    Credentials current;
    if (!ReadCredentials(&current)) return;
    OwnIdentity found;
    {
      const std::lock_guard<std::mutex> hold(takenMutex);
      for (const TakenIdentity& entry : Taken()) {
        if (entry.acting == current) found = entry.own;
      }
    }
    if (found.saved) own = std::move(found);
  } catch (const std::exception&) {
    // Memory short or the record's lock not taken: the thread counts as acting as itself.
  }
}

// The thread comes back to `self` from an identity it took on. The capabilities are put back
// first, so that a thread that is not root may set its groups again (a root thread gets that
// privilege back with its user id), and once more at the end, since the kernel recomputes them
// when the user id moves back to 0.
int GiveBack(const OwnIdentity& self) {
  if (SetThreadCapabilities(self.capabilities) != 0) return errno;
  if (SetThreadEffectiveUid(self.euid) != 0) return errno;
  if (SetThreadEffectiveGid(self.egid) != 0) return errno;
  if (self.groupsChanged && SetThreadGroups(self.groups) != 0) return errno;
  if (SetThreadCapabilities(self.capabilities) != 0) return errno;
  return 0;
}

// Whether two lists hold the same groups, whatever their order and repeats.
bool SameGroups(std::vector<gid_t> a, std::vector<gid_t> b) {
  for (auto* list : {&a, &b}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return a == b;
}

// The thread, acting as itself, takes on `identity`; on failure it is itself still.
DWORD Become(const UserIdentity& identity) noexcept {
  try {
    OwnIdentity self;
    self.euid = geteuid();
    self.egid = getegid();
    if (!ReadThreadGroups(&self.groups)) return CodeForErrno(errno);
    if (ReadThreadCapabilities(&self.capabilities) != 0) return CodeForErrno(errno);
    Credentials before;
    if (!ReadCredentials(&before)) return CodeForErrno(errno);

    // Groups and group id while the thread still has the privilege to set them, the user id
    // last; what was changed is put back when a later step fails. Groups that the thread has
    // already are not set again, which takes a privilege even then: a thread without it (in a
    // process that is not root) can act as an identity that it has already, its own user's.
    self.groupsChanged = !SameGroups(self.groups, identity.groups);
    if (self.groupsChanged && SetThreadGroups(identity.groups) != 0) return CodeForErrno(errno);
    if (SetThreadEffectiveGid(identity.gid) != 0) {
      const int error = errno;
      if (self.groupsChanged) SetThreadGroups(self.groups);
      return CodeForErrno(error);
    }
    if (SetThreadEffectiveUid(identity.uid) != 0) {
      const int error = errno;
      SetThreadEffectiveGid(self.egid);
      if (self.groupsChanged) SetThreadGroups(self.groups);
      return CodeForErrno(error);
    }
    // The kernel empties the effective set when root's user id moves away from 0, but leaves
    // it alone for a thread that was not root: such a thread (a service with the capabilities
    // to change identity, or more) would act as the user with its own privileges still in
    // effect, opening files the user may not. It keeps them only as permitted, to come back.
    // An account of id 0 is root, and has in effect every capability the thread may have.
    Capabilities asUser = self.capabilities;
    for (auto& set : asUser.data) set.effective = identity.uid == 0 ? set.permitted : 0;
    if (SetThreadCapabilities(asUser) != 0) {
      const int error = errno;
      GiveBack(self);
      return CodeForErrno(error);
    }
    self.saved = true;
    self.acting = identity.name;
    try {
      Remember(self, before);
    } catch (const std::exception&) {
      // Only a thread this one starts meanwhile would miss it: it would count as itself.
    }
    own = std::move(self);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

DWORD LookUpIdentity(const char* userName, UserIdentity* identity) noexcept {
  try {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr) return ERROR_NO_SUCH_USER;
    identity->name = userName;
    identity->uid = entry.pw_uid;
    identity->gid = entry.pw_gid;

    int count = 32;
    identity->groups.resize(static_cast<std::size_t>(count));
    while (getgrouplist(userName, entry.pw_gid, identity->groups.data(), &count) < 0) {
      identity->groups.resize(static_cast<std::size_t>(count) > identity->groups.size()
                                  ? static_cast<std::size_t>(count)
                                  : identity->groups.size() * 2);
      count = static_cast<int>(identity->groups.size());
    }
    identity->groups.resize(static_cast<std::size_t>(count));
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

namespace {

// The identity that the calling thread, acting as someone, acts as now.
DWORD ReadActingIdentity(UserIdentity* current) noexcept {
  try {
    current->name = own.acting;
    current->uid = geteuid();
    current->gid = getegid();
    if (!ReadThreadGroups(&current->groups)) return CodeForErrno(errno);
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

DWORD TakeOnIdentity(const UserIdentity& identity) noexcept {
  AdoptInheritedIdentity();
  if (!own.saved) return Become(identity);
  // As on Windows, a thread that cannot take on the new identity keeps the one it acts as now;
  // it is read before the thread returns to itself.
  UserIdentity current;
  if (DWORD code = ReadActingIdentity(&current); code != ERROR_SUCCESS) return code;
  if (DWORD code = ReturnToOwnIdentity(); code != ERROR_SUCCESS) return code;
  const DWORD code = Become(identity);
  if (code != ERROR_SUCCESS) Become(current);
  return code;
}

DWORD ReturnToOwnIdentity() noexcept {
  AdoptInheritedIdentity();
  if (!own.saved) return ERROR_SUCCESS;
  if (const int error = GiveBack(own); error != 0) return CodeForErrno(error);
  own.saved = false;
  own.groups.clear();
  own.acting.clear();
  return ERROR_SUCCESS;
}

DWORD WhileOwnIdentity(void (*work)(void*), void* context) noexcept {
  AdoptInheritedIdentity();
  if (!own.saved) {
    work(context);
    return ERROR_SUCCESS;
  }
  UserIdentity current;
  if (DWORD code = ReadActingIdentity(&current); code != ERROR_SUCCESS) return code;
  if (DWORD code = ReturnToOwnIdentity(); code != ERROR_SUCCESS) return code;
  work(context);
  return Become(current);
}

std::string ActingAccountName() {
  AdoptInheritedIdentity();
  return own.saved ? own.acting : std::string();
}

uid_t OwnEffectiveUid() noexcept {
  AdoptInheritedIdentity();
  return own.saved ? own.euid : geteuid();
}

}  // namespace tessarine::platform::posix
