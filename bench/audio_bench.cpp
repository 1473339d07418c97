// Audio decoding throughput: one second of 16-bit stereo 44100 Hz sound as one DPCM chunk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "audio/decompress.h"
#include "tests/audio_chunk_writer.h"

namespace {

// Two tones with a little noise, so that the difference trees have realistic sizes.
std::vector<uint8_t> StereoSecond() {
    constexpr uint32_t kRate = 44100;
    std::vector<uint8_t> pcm(kRate * 4);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-48, 48);
    for (uint32_t i = 0; i < kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int left = static_cast<int>(9000 * std::sin(2 * M_PI * 440 * t)) + noise(rng);
        const int right = static_cast<int>(7000 * std::sin(2 * M_PI * 659 * t)) + noise(rng);
        for (int c = 0; c < 2; ++c) {
            const uint16_t s = static_cast<uint16_t>(c == 0 ? left : right);
            pcm[4 * i + 2 * c] = static_cast<uint8_t>(s);
            pcm[4 * i + 2 * c + 1] = static_cast<uint8_t>(s >> 8);
        }
    }
    return pcm;
}

void BM_DecompressStereo16(benchmark::State& state) {
    const std::vector<uint8_t> pcm = StereoSecond();
    const std::vector<uint8_t> chunk = EncodeAudioChunk(pcm, true, true);
    const uint32_t count = static_cast<uint32_t>(pcm.size());
    // The ring a track of this format gets at 30 frames per second: 188416 bytes. Each pass
    // starts where the last one ended, so the output wraps as in playback.
    std::vector<uint8_t> ring(188416);
    std::vector<uint32_t> workspace(kAudioTreeWorkspaceSize / 4);
    size_t write = 0;
    for (auto _ : state) {
        bool ok = DecompressAudio(chunk.data() + 8, count, workspace.data(), ring.data(),
                                  ring.data() + ring.size(), ring.data() + write,
                                  chunk.data() + chunk.size());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        write = (write + count) % ring.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["chunk_bytes"] = static_cast<double>(chunk.size());
}
BENCHMARK(BM_DecompressStereo16);

}  // namespace
