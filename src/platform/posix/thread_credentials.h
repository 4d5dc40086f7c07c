// The credentials of one thread: the user identity a logon token carries, taken on by the
// calling thread alone and given back by it.
//
// On Linux the kernel keeps credentials per thread, while the C library's setuid family
// changes those of every thread in the process; these use the per-thread system calls.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "types.h"

namespace tessarine::platform::posix {

struct UserIdentity {
  std::string name;  // the account's name: another account may have the same ids
  uid_t uid = 0;
  gid_t gid = 0;              // the primary group
  std::vector<gid_t> groups;  // every group of the user, the primary one included
};

// The identity of the account `userName`: ERROR_SUCCESS, or ERROR_NO_SUCH_USER.
DWORD LookUpIdentity(const char* userName, UserIdentity* identity) noexcept;

// The calling thread acts as `identity` (its effective ids and groups; its real and saved ids
// stay its own, so that it can come back). A thread that already acts as someone returns to
// its own identity first, and acts as that someone again when `identity` cannot be taken on.
// ERROR_PRIVILEGE_NOT_HELD when the process may not change identity.
DWORD TakeOnIdentity(const UserIdentity& identity) noexcept;

// The calling thread acts as itself again; a thread that acts as itself already is left alone.
// A thread started by one that acted as someone starts as that someone too (the kernel copies
// a new thread's credentials); its own identity is the one its starter came from.
DWORD ReturnToOwnIdentity() noexcept;

// Runs `work(context)` with the calling thread acting as itself, and then as the one it acted as
// before. ERROR_SUCCESS; else the thread could not be itself for it (and `work` did not run) or
// could not act as that one again (and is itself).
DWORD WhileOwnIdentity(void (*work)(void*), void* context) noexcept;

// The name of the account the calling thread acts as (one it took on, or one the thread that
// started it acted as); empty while it acts as itself.
std::string ActingAccountName();

// The effective user id of the calling thread's own identity: the one it has now, or while it
// acts as someone else the one it returns to.
uid_t OwnEffectiveUid() noexcept;

}  // namespace tessarine::platform::posix
