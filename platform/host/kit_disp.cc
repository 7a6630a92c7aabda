// Host media kit: the display. Device, video layer and input port with their
// attributes and enable states; the current picture (decoded video from the
// bound decoder channel, or the still put into the input port); and the view
// of the HDMI output (picture scaled into the input window over the
// background colour, the framebuffer's opaque pixels on top), written as PNG
// to "/run/hdmi.png" when asked and whenever the still or the overlay changes.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/kit_internal.h"
#include "platform/host/mi_kit_sim.h"
#include "platform/host/host_fb_sim.h"
#include "platform/platform.h"

namespace kit {
namespace {

// Models one display device with one video layer and one input port, and composes in software what
// the HDMI output would show. All state is in g_disp, used under the kit lock. Setup goes device
// attributes, enable, bind layer, layer attributes, enable layer, port attributes, enable port;
// the kDispNeeds table states what each call requires, and teardown runs backwards. Pictures come
// in through DispPortPicture and replace the previous one. Compose then draws background, scaled
// picture and framebuffer overlay, and WritePng stores the result when asked or when a still or
// overlay change triggers AutoPng.
struct DispState {
    bool bPubSet = false;
    MI_DISP_PUB_ATTR_S stPub{};
    bool bEnabled = false;
    MI_DISP_HDMI_PARAM_S stHdmi{};
    // video layer 0
    bool bLayerBound = false;
    bool bLayerAttrSet = false;
    MI_DISP_VIDEOLAYER_ATTR_S stLayer{};
    bool bLayerEnabled = false;
    // input port 0 of layer 0
    bool bPortAttrSet = false;
    MI_DISP_INPUTPORT_ATTR_S stPort{};
    bool bPortEnabled = false;
    uint32_t eSyncMode = 0;
    bool bHasPicture = false;
    Picture stPicture;
    uint32_t u32PngCount = 0;
};

DispState g_disp;

// Conversion results can leave the byte range at strong colours, and a bare cast would wrap them:
// 260 would turn into 4 instead of 255.
uint8_t Clamp(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 YCbCr to RGB, limited or full range.
void YuvToRgb(const Picture& p, uint32_t x, uint32_t y, uint8_t* rgb) {
    int Y = p.y[(size_t)y * p.w + x];
    // The chroma planes have half the size in both directions, with an odd width rounded up. For a
    // picture 5 wide, a chroma row has 3 samples, so the pixel x=4, y=3 uses index 1 * 3 + 2 = 5.
    size_t ci = (size_t)(y / 2) * ((p.w + 1) / 2) + x / 2;
    int U = p.u[ci] - 128, V = p.v[ci] - 128;
    int r, g, b;
    // Both branches use fixed-point factors scaled by 1024, for example 1436 / 1024 = 1.402 for
    // red from V.
    if (p.bFullRange) {
        r = Y * 1024 + 1436 * V;
        g = Y * 1024 - 352 * U - 731 * V;
        b = Y * 1024 + 1815 * U;
    } else {
        // Limited range puts black at 16 and white at 235, and 1192 / 1024 stretches that to the
        // full byte: for Y=235 without colour, 219 * 1192 = 261048, which rounds to 255 below.
        int C = (Y - 16) * 1192;
        r = C + 1634 * V;
        g = C - 401 * U - 832 * V;
        b = C + 2066 * U;
    }
    // Adding 512, half of 1024, before the shift rounds to the nearest value instead of down.
    rgb[0] = Clamp((r + 512) >> 10);
    rgb[1] = Clamp((g + 512) >> 10);
    rgb[2] = Clamp((b + 512) >> 10);
}

// Compose the view (lock held).
bool Compose(std::vector<uint8_t>* pRgb, uint32_t* pW, uint32_t* pH) {
    // With the device off there is no view at all, and callers get a failure instead of a black
    // image.
    if (!g_disp.bEnabled) return false;
    uint32_t W = 1920, H = 1080;
    // The output takes the layer size once it has been set, even while the layer is off, so the
    // image size stays the same when video stops. The window stored with the layer attributes is
    // not used here.
    if (g_disp.bLayerAttrSet && g_disp.stLayer.u32LayerWidth && g_disp.stLayer.u32LayerHeight) {
        W = g_disp.stLayer.u32LayerWidth;
        H = g_disp.stLayer.u32LayerHeight;
    }
    pRgb->assign((size_t)W * H * 3, 0);
    // The colour is read as 0xRRGGBB: 0x102030 gives red 0x10, green 0x20, blue 0x30.
    uint8_t bg[3] = {(uint8_t)(g_disp.stPub.u32BgColor >> 16), (uint8_t)(g_disp.stPub.u32BgColor >> 8),
                     (uint8_t)g_disp.stPub.u32BgColor};
    for (size_t i = 0; i < (size_t)W * H; ++i) memcpy(&(*pRgb)[i * 3], bg, 3);

    const Picture& p = g_disp.stPicture;
    // Layer, port and picture must all be present; otherwise the background stays visible and the
    // overlay is still drawn on it.
    if (g_disp.bLayerEnabled && g_disp.bPortEnabled && g_disp.bHasPicture && p.w && p.h) {
        const MI_DISP_WINDOW_S& win = g_disp.stPort.stDispWin;
        // A window width or height of 0 stands for the whole output in that direction.
        uint32_t ww = win.u16Width ? win.u16Width : W, wh = win.u16Height ? win.u16Height : H;
        for (uint32_t y = 0; y < wh; ++y) {
            uint32_t oy = win.u16Y + y;
            // A window reaching past the output is clipped, not shrunk: the scale still follows
            // the full window, so the part outside is simply lost.
            if (oy >= H) break;
            // Nearest-sample scaling. With 720 picture lines in a 1080-line window, y=1079 gives
            // 1079 * 720 / 1080 = 719, the last line. As y stays below wh, the result stays below
            // p.h. The 64-bit product keeps large sizes from overflowing.
            uint32_t sy = (uint32_t)((uint64_t)y * p.h / wh);
            for (uint32_t x = 0; x < ww; ++x) {
                uint32_t ox = win.u16X + x;
                if (ox >= W) break;
                uint32_t sx = (uint32_t)((uint64_t)x * p.w / ww);
                YuvToRgb(p, sx, sy, &(*pRgb)[((size_t)oy * W + ox) * 3]);
            }
        }
    }

    std::vector<uint16_t> fb;
    uint32_t fw = 0, fh = 0;
    bool bShown = false;
    // Takes the framebuffer lock inside the kit lock. It returns false without a 16-bit mapping,
    // and then no overlay is drawn.
    if (HOSTFB_Canvas(&fb, &fw, &fh, &bShown) && bShown) {
        // The canvas is laid one to one from the top left corner: a smaller one leaves the rest of
        // the view untouched and a larger one is cropped.
        for (uint32_t y = 0; y < fh && y < H; ++y) {
            for (uint32_t x = 0; x < fw && x < W; ++x) {
                uint16_t px = fb[(size_t)y * fw + x];
                if (!(px & 0x8000)) continue;  // alpha bit clear: transparent
                uint8_t* o = &(*pRgb)[((size_t)y * W + x) * 3];
                // Pixels are 1-5-5-5: alpha in bit 15, then red, green and blue from high to low.
                uint32_t r = (px >> 10) & 0x1F, g = (px >> 5) & 0x1F, b = px & 0x1F;
                // Repeating the top bits in the low ones spreads 5 bits over the whole byte: 0x1F
                // becomes 0xFF and 0x10 becomes 0x84, where a shift alone would stop at 0xF8.
                o[0] = (uint8_t)((r << 3) | (r >> 2));
                o[1] = (uint8_t)((g << 3) | (g >> 2));
                o[2] = (uint8_t)((b << 3) | (b >> 2));
            }
        }
    }
    *pW = W;
    *pH = H;
    return true;
}

int32_t WritePng(const std::vector<uint8_t>& rgb, uint32_t W, uint32_t H, const char* pszPath) {
    std::string path = PLAT_PathStr(pszPath);
    if (PLAT_MakeParentDirs(pszPath) != 0) return -1;
    // The image is built under a temporary name in the same folder and renamed at the end, so a
    // reader sees either the old picture or the complete new one. The process id keeps two
    // processes from writing the same temporary file.
    std::string tmp = path + ".tmp." + std::to_string((long)getpid());
    FILE* f = fopen(tmp.c_str(), "wb");
    if (f == nullptr) return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero. Any
    // failure in the png calls below therefore ends up in this cleanup, as does a failed
    // allocation.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        unlink(tmp.c_str());
        return -1;
    }
    png_init_io(png, f);
    // Level 1 trades file size for speed, which matters as the whole view is written again on each
    // still or overlay change.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < H; ++y) png_write_row(png, const_cast<png_bytep>(&rgb[(size_t)y * W * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the last buffered bytes, so a full disk may show up only here. The rename
    // runs only after it succeeds; on failure the previous image stays in place.
    if (fclose(f) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// The view changed on its own: write the PNG (lock held).
void AutoPng() {
    std::vector<uint8_t> rgb;
    uint32_t W, H;
    // With the display off nothing is written, and the last image stays on disk.
    if (!Compose(&rgb, &W, &H)) return;
    // Counts only images written on a change; those asked for through DispWriteViewPng or
    // MIKIT_DispWritePng are left out.
    if (WritePng(rgb, W, H, "/run/hdmi.png") == 0) g_disp.u32PngCount++;
}

// For a reader outside the process: the canvas as it is now, 16-bit pixels,
// little-endian, row after row, and the report line (lock held).
void ReportCanvas() {
    // Leave before copying the canvas when reports are off, as the file is of use only together
    // with its report line.
    if (!ReportOn()) return;
    std::vector<uint16_t> px;
    uint32_t w = 0, h = 0;
    bool bShown = false;
    if (!HOSTFB_Canvas(&px, &w, &h, &bShown)) return;
    std::vector<uint8_t> raw(px.size() * 2);
    for (size_t i = 0; i < px.size(); ++i) {
        // Split by hand so the file does not depend on the byte order of the host: 0x8001 is
        // stored as 01 80.
        raw[2 * i] = (uint8_t)(px[i] & 0xFF);
        raw[2 * i + 1] = (uint8_t)(px[i] >> 8);
    }
    // The file is written before the line is reported, so whoever reacts to the line finds the
    // matching canvas. If the write fails, no line goes out.
    if (PLAT_WriteFileAtomic("/run/fb0.canvas", raw.data(), raw.size(), 0644) != 0) return;
    Report("fb shown=%d %ux%u", bShown ? 1 : 0, w, h);
}

bool LayerOk(uint32_t u32Layer) { return u32Layer == 0; }
bool PortOk(uint32_t u32Layer, uint32_t u32Port) { return u32Layer == 0 && u32Port == 0; }

}  // namespace

bool DispPortEnabled(uint32_t u32Layer, uint32_t u32Port) {
    // The range check comes first because one flag serves the only port; without it, any layer or
    // port number would seem enabled.
    return PortOk(u32Layer, u32Port) && g_disp.bPortEnabled;
}

// Entry for stills and decoded video alike; the kit lock must be held, as AutoPng needs it. A
// picture for a port that is off is dropped without an error. The picture is kept by value, so the
// view can be composed again later.
void DispPortPicture(uint32_t u32Layer, const Picture& pic, bool bWritePng) {
    if (!DispPortEnabled(u32Layer, 0)) return;
    g_disp.stPicture = pic;
    g_disp.bHasPicture = true;
    // Decoded video passes false here, so playing does not write a PNG for each frame; its current
    // picture is composed when a view is next asked for.
    if (!bWritePng) return;
    Report("disp still %ux%u", pic.w, pic.h);
    AutoPng();
}

void DispTakePicture(uint32_t u32Chn, const Picture& pic) {
    uint32_t u32Layer;
    // The layer number is used only when the binding lookup succeeds; a decoder channel that is
    // not bound to the display has its picture ignored.
    if (SysBoundToDisp(u32Chn, &u32Layer)) DispPortPicture(u32Layer, pic, false);
}

// Called by PLAT_FbIoctl after a show or alpha change. It takes the kit lock itself and the
// framebuffer lock through HOSTFB_Canvas, so the caller must not hold the latter. Drawing into the
// mapping alone does not come through here.
void DispOverlayChanged() {
    std::lock_guard<std::mutex> l(Lock());
    ReportCanvas();
    AutoPng();
}

// Takes no lock, so the caller must hold the kit lock. Returns -1 when the display is off or the
// file cannot be written.
int32_t DispWriteViewPng() {
    std::vector<uint8_t> rgb;
    uint32_t W, H;
    if (!Compose(&rgb, &W, &H)) return -1;
    return WritePng(rgb, W, H, "/run/hdmi.png");
}

// Drops the attributes, the picture and the image count, but leaves an image already written on
// disk.
void DispReset() { g_disp = DispState(); }

}  // namespace kit

namespace {

constexpr uint32_t kKitMod = MI_KIT_MOD_DISP;

// Display state words.
bool Ready(uint32_t) { return kit::SysReady(); }
bool PubSet(uint32_t) { return kit::g_disp.bPubSet; }
bool Enabled(uint32_t) { return kit::g_disp.bEnabled; }
// Binding is separate from enabling: a bound layer blocks MI_DISP_Disable, and an enabled one
// blocks unbinding.
bool LayerBound(uint32_t) { return kit::g_disp.bLayerBound; }
bool LayerAttrSet(uint32_t) { return kit::g_disp.bLayerAttrSet; }
bool LayerEnabled(uint32_t) { return kit::g_disp.bLayerEnabled; }
bool PortAttrSet(uint32_t) { return kit::g_disp.bPortAttrSet; }
bool PortEnabled(uint32_t) { return kit::g_disp.bPortEnabled; }

// Which state each display call needs.
const kit::CALL_NEEDS_S kDispNeeds[] = {
    {"MI_DISP_SetPubAttr", {{Ready, true, MI_KIT_ERR_NOT_INIT}, {Enabled, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_Enable",
     {{Ready, true, MI_KIT_ERR_NOT_INIT}, {PubSet, true, MI_KIT_ERR_NOT_CONFIG}, {Enabled, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_Disable", {{Enabled, true, MI_KIT_ERR_NOT_PERM}, {LayerBound, false, MI_KIT_ERR_BUSY}}},
    {"MI_DISP_BindVideoLayer", {{Enabled, true, MI_KIT_ERR_NOT_PERM}, {LayerBound, false, MI_KIT_ERR_EXIST}}},
    {"MI_DISP_UnBindVideoLayer", {{LayerBound, true, MI_KIT_ERR_UNEXIST}, {LayerEnabled, false, MI_KIT_ERR_BUSY}}},
    {"MI_DISP_SetVideoLayerAttr", {{LayerBound, true, MI_KIT_ERR_NOT_PERM}, {LayerEnabled, false, MI_KIT_ERR_BUSY}}},
    {"MI_DISP_GetVideoLayerAttr", {{LayerAttrSet, true, MI_KIT_ERR_NOT_CONFIG}}},
    {"MI_DISP_EnableVideoLayer",
     {{LayerBound, true, MI_KIT_ERR_NOT_PERM},
      {LayerAttrSet, true, MI_KIT_ERR_NOT_CONFIG},
      {LayerEnabled, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_DisableVideoLayer", {{LayerEnabled, true, MI_KIT_ERR_NOT_PERM}, {PortEnabled, false, MI_KIT_ERR_BUSY}}},
    {"MI_DISP_SetInputPortAttr", {{LayerEnabled, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_GetInputPortAttr", {{PortAttrSet, true, MI_KIT_ERR_NOT_CONFIG}}},
    {"MI_DISP_EnableInputPort",
     {{PortAttrSet, true, MI_KIT_ERR_NOT_CONFIG},
      {LayerEnabled, true, MI_KIT_ERR_NOT_PERM},
      {PortEnabled, false, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_DisableInputPort", {{PortEnabled, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_SetInputPortSyncMode", {{PortEnabled, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_GetHdmiParam", {{Enabled, true, MI_KIT_ERR_NOT_PERM}}},
    {"MI_DISP_SetHdmiParam", {{Enabled, true, MI_KIT_ERR_NOT_PERM}}},
};

}  // namespace

int32_t MI_DISP_SetPubAttr(uint32_t u32Dev, const MI_DISP_PUB_ATTR_S* pstAttr) {
    KIT_ENTER("MI_DISP_SetPubAttr", "%u, bg=%#x, intf=%u, sync=%u", u32Dev, pstAttr ? pstAttr->u32BgColor : 0,
              pstAttr ? pstAttr->eIntfType : 0, pstAttr ? pstAttr->eIntfSync : 0);
    KIT_NEEDS(kDispNeeds, 0);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    // The background colour comes from here. The table refuses this call while the device is
    // enabled, so changing the colour means disabling it first.
    kit::g_disp.stPub = *pstAttr;
    kit::g_disp.bPubSet = true;
    return 0;
}

int32_t MI_DISP_Enable(uint32_t u32Dev) {
    KIT_ENTER("MI_DISP_Enable", "%u", u32Dev);
    KIT_NEEDS(kDispNeeds, 0);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    kit::g_disp.bEnabled = true;
    return 0;
}

int32_t MI_DISP_Disable(uint32_t u32Dev) {
    KIT_ENTER("MI_DISP_Disable", "%u", u32Dev);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    // Reached only with the layer unbound. The attributes stay set, so enabling again needs no new
    // MI_DISP_SetPubAttr.
    kit::g_disp.bEnabled = false;
    return 0;
}

int32_t MI_DISP_BindVideoLayer(uint32_t u32Layer, uint32_t u32Dev) {
    KIT_ENTER("MI_DISP_BindVideoLayer", "%u, %u", u32Layer, u32Dev);
    KIT_ARG(kit::LayerOk(u32Layer) && u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    kit::g_disp.bLayerBound = true;
    return 0;
}

int32_t MI_DISP_UnBindVideoLayer(uint32_t u32Layer, uint32_t u32Dev) {
    KIT_ENTER("MI_DISP_UnBindVideoLayer", "%u, %u", u32Layer, u32Dev);
    KIT_ARG(kit::LayerOk(u32Layer) && u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    // The layer attributes survive the unbinding, so a layer bound again can be enabled with the
    // old ones.
    kit::g_disp.bLayerBound = false;
    return 0;
}

int32_t MI_DISP_SetVideoLayerAttr(uint32_t u32Layer, const MI_DISP_VIDEOLAYER_ATTR_S* pstAttr) {
    KIT_ENTER("MI_DISP_SetVideoLayerAttr", "%u, win=%u,%u,%ux%u, size=%ux%u, fmt=%u", u32Layer,
              pstAttr ? pstAttr->stDispWin.u16X : 0, pstAttr ? pstAttr->stDispWin.u16Y : 0,
              pstAttr ? pstAttr->stDispWin.u16Width : 0, pstAttr ? pstAttr->stDispWin.u16Height : 0,
              pstAttr ? pstAttr->u32LayerWidth : 0, pstAttr ? pstAttr->u32LayerHeight : 0,
              pstAttr ? pstAttr->ePixFormat : 0);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(kit::LayerOk(u32Layer), MI_KIT_ERR_ILLEGAL_PARAM);
    // The size becomes the size of the composed view, at 3 bytes a pixel, so the limit of 4096
    // each way caps that buffer at 48 MiB.
    KIT_ARG(pstAttr->u32LayerWidth > 0 && pstAttr->u32LayerWidth <= 4096 && pstAttr->u32LayerHeight > 0 &&
                pstAttr->u32LayerHeight <= 4096,
            MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    kit::g_disp.stLayer = *pstAttr;
    kit::g_disp.bLayerAttrSet = true;
    return 0;
}

int32_t MI_DISP_GetVideoLayerAttr(uint32_t u32Layer, MI_DISP_VIDEOLAYER_ATTR_S* pstAttr) {
    KIT_ENTER("MI_DISP_GetVideoLayerAttr", "%u", u32Layer);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(kit::LayerOk(u32Layer), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    *pstAttr = kit::g_disp.stLayer;
    return 0;
}

int32_t MI_DISP_EnableVideoLayer(uint32_t u32Layer) {
    KIT_ENTER("MI_DISP_EnableVideoLayer", "%u", u32Layer);
    KIT_ARG(kit::LayerOk(u32Layer), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    kit::g_disp.bLayerEnabled = true;
    return 0;
}

int32_t MI_DISP_DisableVideoLayer(uint32_t u32Layer) {
    KIT_ENTER("MI_DISP_DisableVideoLayer", "%u", u32Layer);
    KIT_ARG(kit::LayerOk(u32Layer), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    // The port must already be off, so its picture has been dropped by then; the port attributes
    // are kept.
    kit::g_disp.bLayerEnabled = false;
    return 0;
}

int32_t MI_DISP_SetInputPortAttr(uint32_t u32Layer, uint32_t u32Port, const MI_DISP_INPUTPORT_ATTR_S* pstAttr) {
    KIT_ENTER("MI_DISP_SetInputPortAttr", "%u, %u, win=%u,%u,%ux%u, src=%ux%u", u32Layer, u32Port,
              pstAttr ? pstAttr->stDispWin.u16X : 0, pstAttr ? pstAttr->stDispWin.u16Y : 0,
              pstAttr ? pstAttr->stDispWin.u16Width : 0, pstAttr ? pstAttr->stDispWin.u16Height : 0,
              pstAttr ? pstAttr->u16SrcWidth : 0, pstAttr ? pstAttr->u16SrcHeight : 0);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(kit::PortOk(u32Layer, u32Port), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    // Allowed while the port is on, so a window can be moved under a running picture. No image is
    // written for it; the next composed view shows the new place.
    kit::g_disp.stPort = *pstAttr;
    kit::g_disp.bPortAttrSet = true;
    return 0;
}

int32_t MI_DISP_GetInputPortAttr(uint32_t u32Layer, uint32_t u32Port, MI_DISP_INPUTPORT_ATTR_S* pstAttr) {
    KIT_ENTER("MI_DISP_GetInputPortAttr", "%u, %u", u32Layer, u32Port);
    KIT_ARG(pstAttr != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(kit::PortOk(u32Layer, u32Port), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    *pstAttr = kit::g_disp.stPort;
    return 0;
}

int32_t MI_DISP_EnableInputPort(uint32_t u32Layer, uint32_t u32Port) {
    KIT_ENTER("MI_DISP_EnableInputPort", "%u, %u", u32Layer, u32Port);
    KIT_ARG(kit::PortOk(u32Layer, u32Port), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    kit::g_disp.bPortEnabled = true;
    return 0;
}

int32_t MI_DISP_DisableInputPort(uint32_t u32Layer, uint32_t u32Port) {
    KIT_ENTER("MI_DISP_DisableInputPort", "%u, %u", u32Layer, u32Port);
    KIT_ARG(kit::PortOk(u32Layer, u32Port), MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    kit::g_disp.bPortEnabled = false;
    // Forget the picture along with the port. Otherwise enabling it again would bring back the old
    // image; now the background shows until a new picture arrives.
    kit::g_disp.bHasPicture = false;
    kit::g_disp.stPicture = kit::Picture();
    return 0;
}

int32_t MI_DISP_SetInputPortSyncMode(uint32_t u32Layer, uint32_t u32Port, uint32_t eMode) {
    KIT_ENTER("MI_DISP_SetInputPortSyncMode", "%u, %u, %u", u32Layer, u32Port, eMode);
    KIT_ARG(kit::PortOk(u32Layer, u32Port) && eMode <= 3, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    kit::g_disp.eSyncMode = eMode;
    return 0;
}

int32_t MI_DISP_GetHdmiParam(uint32_t u32Dev, MI_DISP_HDMI_PARAM_S* pstParam) {
    KIT_ENTER("MI_DISP_GetHdmiParam", "%u", u32Dev);
    KIT_ARG(pstParam != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    *pstParam = kit::g_disp.stHdmi;
    return 0;
}

int32_t MI_DISP_SetHdmiParam(uint32_t u32Dev, const MI_DISP_HDMI_PARAM_S* pstParam) {
    KIT_ENTER("MI_DISP_SetHdmiParam", "%u, csc=%u", u32Dev, pstParam ? pstParam->eCscMatrix : 0);
    KIT_ARG(pstParam != nullptr, MI_KIT_ERR_NULL_PTR);
    KIT_ARG(u32Dev == 0, MI_KIT_ERR_ILLEGAL_PARAM);
    KIT_NEEDS(kDispNeeds, 0);
    // Stored for MI_DISP_GetHdmiParam; the colour matrix chosen here does not alter the pixels
    // Compose produces.
    kit::g_disp.stHdmi = *pstParam;
    return 0;
}

int32_t MIKIT_DispView(std::vector<uint8_t>* pRgb, uint32_t* pu32Width, uint32_t* pu32Height) {
    std::lock_guard<std::mutex> l(kit::Lock());
    // All three outputs are required, as Compose writes through them without checking. It leaves
    // the two sizes untouched when the display is off.
    if (pRgb == nullptr || pu32Width == nullptr || pu32Height == nullptr) return -1;
    return kit::Compose(pRgb, pu32Width, pu32Height) ? 0 : -1;
}

int32_t MIKIT_DispWritePng(const char* pszPath) {
    std::lock_guard<std::mutex> l(kit::Lock());
    std::vector<uint8_t> rgb;
    uint32_t W, H;
    if (!kit::Compose(&rgb, &W, &H)) return -1;
    // A null path selects the file that automatic images also use, replacing it. The lock is held
    // through compression and writing, so the state cannot change meanwhile, but other users of
    // the lock wait.
    return kit::WritePng(rgb, W, H, pszPath ? pszPath : "/run/hdmi.png");
}

uint32_t MIKIT_DispPngCount(void) {
    std::lock_guard<std::mutex> l(kit::Lock());
    return kit::g_disp.u32PngCount;
}
