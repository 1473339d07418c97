// Every input that ever made a fuzz target crash, hang or leak, replayed through the same code.
// Run under the sanitizer build, a relapse is a report; in every build it must return.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/harness.h"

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
