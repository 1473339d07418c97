/*
 * Encodes a movie: takes pictures, palettes and sound frame by frame and lays out the whole stream
 * in memory at the end. Begin checks the format, AddFrame stores encoded palette and audio chunks
 * and video tokens, and Finish builds four value trees from all frames' tokens, then turns the
 * tokens into bits and fills in the header. Video bits have to wait for Finish, because a value's
 * code depends on its count over the whole movie. The calls must come in that order; after a
 * failure only another Begin makes the writer usable.
 */
#include "encoder/writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <thread>

#include "encoder/bitwriter.h"
#include "encoder/chunks.h"
#include "encoder/huffman.h"
#include "encoder/video_coder.h"

namespace quapenc {

namespace {

constexpr uint32_t kValues = 65536;
// Greater than any real code length (at most 32), so a missing leaf loses every length comparison
// without a test of its own.
constexpr uint8_t kNoCode = 0xFF;
constexpr uint32_t kHeaderBytes = 104;

// Stores v least significant byte first over four bytes that must already exist; out never grows
// here. Finish relies on this to fill in sizes after the data behind them has been appended.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

// The recent-value cache of one tree, as the decoder keeps it: entry 0 is the most recent.
struct Cache {
    // All entries start as 0, so a frame's first value already hits the cache if it is 0.
    uint32_t e[3] = {0, 0, 0};
    // A repeat of entry 0 changes nothing; any other value is pushed in front even if it is
    // already further back, so a value can be held twice. From 0, 0, 0 the values 5, 7, 5 give 5,
    // 0, 0, then 7, 5, 0, then 5, 7, 5. The update depends on the value alone and not on how it
    // was coded, so each counting pass and the final writing see the same cache at the same token.
    void Update(uint32_t v) {
        if (v != e[0]) {
            e[2] = e[1];
            e[1] = e[0];
            e[0] = v;
        }
    }
};

// How each value of a tree is coded: the code lengths that the choice between a literal and an
// escape is made by (kNoCode: no such leaf). Escape k is taken when the cache's entry k holds the
// value and its code is strictly shorter than the literal's and earlier matching escapes.
struct Rule {
    std::vector<uint8_t> Literal;
    uint8_t Escape[3] = {kNoCode, kNoCode, kNoCode};

    // -1 for the literal, else the escape index.
    int Decide(uint32_t v, const Cache& c) const {
        // With 5, 7, 5 in the cache, a literal length of 9 and escape lengths 6, 3 and 4, the
        // value 5 first takes escape 0 (6 < 9), then escape 2 (4 < 6); escape 1 is shorter still
        // but holds 7. A value without a literal leaf starts at 255, so a matching escape that has
        // a leaf wins.
        uint32_t best = Literal[v];
        int pick = -1;
        for (int k = 0; k < 3; ++k)
            if (c.e[k] == v && Escape[k] < best) {
                best = Escape[k];
                pick = k;
            }
        return pick;
    }
};

struct Counts {
    // 65536 slots of 8 bytes make 512 KB per object, so CountPass clears and reuses its counters
    // between passes.
    std::vector<uint64_t> Literal = std::vector<uint64_t>(kValues, 0);
    uint64_t Escape[3] = {0, 0, 0};
    void Clear() {
        std::fill(Literal.begin(), Literal.end(), 0);
        Escape[0] = Escape[1] = Escape[2] = 0;
    }
    uint64_t Total() const {
        uint64_t t = Escape[0] + Escape[1] + Escape[2];
        for (uint64_t c : Literal) t += c;
        return t;
    }
};

// A value tree ready to write: its leaves (literal values, then escapes) and their codes.
struct ValueTree {
    bool Present = false;
    std::vector<uint32_t> Keys;  // literal v: v; escape k: kValues + k
    PrefixCode Code;
    std::vector<uint8_t> LiteralLength = std::vector<uint8_t>(kValues, kNoCode);
    std::vector<uint32_t> LiteralCode = std::vector<uint32_t>(kValues, 0);
    uint8_t EscapeLength[3] = {kNoCode, kNoCode, kNoCode};
    uint32_t EscapeCode[3] = {0, 0, 0};
    uint16_t EscapeValue[3] = {0, 0, 0};
    uint32_t LongestCode = 0;

    uint32_t Leaves() const { return uint32_t(Keys.size()); }
    // An escape's key lies above every 16-bit value: key 65537 stands for EscapeValue[1]. For
    // escape leaves the result has a meaning only once ChooseEscapeValues has run.
    uint32_t LeafValue(uint32_t symbol) const {
        uint32_t key = Keys[symbol];
        return key < kValues ? key : EscapeValue[key - kValues];
    }
    bool HasLiteral(uint32_t v) const { return LiteralLength[v] != kNoCode; }
    Rule AsRule() const {
        Rule r;
        r.Literal = LiteralLength;
        std::copy(EscapeLength, EscapeLength + 3, r.Escape);
        return r;
    }
    // Bits of the coded values plus a rough size of the tree itself.
    uint64_t Cost(const Counts& c) const {
        // The counts must be the ones this tree was built from. Three leaves with lengths 1, 2, 2
        // and counts 10, 5, 5 cost 42 + 10 + 10 + 10 = 72 bits.
        uint64_t bits = 14ull * Leaves();
        for (uint32_t s = 0; s < Keys.size(); ++s) {
            uint32_t key = Keys[s];
            bits += (key < kValues ? c.Literal[key] : c.Escape[key - kValues]) * Code.Length[s];
        }
        return bits;
    }
};

// Builds a tree over the symbols that counts uses. False when they do not fit maxLength.
bool BuildValueTree(const Counts& c, uint32_t maxLength, ValueTree& t) {
    t = ValueTree();
    std::vector<uint64_t> weights;
    for (uint32_t v = 0; v < kValues; ++v)
        if (c.Literal[v]) {
            t.Keys.push_back(v);
            weights.push_back(c.Literal[v]);
        }
    // Escapes follow the literals, so Keys stays in ascending order. Keys, weights and lengths
    // share one index, the symbol number.
    for (uint32_t k = 0; k < 3; ++k)
        if (c.Escape[k]) {
            t.Keys.push_back(kValues + k);
            weights.push_back(c.Escape[k]);
        }
    // Having no counts is a success with Present left false: a kind of value that the movie does
    // not use gets no tree.
    if (t.Keys.empty()) return true;
    std::vector<uint8_t> lengths;
    if (!HuffmanLengths(weights, maxLength, lengths)) return false;
    t.Present = true;
    t.Code.Assign(lengths, t.Keys);
    for (uint32_t s = 0; s < t.Keys.size(); ++s) {
        uint32_t key = t.Keys[s];
        t.LongestCode = std::max<uint32_t>(t.LongestCode, lengths[s]);
        if (key < kValues) {
            t.LiteralLength[key] = lengths[s];
            t.LiteralCode[key] = t.Code.Code[s];
        } else {
            t.EscapeLength[key - kValues] = lengths[s];
            t.EscapeCode[key - kValues] = t.Code.Code[s];
        }
    }
    return true;
}

// Runs fn(i, worker) for i = 0 .. n - 1 on up to `threads` threads (worker 0 is the caller's).
template <typename Fn>
void ParallelFor(size_t n, unsigned threads, Fn&& fn) {
    // Never more workers than items: three items on eight threads use the caller and two others.
    // With n = 0 the plain loop below simply does nothing.
    const unsigned workers = unsigned(std::min<size_t>(std::max(1u, threads), n));
    if (workers <= 1) {
        for (size_t i = 0; i < n; ++i) fn(i, 0u);
        return;
    }
    std::atomic<size_t> next{0};
    // Each worker claims the next unclaimed index, so items finish in no fixed order, and fn may
    // write only to what belongs to its i or its worker number. The joins below make the results
    // visible to the caller.
    auto run = [&](unsigned w) {
        for (size_t i; (i = next.fetch_add(1)) < n;) fn(i, w);
    };
    std::vector<std::thread> pool;
    for (unsigned w = 1; w < workers; ++w) pool.emplace_back(run, w);
    run(0);
    for (std::thread& t : pool) t.join();
}

struct StoredFrame {
    std::vector<uint8_t> Palette;          // palette chunk, empty for none
    std::vector<uint8_t> Audio[kTracks];   // audio chunks, empty for none
    int64_t AudioBytes[kTracks];           // decompressed bytes of each chunk, -1 for none
    std::vector<uint16_t> Tokens;          // video tokens
};

}  // namespace

struct MovieWriter::State {
    MovieFormat Format;
    WriterOptions Options;
    WriteReport Report;
    VideoSettings Video;
    bool Begun = false;
    bool Failed = false;
    bool Finished = false;

    std::vector<uint8_t> Previous;  // last picture added
    std::vector<uint8_t> First;     // frame 0's picture, for the ring frame
    uint8_t Palette[768] = {};      // last frame's palette
    uint8_t FirstPalette[768] = {};
    std::deque<StoredFrame> Frames;  // a deque: frames keep their place while more are added
    // With more than one thread, pictures wait here to be coded a batch at a time.
    struct Waiting {
        uint32_t Index;
        std::vector<uint8_t> Picture;
    };
    std::vector<Waiting> Batch;
    std::vector<uint8_t> BatchPrevious;  // the picture before the batch's first
    std::vector<uint8_t> Pending[kTracks];  // audio bytes waiting for a whole unit
    std::vector<uint8_t> LastPcm[kTracks];  // the PCM of the last frame's chunks
    BlockList Blocks;                       // analysis scratch, reused
    // Counting scratch: each part's, and its "everything"; made by the part's own thread, so the
    // megabytes are allocated and first touched side by side rather than by the caller.
    std::vector<std::unique_ptr<std::array<Counts, 4>>> PartCounts;

    // Returns false so that callers can report and leave in one statement. Failed is not cleared
    // within a State, so a frame left half filled by an error cannot reach the output.
    bool Fail(const char* message) {
        Report.Error = message;
        Failed = true;
        return false;
    }

    // Sound can be divided between frames only at multiples of this size, which for raw tracks is
    // 4 bytes whatever their sample format.
    uint32_t AudioUnit(uint32_t k) const {
        const TrackFormat& t = Format.Tracks[k];
        return t.Compressed ? AudioFormat{t.Stereo, t.Bits16}.FrameBytes() : 4;
    }

    // Replaces whatever chunk the frame had, which lets Finish encode the last frame's sound again
    // with its tail added. Audio[k] and AudioBytes[k] must change together: -1 means no chunk,
    // while 0 means a chunk that holds no sound.
    void SetAudio(StoredFrame& f, uint32_t k, const uint8_t* pcm, uint32_t bytes) {
        const TrackFormat& t = Format.Tracks[k];
        f.Audio[k].clear();
        f.AudioBytes[k] = -1;
        if (bytes == 0) {
            if (Options.EmptyAudioChunks) {
                f.Audio[k] = t.Compressed ? EncodeEmptyAudioChunk() : EncodeRawAudioChunk(nullptr, 0);
                f.AudioBytes[k] = 0;
            }
            return;
        }
        f.Audio[k] = t.Compressed ? EncodeCompressedAudioChunk(pcm, bytes, AudioFormat{t.Stereo, t.Bits16},
                                                               Options.MaxCodeLength)
                                  : EncodeRawAudioChunk(pcm, bytes);
        f.AudioBytes[k] = bytes;
    }

    void CodePicture(uint32_t index, const uint8_t* picture, const uint8_t* previous, StoredFrame& f) {
        AnalysePicture(Video, index, picture, previous, Blocks);
        BuildTokens(Video, Blocks, f.Tokens);
    }

    // Codes the waiting pictures, each against the one before it, on all threads.
    void CodeBatch() {
        if (Batch.empty()) return;
        // One scratch list per worker: AnalysePicture runs on several pictures at once here, and
        // they would overwrite each other in the shared Blocks.
        std::vector<BlockList> scratch(std::max(1u, Options.Threads));
        ParallelFor(Batch.size(), Options.Threads, [&](size_t i, unsigned w) {
            const Waiting& b = Batch[i];
            // Only the very first batch starts with index 0, so BatchPrevious has been set
            // whenever it is read. Pictures are compared with the source picture before them, not
            // with a coded result, so none has to wait for another.
            const uint8_t* previous = b.Index == 0 ? nullptr : i ? Batch[i - 1].Picture.data() : BatchPrevious.data();
            AnalysePicture(Video, b.Index, b.Picture.data(), previous, scratch[w]);
            BuildTokens(Video, scratch[w], Frames[b.Index].Tokens);
        });
        // Moved out only after all workers are done, since they read the batch's pictures. The
        // next batch's first picture is compared with it.
        BatchPrevious = std::move(Batch.back().Picture);
        Batch.clear();
    }

    bool AddFrame(const Frame& frame);
    bool Finish(std::vector<uint8_t>& out);

    // Tree building.
    void CountPass(const Rule rules[4], Counts out[4], Counts* everything);
    bool BuildTrees(ValueTree trees[4], Rule rules[4]);
    bool RecodeForFreeValue(const Counts everything[4]);
    void WriteTrees(ValueTree trees[4], std::vector<uint8_t>& block);
    void WriteVideo(const StoredFrame& f, const ValueTree trees[4], const Rule rules[4],
                    std::vector<uint8_t>& out, WriteReport& report) const;
};

// Without memory for a State, state_ stays null; Begin, AddFrame and Finish then return false and
// Report gives a shared empty report.
MovieWriter::MovieWriter() : state_(new (std::nothrow) State) {}
MovieWriter::~MovieWriter() = default;

const WriteReport& MovieWriter::Report() const {
    static const WriteReport none;
    return state_ ? state_->Report : none;
}

bool MovieWriter::Begin(const MovieFormat& format, const WriterOptions& options) {
    if (!state_) return false;
    try {
        // A fresh State drops the frames, report and error of an earlier movie, so one writer can
        // be used again.
        state_.reset(new State);
        State& s = *state_;
        s.Format = format;
        s.Options = options;
        if (format.Width < 4 || format.Height < 4) return s.Fail("picture smaller than one block");
        // The product is taken in 64 bits, since two large 32-bit sides could wrap to a small
        // number and pass.
        if (uint64_t(format.Width) * format.Height > 0x20000000ull) return s.Fail("picture too large");
        for (uint32_t k = 0; k < kTracks; ++k) {
            const TrackFormat& t = format.Tracks[k];
            // The rate shares a header word with the track's flags and has only the low 24 bits of
            // it, hence the upper limit.
            if (t.Present && (t.Rate == 0 || t.Rate > 0xFFFFFF))
                return s.Fail("a present track needs a sample rate of 1 to 16777215");
        }
        if (options.MaxCodeLength < 8 || options.MaxCodeLength > kMaxCodeLength)
            return s.Fail("MaxCodeLength must be 8 to 32");
        if (options.MaxRun < 1) return s.Fail("MaxRun must be at least 1");
        s.Video.Width = format.Width;
        s.Video.Height = format.Height;
        s.Video.Preference = options.Preference;
        // Points into this State's own copy of the options, so the caller's options may go away
        // after Begin. A State must therefore not be copied or moved once it is set up.
        s.Video.ChooseBlock = &s.Options.ChooseBlock;
        s.Video.MaxRun = options.MaxRun;
        s.Video.RunOvershoot = options.RunOvershoot;
        s.Begun = true;
        return true;
    } catch (const std::bad_alloc&) {
        return state_->Fail("out of memory");
    }
}

bool MovieWriter::AddFrame(const Frame& frame) {
    if (!state_) return false;
    try {
        return state_->AddFrame(frame);
    } catch (const std::bad_alloc&) {
        return state_->Fail("out of memory");
    }
}

bool MovieWriter::Finish(std::vector<uint8_t>& out) {
    if (!state_) return false;
    try {
        return state_->Finish(out);
    } catch (const std::bad_alloc&) {
        return state_->Fail("out of memory");
    }
}

bool MovieWriter::State::AddFrame(const Frame& frame) {
    if (!Begun || Failed || Finished) return Fail("the writer is not ready for frames");
    const size_t pixels = size_t(Format.Width) * Format.Height;
    if (frame.Pixels.size() != pixels) return Fail("a frame's pixels are not Width * Height bytes");
    if (!frame.Palette.empty()) {
        if (frame.Palette.size() != 768) return Fail("a palette is not 768 components");
        for (uint8_t c : frame.Palette)
            if (c > 63) return Fail("a palette component is above 63");
    }
    const uint32_t index = uint32_t(Frames.size());
    Frames.emplace_back();
    StoredFrame& f = Frames.back();

    // Palette: frame 0 against the all-zero palette, later frames against the one before.
    const uint8_t* palette = frame.Palette.empty() ? Palette : frame.Palette.data();
    static const uint8_t kZero[768] = {};
    const uint8_t* old = index == 0 ? kZero : Palette;
    // The chunk must be encoded before Palette is overwritten, because old points at it. Frame 0
    // gets a chunk even if its palette is all zero; later frames get one only for a change, unless
    // PaletteEveryFrame is set.
    if (index == 0 || Options.PaletteEveryFrame || std::memcmp(old, palette, 768) != 0)
        f.Palette = EncodePaletteChunk(old, palette);
    // A frame without its own palette makes source and destination the same array, which memcpy
    // does not allow.
    std::memmove(Palette, palette, 768);
    if (index == 0) std::memcpy(FirstPalette, Palette, 768);

    // Audio.
    for (uint32_t k = 0; k < kTracks; ++k) {
        f.AudioBytes[k] = -1;
        if (!Format.Tracks[k].Present) {
            if (!frame.Audio[k].empty()) return Fail("audio for a track that is not present");
            continue;
        }
        const std::vector<uint8_t>& in = frame.Audio[k];
        const uint32_t unit = AudioUnit(k);
        // Without CarryAudio nothing may be left over, so Pending stays empty and Finish has no
        // tail to complete.
        if (!Options.CarryAudio && in.size() % unit)
            return Fail(Format.Tracks[k].Compressed ? "compressed audio must be whole sample frames"
                                                    : "raw audio must be a multiple of 4 bytes");
        std::vector<uint8_t>& pcm = LastPcm[k];
        // The swap puts the bytes left from the frame before at the front; the old PCM that lands
        // in Pending is replaced by the new remainder below. With a unit of 4, 3 bytes left over
        // and 10 new ones make 13: 12 go into this frame's chunk and 1 waits. LastPcm keeps the 12
        // in case this turns out to be the last frame.
        pcm.swap(Pending[k]);
        pcm.insert(pcm.end(), in.begin(), in.end());
        size_t whole = pcm.size() - pcm.size() % unit;
        Pending[k].assign(pcm.begin() + whole, pcm.end());
        pcm.resize(whole);
        SetAudio(f, k, pcm.data(), uint32_t(pcm.size()));
    }

    // Video: frame 0 draws every block, since the buffer holds anything before it.
    if (Options.Threads > 1) {
        // The pixels are copied, so the caller may reuse the frame after this call. With 8 threads
        // a batch is coded once it has 32 pictures; a smaller rest is left for Finish.
        Batch.push_back({index, frame.Pixels});
        if (Batch.size() >= 4 * size_t(Options.Threads)) CodeBatch();
    } else {
        CodePicture(index, frame.Pixels.data(), index == 0 ? nullptr : Previous.data(), f);
    }
    // Needed in both modes: with one thread the next frame is compared with it, and the ring frame
    // is in either case.
    Previous = frame.Pixels;
    if (index == 0 && Format.RingFrame) First = frame.Pixels;
    return true;
}

void MovieWriter::State::CountPass(const Rule rules[4], Counts out[4], Counts* everything) {
    const uint32_t blocks = Video.Blocks();
    // Each frame starts with empty caches, so frames count apart; the sums are the same in
    // any order.
    // A part's counts take 4 MB to clear and add up: a part for every million tokens or so.
    size_t tokens = 0;
    for (const StoredFrame& f : Frames) tokens += f.Tokens.size();
    // One part per 1048576 tokens, at least 1 and at most the smaller of threads and frames: 5
    // million tokens ask for 4 parts, but on 3 threads they get 3.
    const unsigned parts = unsigned(std::clamp<size_t>(tokens >> 20, 1, std::min<size_t>(std::max(1u, Options.Threads), Frames.size())));
    if (PartCounts.size() < 2 * size_t(parts)) PartCounts.resize(2 * size_t(parts));
    ParallelFor(parts, parts, [&](size_t part, unsigned) {
        // Slot 2 * part counts by the rules; the slot after it counts each value as a literal and
        // is made only when asked for. Both outlive the call, so they are cleared below before
        // use.
        for (size_t k = 2 * part; k < 2 * part + (everything ? 2 : 1); ++k)
            if (!PartCounts[k]) PartCounts[k] = std::make_unique<std::array<Counts, 4>>();
        std::array<Counts, 4>& o = *PartCounts[2 * part];
        Counts* all = everything ? PartCounts[2 * part + 1]->data() : nullptr;
        for (uint32_t t = 0; t < 4; ++t) {
            o[t].Clear();
            if (all) all[t].Clear();
        }
        // The ranges adjoin and cover each frame once: 10 frames in 3 parts are 0 to 2, 3 to 5 and
        // 6 to 9.
        for (size_t i = part * Frames.size() / parts; i < (part + 1) * Frames.size() / parts; ++i) {
            Cache caches[4];
            WalkTokens(Frames[i].Tokens, blocks, [&](uint32_t tree, uint32_t v) {
                Cache& c = caches[tree];
                int d = rules[tree].Decide(v, c);
                if (d < 0)
                    ++o[tree].Literal[v];
                else
                    ++o[tree].Escape[d];
                if (all) ++all[tree].Literal[v];
                c.Update(v);
            });
        }
    });
    for (uint32_t t = 0; t < 4; ++t) {
        out[t].Clear();
        if (everything) everything[t].Clear();
    }
    // The sums, each tree on a thread of its own.
    ParallelFor(4, Options.Threads, [&](size_t t, unsigned) {
        for (unsigned part = 0; part < parts; ++part) {
            const std::array<Counts, 4>& o = *PartCounts[2 * part];
            for (uint32_t v = 0; v < kValues; ++v) out[t].Literal[v] += o[t].Literal[v];
            for (int e = 0; e < 3; ++e) out[t].Escape[e] += o[t].Escape[e];
            if (everything)
                for (uint32_t v = 0; v < kValues; ++v) everything[t].Literal[v] += (*PartCounts[2 * part + 1])[t].Literal[v];
        }
    });
}

// Finds a value v that no two-colour, full or type value needs to be, by recoding the blocks
// that use it: two-colour blocks swap their pair (and invert the mask), others become solid,
// two-colour or full blocks, whichever avoids v. Type words are never v: v is chosen with bits
// 0-1 not 3 and bits 8-15 not 0, which only solid type words have.
bool MovieWriter::State::RecodeForFreeValue(const Counts everything[4]) {
    // Pairs sort by total use and then by value, so the values with the fewest uses to recode are
    // tried first, the lower one first on a tie.
    std::vector<std::pair<uint64_t, uint32_t>> candidates;
    for (uint32_t v = 0x100; v < kValues; ++v)
        if ((v & 3) != 3)
            candidates.push_back({everything[0].Literal[v] + everything[1].Literal[v] +
                                      everything[2].Literal[v],
                                  v});
    std::partial_sort(candidates.begin(), candidates.begin() + 64, candidates.end());
    const uint32_t blocks = Video.Blocks();
    BlockList list, rebuilt;
    // From the fewest value words per block to the most: 0, 2 and 8.
    static const uint32_t kTryOrder[3] = {kSolid, kTwoColour, kFull};
    for (size_t c = 0; c < 64; ++c) {
        const uint32_t v = candidates[c].second;
        // First check that every block using v can do without it, then recode.
        for (int apply = 0; apply < 2; ++apply) {
            // With apply 0 the tokens are left alone, so a value that fails in a late frame has
            // changed nothing in earlier ones. Each frame is handled apart from the others, so the
            // second round meets the same blocks as the first and can store its results frame by
            // frame.
            bool possible = true;
            uint32_t recoded = 0;
            for (StoredFrame& f : Frames) {
                TokensToBlocks(f.Tokens, blocks, list);
                rebuilt.Clear();
                bool changed = false;
                const uint16_t* values = list.Values.data();
                for (size_t b = 0; b < list.Codes.size() && possible; ++b) {
                    uint32_t code = list.Codes[b], n = ValuesOf(code & 3);
                    bool uses = false;
                    for (uint32_t i = 0; i < n; ++i) uses |= values[i] == v;
                    if (!uses) {
                        rebuilt.Codes.push_back(uint16_t(code));
                        rebuilt.Values.insert(rebuilt.Values.end(), values, values + n);
                    } else {
                        // The pixels come from the block's own coded values, so the block gets
                        // another coding of what it already shows.
                        uint8_t pixels[16];
                        BlockPixels(code, values, pixels);
                        uint16_t newCode = 0;
                        bool done = false;
                        for (uint32_t t : kTryOrder)
                            if (CodeBlockAvoiding(pixels, t, v, newCode, rebuilt.Values)) {
                                done = true;
                                break;
                            }
                        if (!done) possible = false;
                        rebuilt.Codes.push_back(newCode);
                        changed = true;
                        ++recoded;
                    }
                    values += n;
                }
                if (!possible) break;
                // Runs are grouped afresh, since a block that changes type can split or join them.
                // The tokens now differ from the ones counted, so BuildTrees has to count again.
                if (apply && changed) BuildTokens(Video, rebuilt, f.Tokens);
            }
            if (!possible) break;
            if (apply) {
                Report.RecodedBlocks += recoded;
                return true;
            }
        }
    }
    return false;
}

bool MovieWriter::State::BuildTrees(ValueTree trees[4], Rule rules[4]) {
    const uint32_t maxLength = Options.MaxCodeLength;
    // A further round follows only when RecodeForFreeValue has changed tokens, since all counts
    // and trees are then out of date.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Pass 0: escape whenever the cache holds the value, to learn how often that happens.
        Rule first[4];
        for (auto& r : first) {
            // Literal 8 against escape 1 turns any cache hit into an escape, and among equal
            // escape lengths the lowest matching entry wins. With Escapes off, 255 is never below
            // 8, so all values count as literals.
            r.Literal.assign(kValues, 8);
            for (auto& e : r.Escape) e = Options.Escapes ? 1 : kNoCode;
        }
        Counts greedy[4], everything[4], refined[4];
        CountPass(first, greedy, everything);

        Rule plain[4];
        // A literal length of 0 cannot be undercut, so these rules never choose an escape.
        for (auto& r : plain) r.Literal.assign(kValues, 0);
        ValueTree withEscapes[4];
        Rule second[4];
        // The four trees are independent: built side by side.
        bool built[4] = {true, true, true, true};
        // Each thread writes only to the entries of its own t. Failures are noted in built and
        // turned into an error after the join, so only the caller's thread touches Report.
        ParallelFor(4, Options.Threads, [&](size_t t, unsigned) {
            built[t] = BuildValueTree(everything[t], maxLength, trees[t]);
            rules[t] = plain[t];
            if (Options.Escapes) {
                built[t] = built[t] && BuildValueTree(greedy[t], maxLength, withEscapes[t]);
                // Of the values that occur, only 0 can lack a literal leaf here, since any other
                // value must be coded as a literal once per frame before the cache can hold it.
                // Such a 0 was a cache hit each time, and the entries it hit have leaves. The next
                // pass sees the same cache, so Decide still finds an escape for it.
                if (built[t]) second[t] = withEscapes[t].AsRule();
            } else {
                second[t] = plain[t];
            }
        });
        for (bool b : built)
            if (!b) return Fail("a value tree has more values than MaxCodeLength allows");
        if (Options.Escapes) {
            // Pass 1: take an escape only where its code is shorter, by the first estimate.
            CountPass(second, refined, nullptr);
            ParallelFor(4, Options.Threads, [&](size_t t, unsigned) {
                ValueTree candidate;
                if (!BuildValueTree(refined[t], maxLength, candidate)) {
                    built[t] = false;
                    return;
                }
                // Each escape leaf needs a value that is no literal of the tree.
                bool fits = candidate.Leaves() <= kValues;
                // Each tree is priced with its own counts, as the two code the same tokens in
                // different ways. A tie keeps the plain tree.
                if (fits && candidate.Cost(refined[t]) < trees[t].Cost(everything[t])) {
                    // Tree and rules must be replaced as a pair. The rules keep the lengths of the
                    // greedy tree, not the candidate's: the candidate has leaves for exactly what
                    // those decisions produced, and deciding by its own lengths could pick a leaf
                    // it does not have.
                    trees[t] = std::move(candidate);
                    rules[t] = second[t];
                }
            });
            for (bool b : built)
                if (!b) return Fail("a value tree has more values than MaxCodeLength allows");
        }

        // The free value: the lowest value that is no plain leaf (escape leaves count as 0).
        std::vector<uint8_t> used(kValues, 0);
        bool anyLeaf = false;
        for (uint32_t t = 0; t < 4; ++t)
            for (uint32_t s = 0; s < trees[t].Leaves(); ++s) {
                uint32_t key = trees[t].Keys[s];
                used[key < kValues ? key : 0] = 1;
                anyLeaf = true;
            }
        // Unused trees kept as single leaves take a value some tree already has (or 0).
        uint32_t dummy = 0;
        // Sharing a value already in use keeps the extra leaves from using up another one. With 3
        // and 4 used, dummy is 3 and the free value 0; with 0 and 3 used, dummy is 0 and the free
        // value 1. The loop ends because anyLeaf promises a used entry.
        if (Options.KeepUnusedTrees && anyLeaf)
            while (!used[dummy]) ++dummy;
        if (Options.KeepUnusedTrees)
            for (uint32_t t = 0; t < 4; ++t)
                if (!trees[t].Present) used[dummy] = 1;
        uint32_t free = 0;
        while (free < kValues && used[free]) ++free;
        if (free < kValues) {
            Report.FreeValue = uint16_t(free);
            if (Options.KeepUnusedTrees)
                for (uint32_t t = 0; t < 4; ++t)
                    if (!trees[t].Present) {
                        Counts one;
                        one.Literal[dummy] = 1;
                        BuildValueTree(one, maxLength, trees[t]);
                        rules[t] = plain[t];
                    }
            return true;
        }
        if (!RecodeForFreeValue(everything))
            return Fail("the pictures use every 16-bit value; no free value can be left");
    }
    return Fail("no free value could be left");
}

namespace {

// Picks the escape values of a tree: values that are no literal leaf of it, made of its most
// common bytes where possible. Escapes without a leaf take a value that is no leaf at all.
void ChooseEscapeValues(ValueTree& t) {
    bool used[3] = {t.EscapeLength[0] != kNoCode, t.EscapeLength[1] != kNoCode, t.EscapeLength[2] != kNoCode};
    uint32_t low[256] = {}, high[256] = {};
    for (uint32_t s = 0; s < t.Leaves(); ++s)
        if (t.Keys[s] < kValues) {
            ++low[t.Keys[s] & 0xFF];
            ++high[t.Keys[s] >> 8];
        }
    std::vector<uint32_t> lows, highs;
    for (uint32_t b = 0; b < 256; ++b) {
        if (low[b]) lows.push_back(b);
        if (high[b]) highs.push_back(b);
    }
    std::stable_sort(lows.begin(), lows.end(), [&](uint32_t a, uint32_t b) { return low[a] > low[b]; });
    std::stable_sort(highs.begin(), highs.end(), [&](uint32_t a, uint32_t b) { return high[a] > high[b]; });
    std::vector<uint32_t> chosen;
    auto taken = [&](uint32_t v) {
        return t.HasLiteral(v) || std::find(chosen.begin(), chosen.end(), v) != chosen.end();
    };
    uint32_t need = used[0] + used[1] + used[2];
    // Pairs the most common low byte with each high byte, then the next low byte. Literals 0x0102,
    // 0x0103 and 0x0203 give lows 3, 2 and highs 1, 2; the pairs 0x0103, 0x0203 and 0x0102 are
    // taken, so the first escape gets 0x0202, which brings no new byte into the byte codes.
    for (uint32_t l : lows)
        for (uint32_t h : highs) {
            if (chosen.size() == need) break;
            if (!taken(l | h << 8)) chosen.push_back(l | h << 8);
        }
    // When the pairs run out, the lowest untaken values serve. BuildTrees accepts an escape tree
    // only with at most 65536 leaves, so enough values are left.
    for (uint32_t v = 0; chosen.size() < need && v < kValues; ++v)
        if (!taken(v)) chosen.push_back(v);
    // Entries without a leaf share this one value. If it equalled a literal, that literal could
    // not be told from an escape.
    uint32_t filler = 0;
    while (filler < kValues && taken(filler)) ++filler;
    size_t next = 0;
    for (uint32_t k = 0; k < 3; ++k) t.EscapeValue[k] = uint16_t(used[k] ? chosen[next++] : filler);
}

}  // namespace

void MovieWriter::State::WriteTrees(ValueTree trees[4], std::vector<uint8_t>& block) {
    BitWriter bits(block);
    // The low and high byte codes last written. They carry over from one tree to the next, so the
    // trees have to be written in order.
    ByteCode slots[2];
    bool slotFilled[2] = {false, false};
    for (uint32_t t = 0; t < 4; ++t) {
        ValueTree& tree = trees[t];
        WriteReport::Tree& r = Report.Trees[t];
        r = WriteReport::Tree();
        if (!tree.Present) {
            bits.Bit(0);
            continue;
        }
        // Has to come before the byte counts, which include the values of the escape leaves.
        ChooseEscapeValues(tree);
        bits.Bit(1);
        // Byte counts over the leaves: each leaf's bytes are coded once.
        uint64_t counts[2][256] = {};
        for (uint32_t s = 0; s < tree.Leaves(); ++s) {
            uint32_t v = tree.LeafValue(s);
            ++counts[0][v & 0xFF];
            ++counts[1][v >> 8];
        }
        for (int half = 0; half < 2; ++half) {
            ByteCode own;
            own.Build(counts[half], Options.MaxCodeLength);
            bool reuse = false;
            if (slotFilled[half] && Options.ByteTreeReuse != WriterOptions::Reuse::Never) {
                const ByteCode& old = slots[half];
                uint64_t oldBits = 0, ownBits = own.TreeBits();
                // The earlier code can serve only if it has every byte of this tree, even under
                // Reuse::Always. Otherwise size decides, with the cost of storing a new code
                // included: 300 bits with the old code beat 60 for a new one plus 250 for the
                // bytes.
                bool covers = true;
                for (uint32_t b = 0; b < 256; ++b)
                    if (counts[half][b]) {
                        if (!old.Has[b]) covers = false;
                        oldBits += counts[half][b] * old.Length[b];
                        ownBits += counts[half][b] * own.Length[b];
                    }
                reuse = covers && (Options.ByteTreeReuse == WriterOptions::Reuse::Always || oldBits <= ownBits);
            }
            bits.Bit(!reuse);
            if (!reuse) {
                own.Write(bits);
                slots[half] = own;
                slotFilled[half] = true;
            }
            (half == 0 ? r.OwnLowTree : r.OwnHighTree) = !reuse;
        }
        // The three values go ahead of the tree, so that a leaf carrying one of them can be
        // recognised as an escape.
        for (uint32_t k = 0; k < 3; ++k) bits.Value16(tree.EscapeValue[k]);
        tree.Code.WriteTree(bits, [&](uint32_t s) {
            uint32_t v = tree.LeafValue(s);
            slots[0].Put(bits, v & 0xFF);
            slots[1].Put(bits, v >> 8);
        });
        bits.Bit(0);

        r.Present = true;
        r.Leaves = tree.Leaves();
        for (uint32_t k = 0; k < 3; ++k) {
            r.Escape[k] = tree.EscapeValue[k];
            r.EscapeLeaves += tree.EscapeLength[k] != kNoCode;
        }
        r.LongestCode = tree.LongestCode;
    }
    bits.Finish();
}

void MovieWriter::State::WriteVideo(const StoredFrame& f, const ValueTree trees[4], const Rule rules[4],
                                    std::vector<uint8_t>& out, WriteReport& report) const {
    BitWriter bits(out);
    Cache caches[4];
    uint32_t left = Video.Blocks();
    WalkTokens(f.Tokens, Video.Blocks(), [&](uint32_t tree, uint32_t v) {
        Cache& c = caches[tree];
        const ValueTree& t = trees[tree];
        // Rules and caches must be used exactly as in the counting pass that gave the tree its
        // leaves; then each choice lands on a leaf that exists.
        int d = rules[tree].Decide(v, c);
        WriteReport::Tree& r = report.Trees[tree];
        ++r.Codes;
        if (d < 0) {
            bits.Put(t.LiteralCode[v], t.LiteralLength[v]);
        } else {
            bits.Put(t.EscapeCode[d], t.EscapeLength[d]);
            ++r.EscapeCodes;
            ++r.EscapeUse[d];
        }
        if (tree == kTreeType) {
            // The last run may claim more blocks than the picture has left, and only those inside
            // it count. Run index 63 means 2048 blocks, but with 100 left it adds 100.
            const uint32_t n = std::min(RunLength((v >> 2) & 63), left);
            left -= n;
            report.Blocks[v & 3] += n;
            ++report.RunIndexUse[(v >> 2) & 63];
        }
        c.Update(v);
    });
    bits.Finish();
}

bool MovieWriter::State::Finish(std::vector<uint8_t>& out) {
    if (!Begun || Failed || Finished) return Fail("the writer is not ready to finish");
    if (Frames.empty()) return Fail("a movie needs at least one frame");
    Finished = true;
    // Pictures still waiting need their tokens before the trees are counted.
    CodeBatch();
    const uint32_t frames = uint32_t(Frames.size());

    // The last unit of each track: complete it with silence.
    for (uint32_t k = 0; k < kTracks; ++k) {
        if (!Format.Tracks[k].Present || Pending[k].empty()) continue;
        // This has to happen before the ring frame is added, while Frames.back() is still the last
        // real frame. With a unit of 4, that frame's 12 bytes and 1 pending byte make 13, are
        // padded to 16 and encoded anew as its chunk.
        std::vector<uint8_t>& pcm = LastPcm[k];
        pcm.insert(pcm.end(), Pending[k].begin(), Pending[k].end());
        // 8-bit samples are silent at the middle of their unsigned range, 16-bit samples at 0.
        const uint8_t silence = Format.Tracks[k].Bits16 ? 0 : 0x80;
        while (pcm.size() % AudioUnit(k)) pcm.push_back(silence);
        SetAudio(Frames.back(), k, pcm.data(), uint32_t(pcm.size()));
    }

    if (Format.RingFrame) {
        // From the last frame's picture and palette back to frame 0's, with frame 0's sound.
        Frames.emplace_back();
        StoredFrame& ring = Frames.back();
        const StoredFrame& zero = Frames[0];
        if (Options.PaletteEveryFrame || std::memcmp(Palette, FirstPalette, 768) != 0)
            ring.Palette = EncodePaletteChunk(Palette, FirstPalette);
        for (uint32_t k = 0; k < kTracks; ++k) {
            ring.Audio[k] = zero.Audio[k];
            ring.AudioBytes[k] = zero.AudioBytes[k];
        }
        CodePicture(frames, First.data(), Previous.data(), ring);
    }
    const uint32_t stored = uint32_t(Frames.size());

    ValueTree trees[4];
    Rule rules[4];
    if (!BuildTrees(trees, rules)) return false;
    std::vector<uint8_t> treeBlock;
    WriteTrees(trees, treeBlock);

    // Header and tables, then the trees, then the frames.
    out.assign(kHeaderBytes + 5 * size_t(stored), 0);
    out.insert(out.end(), treeBlock.begin(), treeBlock.end());
    std::memcpy(out.data(), "QPX2", 4);
    PutWord(out, 4, Format.Width);
    PutWord(out, 8, Format.Height);
    // This count leaves out the ring frame, although the size and type tables have an entry for
    // it.
    PutWord(out, 12, frames);
    PutWord(out, 16, uint32_t(Format.FramePeriod));
    PutWord(out, 20, (Format.RingFrame ? 1u : 0u) | (Format.Interlaced ? 2u : 0u) | (Format.Doubled ? 4u : 0u));
    PutWord(out, 52, uint32_t(treeBlock.size()));
    // A binary tree with n leaves has 2n - 1 nodes, counted here at 4 bytes each: 3 leaves give 5
    // nodes or 20 bytes, and with the 12 added 32.
    for (uint32_t t = 0; t < 4; ++t)
        PutWord(out, 56 + 4 * t, trees[t].Present ? 4 * (2 * trees[t].Leaves() - 1) + 12 : 0);

    uint32_t audioSize[kTracks] = {};
    Report.AudioBytes.clear();
    Report.FrameSizes.clear();
    Report.FrameTypes.clear();
    for (uint32_t t = 0; t < 4; ++t) {
        WriteReport::Tree& r = Report.Trees[t];
        r.Codes = r.EscapeCodes = r.EscapeUse[0] = r.EscapeUse[1] = r.EscapeUse[2] = 0;
    }
    std::fill(std::begin(Report.RunIndexUse), std::end(Report.RunIndexUse), 0);
    std::fill(std::begin(Report.Blocks), std::end(Report.Blocks), 0);
    // Every frame's video bits, coded on all threads (with their share of the report), then
    // laid out in order.
    std::vector<std::vector<uint8_t>> video(stored);
    // A report per worker lets WriteVideo count without locks; the sums below do not depend on
    // which worker took which frame.
    std::vector<WriteReport> partReport(std::max(1u, Options.Threads));
    ParallelFor(stored, Options.Threads, [&](size_t i, unsigned w) {
        video[i].reserve(2 * Frames[i].Tokens.size() + 64);  // grown once, not word by word
        WriteVideo(Frames[i], trees, rules, video[i], partReport[w]);
    });
    size_t total = out.size();
    for (uint32_t i = 0; i < stored; ++i) {
        total += video[i].size() + Frames[i].Palette.size();
        for (uint32_t k = 0; k < kTracks; ++k) total += Frames[i].Audio[k].size();
    }
    out.reserve(total);
    for (const WriteReport& p : partReport) {
        for (uint32_t t = 0; t < 4; ++t) {
            Report.Trees[t].Codes += p.Trees[t].Codes;
            Report.Trees[t].EscapeCodes += p.Trees[t].EscapeCodes;
            for (int e = 0; e < 3; ++e) Report.Trees[t].EscapeUse[e] += p.Trees[t].EscapeUse[e];
        }
        for (int b = 0; b < 4; ++b) Report.Blocks[b] += p.Blocks[b];
        for (int r = 0; r < 64; ++r) Report.RunIndexUse[r] += p.RunIndexUse[r];
    }
    for (uint32_t i = 0; i < stored; ++i) {
        StoredFrame& f = Frames[i];
        const size_t start = out.size();
        uint8_t type = 0;
        if (!f.Palette.empty()) {
            type |= 1;
            out.insert(out.end(), f.Palette.begin(), f.Palette.end());
        }
        std::vector<int64_t> bytes(kTracks, -1);
        for (uint32_t k = 0; k < kTracks; ++k) {
            if (f.Audio[k].empty()) continue;
            // Bit 0 marks the palette and bit k + 1 track k, so the byte has room for seven
            // tracks.
            type |= uint8_t(2u << k);
            out.insert(out.end(), f.Audio[k].begin(), f.Audio[k].end());
            bytes[k] = f.AudioBytes[k];
            audioSize[k] = std::max<uint32_t>(audioSize[k], uint32_t(f.AudioBytes[k]));
        }
        out.insert(out.end(), video[i].begin(), video[i].end());
        // Swapping with an empty vector gives the memory back at once, where clear() would keep
        // it.
        std::vector<uint8_t>().swap(video[i]);
        const uint32_t size = uint32_t(out.size() - start);
        // The size covers palette, audio and video together. The size table holds 4 bytes per
        // stored frame, and the type bytes follow it.
        PutWord(out, kHeaderBytes + 4 * size_t(i), size);
        out[kHeaderBytes + 4 * size_t(stored) + i] = type;
        Report.AudioBytes.push_back(bytes);
        Report.FrameSizes.push_back(size);
        Report.FrameTypes.push_back(type);
        std::vector<uint16_t>().swap(f.Tokens);
    }
    for (uint32_t k = 0; k < kTracks; ++k) {
        const TrackFormat& t = Format.Tracks[k];
        // The largest decompressed chunk of the track, known only after the loop over the frames.
        PutWord(out, 24 + 4 * k, t.Present ? audioSize[k] : 0);
        // A compressed 16-bit stereo track at 22050 Hz sets bits 28 to 31 above 0x5622 and gives
        // 0xF0005622.
        PutWord(out, 72 + 4 * k,
                t.Present ? (t.Rate & 0xFFFFFF) | (t.Stereo ? 1u << 28 : 0) | (t.Bits16 ? 1u << 29 : 0) |
                                1u << 30 | (t.Compressed ? 1u << 31 : 0)
                          : 0);
    }
    Report.StoredFrames = stored;
    return true;
}

bool WriteMovie(const Movie& movie, const WriterOptions& options, std::vector<uint8_t>& out,
                WriteReport* report) {
    MovieWriter writer;
    bool ok = writer.Begin(movie.Format, options);
    for (size_t i = 0; ok && i < movie.Frames.size(); ++i) ok = writer.AddFrame(movie.Frames[i]);
    ok = ok && writer.Finish(out);
    // Copied after a failure too, since the error message is in it.
    if (report) *report = writer.Report();
    return ok;
}

bool WriteMovieFile(const std::string& path, const std::vector<uint8_t>& movie,
                    const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& suffix) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const std::vector<uint8_t>* part : {&prefix, &movie, &suffix})
        if (!part->empty()) ok = ok && std::fwrite(part->data(), 1, part->size(), f) == part->size();
    // fclose comes first in the condition, so the file is closed even after a failed write.
    // Buffered data may reach the disk only here, so an error on closing counts as a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace quapenc
