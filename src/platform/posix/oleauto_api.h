// The OLE Automation functions of the POSIX form, under their Windows names, so that callers
// (tests, clients) write the same code on both platforms.
#pragma once

#include "oleauto_types.h"

BSTR SysAllocString(const OLECHAR* text) noexcept;
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) noexcept;
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) noexcept;
UINT SysStringLen(BSTR text) noexcept;
UINT SysStringByteLen(BSTR text) noexcept;
void SysFreeString(BSTR text) noexcept;
HRESULT VarBstrCat(BSTR left, BSTR right, BSTR* result) noexcept;
void VariantInit(VARIANTARG* variant) noexcept;
HRESULT VariantClear(VARIANTARG* variant) noexcept;
HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) noexcept;
HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE type) noexcept;
