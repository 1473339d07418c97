// QuapPly's icon resource (101), linked into this test program from the same resource file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

// The width and height of an icon's colour bitmap.
SIZE IconSize(HICON icon) {
    ICONINFO info{};
    SIZE size{0, 0};
    if (!GetIconInfo(icon, &info)) return size;
    BITMAP bitmap{};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) size = SIZE{bitmap.bmWidth, bitmap.bmHeight};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return size;
}

const uint8_t* Resource(HMODULE module, LPCSTR name, LPCSTR type, DWORD* size) {
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    *size = found ? SizeofResource(module, found) : 0;
    return loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
}

// The icon group lists a 16, 32 and 48 pixel image of 32-bit colour, and each image is an icon.
TEST(ProgramIcon, GroupHoldsEverySizeAndEachImageLoads) {
    const HMODULE self = GetModuleHandleA(nullptr);
    DWORD size = 0;
    const uint8_t* group = Resource(self, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, &size);
    ASSERT_NE(group, nullptr);
    ASSERT_GE(size, 6u);
    const uint16_t count = uint16_t(group[4] | group[5] << 8);
    ASSERT_EQ(size, 6u + 14u * count);  // the header, then 14 bytes per image
    std::vector<int> sizes;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = group + 6 + 14 * i;
        const int width = entry[0] ? entry[0] : 256;
        sizes.push_back(width);
        EXPECT_EQ(entry[1], entry[0]) << "square";
        EXPECT_EQ(entry[6] | entry[7] << 8, 32) << "bits per pixel";
        const uint16_t id = uint16_t(entry[12] | entry[13] << 8);
        DWORD imageSize = 0;
        const uint8_t* image = Resource(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3) /* RT_ICON */, &imageSize);
        ASSERT_NE(image, nullptr) << width;
        HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image), imageSize, TRUE, 0x00030000, width, width, 0);
        ASSERT_NE(icon, nullptr) << width;
        EXPECT_EQ(IconSize(icon).cx, width);
        EXPECT_EQ(IconSize(icon).cy, width);
        DestroyIcon(icon);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
    EXPECT_NE(LoadIconA(self, MAKEINTRESOURCEA(101)), nullptr);
    EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(102)), nullptr);
}

}  // namespace
