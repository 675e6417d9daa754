/*
 * Joins the pieces of one chunked reply into a single text while following, character by
 * character, whether the text stands between strings, inside a string, or just after a backslash,
 * so a piece may end anywhere. Once a string of plain characters reaches longStringLength, its
 * characters move out of the text into a buffer of their own, leaving the opening quote; endString
 * records that buffer with its ordinal and offset, while any non-plain character pours it back
 * into the text. take ends the joining and hands over the text with its set-aside strings;
 * restoredText splices them back to rebuild the text as sent.
 */
#include "tools/ReplyJoiner.hpp"

#include <simdjson.h>

#include "platform/values/Json.hpp"

namespace quillorchard {

ReplyJoiner::ReplyJoiner(std::size_t expectedLength, std::size_t longStringLength)
    : expectedLength_(expectedLength), longStringLength_(longStringLength) {
    // SIMDJSON_PADDING past the expected length lets the finished text be parsed where it lies
    // instead of being copied first.
    text_.reserve(expectedLength_ + simdjson::SIMDJSON_PADDING);
}

// Strings are told apart as a JSON lexer tells them apart, so for a text that parses, the n-th string
// opened here is the n-th string, key or value, that the parsed document holds.
void ReplyJoiner::append(std::string_view piece) {
    while (!piece.empty()) {
        switch (state_) {
            case State::betweenStrings: {
                const std::size_t quote = piece.find('"');
                if (quote == std::string_view::npos) {
                    text_ += piece;
                    return;
                }
                text_ += piece.substr(0, quote + 1);
                piece.remove_prefix(quote + 1);
                state_ = State::inString;
                ++stringsOpened_;
                // stringStart_ points just past the opening quote, at the string's first
                // character.
                stringStart_ = text_.size();
                stringIsPlain_ = true;
                break;
            }
            case State::inString: {
                // plainJsonRun's run is taken whole; only the character that stops it is looked at
                // alone.
                if (const std::size_t run = plainJsonRun(piece); run > 0) {
                    appendToString(piece.substr(0, run));
                    piece.remove_prefix(run);
                    break;
                }
                const char special = piece.front();
                piece.remove_prefix(1);
                if (special == '"') {
                    endString();
                    break;
                }
                // The set-aside characters go back before the special one is added, so the text
                // keeps its order.
                restoreSetAside();
                stringIsPlain_ = false;
                text_ += special;
                if (special == '\\') {
                    state_ = State::afterBackslash;
                }
                break;
            }
            // The escaped character is copied without being read, so an escaped quote never closes
            // the string, even when a piece ends right after its backslash.
            case State::afterBackslash:
                text_ += piece.front();
                piece.remove_prefix(1);
                state_ = State::inString;
                break;
        }
    }
}

void ReplyJoiner::appendPlain(std::string_view piece) {
    switch (state_) {
        case State::betweenStrings:
            text_ += piece;
            return;
        case State::inString:
            appendToString(piece);
            return;
        case State::afterBackslash:
            // Its first character is the one escaped.
            append(piece);
            return;
    }
}

void ReplyJoiner::appendToString(std::string_view run) {
    if (settingAside_) {
        pagesAhead_.before(settingAside_->data(), settingAside_->size() + run.size(),
                           settingAside_->capacity());
        *settingAside_ += run;
        return;
    }
    text_ += run;
    // With longStringLength 65536, a plain string moves out as soon as 65536 of its characters
    // stand in the text.
    if (!stringIsPlain_ || text_.size() - stringStart_ < longStringLength_) {
        return;
    }
    std::string& string = settingAside_.emplace();
    // With expectedLength_ 1000000 and stringStart_ 100, 999900 bytes are reserved, room for the
    // rest of the expected text; past the expected length, only what is already there.
    string.reserve(expectedLength_ > stringStart_ ? expectedLength_ - stringStart_
                                                  : text_.size() - stringStart_);
    string.append(text_, stringStart_);
    // The text is cut back to just after the opening quote, where the closing quote will follow.
    text_.resize(stringStart_);
}

void ReplyJoiner::endString() {
    if (settingAside_) {
        // stringsOpened_ was counted when the string opened, so its ordinal is one less; the
        // offset is the spot between the empty string's quotes.
        strings_.push_back({stringsOpened_ - 1, stringStart_, std::move(*settingAside_)});
        settingAside_.reset();
    }
    text_ += '"';
    state_ = State::betweenStrings;
}

// A string set aside holds plain characters only: one that turns out otherwise goes back into the text.
void ReplyJoiner::restoreSetAside() {
    if (settingAside_) {
        text_ += *settingAside_;
        settingAside_.reset();
    }
}

ReplyJoiner::Joined ReplyJoiner::take() && {
    // A string still open at the end goes back into the text, so no characters are lost.
    restoreSetAside();
    return {std::move(text_), std::move(strings_)};
}

// Offsets are positions in the text left, so each string is inserted where it was cut: text
// {"a":""} with "xyz" at offset 6 becomes {"a":"xyz"}.
std::string restoredText(ReplyJoiner::Joined joined) {
    std::size_t length = joined.text.size();
    for (const SetAsideString& string : joined.strings) {
        length += string.content.size();
    }
    std::string text;
    text.reserve(length);
    std::size_t from = 0;
    for (const SetAsideString& string : joined.strings) {
        text.append(joined.text, from, string.offset - from);
        text += string.content;
        from = string.offset;
    }
    text.append(joined.text, from);
    return text;
}

}  // namespace quillorchard
