// Every input that ever made a fuzz target crash, hang or leak, and hand-made hostile inputs,
// replayed through the same code. Run under the sanitizer build, a relapse is a report; in every
// build each input must come back with its recorded answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "fuzz/harness.h"
#include "tests/test_support.h"
#ifdef QUAP_TOOL_PATH
#include "tests/tool_test_support.h"
#endif

namespace {

const std::filesystem::path kHostile = std::filesystem::path(QUAP_SOURCE_DIR) / "tests/data/hostile";

// The answers recorded for one input: the library's (accepted or refused), then the exit
// status of quap info, quap info --json and quap export.
struct Answers {
    bool accepted = false;
    int info = 0, json = 0, exported = 0;
};

std::map<std::string, Answers> RecordedAnswers() {
    std::map<std::string, Answers> answers;
    std::ifstream in(kHostile / "answers");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        int accepted;
        Answers a;
        if (words >> name >> accepted >> a.info >> a.json >> a.exported) {
            a.accepted = accepted != 0;
            answers[name] = a;
        }
    }
    return answers;
}

struct Input {
    std::string name;  // folder/file
    std::vector<uint8_t> bytes;
};

// The inputs of one folder; a folder is never empty.
std::vector<Input> Inputs(const char* folder) {
    std::vector<Input> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(kHostile / folder)) {
        if (entry.path().filename().string()[0] == '.') continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.push_back({std::string(folder) + "/" + entry.path().filename().string(),
                          std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>())});
    }
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.name < b.name; });
    EXPECT_FALSE(inputs.empty()) << folder;
    return inputs;
}

void ReplayAll(const char* folder, bool (*run)(const uint8_t*, size_t)) {
    const std::map<std::string, Answers> answers = RecordedAnswers();
    for (const Input& input : Inputs(folder)) {
        SCOPED_TRACE(input.name);
        const bool accepted = run(input.bytes.data(), input.bytes.size());
        auto it = answers.find(input.name);
        if (it == answers.end()) {
            ADD_FAILURE() << "no recorded answers; the library answers " << accepted;
            continue;
        }
        EXPECT_EQ(accepted, it->second.accepted);
    }
}

#ifdef QUAP_TOOL_PATH
// A one-frame 16 x 8 movie around a trees input (four node storage sizes, then the block), so
// that the tools meet the trees as they stand in a movie.
std::vector<uint8_t> MovieAroundTrees(const std::vector<uint8_t>& input) {
    testsupport::RawMovie m;
    if (input.size() >= 16) {
        for (int k = 0; k < 4; ++k) std::memcpy(&m.treeSize[k], input.data() + 4 * k, 4);
        m.trees.assign(input.begin() + 16, input.end());
    }
    m.frames = {std::vector<uint8_t>(64, 0x5A)};
    m.types = {0};
    return testsupport::Build(m);
}
#endif

}  // namespace

TEST(HostileReplay, Playback) { ReplayAll("playback", FuzzPlayback); }
TEST(HostileReplay, Trees) { ReplayAll("trees", FuzzTrees); }
TEST(HostileReplay, Audio) { ReplayAll("audio", FuzzAudio); }

#ifdef QUAP_TOOL_PATH  // the quap tool is built (not in the Windows build)
// The tools on the same inputs: the recorded exit status, never a signal; nothing on standard
// error after a success, exactly one line after a failure.
TEST(HostileReplay, ToolsAnswerCleanly) {
    const std::map<std::string, Answers> answers = RecordedAnswers();
    for (const char* folder : {"playback", "trees", "audio"}) {
        for (const Input& input : Inputs(folder)) {
            SCOPED_TRACE(input.name);
            auto it = answers.find(input.name);
            const Answers recorded = it == answers.end() ? Answers{false, -2, -2, -2} : it->second;
            const bool trees = std::strcmp(folder, "trees") == 0;
            testsupport::TempFile file(trees ? MovieAroundTrees(input.bytes) : input.bytes, "hostile.qpx");
            const std::string path = Quote(file.path);
            const std::string out = file.path + ".export";
            const std::pair<std::string, int> runs[] = {
                {"info " + path, recorded.info},
                {"info --json " + path, recorded.json},
                {"export " + path + " " + Quote(out), recorded.exported},
            };
            for (const auto& [args, status] : runs) {
                ToolRun r = RunQuap(args);
                EXPECT_EQ(r.status, status) << args << ": " << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), r.status == 0 ? 0 : 1)
                    << args << ": " << r.err;
            }
            std::filesystem::remove_all(out);
        }
    }
}
#endif
