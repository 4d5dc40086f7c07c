#include <gtest/gtest.h>

#include "module/object_map.h"
#include "module_fixture.h"

namespace tessarine::testing {
namespace {

using ClassObjects = FreshModule;

void* const kSentinel = reinterpret_cast<void*>(0x1234);

TEST_F(ClassObjects, IdentifiersNotInTheMapAreNotAvailable) {
  const GUID* unknown[] = {&IID_IPrinters, &IID_ISecurity, &IID_IClassFactory, &LIBID_Tessarine, &CLSID_NULL};
  for (const GUID* clsid : unknown) {
    void* out = kSentinel;
    EXPECT_EQ(module::GetClassObject(*clsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(module::GetClassObject(CLSID_Printers, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(memory_.LiveBlocks(), 0);
}

TEST_F(ClassObjects, AskedForAnUnansweredInterfaceTheClassObjectIsStillMadeAndKept) {
  void* out = kSentinel;
  EXPECT_EQ(module::GetClassObject(CLSID_Printers, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IClassFactory* kept = module::FindClass(CLSID_Printers)->classObject.load();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(module::CanUnloadNow(), S_OK);

  IClassFactory* factory = ClassObject(CLSID_Printers);
  EXPECT_EQ(factory, kept);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(module::GetClassObject(CLSID_Printers, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(kept));
  unknown->Release();
  factory->Release();
}

TEST_F(ClassObjects, EachClassHasItsOwnClassObject) {
  IClassFactory* printers = ClassObject(CLSID_Printers);
  IClassFactory* security = ClassObject(CLSID_Security);
  EXPECT_NE(printers, security);
  EXPECT_EQ(module::ObjectMap().size(), 2u);
  EXPECT_EQ(*module::ObjectMap()[0].clsid, CLSID_Printers);
  EXPECT_EQ(*module::ObjectMap()[1].clsid, CLSID_Security);
  printers->Release();
  security->Release();
}

TEST_F(ClassObjects, ModuleStaysWhileAClientHoldsAClassObjectAnObjectOrAServerLock) {
  EXPECT_EQ(module::CanUnloadNow(), S_OK);
  IClassFactory* factory = ClassObject(CLSID_Printers);
  EXPECT_EQ(module::CanUnloadNow(), S_FALSE);
  // However many references the client holds, they hold the module once.
  factory->AddRef();
  EXPECT_EQ(module::LockCount(), 1);

  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(module::LockCount(), 2);
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(module::LockCount(), 1);

  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(module::CanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(module::CanUnloadNow(), S_OK);
  // The class object that ObjectMap keeps does not count.
  EXPECT_NE(module::FindClass(CLSID_Printers)->classObject.load(), nullptr);
}

TEST_F(ClassObjects, ClassObjectAnswersOnlyItsOwnInterfaces) {
  IClassFactory* factory = ClassObject(CLSID_Security);
  void* out = kSentinel;
  EXPECT_EQ(factory->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISecurity, nullptr), E_POINTER);
  factory->Release();
}

TEST_F(ClassObjects, TerminationRunsTheListMostRecentFirstThenReleasesClassObjects) {
  static std::vector<int> order;
  static std::vector<bool> classObjectHeld;  // whether the class object was still there, at each action
  order.clear();
  classObjectHeld.clear();
  auto record = [](void* context) {
    order.push_back(*static_cast<int*>(context));
    classObjectHeld.push_back(module::FindClass(CLSID_Printers)->classObject.load() != nullptr);
  };
  int first = 1, second = 2;
  ASSERT_TRUE(module::AddTerminationAction(record, &first));
  ASSERT_TRUE(module::AddTerminationAction(record, &second));
  ClassObject(CLSID_Printers)->Release();
  ASSERT_GT(memory_.LiveBlocks(), 0);

  module::Terminate();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(classObjectHeld, (std::vector<bool>{true, true})) << "class objects are released after the list";
  EXPECT_EQ(memory_.LiveBlocks(), 0);
  EXPECT_EQ(module::FindClass(CLSID_Printers)->classObject.load(), nullptr);
  module::Start();
}

TEST_F(ClassObjects, TheSharedStaticDataLockIsReentrant) {
  platform::LockGuard outer(module::SharedStaticDataLock());
  platform::LockGuard inner(module::SharedStaticDataLock());
  EXPECT_TRUE(module::AddTerminationAction([](void*) {}, nullptr));
}

// Failures of the memory service or of lock creation while a class object or object is made.
struct InjectedFailure {
  const char* call;
  int occurrence;  // counted from the first request for the class object
};

class FailedMaking : public FreshModule, public ::testing::WithParamInterface<InjectedFailure> {};

TEST_P(FailedMaking, GivesOutOfMemoryHandsOutNothingAndIsTriedAgain) {
  for (const CreatableClass& cls : kCreatableClasses) {
    SCOPED_TRACE(cls.name);
    module::Terminate();
    module::Start();
    log_.Reset();
    log_.FailCall(GetParam().call, GetParam().occurrence);

    IClassFactory* factory = nullptr;
    HRESULT hr = module::GetClassObject(*cls.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    IUnknown* object = nullptr;
    if (hr == S_OK) {
      hr = factory->CreateInstance(nullptr, *cls.defaultInterface, reinterpret_cast<void**>(&object));
      if (hr != S_OK) {
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(module::LockCount(), 1) << "only the client's class object holds the module";
        factory->Release();
      }
    } else {
      EXPECT_EQ(factory, nullptr);
      EXPECT_EQ(module::FindClass(*cls.clsid)->classObject.load(), nullptr);
    }
    if (log_.FailuresInjected() == 0) {
      // Security alone makes a lock for each object; Printers has no such step.
      if (object != nullptr) object->Release();
      if (factory != nullptr) factory->Release();
      EXPECT_EQ(module::LockCount(), 0);
      continue;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(module::LockCount(), 0);

    // Nothing is kept of the failure: the next request makes what it needs.
    factory = ClassObject(*cls.clsid);
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->CreateInstance(nullptr, *cls.defaultInterface, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object->Release(), 0u);
    factory->Release();
    EXPECT_EQ(module::LockCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedMaking,
                         ::testing::Values(InjectedFailure{"Allocate", 1},                   // class object
                                           InjectedFailure{"InitializeCriticalSection", 1},  // its lock
                                           InjectedFailure{"Allocate", 2},                   // the object
                                           InjectedFailure{"InitializeCriticalSection", 2}  // Security's lock
                                           ),
                         [](const auto& info) {
                           return std::string(info.param.call) + std::to_string(info.param.occurrence);
                         });

TEST_F(ClassObjects, ALockThatCannotBeMadeAtStartRefusesTheLoad) {
  for (int occurrence : {1, 2}) {
    module::Terminate();
    log_.FailCall("InitializeCriticalSection", occurrence);
    module::Start();
    EXPECT_TRUE(module::InitialisationFailed());
    EXPECT_FALSE(module::LoaderNotification(nullptr, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_TRUE(module::LoaderNotification(nullptr, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(module::LoaderNotification(nullptr, DLL_PROCESS_DETACH, nullptr));
    log_.Reset();
  }
  module::Terminate();
  module::Start();
  EXPECT_TRUE(module::LoaderNotification(nullptr, DLL_PROCESS_ATTACH, nullptr));
}

TEST_F(ClassObjects, ATerminationActionThatCannotBeStoredIsRefused) {
  log_.FailCall("Allocate");
  EXPECT_FALSE(module::AddTerminationAction([](void*) {}, nullptr));
}

}  // namespace
}  // namespace tessarine::testing
