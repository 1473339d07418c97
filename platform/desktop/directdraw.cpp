// DirectDraw in the desktop model: the primary surface is the screen's own memory (a lock answers
// its address, row step and pixel format; writing there changes the screen at once). Surfaces are
// lost by a mode change, the full-screen mode, or a test; Restore cures a loss unless the mode
// changed. Also the display-mode change and the screen's memory.
#include <cstring>

#include "platform/desktop/internal.h"

namespace desk {

// Hands out the screen memory as a DirectDraw primary surface and changes the display mode beneath
// it. Each surface notes the mode it was made in and enters itself in the model's surface list,
// through which mode changes, full-screen switches and resets mark it lost. Lock gives a pointer
// straight into the screen memory, and Unlock passes the result on to the display. SetScreen
// reassigns that memory, so a pointer from an earlier Lock must not be used after a mode change.
// Callers own surfaces by reference count, and the last Release removes the surface from the list
// and deletes it.
class PrimarySurface : public IDirectDrawSurface {
public:
    PrimarySurface() {
        Model& m = M();
        width_ = m.screen.width;
        height_ = m.screen.height;
        depth_ = m.screen.depth;
        m.surfaces.push_back(this);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        if (--refs_) return refs_;
        auto& list = M().surfaces;
        // Must happen before the delete, or LoseAllSurfaces would reach a dead object. After a
        // reset the surface is no longer listed and the erase removes nothing.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        delete this;
        return 0;
    }
    HRESULT GetPixelFormat(DDPIXELFORMAT* format) override {
        if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
        Fill(format);
        return DD_OK;
    }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override {
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        // Without an area the description carries no memory address; only Lock gives one.
        Describe(desc, nullptr);
        return DD_OK;
    }
    HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD, HANDLE) override {
        Model& m = M();
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        // Loss is tested before the forced answer and the busy state, so a lost surface reports
        // its loss in each case.
        if (orphan_ || lost_ || ModeChanged()) {
            // Makes the loss stick: even if the old mode comes back, the surface needs a Restore
            // before it can be locked.
            lost_ = true;
            return DDERR_SURFACELOST;
        }
        if (m.lockAnswer != DD_OK) return m.lockAnswer;
        // One lock at a time for the whole surface, even when the two rectangles would not
        // overlap.
        if (locked_) return DDERR_SURFACEBUSY;
        RECT area{0, 0, width_, height_};
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || rect->right > width_ || rect->bottom > height_ || Empty(*rect))
                return DDERR_INVALIDPARAMS;
            area = *rect;
        }
        Describe(desc, &area);
        locked_ = true;
        return DD_OK;
    }
    HRESULT Unlock(LPVOID) override {
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        if (!orphan_) {
            Model& m = M();
            // The caller wrote straight into the screen memory, so what changed is unknown and the
            // whole screen is marked.
            MarkScreenDirty(RECT{0, 0, m.screen.width, m.screen.height});
            FlushPixels();
        }
        return DD_OK;
    }
    HRESULT IsLost() override { return orphan_ || lost_ || ModeChanged() ? DDERR_SURFACELOST : DD_OK; }
    HRESULT Restore() override {
        // A surface from another mode, or from before a reset, cannot be brought back; the caller
        // has to create a new one.
        if (orphan_ || ModeChanged()) return DDERR_WRONGMODE;
        if (!lost_) return DD_OK;
        if (M().restoreFails) return DDERR_WRONGMODE;
        lost_ = false;
        return DD_OK;
    }
    void Lose() { lost_ = true; }
    // Nothing clears orphan_ again, so from here on Lock and Restore fail until the holder
    // releases the surface.
    void Orphan() {
        orphan_ = true;
        lost_ = true;
    }

private:
    // Private, so that outside code has to go through Release.
    ~PrimarySurface() override = default;
    bool ModeChanged() const {
        const Screen& s = M().screen;
        return s.width != width_ || s.height != height_ || s.depth != depth_;
    }
    void Fill(DDPIXELFORMAT* f) const {
        Model& m = M();
        *f = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 0, 0, 0, 0, 0};
        switch (depth_) {
        case 8: f->dwFlags |= DDPF_PALETTEINDEXED8; f->dwRGBBitCount = 8; break;
        // A 15-bit screen reports 16 bits per pixel, as each pixel takes two bytes; only the masks
        // tell it from the 16-bit case.
        case 15: f->dwRGBBitCount = 16; f->dwRBitMask = 0x7C00; f->dwGBitMask = 0x03E0; f->dwBBitMask = 0x001F; break;
        case 16: f->dwRGBBitCount = 16; f->dwRBitMask = 0xF800; f->dwGBitMask = 0x07E0; f->dwBBitMask = 0x001F; break;
        case 24: f->dwRGBBitCount = 24; f->dwRBitMask = 0xFF0000; f->dwGBitMask = 0xFF00; f->dwBBitMask = 0xFF; break;
        default: f->dwRGBBitCount = 32; f->dwRBitMask = 0xFF0000; f->dwGBitMask = 0xFF00; f->dwBBitMask = 0xFF; break;
        }
        // One mask that is not zero is enough to replace all three, the zero ones included.
        if (m.maskR || m.maskG || m.maskB) {
            f->dwRBitMask = m.maskR;
            f->dwGBitMask = m.maskG;
            f->dwBBitMask = m.maskB;
        }
    }
    void Describe(DDSURFACEDESC* d, const RECT* area) const {
        Model& m = M();
        // The memset wipes the caller's structure size too, so it is kept and put back.
        DWORD size = d->dwSize;
        memset(d, 0, sizeof *d);
        d->dwSize = size;
        d->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | (area ? DDSD_LPSURFACE : 0);
        RECT r = area ? *area : RECT{0, 0, width_, height_};
        d->dwWidth = static_cast<DWORD>(r.right - r.left);
        d->dwHeight = static_cast<DWORD>(r.bottom - r.top);
        // The step between rows of the whole screen, even for a smaller locked area. On a
        // 1024-wide 16-bit screen it is 2048, so a lock at left 10, top 5 starts at byte 5 * 2048
        // + 10 * 2 = 10260.
        d->lPitch = m.screen.pitch;
        if (area)
            d->lpSurface = m.screen.memory.data() + static_cast<size_t>(r.top) * m.screen.pitch +
                           static_cast<size_t>(r.left) * m.screen.bytes;
        Fill(&d->ddpfPixelFormat);
        d->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_VISIBLE;
    }

    ULONG refs_ = 1;
    bool lost_ = false, locked_ = false, orphan_ = false;
    int width_, height_, depth_;
};

namespace {

// Holds nothing but its reference count. Surfaces do not refer back to it, so they stay usable
// after it is released.
class DirectDrawObject : public IDirectDraw {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        if (--refs_) return refs_;
        delete this;
        return 0;
    }
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
        // Only normal sharing of the screen is modelled; exclusive mode is refused. A null window
        // is accepted, a dead one is not.
        if (flags != DDSCL_NORMAL) return DDERR_INVALIDPARAMS;
        if (hwnd && !W(hwnd)) return DDERR_INVALIDPARAMS;
        return DD_OK;
    }
    HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override {
        if (!driver && !emulation) return DDERR_INVALIDPARAMS;
        // Both sizes are checked before either structure is written, so a failed call changes
        // neither.
        if ((driver && driver->dwSize != sizeof(DDCAPS)) || (emulation && emulation->dwSize != sizeof(DDCAPS)))
            return DDERR_INVALIDPARAMS;
        for (DDCAPS* c : {driver, emulation}) {
            if (!c) continue;
            memset(c, 0, sizeof *c);
            c->dwSize = sizeof(DDCAPS);
            c->dwCaps = DDCAPS_BLT | DDCAPS_BLTSTRETCH;
        }
        // Bank switching is reported for the driver only, not in the emulation capabilities.
        if (driver && M().bankSwitched) driver->dwCaps |= DDCAPS_BANKSWITCHED;
        return DD_OK;
    }
    // Only the primary surface exists in the model.
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override {
        if (!surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || outer) return DDERR_INVALIDPARAMS;
        if (!(desc->dwFlags & DDSD_CAPS) || !(desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) return DDERR_UNSUPPORTED;
        *surface = new PrimarySurface;
        return DD_OK;
    }

private:
    ~DirectDrawObject() override = default;
    ULONG refs_ = 1;
};

}  // namespace

HRESULT DirectDrawCreate(GUID*, IDirectDraw** object, IUnknown* outer) {
    if (!object) return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (outer) return DDERR_INVALIDPARAMS;
    // This test includes the depth, so creation fails on a 24- or 32-bit screen even through a
    // function pointer fetched earlier.
    if (!DeskFacilityPresent(DESK_DIRECTDRAW)) return DDERR_NODIRECTDRAWHW;
    *object = new DirectDrawObject;
    return DD_OK;
}

// Only marks the surfaces. They stay listed, and Restore can cure them while the mode is the one
// they were made in.
void LoseAllSurfaces() {
    for (PrimarySurface* s : M().surfaces) s->Lose();
}

// Surfaces that callers still hold after a reset answer "lost" and cannot be restored.
void ReleaseAllSurfaces() {
    Model& m = M();
    for (PrimarySurface* s : m.surfaces) s->Orphan();
    // Takes the surfaces off the list without deleting them; the callers' references still decide
    // when they go.
    m.surfaces.clear();
}

bool SetScreen(int width, int height, int depth) {
    Model& m = M();
    Screen& s = m.screen;
    s.width = width;
    s.height = height;
    s.depth = depth;
    // Bytes per pixel: depths 15 and 16 both take 2.
    s.bytes = depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4;
    // Rows are padded to a multiple of four bytes: 1023 pixels at 24 bits take 3069 bytes and get
    // a pitch of 3072.
    s.pitch = (width * s.bytes + 3) & ~3;
    s.memory.assign(static_cast<size_t>(s.pitch) * static_cast<size_t>(height), 0);
    // The cleared memory no longer holds a drawn cursor, so there is nothing to remove before the
    // next drawing.
    m.cursorDrawn = false;
    m.cursorPos.x = std::min<LONG>(m.cursorPos.x, width - 1);
    m.cursorPos.y = std::min<LONG>(m.cursorPos.y, height - 1);
    return true;
}

// The screen size changes when the back end can follow; the depth may change only between the
// depths the model knows. Windows keep their places, every surface is lost.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    Model& m = M();
    if (!m.displayMode) return DISP_CHANGE_FAILED;
    // A null mode asks for the stored mode, so these values stand unless a mode is given.
    int width = m.registryWidth, height = m.registryHeight, depth = m.registryDepth;
    if (mode) {
        // A structure that ends just before dmICMMethod is accepted, as older callers pass it; one
        // larger than the type known here is not.
        if (mode->dmSize < offsetof(DEVMODEA, dmICMMethod) || mode->dmSize > sizeof(DEVMODEA)) return DISP_CHANGE_BADPARAM;
        // The cap keeps a huge unsigned value positive in an int: 4294967295 becomes 1048576,
        // which the range test below refuses. A field that is not flagged keeps the current value.
        width = (mode->dmFields & DM_PELSWIDTH) ? static_cast<int>(std::min<DWORD>(mode->dmPelsWidth, 1 << 20)) : m.screen.width;
        height = (mode->dmFields & DM_PELSHEIGHT) ? static_cast<int>(std::min<DWORD>(mode->dmPelsHeight, 1 << 20)) : m.screen.height;
        depth = m.screen.depth;
        if (mode->dmFields & DM_BITSPERPEL) {
            depth = static_cast<int>(std::min<DWORD>(mode->dmBitsPerPel, 64));
            // Surfaces report 16 bits at depth 15, so a request for 16 on such a screen means the
            // present depth and must not count as a change.
            if (depth == 16 && m.screen.depth == 15) depth = 15;
        }
    }
    if (width < 16 || height < 16 || width > 16384 || height > 16384) return DISP_CHANGE_BADMODE;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return DISP_CHANGE_BADMODE;
    if (m.backend && m.backend->SetDisplayMode && !m.backend->SetDisplayMode(width, height, depth))
        return DISP_CHANGE_BADMODE;
    // A test ends here, before the model's screen, its surfaces or the stored mode are touched.
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    // Asking for the mode already set loses no surfaces and posts no message.
    if (width != m.screen.width || height != m.screen.height || depth != m.screen.depth) {
        // Must be worked out before SetScreen overwrites the old depth. Going from 8 bits to 8
        // bits keeps the system palette; other changes reset it.
        bool palette = depth == 8 && m.screen.depth == 8;
        SetScreen(width, height, depth);
        m.workArea = RECT{0, 0, width, height};
        if (!palette) ResetSystemPalette();
        // Surfaces notice a changed mode themselves, but marking them keeps them lost even if the
        // old mode returns before their next use.
        LoseAllSurfaces();
        // The new depth can make DirectDraw appear or vanish.
        UpdateFacilities();
        InvalidateRect(nullptr, nullptr, TRUE);
        PostToTopLevel(WM_DISPLAYCHANGE, static_cast<WPARAM>(depth), MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
        for (HWND h : m.top)
            if (HWND__* w = W(h)) {
                TellBackend(w);
                w->dirty = true;
            }
        CursorUpdate();
    }
    // Also runs when the mode did not change, so a caller can store the present mode as the one to
    // go back to.
    if (flags & CDS_UPDATEREGISTRY) {
        m.registryWidth = width;
        m.registryHeight = height;
        m.registryDepth = depth;
    }
    return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace desk
