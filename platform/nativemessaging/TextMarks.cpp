/*
 * Counts the bytes '[', ':' and ',' in a text and notes whether any backslash or minus appears,
 * all in one pass. With SSE2, whole 16-byte blocks are compared at once and only the tail is read
 * byte by byte; without it, the byte loop reads the whole text, and both paths add to the same
 * marks.
 */
#include "platform/nativemessaging/TextMarks.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillorchard {

TextMarks textMarks(std::string_view text) {
    TextMarks marks;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi8('[');
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i minus = _mm_set1_epi8('-');
    __m128i backslashes = _mm_setzero_si128();
    __m128i minuses = _mm_setzero_si128();
    // Each byte lane counts its separators, up to 255 steps at a time before the lanes are summed.
    while (at + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        // A match sets a lane to 0xFF, so subtracting it adds one. A lane gains at most one per
        // step, so capping a round at 255 steps keeps the 8-bit counts from wrapping.
        for (int step = 0; step < 255 && at + 16 <= text.size(); ++step, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            const __m128i found =
                _mm_or_si128(_mm_cmpeq_epi8(bytes, open),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, colon), _mm_cmpeq_epi8(bytes, comma)));
            lanes = _mm_sub_epi8(lanes, found);
            backslashes = _mm_or_si128(backslashes, _mm_cmpeq_epi8(bytes, backslash));
            minuses = _mm_or_si128(minuses, _mm_cmpeq_epi8(bytes, minus));
        }
        // Summing absolute differences against zero adds eight lane counts into each 64-bit half;
        // the two halves are then added to the total.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        marks.valueSeparators += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    marks.hasBackslash = _mm_movemask_epi8(backslashes) != 0;
    marks.hasMinus = _mm_movemask_epi8(minuses) != 0;
#endif
    // Reads the bytes after the last whole 16-byte block, or the whole text without SSE2. The
    // flags are ORed in, so what the vector pass found is kept.
    for (; at < text.size(); ++at) {
        const char c = text[at];
        marks.valueSeparators += c == '[' || c == ':' || c == ',';
        marks.hasBackslash = marks.hasBackslash || c == '\\';
        marks.hasMinus = marks.hasMinus || c == '-';
    }
    return marks;
}

}  // namespace quillorchard
