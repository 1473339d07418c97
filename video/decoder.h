// The block decoder: turns a frame's video chunk into 4x4 blocks in the decode target.
#pragma once

#include <cstdint>

struct TreeSet;
struct DecodeTarget;

// Decodes the video chunk [chunk, chunkEnd) with the movie's trees into target and records the
// changed block groups. At least 8 readable bytes must follow chunkEnd (the reader's look-ahead;
// their bits are never used). Answers false when the chunk cannot be right: it ends before the
// picture does, it needs a code from an absent tree, or a code does not end at a leaf within 32
// bits. The decode then stops; the blocks decoded so far stay drawn and nothing outside the
// chunk, the trees and the picture is touched.
bool QuapDecodeVideo(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                     DecodeTarget* target);
// The same with the movie's fast tables (video/fast_tables.h, fastTablesSize bytes, as
// BuildFastTables made them from these trees), which make codes longer than the first-level tables
// take two lookups. Without tables (null), or with tables whose header does not match the trees
// (another movie's), the trees alone decode; the pictures are the same either way.
bool QuapDecodeVideo(const uint8_t* chunk, const uint8_t* chunkEnd, TreeSet* trees,
                     DecodeTarget* target, const uint32_t* fastTables, uint32_t fastTablesSize);

// Copies a 16-bit colour table (256 entries) into the decoder's working table, which the 16-bit
// layouts read. Done before every frame decoded into a 16-bit target.
void SetWorkingColourTable(const uint16_t* table);

// Which bit reader a decode uses: the 32-bit one, whose lookups see a 32-bit window (topped up
// 16 bits at a time on 32-bit hosts, refilled from bits loaded ahead on 64-bit ones), or the
// 64-bit one, topped up 32 bits at a time, which QuapDecodeVideo takes when the processor check
// reports MMX. Both read the same bits and give the same pictures.
enum class VideoReader { Narrow, Wide };
bool QuapDecodeVideoWith(VideoReader reader, const uint8_t* chunk, const uint8_t* chunkEnd,
                         TreeSet* trees, DecodeTarget* target);
bool QuapDecodeVideoWith(VideoReader reader, const uint8_t* chunk, const uint8_t* chunkEnd,
                         TreeSet* trees, DecodeTarget* target, const uint32_t* fastTables,
                         uint32_t fastTablesSize);

// Whether frames may be decoded by the decoder's build for processors with BMI2, where the
// processor has it (allowed by default); answers whether that build is now used. Both builds give
// the same pictures and answers; tests compare them.
bool AllowDecoderBmi2(bool allowed);

// The same for the vector widening of 16-bit full blocks (AVX-512 with byte permutes), where the
// processor has it; answers whether it is now used. Both ways give the same pictures.
bool AllowDecoderVectors(bool allowed);

// Run lengths by run index (bits 2 to 7 of a type word).
uint32_t RunLength(uint32_t runIndex);
