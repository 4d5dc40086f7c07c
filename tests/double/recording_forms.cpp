/*
 * Puts a recording layer between the code under test and the platform's real type libraries and
 * module image. A load goes through HandOutWrapped, which asks the log, calls the platform and
 * replaces the returned object with a Library or Information; those do the same for the objects
 * they hand out, so recording follows the caller from library to type information and back. The
 * wrappers share the owner's log, failure codes and live counts through a reference, so the
 * RecordingTypeLibraries must outlive them. Attribute and description blocks are the platform's
 * own and are only counted, up in HandOut and down in GiveBack.
 */
#include "recording_forms.h"

#include <string>

#include "platform/own_forms.h"
#include "platform/system_messages.h"

namespace tessarine::testing {
namespace {
// The platform's forms are fetched anew for each call and never stored by the recording classes.
platform::TypeLibraries& RealLibraries() { return platform::OwnTypeLibraries(); }
platform::ModuleImage& RealImage() { return platform::OwnModuleImage(); }

// Empties a text output before the log is asked, so a planned failure cannot leave a stale pointer
// that the caller would free. The caller may pass null for a text it does not want.
void ClearText(BSTR* text) {
  if (text != nullptr) *text = nullptr;
}
}  // namespace

// A platform library, its calls recorded. The type information it hands out is wrapped.
class RecordingTypeLibraries::Library final : public ITypeLib {
 public:
  // Takes over the reference to `inner`.
  Library(RecordingTypeLibraries& owner, ITypeLib* inner) : owner_(owner), inner_(inner) {
    // No AddRef on inner is needed, since its reference is taken over, and count_ starts at 1 for
    // the caller who receives the wrapper. The address goes into libraries_ so that
    // RegisterTypeLib can recognise it later; the mutex guards that set, while the counts are
    // atomic.
    ++owner_.objects_;
    std::lock_guard<std::mutex> hold(owner_.mutex_);
    owner_.libraries_.insert(this);
  }
  ITypeLib* inner() const { return inner_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Other interfaces, such as ITypeLib2, are refused even where the platform's object has them.
    // Passing the request on would hand out an unwrapped pointer whose calls escape the log.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeLib)) return E_NOINTERFACE;
    *out = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, count_ included, is gone after the delete.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return inner_->GetTypeInfoCount(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** out) override {
    // The platform writes its pointer into out, and HandOutWrapped then replaces it with a new
    // wrapper that owns that reference. Asking twice for the same index therefore gives two
    // different wrappers, so pointers cannot be compared to tell whether they mean the same type.
    return owner_.HandOutWrapped("GetTypeInfo", std::to_string(index), owner_.lookupFailure, out,
                                 [&] { return inner_->GetTypeInfo(index, out); });
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    // A planned failure leaves kind as the caller gave it.
    if (owner_.log_.Record("GetTypeInfoType", std::to_string(index))) return owner_.lookupFailure;
    return inner_->GetTypeInfoType(index, kind);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    return owner_.HandOutWrapped("GetTypeInfoOfGuid", {}, owner_.lookupFailure, out,
                                 [&] { return inner_->GetTypeInfoOfGuid(guid, out); });
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** out) override {
    // A successful call raises LiveDescriptions by one until ReleaseTLibAttr is called on a
    // wrapper of the same owner.
    return owner_.HandOut("GetLibAttr", {}, out, [&] { return inner_->GetLibAttr(out); });
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* attributes) override {
    // The block is compared with null and nothing more, so the count shows how many blocks are
    // outstanding but not which ones.
    owner_.GiveBack(attributes);
    inner_->ReleaseTLibAttr(attributes);
  }
  // The library's binding interface is the platform's own: the component never asks for it.
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** out) override {
    // On success the platform's binding interface goes out unwrapped, so calls made on it are not
    // recorded.
    if (out != nullptr) *out = nullptr;
    if (owner_.log_.Record("ITypeLib::GetTypeComp")) return owner_.memberFailure;
    return inner_->GetTypeComp(out);
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* name, BSTR* help, DWORD* context,
                                             BSTR* file) override {
    // The three texts are emptied, but context is left alone and has no meaning after a planned
    // failure.
    ClearText(name);
    ClearText(help);
    ClearText(file);
    if (owner_.log_.Record("ITypeLib::GetDocumentation", std::to_string(index))) return owner_.memberFailure;
    return inner_->GetDocumentation(index, name, help, context, file);
  }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR name, ULONG hash, BOOL* found) override {
    if (owner_.log_.Record("IsName", Narrow(name))) return owner_.memberFailure;
    return inner_->IsName(name, hash, found);
  }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                                     USHORT* found) override {
    if (owner_.log_.Record("FindName", Narrow(name))) return owner_.memberFailure;
    const HRESULT hr = inner_->FindName(name, hash, infos, ids, found);
    // On input found holds the room in infos, on output the number of matches. Only that many
    // entries are valid and get wrapped: with room for 5 and 2 matches, infos[0] and infos[1] are
    // replaced and the rest stay untouched. Each wrapper takes over the reference its entry held,
    // so the caller releases the wrappers only.
    if (SUCCEEDED(hr) && infos != nullptr && found != nullptr)
      for (USHORT i = 0; i < *found; ++i) infos[i] = owner_.Wrap(infos[i]);
    return hr;
  }

 private:
  // Private, so that Release is the only way to end a wrapper.
  ~Library() {
    {
      // The address leaves the set before the platform's object is released; otherwise
      // RegisterTypeLib could find a later object at the same address and cast it to a Library.
      // The lock ends with this block, so the platform's Release runs without it.
      std::lock_guard<std::mutex> hold(owner_.mutex_);
      owner_.libraries_.erase(this);
    }
    inner_->Release();
    // Counted down last, so LiveObjects reaches 0 only after the platform's reference has been
    // given back.
    --owner_.objects_;
  }
  RecordingTypeLibraries& owner_;
  ITypeLib* inner_;
  std::atomic<ULONG> count_{1};
};

// A platform type information, its calls recorded. Invoke reaches the object through the
// platform's own; the library and type information it hands out are wrapped.
class RecordingTypeLibraries::Information final : public ITypeInfo {
 public:
  // Takes over the reference to `inner`.
  Information(RecordingTypeLibraries& owner, ITypeInfo* inner) : owner_(owner), inner_(inner) {
    // Unlike a Library, this wrapper is only counted and enters no set, because no call of the
    // owner takes a type information that would need unwrapping.
    ++owner_.objects_;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Refuses ITypeInfo2 and the like for the same reason as Library does: the answer would bypass
    // the log.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITypeInfo)) return E_NOINTERFACE;
    *out = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
    // The block's own release call must follow on a wrapper, as that is where the count goes down
    // again. The same pairing holds for GetFuncDesc and GetVarDesc below.
    return owner_.HandOut("GetTypeAttr", {}, out, [&] { return inner_->GetTypeAttr(out); });
  }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attributes) override {
    owner_.GiveBack(attributes);
    inner_->ReleaseTypeAttr(attributes);
  }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) override {
    return owner_.HandOut("GetFuncDesc", std::to_string(index), out,
                          [&] { return inner_->GetFuncDesc(index, out); });
  }
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* function) override {
    owner_.GiveBack(function);
    inner_->ReleaseFuncDesc(function);
  }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** out) override {
    return owner_.HandOut("GetVarDesc", std::to_string(index), out,
                          [&] { return inner_->GetVarDesc(index, out); });
  }
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* variable) override {
    owner_.GiveBack(variable);
    inner_->ReleaseVarDesc(variable);
  }
  // The binding interface is the platform's own: the component never asks for it.
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** out) override {
    if (out != nullptr) *out = nullptr;
    if (owner_.log_.Record("GetTypeComp")) return owner_.memberFailure;
    return inner_->GetTypeComp(out);
  }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID id, BSTR* names, UINT capacity, UINT* count) override {
    if (owner_.log_.Record("GetNames", std::to_string(id))) {
      // With a count of 0 a caller has no names to free after a planned failure; the names array
      // itself is not cleared.
      if (count != nullptr) *count = 0;
      return owner_.memberFailure;
    }
    return inner_->GetNames(id, names, capacity, count);
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* type) override {
    if (owner_.log_.Record("GetRefTypeOfImplType", std::to_string(index))) return owner_.lookupFailure;
    return inner_->GetRefTypeOfImplType(index, type);
  }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* flags) override {
    if (owner_.log_.Record("GetImplTypeFlags", std::to_string(index))) return owner_.lookupFailure;
    return inner_->GetImplTypeFlags(index, flags);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    // Only the first name, the member's, is recorded; any further ones are parameter names.
    // Without a name the record holds an empty text, and a planned failure leaves ids untouched.
    if (owner_.log_.Record("GetIDsOfNames", count > 0 && names != nullptr ? Narrow(names[0]) : ""))
      return owner_.memberFailure;
    return inner_->GetIDsOfNames(names, count, ids);
  }
  // A failing invocation calls no member and leaves the result as the caller gave it.
  HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
    if (owner_.log_.Record("Invoke", std::to_string(id))) return owner_.memberFailure;
    // The instance is passed on as it is. Calls the platform makes on it are not seen by this
    // wrapper, so one Invoke gives one record with the member id.
    return inner_->Invoke(instance, id, flags, parameters, result, exception, argumentError);
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID id, BSTR* name, BSTR* help, DWORD* context,
                                             BSTR* file) override {
    ClearText(name);
    ClearText(help);
    ClearText(file);
    if (owner_.log_.Record("GetDocumentation", std::to_string(id))) return owner_.memberFailure;
    return inner_->GetDocumentation(id, name, help, context, file);
  }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* library, BSTR* name,
                                        WORD* ordinal) override {
    ClearText(library);
    ClearText(name);
    if (owner_.log_.Record("GetDllEntry", std::to_string(id))) return owner_.memberFailure;
    return inner_->GetDllEntry(id, kind, library, name, ordinal);
  }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE type, ITypeInfo** out) override {
    // The reference number is left out of the record, so a test can count these calls but not tell
    // their targets apart.
    return owner_.HandOutWrapped("GetRefTypeInfo", {}, owner_.lookupFailure, out,
                                 [&] { return inner_->GetRefTypeInfo(type, out); });
  }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID id, INVOKEKIND kind, PVOID* address) override {
    if (address != nullptr) *address = nullptr;
    if (owner_.log_.Record("AddressOfMember", std::to_string(id))) return owner_.memberFailure;
    return inner_->AddressOfMember(id, kind, address);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, PVOID* object) override {
    // A created object is handed out as the platform made it and is not part of LiveObjects.
    if (object != nullptr) *object = nullptr;
    if (owner_.log_.Record("ITypeInfo::CreateInstance")) return owner_.memberFailure;
    return inner_->CreateInstance(outer, riid, object);
  }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID id, BSTR* operations) override {
    ClearText(operations);
    if (owner_.log_.Record("GetMops", std::to_string(id))) return owner_.memberFailure;
    return inner_->GetMops(id, operations);
  }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** library, UINT* index) override {
    // The library comes back in a new wrapper, not the one this type information was reached
    // through. Its constructor also enters it in libraries_, so RegisterTypeLib accepts either.
    // Here a planned failure gives memberFailure, where the other wrapped lookups give
    // lookupFailure, and index is not written.
    return owner_.HandOutWrapped("GetContainingTypeLib", {}, owner_.memberFailure, library,
                                 [&] { return inner_->GetContainingTypeLib(library, index); });
  }

 private:
  ~Information() {
    // Releases the platform's object before the count goes down, in the same order as Library.
    inner_->Release();
    --owner_.objects_;
  }
  RecordingTypeLibraries& owner_;
  ITypeInfo* inner_;
  std::atomic<ULONG> count_{1};
};

ITypeLib* RecordingTypeLibraries::Wrap(ITypeLib* inner) {
  // Null stays null, so a call that succeeds without an object does not produce a wrapper around
  // nothing.
  return inner == nullptr ? nullptr : new Library(*this, inner);
}

ITypeInfo* RecordingTypeLibraries::Wrap(ITypeInfo* inner) {
  return inner == nullptr ? nullptr : new Information(*this, inner);
}

HRESULT RecordingTypeLibraries::LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept {
  // The path is not recorded. A planned failure returns before the platform is asked, so the file
  // is not opened.
  return HandOutWrapped("LoadTypeLib", {}, failure, library,
                        [&] { return RealLibraries().LoadTypeLib(path, library); });
}

HRESULT RecordingTypeLibraries::LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                               ITypeLib** library) noexcept {
  // The locale is recorded so that a test can follow a caller that tries several in turn. The
  // failure code is separate from LoadTypeLib's, which lets a test fail the registered load and
  // the file load with different answers.
  return HandOutWrapped("LoadRegTypeLib", std::to_string(locale), registeredFailure, library, [&] {
    return RealLibraries().LoadRegTypeLib(libraryId, major, minor, locale, library);
  });
}

// The platform registers its own object: its service may rely on more than ITypeLib.
HRESULT RecordingTypeLibraries::RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath,
                                                LPCOLESTR helpDir) noexcept {
  if (log_.Record("RegisterTypeLib")) return failure;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Membership in the set is what makes the cast valid: a pointer that is not a living wrapper,
    // null included, goes to the platform unchanged. The inner pointer is borrowed without AddRef,
    // so the caller's reference to the wrapper must last through the registration, which runs
    // after the lock is released.
    if (libraries_.count(library) != 0) library = static_cast<Library*>(library)->inner();
  }
  return RealLibraries().RegisterTypeLib(library, fullPath, helpDir);
}

HRESULT RecordingTypeLibraries::UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                                                  SYSKIND system) noexcept {
  // Uses the same code as a failed file load, and the registration stays as it was.
  if (log_.Record("UnRegisterTypeLib")) return failure;
  return RealLibraries().UnRegisterTypeLib(libraryId, major, minor, locale, system);
}

DWORD RecordingModuleImage::GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept {
  // A planned failure does not touch the path buffer. Otherwise the platform's answer and last
  // error reach the caller unchanged, cut paths included.
  if (log_.Record("GetModuleFileNameW", std::to_string(capacity))) {
    platform::systemMessages().SetLastError(failureCode);
    return 0;
  }
  return RealImage().GetModuleFileNameW(module, path, capacity);
}

DWORD_PTR RecordingModuleImage::SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, UINT flags) noexcept {
  return RealImage().SHGetFileInfoW(path, fileAttributes, flags);
}
// Module and resource handles from here on are the platform's real ones, so they must not be mixed
// with those of ModuleImageDouble, which are list positions and addresses of its own.
HMODULE RecordingModuleImage::LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) noexcept {
  return RealImage().LoadLibraryExW(path, reserved, flags);
}
HRSRC RecordingModuleImage::FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept {
  return RealImage().FindResourceW(module, name, type);
}
HGLOBAL RecordingModuleImage::LoadResource(HMODULE module, HRSRC resource) noexcept {
  return RealImage().LoadResource(module, resource);
}
LPVOID RecordingModuleImage::LockResource(HGLOBAL resource) noexcept {
  return RealImage().LockResource(resource);
}
DWORD RecordingModuleImage::SizeofResource(HMODULE module, HRSRC resource) noexcept {
  return RealImage().SizeofResource(module, resource);
}
BOOL RecordingModuleImage::FreeLibrary(HMODULE module) noexcept { return RealImage().FreeLibrary(module); }
// The text is the platform's task memory; CoTaskMemFree below hands it back to the same platform
// form.
HRESULT RecordingModuleImage::StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept {
  return RealImage().StringFromCLSID(clsid, text);
}
void RecordingModuleImage::CoTaskMemFree(LPVOID memory) noexcept { RealImage().CoTaskMemFree(memory); }

}  // namespace tessarine::testing
