// The bit writer: the exact mirror of BitReader. Bits go into consecutive little-endian 32-bit
// words, each filled from its least significant bit upwards; a value of n bits goes in least
// significant bit first. Finish pads the stream with zero bits to a whole word.
#pragma once

#include <cstdint>
#include <vector>

namespace quapenc {

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Appends the low count bits of bits (count 0 to 32); bits above count are ignored.
    void Put(uint32_t bits, uint32_t count) {
        if (count == 0) return;
        uint64_t v = count == 32 ? bits : (bits & ((1u << count) - 1));
        acc_ |= v << used_;
        used_ += count;
        total_ += count;
        if (used_ >= 32) {
            Word(uint32_t(acc_));
            acc_ >>= 32;
            used_ -= 32;
        }
    }
    void Bit(uint32_t b) { Put(b & 1, 1); }
    void Byte(uint32_t v) { Put(v & 0xFF, 8); }
    // A 16-bit value as two 8-bit values, low byte first (the same bits as Put(v, 16)).
    void Value16(uint32_t v) { Put(v & 0xFFFF, 16); }

    // Pads with zero bits to the end of the current word and writes it out.
    void Finish() {
        if (used_ > 0) {
            Word(uint32_t(acc_));
            total_ += 32 - used_;
            acc_ = 0;
            used_ = 0;
        }
    }

    // Bits written so far (padding included once Finish has run).
    uint64_t BitCount() const { return total_; }

private:
    void Word(uint32_t w) {
        out_.push_back(uint8_t(w));
        out_.push_back(uint8_t(w >> 8));
        out_.push_back(uint8_t(w >> 16));
        out_.push_back(uint8_t(w >> 24));
    }

    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    uint32_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace quapenc
