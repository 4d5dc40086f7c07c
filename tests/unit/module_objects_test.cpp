#include <gtest/gtest.h>

#include "module_fixture.h"

namespace tessarine::testing {
namespace {

void* const kSentinel = reinterpret_cast<void*>(0x1234);

class Objects : public FreshModule, public ::testing::WithParamInterface<CreatableClass> {
 protected:
  IUnknown* Create(IUnknown* outer, REFIID riid, HRESULT expected = S_OK) {
    IClassFactory* factory = ClassObject(*GetParam().clsid);
    void* object = kSentinel;
    EXPECT_EQ(factory->CreateInstance(outer, riid, &object), expected);
    factory->Release();
    return static_cast<IUnknown*>(object);
  }
};

TEST_P(Objects, ANewObjectHoldsOneReferenceAndIsDestroyedAtZero) {
  IUnknown* object = Create(nullptr, *GetParam().defaultInterface);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(module::LockCount(), 1);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(module::LockCount(), 0);
}

struct Answer {
  const IID* iid;
  bool printers;
  bool security;
};
const Answer kAnswers[] = {
    {&IID_IPrinters, true, false},        {&IID_ISecurity, false, true},
    {&IID_IDispatch, true, true},         {&IID_IObjectSafety, true, false},
    {&IID_IProvideClassInfo, true, true}, {&IID_IClassFactory, false, false},
    {&IID_ITypeInfo, false, false},
};

TEST_P(Objects, AnswersItsInterfacesOnOneIdentity) {
  IUnknown* object = Create(nullptr, IID_IUnknown);
  ASSERT_NE(object, nullptr);
  const bool isPrinters = GetParam().clsid == &CLSID_Printers;
  void* first = nullptr;
  ASSERT_EQ(object->QueryInterface(*GetParam().defaultInterface, &first), S_OK);
  EXPECT_EQ(first, static_cast<void*>(object)) << "IUnknown is the first interface of the list";

  for (const Answer& answer : kAnswers) {
    void* out = kSentinel;
    const bool answered = isPrinters ? answer.printers : answer.security;
    EXPECT_EQ(object->QueryInterface(*answer.iid, &out), answered ? S_OK : E_NOINTERFACE);
    if (!answered) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    // Every interface counts on the one object and finds the same IUnknown.
    auto* itf = static_cast<IUnknown*>(out);
    void* unknown = nullptr;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(object));
    EXPECT_EQ(itf->Release(), 3u);
    EXPECT_EQ(static_cast<IUnknown*>(unknown)->Release(), 2u);
  }
  if (isPrinters) {
    void* dispatch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    EXPECT_EQ(dispatch, first) << "IDispatch is the default interface's pointer";
    static_cast<IUnknown*>(dispatch)->Release();
  }
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  static_cast<IUnknown*>(first)->Release();
  EXPECT_EQ(object->Release(), 0u);
}

TEST_P(Objects, AnUnansweredInterfaceAtCreationLeavesNothingBehind) {
  EXPECT_EQ(Create(nullptr, IID_IClassFactory, E_NOINTERFACE), nullptr);
  EXPECT_EQ(module::LockCount(), 0);
  if (GetParam().clsid == &CLSID_Security) {
    EXPECT_EQ(Create(nullptr, IID_IObjectSafety, E_NOINTERFACE), nullptr);
    EXPECT_EQ(module::LockCount(), 0);
  }
  module::Terminate();
  EXPECT_EQ(memory_.LiveBlocks(), 0);
  module::Start();
}

// An outer object that counts the calls its inner object sends it.
class Outer final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    ++queries;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    if (inner != nullptr) return inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++count); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return static_cast<ULONG>(--count); }

  IUnknown* inner = nullptr;
  int queries = 0;
  LONG count = 1;
};

TEST_P(Objects, AnAggregateIsMadeOnlyThroughIUnknown) {
  Outer outer;
  EXPECT_EQ(Create(&outer, *GetParam().defaultInterface, CLASS_E_NOAGGREGATION), nullptr);
  EXPECT_EQ(Create(&outer, IID_IDispatch, CLASS_E_NOAGGREGATION), nullptr);
  EXPECT_EQ(module::LockCount(), 0);
  EXPECT_EQ(outer.count, 1);
}

TEST_P(Objects, TheInnerObjectsInterfacesDelegateToTheOuterObject) {
  Outer outer;
  IUnknown* inner = Create(&outer, IID_IUnknown);
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(static_cast<void*>(inner), static_cast<void*>(&outer));
  EXPECT_EQ(outer.count, 1) << "the outer object is not counted";
  EXPECT_EQ(module::LockCount(), 1);
  outer.inner = inner;

  void* self = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IUnknown, &self), S_OK);
  EXPECT_EQ(self, static_cast<void*>(inner)) << "the inner object's own IUnknown";
  EXPECT_EQ(inner->Release(), 1u);

  void* out = nullptr;
  ASSERT_EQ(inner->QueryInterface(*GetParam().defaultInterface, &out), S_OK);
  auto* itf = static_cast<IUnknown*>(out);
  EXPECT_EQ(outer.queries, 0);
  EXPECT_EQ(outer.count, 2) << "the interface given is counted on the outer object";
  EXPECT_EQ(itf->AddRef(), 3u) << "AddRef reaches the outer object";
  EXPECT_EQ(outer.count, 3);
  EXPECT_EQ(itf->Release(), 2u);
  EXPECT_EQ(outer.count, 2);

  void* unknown = nullptr;
  ASSERT_EQ(itf->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(unknown, static_cast<void*>(&outer)) << "the aggregate's identity is the outer object's";
  outer.Release();

  // Only the inner object's own IUnknown counts on the inner object.
  EXPECT_EQ(inner->AddRef(), 2u);
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(itf->Release(), 1u);  // the reference the interface was given, back to the outer object
  EXPECT_EQ(outer.count, 1);
  EXPECT_EQ(module::LockCount(), 1);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(module::LockCount(), 0);
}

// The two ways an outer object uses its inner object's interfaces: it hands one to its own
// client, who releases it through the aggregate; or it keeps one and gives back the reference
// on itself that came with it. Either way, releasing the inner object's own IUnknown at the
// end destroys the inner object, and the outer object's count is never taken below its own.
TEST_P(Objects, AnAggregateReleasesItsInnerObjectWithItsOwnIUnknownAlone) {
  Outer outer;
  IUnknown* inner = Create(&outer, IID_IUnknown);
  ASSERT_NE(inner, nullptr);
  outer.inner = inner;

  void* handedOut = nullptr;
  ASSERT_EQ(outer.QueryInterface(*GetParam().defaultInterface, &handedOut), S_OK);
  EXPECT_EQ(outer.count, 2);
  EXPECT_EQ(static_cast<IUnknown*>(handedOut)->Release(), 1u);

  void* kept = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IDispatch, &kept), S_OK);
  EXPECT_EQ(outer.count, 2);
  outer.Release();
  EXPECT_EQ(outer.count, 1);

  EXPECT_EQ(inner->Release(), 0u) << "the inner object outlived the aggregate";
  EXPECT_EQ(module::LockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothClasses, Objects, ::testing::ValuesIn(kCreatableClasses),
                         [](const auto& info) { return std::string(info.param.name); });

// The safety options of Printers.
class SafetyOptions : public FreshModule {
 protected:
  void SetUp() override {
    FreshModule::SetUp();
    IClassFactory* factory = ClassObject(CLSID_Printers);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IObjectSafety, reinterpret_cast<void**>(&safety_)), S_OK);
    factory->Release();
  }
  void TearDown() override {
    if (safety_) {
      EXPECT_EQ(safety_->Release(), 0u);
    }
    FreshModule::TearDown();
  }
  DWORD Enabled() {
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IPrinters, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    return enabled;
  }
  IObjectSafety* safety_ = nullptr;
};

TEST_F(SafetyOptions, ANewObjectSupportsBothOptionsAndHasNoneEnabled) {
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u);

  supported = enabled = 9;
  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_ISecurity, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);

  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
}

struct SafetyStep {
  const IID* iid;
  DWORD mask;
  DWORD options;
  HRESULT result;
  DWORD enabledAfter;
};

TEST_F(SafetyOptions, SettingChangesOnlyTheMaskedOptionsOfTheWholeObject) {
  const SafetyStep steps[] = {
      {&IID_IDispatch, 3, 3, S_OK, 3},    // one set for every interface
      {&IID_IPrinters, 4, 0, E_FAIL, 3},  // a bit outside the supported set
      {&IID_ISecurity, 3, 0, E_NOINTERFACE, 3},
      {&IID_IObjectSafety, 2, 0, S_OK, 1},  // only the masked bit changes
      {&IID_IUnknown, 0, 3, S_OK, 1},       // options outside the mask are ignored
      {&IID_IPrinters, 3, 0, S_OK, 0},
      {&IID_IProvideClassInfo, 1, 3, S_OK, 1},
  };
  for (const SafetyStep& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.mask) + "/" + ::testing::PrintToString(step.options));
    EXPECT_EQ(safety_->SetInterfaceSafetyOptions(*step.iid, step.mask, step.options), step.result);
    EXPECT_EQ(Enabled(), step.enabledAfter);
  }
  EXPECT_EQ(module::LockCount(), 1);
}

}  // namespace
}  // namespace tessarine::testing
