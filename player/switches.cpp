#include <cstring>
#include <string>
#include <type_traits>

#include "audio/sound/directsound/directsound.h"
#include "display/message_box.h"
#include "player/settings.h"

namespace {

const char kUsageText[] =
    "  SYNTAX: QuapPly <Quap1 Quap2...> [/Switches]\r\n"
    "  Switches:\r\n"
    "    /P  \t- Preload the entire Quaplex animation.\r\n"
    "    /L##\t- Loop the animation (/L for infinite).\r\n"
    "    /F##\t- Use this frame rate (/F for fast).\r\n"
    "    /T##\t- Play the specified sound tracks.\r\n"
    "    /S  \t- Show the playback summary when finished.\r\n"
    "    /X##\t- Specifies the X coordinate of the playback.\r\n"
    "    /Y##\t- Specifies the Y coordinate of the playback.\r\n"
    "    /B  \t- Double-buffer (slower, but reduces tearing).\r\n"
    "    /M##\t- Simulate this read speed (in bytes/second).\r\n"
    "    /E##\t- Use this much extra memory for buffering.\r\n"
    "    /G  \t- Fill the extra memory buffer in QuapOpen.\r\n"
    "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\r\n"
    "    /N  \t- Never skip frames when falling behind.\r\n"
    "    /C  \t- Don't clear the buffer in between animations.\r\n"
    "    /O  \t- Play sound tracks only - no video.\r\n"
    "    /K  \t- Only show differences between frames.\r\n"
    "    /A##\t- Height scaling: 1=Interlace, 2=Double, 3=Force none.\r\n"
    "    /Z  \t- Use DirectSound for sound output.\r\n"
    "    /Q  \t- Show current frame number in caption.\r\n"
    "    /I# \t- Window style: 1=thin border, 2=thin, no caption, 3=no caption, 4=nothing.\r\n"
    "    /J  \t- Don't pause the video when the focus is lost.\r\n"
    "    /R##\t- Remap options: 1=remap to current system palette, 2=don't remap at all.\r\n"
    "    /W##\t- Stretch to this width in pixels (very slow!!)\r\n"
    "    /H##\t- Stretch to this height in pixels (very slow!!)\r\n"
    "    /@  \t- Don't use MMX (even if supported by the CPU).\r\n"
    "    /D##\t- Display resolution: 1=640x400, 2=640x480, 3=800x600, 4=1024x768.\r\n"
    "    /V##\t- Video type: 1=320x240, 2=320x200, 3=Standard, 4=DIBSection.\r\n"
    "        \t    Add 128 for interlaced, 256 for smoothing, or 384 for no DirectDraw."
;

const char kUsageCaption[] = "QuapPlay  V 3.2i - A player for Quaplex QPX2 movies";
const char kVersionText[] = "QuapPlay 3.2i";

bool (*g_selectDirectSound)(void*) = QuapSelectDirectSound;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters match in either case; '@' and '#' only as they are.
bool KeyMatches(unsigned char c, char key) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c == static_cast<unsigned char>(key);
}

void RemoveSpan(char* from, char* to) { std::memmove(from, to, std::strlen(to) + 1); }

// Finds the first "/<key><number>" (the number a digit, or a minus sign and a digit), removes it
// and answers its value. The number wraps like an integer of the value's width.
template <class Value>
bool TakeNumber(char* text, char key, Value* value) {
    using Unsigned = std::make_unsigned_t<Value>;
    for (char* p = std::strchr(text, '/'); p; p = std::strchr(p + 1, '/')) {
        if (!p[1] || !KeyMatches(static_cast<unsigned char>(p[1]), key)) continue;
        char* q = p + 2;
        bool negative = false;
        if (*q == '-') {
            negative = true;
            ++q;
        }
        if (!IsDigit(static_cast<unsigned char>(*q))) continue;
        Unsigned v = 0;
        while (IsDigit(static_cast<unsigned char>(*q)))
            v = static_cast<Unsigned>(v * 10 + static_cast<Unsigned>(*q++ - '0'));
        *value = static_cast<Value>(negative ? static_cast<Unsigned>(0u - v) : v);
        RemoveSpan(p, q);
        return true;
    }
    return false;
}

// Finds the first "/<key>" followed by a character below '0' (the end of the text included) and
// removes it.
bool TakeFlag(char* text, char key) {
    for (char* p = std::strchr(text, '/'); p; p = std::strchr(p + 1, '/')) {
        if (!p[1] || !KeyMatches(static_cast<unsigned char>(p[1]), key)) continue;
        if (static_cast<unsigned char>(p[2]) >= '0') continue;
        RemoveSpan(p, p + 2);
        return true;
    }
    return false;
}

void Trim(char* text) {
    size_t n = std::strlen(text);
    while (n && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
    text[n] = 0;
    size_t start = 0;
    while (start < n && static_cast<unsigned char>(text[start]) <= ' ') ++start;
    if (start) std::memmove(text, text + start, n - start + 1);
}

void SetBits(uint32_t* word, bool on, uint32_t bits) {
    if (on) *word |= bits;
}

// ParseSwitches without the usage message; select makes the /Z selection.
bool Parse(char* text, PlayerSettings* s, bool (*select)(void*)) {
    Trim(text);
    int32_t v;

    if (TakeNumber(text, 'X', &v)) s->WindowX = v;
    if (TakeNumber(text, 'Y', &v)) s->WindowY = v;
    SetBits(&s->DisplayFlags, TakeFlag(text, 'B'), 0x100);
    SetBits(&s->DisplayFlags, TakeFlag(text, 'C'), 0x1000);
    if (TakeFlag(text, 'O')) s->SoundOnly = true;

    if (TakeNumber(text, 'M', &v)) s->ReadSpeed = v;
    if (s->ReadSpeed != 0)
        s->OpenFlags |= 0x800;
    else
        s->OpenFlags &= ~0x800u;

    if (TakeNumber(text, 'E', &v)) s->RingSize = v;

    // /L with a number sets the count unless it is 0; /L alone loops for ever.
    if (TakeNumber(text, 'L', &v) && v != 0) s->LoopCount = v;
    if (TakeFlag(text, 'L')) s->LoopCount = -1;

    SetBits(&s->OpenFlags, TakeFlag(text, 'P'), 0x200);
    SetBits(&s->OpenFlags, TakeFlag(text, 'N'), 0x400);
    s->NoMMX = TakeFlag(text, '@');
    SetBits(&s->OpenFlags, TakeFlag(text, 'G'), 0x100);

    // Tracks: the low seven bits of the number become open flags bits 13 to 19.
    int32_t tracks = static_cast<int32_t>((s->OpenFlags >> 13) & 0x7F);
    TakeNumber(text, 'T', &tracks);
    s->OpenFlags = (s->OpenFlags & ~0xFE000u) | ((static_cast<uint32_t>(tracks) & 0x7F) << 13);

    // Height scaling: 1 interlace, 2 double, 3 both (force none); 0 to 254 otherwise lets the
    // file decide.
    if (TakeNumber(text, 'A', &v) && v >= 0 && v <= 254) {
        s->OpenFlags &= ~0x300000u;
        if (v == 1 || v == 3) s->OpenFlags |= 0x100000;
        if (v == 2 || v == 3) s->OpenFlags |= 0x200000;
    }

    // Frame rate: -1500 to -2 are milliseconds per frame, turned into 10-microsecond units;
    // other negative values already are such units; /F alone is as fast as possible. Only a
    // number read now is scaled, so a value kept from an earlier parse is not scaled twice.
    if (TakeNumber(text, 'F', &v)) {
        if (v >= -1500 && v < -1) v *= 100;
        s->FrameRate = v;
    }
    if (TakeFlag(text, 'F')) s->FrameRate = 0;
    if (s->FrameRate != -1) s->OpenFlags |= 0x80;

    if (TakeNumber(text, 'U', &v)) s->DisabledControls = v;
    if (TakeFlag(text, 'S')) s->SummaryAtEnd = true;
    if (TakeFlag(text, 'K')) s->DifferencesOnly = true;
    if (TakeFlag(text, 'Q')) s->FrameInCaption = true;
    s->DirectSound = TakeFlag(text, 'Z') && select(nullptr);

    // Window style.
    if (TakeNumber(text, 'I', &v)) {
        s->DisplayFlags &= ~0xC200u;
        static const uint32_t kStyle[5] = {0, 0xC000, 0xC200, 0x200, 0x4200};
        if (v >= 1 && v <= 4) s->DisplayFlags |= kStyle[v];
    }

    s->Remap = 0;
    if (TakeNumber(text, 'R', &v)) s->Remap = v;

    // Video type: 384 no DirectDraw, 256 smoothing, 128 interlaced; 1 to 4 pick the display type.
    if (TakeNumber(text, 'V', &v)) {
        uint32_t video = static_cast<uint32_t>(v);
        switch (video & 0x180) {
            case 0x180: s->DisplayFlags |= 0x20; break;
            case 0x100: s->DisplayFlags |= 0x40; break;
            case 0x080: s->DisplayFlags |= 0x80; break;
        }
        uint32_t type = video & ~0x180u;
        if (type >= 1 && type <= 4) s->DisplayFlags = (s->DisplayFlags & ~0x1Fu) | (type + 21);
    }

    if (TakeFlag(text, 'J')) s->IgnoreFocus = true;
    if (TakeNumber(text, 'H', &v)) s->StretchHeight = v;
    if (TakeNumber(text, 'W', &v)) s->StretchWidth = v;
    if (TakeNumber(text, 'D', &v)) s->DisplayResolution = v;

    if (s->SoundOnly) s->DisplayFlags = (s->DisplayFlags & ~7u) | 0x18;

    return !std::strchr(text, '/');
}

bool SelectNothing(void*) { return false; }

}  // namespace

bool ParseSwitches(char* text, PlayerSettings* s) {
    if (Parse(text, s, g_selectDirectSound)) return true;
    ShowUsage();
    return false;
}

bool SwitchesAccepted(const char* text, std::string* names) {
    std::string copy = text;
    PlayerSettings settings;
    const bool accepted = Parse(copy.data(), &settings, SelectNothing);
    copy.resize(std::strlen(copy.c_str()));
    Trim(copy.data());
    if (names) *names = copy.c_str();
    return accepted;
}

void ParseFrontEndWindow(char* text, PlayerSettings* s) {
    // A window handle is as wide as a pointer in this build.
    intptr_t v = 0;
    TakeNumber(text, '#', &v);
    s->FrontEndWindow = static_cast<uintptr_t>(v);
    TakeFlag(text, '#');
}

void SetDirectSoundSelector(bool (*select)(void*)) {
    g_selectDirectSound = select ? select : QuapSelectDirectSound;
}

bool (*DirectSoundSelector())(void*) { return g_selectDirectSound; }

const char* UsageText() { return kUsageText; }
const char* UsageCaption() { return kUsageCaption; }
void ShowUsage() { ShowMessageBox(kUsageCaption, kUsageText, nullptr, nullptr, 0); }

void PrintUsage(FILE* out) {
    std::fprintf(out, "%s\n", kUsageCaption);
    // Drop the first blank, as the message box does, and end lines the terminal's way.
    for (const char* p = kUsageText + 1; *p; ++p)
        if (*p != '\r') std::fputc(*p, out);
    std::fputc('\n', out);
}

const char* PlayerVersionText() { return kVersionText; }
