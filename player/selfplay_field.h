// The SELFPLAY field as it sits in the player's program file: the 8 bytes "SELFPLAY", the
// 208-byte zero-terminated text field, the 8 bytes "QUAPLEX!". Finding and filling it in a
// copy of the program's bytes, for the tools that make self-playing copies (header only, so that
// programs that do not link the player can use it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

enum : uint32_t { kSelfPlayFieldSize = 208 };

// The markers, spelt out byte by byte: as string literals they would be one more copy of each in
// the programs that use this header.
inline constexpr char kSelfPlayStartMarker[8] = {'S', 'E', 'L', 'F', 'P', 'L', 'A', 'Y'};
inline constexpr char kSelfPlayEndMarker[8] = {'Q', 'U', 'A', 'P', 'L', 'E', 'X', '!'};

// The positions of the first text byte of every field in bytes: every start marker followed,
// 208 bytes on, by an end marker.
inline std::vector<size_t> FindSelfPlayFields(const uint8_t* bytes, size_t size) {
    std::vector<size_t> fields;
    const size_t block = 16 + kSelfPlayFieldSize;
    for (size_t at = 0; size >= block && at <= size - block; ++at) {
        const void* hit = std::memchr(bytes + at, 'S', size - block + 1 - at);
        if (!hit) break;
        at = size_t(static_cast<const uint8_t*>(hit) - bytes);
        if (std::memcmp(bytes + at, kSelfPlayStartMarker, 8) == 0 &&
            std::memcmp(bytes + at + 8 + kSelfPlayFieldSize, kSelfPlayEndMarker, 8) == 0)
            fields.push_back(at + 8);
    }
    return fields;
}

enum class SelfPlayFill : uint32_t {
    Filled,
    NoField,        // the bytes hold no field
    SeveralFields,  // more than one: which one the program reads cannot be told
    AlreadyFilled,  // the field's first byte is not 0: a self-playing copy already
    TooLong,        // the text and its terminator do not fit the field
};

// Writes text, zero-padded, into the one empty field of a program's bytes. *field (when not
// null) gets the position of the field's first byte when there is exactly one field.
inline SelfPlayFill FillSelfPlayField(std::vector<uint8_t>& program, const std::string& text,
                                      size_t* field = nullptr) {
    const std::vector<size_t> fields = FindSelfPlayFields(program.data(), program.size());
    if (fields.empty()) return SelfPlayFill::NoField;
    if (fields.size() > 1) return SelfPlayFill::SeveralFields;
    if (field) *field = fields[0];
    uint8_t* at = program.data() + fields[0];
    if (at[0] != 0) return SelfPlayFill::AlreadyFilled;
    if (text.size() >= kSelfPlayFieldSize) return SelfPlayFill::TooLong;
    std::memset(at, 0, kSelfPlayFieldSize);
    std::memcpy(at, text.data(), text.size());
    return SelfPlayFill::Filled;
}
