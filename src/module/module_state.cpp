#include "module_state.h"

#include <atomic>
#include <memory>

#include "automation/interfaces.h"
#include "object_map.h"
#include "object_memory.h"
#include "platform/own_forms.h"

namespace tessarine::module {
namespace {

struct TerminationAction {
  void (*action)(void* context);
  void* context;
  TerminationAction* next;  // the one added before this
};

class ModuleState {
 public:
  ModuleState() noexcept { Start(); }
  ~ModuleState() { Terminate(); }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  void Start() noexcept {
    if (started_) return;
    classMapLock_ = platform::locks().CreateLock();
    lockCount_.store(0);
    terminationList_ = nullptr;
    sharedStaticDataLock_ = platform::locks().CreateLock();
    initialisationFailed_ = !classMapLock_ || !sharedStaticDataLock_;
    started_ = true;
  }

  void Terminate() noexcept {
    if (!started_) return;
    RunTerminationList();
    sharedStaticDataLock_.reset();
    ReleaseClassObjects();
    classMapLock_.reset();
    started_ = false;
  }

  bool AddTerminationAction(void (*action)(void*), void* context) noexcept {
    if (action == nullptr) return false;
    platform::LockGuard guard(SharedStaticDataLock());
    auto* node = NewObject<TerminationAction>(TerminationAction{action, context, terminationList_});
    if (node == nullptr) return false;
    terminationList_ = node;
    return true;
  }

  platform::Lock& SharedStaticDataLock() noexcept {
    if (sharedStaticDataLock_) return *sharedStaticDataLock_;
    // Only reached when the load was refused or the module has ended; callers still need a
    // working lock rather than a crash.
    static const std::unique_ptr<platform::Lock> fallback = platform::OwnLocks().CreateLock();
    return *fallback;
  }

  std::atomic<LONG>& lockCount() noexcept { return lockCount_; }
  bool initialisationFailed() const noexcept { return initialisationFailed_; }
  platform::Lock* classMapLock() noexcept { return classMapLock_.get(); }

 private:
  void RunTerminationList() noexcept {
    TerminationAction* node;
    {
      platform::LockGuard guard(SharedStaticDataLock());
      node = terminationList_;
      terminationList_ = nullptr;
    }
    while (node != nullptr) {
      TerminationAction* next = node->next;
      node->action(node->context);
      DeleteObject(node);
      node = next;
    }
  }

  bool started_ = false;
  bool initialisationFailed_ = false;
  std::atomic<LONG> lockCount_{0};
  std::unique_ptr<platform::Lock> classMapLock_;
  std::unique_ptr<platform::Lock> sharedStaticDataLock_;
  TerminationAction* terminationList_ = nullptr;
};

// Set up when the module is loaded, taken down when it is unloaded.
ModuleState state;
// Constant-initialised, so the loader's handle survives whatever order the module's static
// objects are made in.
HINSTANCE instance = nullptr;

}  // namespace

HINSTANCE Instance() noexcept { return instance; }
void SetInstance(HINSTANCE handle) noexcept { instance = handle; }
const GUID& LibraryId() noexcept { return LIBID_Tessarine; }
void Lock() noexcept { state.lockCount().fetch_add(1); }
void Unlock() noexcept { state.lockCount().fetch_sub(1); }
LONG LockCount() noexcept { return state.lockCount().load(); }
bool AddTerminationAction(void (*action)(void*), void* context) noexcept {
  return state.AddTerminationAction(action, context);
}
platform::Lock& SharedStaticDataLock() noexcept { return state.SharedStaticDataLock(); }
void Start() noexcept { state.Start(); }
void Terminate() noexcept { state.Terminate(); }
bool InitialisationFailed() noexcept { return state.initialisationFailed(); }
platform::Lock* ClassMapLock() noexcept { return state.classMapLock(); }

}  // namespace tessarine::module
