/*
 * Exercises the platform layer one area at a time: memory and disk files, folder listing, the
 * clock, the profile, debug output and module loading. The file tests compare the open-file count
 * before and after, so a handle left open shows up as a difference. Tests that replace the clock
 * source, the profile variable or the debug sink first create a GlobalState, because those
 * settings belong to the whole process. Branches under _WIN32 compare the answers with the real
 * system profile and libraries, while other systems are expected to offer no system modules at
 * all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/library.h"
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
    // Only two of the ten bytes lie after position 8, so a read of 8 answers 2 and the next one 0;
    // a short count is how callers notice the end.
    EXPECT_EQ(PlatformRead(f, buf, 8), 2u);
    EXPECT_EQ(PlatformRead(f, buf, 8), 0u);
    EXPECT_EQ(PlatformFileSize(f), 10u);
    PlatformClose(f);
    EXPECT_EQ(PlatformOpenFileCount(), before);
    // The handle is stale here, and a read through it must answer 0 just as at the end of a file.
    EXPECT_EQ(PlatformRead(f, buf, 1), 0u);
}

TEST(PlatformFile, MissingFileAndInvalidHandle) {
    EXPECT_EQ(PlatformOpenRead("/nonexistent/quap/file"), kInvalidFile);
    EXPECT_EQ(PlatformOpenRead("/"), kInvalidFile);  // a directory is no movie file
    char c;
    EXPECT_EQ(PlatformRead(kInvalidFile, &c, 1), 0u);
    // Position 0 is a valid answer, so failure is reported as 0xFFFFFFFF. The largest position
    // used in the disk test, 0xFFFFFFF0, stays distinct from it.
    EXPECT_EQ(PlatformTell(kInvalidFile), 0xFFFFFFFFu);
}

TEST(PlatformFile, DiskFileReadsToItsEndAndSeeksAnywhereInThirtyTwoBits) {
    testsupport::TempFile file({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, "read.bin");
    const uint32_t before = PlatformOpenFileCount();
    QuapFile f = PlatformOpenRead(file.path.c_str());
    ASSERT_NE(f, kInvalidFile);
    // Zero is checked apart from kInvalidFile: an open disk file must not get a handle that reads
    // as zero.
    EXPECT_NE(f, 0u);
    EXPECT_EQ(PlatformFileSize(f), 10u);
    char buf[16] = {};
    EXPECT_EQ(PlatformRead(f, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(PlatformTell(f), 4u);
    // A read across the end answers what there is, the next one nothing.
    EXPECT_EQ(PlatformSeek(f, 6), 6u);
    EXPECT_EQ(PlatformRead(f, buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(PlatformRead(f, buf, sizeof buf), 0u);
    EXPECT_EQ(PlatformTell(f), 10u);
    // Positions past the end, also from 2 GB up, are reached and read nothing.
    for (uint32_t position : {20u, 0x80000000u, 0xFFFFFFF0u}) {
        // 0x80000000 is negative as a signed 32-bit number, so these checks fail if a position
        // passes through a signed type on its way to the system or back.
        EXPECT_EQ(PlatformSeek(f, position), position);
        EXPECT_EQ(PlatformTell(f), position);
        EXPECT_EQ(PlatformRead(f, buf, 4), 0u);
    }
    // Coming back from far past the end must leave the file usable: one byte remains at position
    // 9.
    EXPECT_EQ(PlatformSeek(f, 9), 9u);
    EXPECT_EQ(PlatformRead(f, buf, 4), 1u);
    EXPECT_EQ(buf[0], '9');
    PlatformClose(f);
    EXPECT_EQ(PlatformOpenFileCount(), before);
}

TEST(PlatformFile, FolderListingAndExistence) {
    namespace fs = std::filesystem;
    const fs::path folder = testsupport::TempPath("folder");
    // A folder left by an interrupted run would make create_directory answer false and stop the
    // test at the next line.
    fs::remove_all(folder);
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string name = folder.string();
    std::vector<std::string> names;
    // The lambda captures nothing and gets its vector through the context pointer, so the same
    // callback serves each listing below.
    auto collect = [](const char* entry, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(entry);
    };
    EXPECT_TRUE(PlatformListFolder(name.c_str(), collect, &names));  // empty
    EXPECT_TRUE(names.empty());
    for (const char* file : {"a.qpx", "B.QPX"}) std::ofstream(folder / file) << "x";
    fs::create_directory(folder / "sub");
    EXPECT_TRUE(PlatformListFolder(name.c_str(), collect, &names));
    // The order in which a system lists a folder is not fixed. After sorting by bytes, 'B' (0x42)
    // comes before 'a' (0x61).
    std::sort(names.begin(), names.end());
    // The whole list is compared, so the subfolder must be reported while the entries "." and ".."
    // must not.
    EXPECT_EQ(names, (std::vector<std::string>{"B.QPX", "a.qpx", "sub"}));

    EXPECT_TRUE(PlatformFileExists((folder / "a.qpx").string().c_str()));
    EXPECT_FALSE(PlatformFileExists((folder / "c.qpx").string().c_str()));
    EXPECT_FALSE(PlatformFileExists(name.c_str()));  // a folder is no file
    EXPECT_FALSE(PlatformFileExists((folder / "sub").string().c_str()));
    EXPECT_EQ(PlatformOpenRead(name.c_str()), kInvalidFile);
    // An absent folder and a plain file both answer false, which sets them apart from the empty
    // folder above, where the listing succeeds without calling back.
    EXPECT_FALSE(PlatformListFolder((folder / "absent").string().c_str(), collect, &names));
    EXPECT_FALSE(PlatformListFolder((folder / "a.qpx").string().c_str(), collect, &names));
    fs::remove_all(folder);
}

TEST(PlatformClock, DrivenClockReplacesSystemClock) {
    testsupport::GlobalState saved;
    // Adding 0x20 to 0xFFFFFFF0 wraps to 0x10, and 0x10 - 0xFFFFFFF0 is again 0x20 in unsigned
    // 32-bit arithmetic. Elapsed times therefore have to be taken as differences, not by comparing
    // two clock values.
    uint32_t now = 0xFFFFFFF0u;
    PlatformSetClockSource([](void* c) { return *static_cast<uint32_t*>(c); }, &now);
    uint32_t start = PlatformClock();
    now += 0x20;  // wraps
    EXPECT_EQ(PlatformClock() - start, 0x20u);
}

TEST(PlatformProfile, ReadsDebugValueFromIniFile) {
    testsupport::GlobalState saved;
    std::string path = testsupport::TempPath("profile_test.ini");
    {
        // The inner block closes the stream, so the text is on disk before the profile is read.
        // The decoy Debug=5 in another section comes first, and the wanted section and key are in
        // lower case with blanks around the equals sign.
        std::ofstream out(path);
        out << "[Other]\nDebug=5\n\n[quaplex]\n ; comment\ndebug = 257\nX=abc\n";
    }
    testsupport::SetEnvironment("QUAPLEX_PROFILE", path.c_str());
    EXPECT_EQ(PlatformProfileInt("Quaplex", "Debug", 0), 257);
    // The key exists but its text is no number, so the answer is 0 and not the default 7; the
    // default is for a missing key, section or file.
    EXPECT_EQ(PlatformProfileInt("Quaplex", "X", 7), 0);
    EXPECT_EQ(PlatformProfileInt("Quaplex", "Missing", 7), 7);
    EXPECT_EQ(PlatformProfileInt("Nope", "Debug", 3), 3);
    testsupport::SetEnvironment("QUAPLEX_PROFILE", (path + ".absent").c_str());
    EXPECT_EQ(PlatformProfileInt("Quaplex", "Debug", 0), 0);
    std::remove(path.c_str());
}

TEST(PlatformProfile, WithoutANamedFileTheSystemProfileAnswers) {
    testsupport::GlobalState saved;
    testsupport::SetEnvironment("QUAPLEX_PROFILE", nullptr);
    EXPECT_EQ(PlatformProfileInt("QuaplexAbsentSection", "Debug", 7), 7);
#ifdef _WIN32
    EXPECT_STREQ(PlatformProfilePath(), "WIN.INI");
    ASSERT_TRUE(WriteProfileStringA("QuaplexProfileTest", "Debug", "257"));
    EXPECT_EQ(PlatformProfileInt("QuaplexProfileTest", "Debug", 0), 257);
    EXPECT_EQ(PlatformProfileInt("QuaplexProfileTest", "Missing", 3), 3);
    // A null key deletes the whole section, so the test leaves nothing behind in the user's real
    // profile.
    WriteProfileStringA("QuaplexProfileTest", nullptr, nullptr);
#else
    const std::string path = PlatformProfilePath();
    // The expected ending is 16 characters long. The min keeps the start position from going below
    // zero for a shorter path, where substr would throw instead of letting the comparison fail.
    EXPECT_EQ(path.substr(path.size() - std::min<size_t>(path.size(), 16)), "/quaplex/win.ini");
#endif
}

TEST(PlatformDebug, CapturesPieces) {
    std::string sink;
    {
        testsupport::GlobalState saved;
        PlatformCaptureDebug(&sink);
        PlatformDebugString("a");
        PlatformDebugString("b\r\n");
    }
    // The pieces arrive joined exactly as sent, with no line break or separator added between
    // them.
    EXPECT_EQ(sink, "ab\r\n");
}

TEST(PlatformLibrary, StandInsComeFirstAndMissingLibrariesAnswerNull) {
    EXPECT_EQ(PlatformLoadModule("QUAPNOSUCH.DLL"), nullptr);
    EXPECT_EQ(PlatformLoadSystemModule("QUAPNOSUCH.DLL"), nullptr);
    EXPECT_EQ(PlatformLoadModule(nullptr), nullptr);
    EXPECT_EQ(PlatformModuleSymbol(nullptr, "Entry"), nullptr);
    PlatformFreeModule(nullptr);

    // A stand-in registered without a lookup makes that name missing, whatever the system has.
    PlatformRegisterModule("QUAPTEST.DLL", [](const char* symbol) -> void* {
        // The entry is static so that its address stays valid after the lookup has returned.
        static int entry;
        return std::string(symbol) == "Entry" ? &entry : nullptr;
    });
    PlatformModule* standIn = PlatformLoadModule("quaptest.dll");
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(PlatformLoadRegisteredModule("QUAPTEST.DLL"), standIn);
    EXPECT_NE(PlatformModuleSymbol(standIn, "Entry"), nullptr);
    EXPECT_EQ(PlatformModuleSymbol(standIn, "Other"), nullptr);
    PlatformFreeModule(standIn);  // stand-ins stay
    EXPECT_EQ(PlatformLoadModule("QUAPTEST.DLL"), standIn);
    PlatformRegisterModule("QUAPTEST.DLL", nullptr);
    EXPECT_EQ(PlatformLoadModule("QUAPTEST.DLL"), nullptr);
    EXPECT_EQ(PlatformLoadRegisteredModule("QUAPTEST.DLL"), nullptr);

#ifdef _WIN32
    // The system's own libraries and their entries.
    PlatformModule* kernel = PlatformLoadModule("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(PlatformModuleSymbol(kernel, "GetTickCount"),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetTickCount")));
    EXPECT_EQ(PlatformModuleSymbol(kernel, "QuapNoSuchEntry"), nullptr);
    PlatformFreeModule(kernel);
    EXPECT_EQ(PlatformLoadRegisteredModule("KERNEL32.DLL"), nullptr);
    // A missing library leaves the error mode as it was.
    const UINT mode = SetErrorMode(0);
    // SetErrorMode returns the previous mode while setting a new one, so reading the mode means
    // changing it and putting it back before the load under test.
    SetErrorMode(mode);
    EXPECT_EQ(PlatformLoadModule("QUAPNOSUCH.DLL"), nullptr);
    EXPECT_EQ(SetErrorMode(mode), mode);
#else
    EXPECT_EQ(PlatformLoadSystemModule("libc.so.6"), nullptr);  // no system libraries here
#endif
}
