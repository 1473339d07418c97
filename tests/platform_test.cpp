/*
 * Checks the platform layer's small services: files behind handles, the clock, values from an ini
 * profile and captured debug text. Tests that swap a process-wide source hold a GlobalState while
 * the replacement is in use. The profile test also depends on an environment variable, which it
 * first points at its own file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "tests/global_state.h"
#include "tests/test_support.h"

TEST(PlatformFile, MemoryFileReadsSeeksAndCloses) {
    const char data[] = "0123456789";
    uint32_t before = PlatformOpenFileCount();
    QuapFile f = PlatformOpenMemory(data, 10);
    ASSERT_NE(f, kInvalidFile);
    char buf[8] = {};
    EXPECT_EQ(PlatformRead(f, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(PlatformTell(f), 4u);
    EXPECT_EQ(PlatformSeek(f, 8), 8u);
    // After the seek to 8 only two of the ten bytes are left, so asking for 8 gives 2, and the
    // next read gives 0.
    EXPECT_EQ(PlatformRead(f, buf, 8), 2u);
    EXPECT_EQ(PlatformRead(f, buf, 8), 0u);
    EXPECT_EQ(PlatformFileSize(f), 10u);
    PlatformClose(f);
    EXPECT_EQ(PlatformOpenFileCount(), before);
    EXPECT_EQ(PlatformRead(f, buf, 1), 0u);
}

TEST(PlatformFile, MissingFileAndInvalidHandle) {
    EXPECT_EQ(PlatformOpenRead("/nonexistent/quap/file"), kInvalidFile);
    EXPECT_EQ(PlatformOpenRead("/"), kInvalidFile);  // a directory is no movie file
    char c;
    EXPECT_EQ(PlatformRead(kInvalidFile, &c, 1), 0u);
    EXPECT_EQ(PlatformTell(kInvalidFile), 0xFFFFFFFFu);
}

TEST(PlatformClock, DrivenClockReplacesSystemClock) {
    testsupport::GlobalState saved;
    uint32_t now = 0xFFFFFFF0u;
    PlatformSetClockSource([](void* c) { return *static_cast<uint32_t*>(c); }, &now);
    uint32_t start = PlatformClock();
    now += 0x20;  // wraps
    // now has gone from 0xFFFFFFF0 to 0x10; unsigned subtraction still gives 0x20.
    EXPECT_EQ(PlatformClock() - start, 0x20u);
}

TEST(PlatformProfile, ReadsDebugValueFromIniFile) {
    testsupport::GlobalState saved;
    std::string path = testsupport::TempPath("profile_test.ini");
    {
        std::ofstream out(path);
        out << "[Other]\nDebug=5\n\n[quaplex]\n ; comment\ndebug = 257\nX=abc\n";
    }
    setenv("QUAPLEX_PROFILE", path.c_str(), 1);
    // Section and key match without regard to case, and Debug=5 under [Other] must not be picked
    // up.
    EXPECT_EQ(PlatformProfileInt("Quaplex", "Debug", 0), 257);
    // The default 7 stands for a missing key only; a value that is no number reads as 0.
    EXPECT_EQ(PlatformProfileInt("Quaplex", "X", 7), 0);
    EXPECT_EQ(PlatformProfileInt("Quaplex", "Missing", 7), 7);
    EXPECT_EQ(PlatformProfileInt("Nope", "Debug", 3), 3);
    setenv("QUAPLEX_PROFILE", (path + ".absent").c_str(), 1);
    EXPECT_EQ(PlatformProfileInt("Quaplex", "Debug", 0), 0);
    std::remove(path.c_str());
}

TEST(PlatformDebug, CapturesPieces) {
    std::string sink;
    {
        testsupport::GlobalState saved;
        PlatformCaptureDebug(&sink);
        PlatformDebugString("a");
        PlatformDebugString("b\r\n");
    }
    EXPECT_EQ(sink, "ab\r\n");
}
