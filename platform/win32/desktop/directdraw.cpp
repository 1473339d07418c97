// DirectDraw on the native desktop: DDRAW.DLL's own objects, wrapped in objects of the desktop
// interface (whose layout is not the system's: it has a virtual destructor and no
// QueryInterface). Each wrapper holds one reference to the real object and forwards every call.
#include <algorithm>
#include <new>
#include <vector>

#include "platform/win32/desktop/native.h"

#include <ddraw.h>

namespace desk {

using namespace native;

// DirectDrawCreate obtains the system's object and hands it out inside a DirectDraw wrapper, whose
// CreateSurface in turn wraps each real surface in a Surface. Each wrapper starts with one
// reference, and the Release that drops its count to zero deletes it, which also gives back the
// real object. Primary surfaces list themselves in g_primaries for as long as they live, and
// native::SettleDirectDraw walks that list. Records cross between the two declarations by pointer
// cast, so these compile-time checks stop the build when a size or a listed offset differs.
DESK_SAME_SIZE(GUID);
DESK_SAME_SIZE(DDPIXELFORMAT);
DESK_SAME_FIELD(DDPIXELFORMAT, dwRGBBitCount);
DESK_SAME_FIELD(DDPIXELFORMAT, dwRBitMask);
DESK_SAME_FIELD(DDPIXELFORMAT, dwBBitMask);
DESK_SAME_SIZE(DDSURFACEDESC);
DESK_SAME_FIELD(DDSURFACEDESC, lPitch);
DESK_SAME_FIELD(DDSURFACEDESC, lpSurface);
DESK_SAME_FIELD(DDSURFACEDESC, ddpfPixelFormat);
DESK_SAME_FIELD(DDSURFACEDESC, ddsCaps);
// The capabilities record the display layer passes is the 316-byte one of DirectX 3.
static_assert(sizeof(desk::DDCAPS) == sizeof(::DDCAPS_DX3));
static_assert(offsetof(desk::DDCAPS, dwCaps) == offsetof(::DDCAPS_DX3, dwCaps));

namespace {

using native::Real;
::DDSURFACEDESC* Real(desk::DDSURFACEDESC* desc) {
    // An overload declared in this namespace hides the handle conversions of native, so the
    // using-declaration above has to stay for Real(hwnd) to compile in the classes below.
    return reinterpret_cast<::DDSURFACEDESC*>(desc);
}

class Surface;
// The primary surfaces alive, for SettleDirectDraw.
std::vector<Surface*> g_primaries;

// The destructor is private, so Release is the only way to end a surface: it must be made with new
// and never as a local or a member.
class Surface final : public desk::IDirectDrawSurface {
public:
    // Takes over the caller's reference to the real surface without an AddRef; the destructor
    // gives that one back.
    Surface(::IDirectDrawSurface* real, bool primary) : real_(real), primary_(primary) {
        if (primary_) g_primaries.push_back(this);
    }

    // A read-only lock returns only once the system has carried out the earlier updates.
    void Settle() {
        ::DDSURFACEDESC desc{};
        // DirectDraw rejects a descriptor whose dwSize is not set, so this comes before Lock.
        desc.dwSize = sizeof desc;
        // A lock that fails, as on a lost surface, is passed over: nothing was locked, so nothing
        // may be unlocked.
        if (real_->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) == DD_OK)
            real_->Unlock(desc.lpSurface);
    }

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is kept in a local because references_ is gone after the delete. A new surface
        // holds 1; AddRef answers 2, the next Release 1, and the one after it 0, which destroys
        // the object.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetPixelFormat(desk::DDPIXELFORMAT* format) override {
        return real_->GetPixelFormat(reinterpret_cast<::DDPIXELFORMAT*>(format));
    }
    HRESULT GetSurfaceDesc(desk::DDSURFACEDESC* desc) override {
        return real_->GetSurfaceDesc(Real(desc));
    }
    HRESULT Lock(desk::RECT* rect, desk::DDSURFACEDESC* desc, DWORD flags,
                 desk::HANDLE event) override {
        return real_->Lock(reinterpret_cast<::RECT*>(rect), Real(desc), flags, event);
    }
    HRESULT Unlock(LPVOID surface) override { return real_->Unlock(surface); }
    HRESULT IsLost() override { return real_->IsLost(); }
    HRESULT Restore() override { return real_->Restore(); }

private:
    ~Surface() override {
        // The search must succeed: the constructor listed every primary surface, and nothing else
        // removes one.
        if (primary_) g_primaries.erase(std::find(g_primaries.begin(), g_primaries.end(), this));
        real_->Release();
    }

    ::IDirectDrawSurface* real_;
    // Constant, so that the destructor removes exactly what the constructor listed.
    const bool primary_;
    ULONG references_ = 1;
};

class DirectDraw final : public desk::IDirectDraw {
public:
    explicit DirectDraw(::IDirectDraw* real) : real_(real) {}

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT SetCooperativeLevel(desk::HWND hwnd, DWORD flags) override {
        return real_->SetCooperativeLevel(Real(hwnd), flags);
    }
    HRESULT GetCaps(desk::DDCAPS* driver, desk::DDCAPS* emulation) override {
        // DirectDraw goes by the dwSize the caller has set in each record, not by the type named
        // in this cast.
        return real_->GetCaps(reinterpret_cast<::DDCAPS*>(driver),
                              reinterpret_cast<::DDCAPS*>(emulation));
    }
    HRESULT CreateSurface(desk::DDSURFACEDESC* desc, desk::IDirectDrawSurface** surface,
                          desk::IUnknown* outer) override {
        // The result pointer is checked and then cleared before anything can fail, so every later
        // error leaves the caller with null.
        if (!surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ::IDirectDrawSurface* real = nullptr;
        const ::HRESULT answer = real_->CreateSurface(Real(desc), &real, nullptr);
        // An answer of DD_OK without an object becomes DDERR_GENERIC, so success always comes with
        // a surface.
        if (answer != DD_OK || !real) return answer != DD_OK ? answer : DDERR_GENERIC;
        // ddsCaps counts only when dwFlags says it is filled in. With DDSD_CAPS (0x1) and
        // DDSCAPS_PRIMARYSURFACE (0x200) both set the surface is primary; with dwFlags 0 the same
        // 0x200 is ignored.
        const bool primary = desc && (desc->dwFlags & DDSD_CAPS) &&
                             (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
        *surface = new (std::nothrow) Surface(real, primary);
        if (!*surface) {
            // No wrapper exists to own the reference, so it is given back here.
            real->Release();
            return DDERR_OUTOFMEMORY;
        }
        return DD_OK;
    }

private:
    ~DirectDraw() override { real_->Release(); }

    ::IDirectDraw* real_;
    ULONG references_ = 1;
};

using DirectDrawCreateEntry = ::HRESULT(WINAPI*)(::GUID*, ::IDirectDraw**, ::IUnknown*);

// DDRAW.DLL's DirectDrawCreate: from the loaded library, else from one loaded for this.
DirectDrawCreateEntry RealDirectDrawCreate() {
    // Kept between calls and not freed here. A failed load leaves it null, so the next call tries
    // again.
    static ::HMODULE own = nullptr;
    ::HMODULE module = ::GetModuleHandleA("ddraw.dll");
    if (!module) {
        if (!own) own = LoadQuietly("DDRAW.DLL");
        module = own;
    }
    if (!module) return nullptr;
    return reinterpret_cast<DirectDrawCreateEntry>(
        reinterpret_cast<void (*)()>(::GetProcAddress(module, "DirectDrawCreate")));
}

}  // namespace

void native::SettleDirectDraw() {
    // The loop needs the list unchanged while it runs; Settle only locks and unlocks, so it
    // neither adds nor removes a surface.
    for (Surface* primary : g_primaries) primary->Settle();
}

HRESULT DirectDrawCreate(desk::GUID* driver, desk::IDirectDraw** object, desk::IUnknown* outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    DirectDrawCreateEntry create = RealDirectDrawCreate();
    // Reached both when the library cannot be loaded and when it lacks the entry.
    if (!create) return DDERR_NODIRECTDRAWHW;
    ::IDirectDraw* real = nullptr;
    const ::HRESULT answer = create(reinterpret_cast<::GUID*>(driver), &real, nullptr);
    if (answer != DD_OK || !real) return answer != DD_OK ? answer : DDERR_GENERIC;
    *object = new (std::nothrow) DirectDraw(real);
    if (!*object) {
        real->Release();
        return DDERR_OUTOFMEMORY;
    }
    return DD_OK;
}

}  // namespace desk
