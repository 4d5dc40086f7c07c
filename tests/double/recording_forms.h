// The process's own type-library service and module image, with the calls that late-bound
// dispatch makes recorded and able to fail through the call log. Where the real library and
// the module's own file are needed (the dispatch of both classes), the fakes of
// type_libraries_double.h and module_image_double.h cannot stand in; these pass every call on
// to the platform's own form once the log lets it through.
//
// A library that a load hands out is the platform's, wrapped: each of its calls and those of the
// type information it hands out (which is wrapped in turn) is recorded and can fail as the
// platform's would, handing out nothing. The wrappers answer for IUnknown and their own
// interface only and hold one reference to the platform's object for as long as they live.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "call_log.h"
#include "platform/module_image.h"
#include "platform/type_libraries.h"

namespace tessarine::testing {

class RecordingTypeLibraries final : public platform::TypeLibraries {
 public:
  explicit RecordingTypeLibraries(CallLog& log) : log_(log) {}

  // What a failing call returns: a load from a file, a load of the registered library, any other.
  HRESULT failure = static_cast<HRESULT>(0x80029C4A);            // TYPE_E_CANTLOADLIBRARY
  HRESULT registeredFailure = static_cast<HRESULT>(0x8002801D);  // TYPE_E_LIBNOTREGISTERED

  HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) noexcept override;
  HRESULT LoadRegTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                         ITypeLib** library) noexcept override;
  HRESULT RegisterTypeLib(ITypeLib* library, LPCOLESTR fullPath, LPCOLESTR helpDir) noexcept override;
  HRESULT UnRegisterTypeLib(REFGUID libraryId, WORD major, WORD minor, LCID locale,
                            SYSKIND system) noexcept override;

  // What a failing call of a library or a type information returns: a lookup by identifier,
  // index or reference, and any other (each allocates what it hands out).
  HRESULT lookupFailure = static_cast<HRESULT>(0x8002802B);  // TYPE_E_ELEMENTNOTFOUND
  HRESULT memberFailure = static_cast<HRESULT>(0x8007000E);  // E_OUTOFMEMORY

  // Wrapped libraries and type information still referenced, and the attribute and description
  // blocks (TLIBATTR, TYPEATTR, FUNCDESC, VARDESC) handed out and not yet given back.
  long LiveObjects() const noexcept { return objects_.load(); }
  long LiveDescriptions() const noexcept { return descriptions_.load(); }

  class Library;
  class Information;

 private:
  ITypeLib* Wrap(ITypeLib* inner);
  ITypeInfo* Wrap(ITypeInfo* inner);

  // A call that hands out an attribute or description block: recorded (failing with
  // memberFailure and nothing handed out), and the block counted until it is given back.
  template <typename Block, typename Call>
  HRESULT HandOut(std::string_view name, const std::string& arguments, Block** out, Call call) {
    if (out != nullptr) *out = nullptr;
    if (log_.Record(name, arguments)) return memberFailure;
    const HRESULT hr = call();
    if (SUCCEEDED(hr)) ++descriptions_;
    return hr;
  }
  void GiveBack(const void* block) noexcept {
    if (block != nullptr) --descriptions_;
  }
  // A call that hands out a library or a type information: recorded (failing with `failure`
  // and nothing handed out), and what the platform hands out wrapped.
  template <typename Object, typename Call>
  HRESULT HandOutWrapped(std::string_view name, const std::string& arguments, HRESULT failure, Object** out,
                         Call call) {
    if (out != nullptr) *out = nullptr;
    if (log_.Record(name, arguments)) return failure;
    const HRESULT hr = call();
    if (SUCCEEDED(hr) && out != nullptr) *out = Wrap(*out);
    return hr;
  }

  CallLog& log_;
  std::atomic<long> objects_{0};
  std::atomic<long> descriptions_{0};
  std::mutex mutex_;
  std::set<const ITypeLib*> libraries_;  // the wrappers alive, to hand the platform its own
};

// Records and can fail GetModuleFileNameW (leaving `failureCode` as the last error); every
// other call passes through unrecorded.
class RecordingModuleImage final : public platform::ModuleImage {
 public:
  explicit RecordingModuleImage(CallLog& log) : log_(log) {}

  DWORD failureCode = 126;  // ERROR_MOD_NOT_FOUND

  DWORD GetModuleFileNameW(HMODULE module, LPWSTR path, DWORD capacity) noexcept override;
  DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, UINT flags) noexcept override;
  HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) noexcept override;
  HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept override;
  HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept override;
  LPVOID LockResource(HGLOBAL resource) noexcept override;
  DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept override;
  BOOL FreeLibrary(HMODULE module) noexcept override;
  HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept override;
  void CoTaskMemFree(LPVOID memory) noexcept override;

 private:
  CallLog& log_;
};

}  // namespace tessarine::testing
