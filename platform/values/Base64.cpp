#include "platform/values/Base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillorchard {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t padding = 64;
constexpr std::uint8_t foreign = 255;

constexpr std::array<std::uint8_t, 256> decodingTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(foreign);
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = i;
    }
    table['='] = padding;
    return table;
}

constexpr auto sextets = decodingTable();

// Encodes groups of three bytes from `in` into `out`, four characters each.
void encodeGroups(const unsigned char* in, std::size_t groups, char* out) {
    for (std::size_t i = 0; i < groups; ++i, in += 3, out += 4) {
        const std::uint32_t group = (in[0] << 16) | (in[1] << 8) | in[2];
        out[0] = alphabet[group >> 18];
        out[1] = alphabet[(group >> 12) & 0x3F];
        out[2] = alphabet[(group >> 6) & 0x3F];
        out[3] = alphabet[group & 0x3F];
    }
}

#if defined(__x86_64__)
// Eight groups per step, 24 bytes into 32 characters. Returns the groups encoded; the rest, fewer than
// eight, are left to the caller.
__attribute__((target("avx2"))) std::size_t encodeGroupsWide(const unsigned char* in, std::size_t groups,
                                                             char* out) {
    // Each 32-bit lane gets the bytes b1 b0 b2 b1 of its group, so that one multiply per half moves two
    // sextets into place. The high half is loaded from byte 8 on, so no load reaches past the step.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
    // Added to a sextet by its range: A-Z, a-z, 0-9, "+", "/".
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                         65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    std::size_t done = 0;
    for (; done + 8 <= groups; done += 8, in += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
        const __m256i outer = _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0fc0fc00)),
                                                 _mm256_set1_epi32(0x04000040));
        const __m256i inner = _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003f03f0)),
                                                 _mm256_set1_epi32(0x01000010));
        const __m256i sextets = _mm256_or_si256(outer, inner);
        __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
        range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(sextets, _mm256_set1_epi8(25)));
        const __m256i text = _mm256_add_epi8(sextets, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
    }
    return done;
}
#endif

// Encodes the whole groups of three bytes at the front of the bytes; returns how many bytes it took.
// Through a small block on the stack: growing the text by a resize would first fill it with zeros.
std::size_t appendGroups(std::string& text, std::string_view bytes) {
    constexpr std::size_t blockGroups = 1024;
    char block[blockGroups * 4];
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t groups = bytes.size() / 3;
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    for (std::size_t done = 0; done < groups;) {
        const std::size_t count = std::min(blockGroups, groups - done);
        std::size_t encoded = 0;
#if defined(__x86_64__)
        if (wide) {
            encoded = encodeGroupsWide(in, count, block);
        }
#endif
        encodeGroups(in + encoded * 3, count - encoded, block + encoded * 4);
        text.append(block, count * 4);
        in += count * 3;
        done += count;
    }
    return groups * 3;
}

#if defined(__x86_64__)
// Decodes blocks of 32 characters into 24 bytes each, as long as every character of a block is in the
// alphabet (no padding, nothing foreign); returns the characters taken. Each block's 32 bytes are
// stored, so `out` has room for 8 bytes past the last block's 24.
__attribute__((target("avx2"))) std::size_t decodeBlocksWide(const char* in, std::size_t blocks, char* out) {
    // Looked up by the low and the high nibble of each character: their AND is zero only in the alphabet.
    const __m256i lowBits = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                             0x1a, 0x1b, 0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                             0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
    const __m256i highBits = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Added to a character by its range to give its sextet ("/" has a range of its own).
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slashes = _mm256_set1_epi8(0x2f);
    const __m256i packed = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t done = 0;
    for (; done < blocks; ++done, in += 32, out += 24) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slashes);
        const __m256i low = _mm256_and_si256(text, slashes);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowBits, low), _mm256_shuffle_epi8(highBits, high))) {
            break;
        }
        const __m256i shift =
            _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slashes), high));
        const __m256i values = _mm256_add_epi8(text, shift);
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, packed),
                                                          _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return done * 32;
}

// Decodes the blocks of plain alphabet at the front of the text; returns the characters taken.
// Through a small block on the stack, as appendGroups does.
std::size_t appendDecodedBlocks(std::string& bytes, std::string_view text) {
    constexpr std::size_t stepBlocks = 128;
    char block[stepBlocks * 24 + 8];
    std::size_t taken = 0;
    while (text.size() - taken >= 32) {
        const std::size_t blocks = std::min(stepBlocks, (text.size() - taken) / 32);
        const std::size_t step = decodeBlocksWide(text.data() + taken, blocks, block);
        bytes.append(block, step / 32 * 24);
        taken += step;
        if (step < blocks * 32) {
            break;
        }
    }
    return taken;
}
#endif

}  // namespace

std::string base64Encoded(std::string_view bytes) {
    std::string text;
    text.reserve(base64Length(bytes.size()));
    appendBase64(text, bytes);
    return text;
}

void appendBase64(std::string& text, std::string_view bytes) {
    bytes.remove_prefix(appendGroups(text, bytes));
    if (bytes.empty()) {
        return;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = bytes.size() == 2 ? static_cast<unsigned char>(bytes[1]) : 0;
    const std::uint32_t group = (first << 16) | (second << 8);
    text += alphabet[group >> 18];
    text += alphabet[(group >> 12) & 0x3F];
    text += bytes.size() == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    text += '=';
}

void appendBase64Range(std::string& text, std::string_view bytes, std::size_t from, std::size_t count) {
    const std::size_t end = from + count;
    // A group that an end cuts is made aside, and only the characters asked for are kept.
    const auto partOfGroup = [&](std::size_t group, std::size_t first, std::size_t last) {
        std::string whole;
        appendBase64(whole, bytes.substr(group * 3, 3));
        text.append(whole, first, last - first);
    };
    std::size_t at = from;
    if (at < end && (at % 4 != 0 || end - at < 4)) {
        const std::size_t group = at / 4;
        const std::size_t stop = std::min(end, group * 4 + 4);
        partOfGroup(group, at % 4, stop - group * 4);
        at = stop;
    }
    const std::size_t wholeGroups = (end - at) / 4;
    if (wholeGroups > 0) {
        const std::size_t firstByte = at / 4 * 3;
        appendBase64(text, bytes.substr(firstByte, wholeGroups * 3));
        at += wholeGroups * 4;
    }
    if (at < end) {
        partOfGroup(at / 4, 0, end - at);
    }
}

std::optional<std::string> base64Decoded(std::string_view text, Base64DecodingOptions options) {
    const bool skipForeign = options == Base64DecodingOptions::ignoreUnknownCharacters;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    std::uint32_t group = 0;
    int inGroup = 0;
    int padded = 0;
    bool ended = false;
    for (std::size_t at = 0; at < text.size();) {
#if defined(__x86_64__)
        // Between groups, runs of plain alphabet go wide; whatever stops them is read one by one below.
        if (wide && inGroup == 0 && !ended) {
            at += appendDecodedBlocks(bytes, text.substr(at));
            if (at == text.size()) {
                break;
            }
        }
#endif
        const std::uint8_t value = sextets[static_cast<unsigned char>(text[at++])];
        if (value == foreign) {
            if (skipForeign) {
                continue;
            }
            return std::nullopt;
        }
        // Padding only fills the last group, after at least two symbols; nothing follows it.
        if (ended || (value == padding && inGroup < 2) || (value != padding && padded > 0)) {
            return std::nullopt;
        }
        if (value == padding) {
            if (inGroup + ++padded == 4) {
                if (inGroup == 2) {
                    bytes.push_back(static_cast<char>(group >> 4));
                } else {
                    bytes.push_back(static_cast<char>(group >> 10));
                    bytes.push_back(static_cast<char>(group >> 2));
                }
                ended = true;
            }
            continue;
        }
        group = (group << 6) | value;
        if (++inGroup == 4) {
            bytes.push_back(static_cast<char>(group >> 16));
            bytes.push_back(static_cast<char>(group >> 8));
            bytes.push_back(static_cast<char>(group));
            inGroup = 0;
            group = 0;
        }
    }
    if (inGroup != 0 && !ended) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quillorchard
