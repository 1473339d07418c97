// Every input that ever made a fuzz target crash, hang or leak, replayed through the same code.
// Run under the sanitizer build, a relapse is a report; in every build it must return.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/harness.h"
#include "tests/tool_test_support.h"

namespace {

void ReplayAll(const char* target, void (*run)(const uint8_t*, size_t)) {
    const std::filesystem::path dir = std::filesystem::path(QUAP_SOURCE_DIR) / "tests/data/hostile" / target;
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string()[0] == '.') continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        run(bytes.data(), bytes.size());
        ++n;
    }
    ::testing::Test::RecordProperty("inputs", int(n));
}

}  // namespace

TEST(HostileReplay, Playback) { ReplayAll("playback", FuzzPlayback); }
TEST(HostileReplay, Trees) { ReplayAll("trees", FuzzTrees); }
TEST(HostileReplay, Audio) { ReplayAll("audio", FuzzAudio); }

// The tools on the same inputs: a clean answer, never a signal; a failure is one line.
TEST(HostileReplay, ToolsAnswerCleanly) {
    for (const char* target : {"playback", "trees", "audio"}) {
        const std::filesystem::path dir = std::filesystem::path(QUAP_SOURCE_DIR) / "tests/data/hostile" / target;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename().string()[0] == '.') continue;
            const std::string input = Quote(entry.path().string());
            const std::string out = ::testing::TempDir() + "quap_hostile_export";
            for (const std::string& args : {"info " + input, "info --json " + input, "export " + input + " " + Quote(out)}) {
                ToolRun r = RunQuap(args);
                EXPECT_TRUE(r.status == 0 || r.status == 1) << args << ": " << r.status;
                if (r.status != 0) {
                    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
                }
            }
            std::filesystem::remove_all(out);
        }
    }
}
