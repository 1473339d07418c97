// The desktop model's blits: a 640 x 480 frame of 8-bit indices drawn into a window by BitBlt from a
// DIB section and by StretchDIBits, on 32-bit, 16-bit and 8-bit screens, beside a memcpy of the
// frame (the reference the presenting paths are measured against).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/desktop/backend.h"

namespace {

using namespace desk;

// Times a plain copy of one 8-bit frame and two ways of drawing such a frame into a window of the
// desktop model. Each drawing benchmark first resets the model to a screen size and depth, then
// makes its window and fills the pixels, so only the blit runs in the timed loop. FrameHeader
// gives both drawing paths the same size and palette.
constexpr int kWidth = 640, kHeight = 480;

struct Header {
    BITMAPINFOHEADER h;
    // BITMAPINFO declares room for a single colour, so the full table follows the header here and
    // the whole is cast where it is passed.
    RGBQUAD colours[256];
};

Header FrameHeader() {
    Header info{};
    // The negative height makes the rows run from the top down.
    info.h = BITMAPINFOHEADER{40, kWidth, -kHeight, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; i++) info.colours[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i * 3), static_cast<BYTE>(255 - i), 0};
    return info;
}

HWND BenchWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DeskBench";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "DeskBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
}

void BM_FrameMemcpy(benchmark::State& state) {
    std::vector<uint8_t> src(kWidth * kHeight, 7), dst(kWidth * kHeight);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FrameMemcpy);

void BM_BitBltFromDibSection(benchmark::State& state) {
    DeskReset(1024, 768, static_cast<int>(state.range(0)));
    HWND w = BenchWindow();
    HDC dc = GetDC(w);
    HDC memory = CreateCompatibleDC(dc);
    Header info = FrameHeader();
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(memory, bitmap);
    // Writing through bits fills the bitmap already selected into memory. The values wrap at 256:
    // i = 138 gives 1794 / 7 = 256, stored as 0.
    for (int i = 0; i < kWidth * kHeight; i++) static_cast<uint8_t*>(bits)[i] = static_cast<uint8_t>(i * 13 / 7);
    for (auto _ : state) BitBlt(dc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
    ReleaseDC(w, dc);
}
BENCHMARK(BM_BitBltFromDibSection)->Arg(32)->Arg(16)->Arg(8);

void BM_StretchDIBitsDoubled(benchmark::State& state) {
    DeskReset(1600, 1200, 32);
    HWND w = BenchWindow();
    SetWindowPos(w, nullptr, 0, 0, 2 * kWidth, 2 * kHeight, SWP_NOZORDER);
    HDC dc = GetDC(w);
    Header info = FrameHeader();
    std::vector<uint8_t> frame(kWidth * kHeight);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint8_t>(i * 13 / 7);
    SetStretchBltMode(dc, COLORONCOLOR);
    for (auto _ : state)
        StretchDIBits(dc, 0, 0, 2 * kWidth, 2 * kHeight, 0, 0, kWidth, kHeight, frame.data(),
                      reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    // Counts the 307,200 source bytes of a frame, though four times as many pixels are drawn.
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
    ReleaseDC(w, dc);
}
BENCHMARK(BM_StretchDIBitsDoubled);

}  // namespace
