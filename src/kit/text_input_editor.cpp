/*
 * Keeps one line of UTF-8 text, a caret kept on a character boundary and the input method's
 * composition, all measured in bytes. Insert and SetComposition filter what they take through
 * Utf8WellFormedLength, while SetText keeps the caller's bytes. The caret moves only through Left
 * and Right, which Backspace and Delete reuse to find the character they remove.
 */
#include "kit/text_input_editor.h"

#include "os/utf8.h"

namespace kit {
namespace {

// Byte offset of the character `chars` characters into well-formed text (its end when shorter).
size_t OffsetOfChar(const std::string& s, int chars) {
    // Each step passes one lead byte, then its continuation bytes; e.g. in "aé" two characters end
    // at byte 3, and asking for 5 also gives 3.
    size_t at = 0;
    for (int i = 0; i < chars && at < s.size(); ++i) {
        ++at;
        while (at < s.size() && IsUtf8Continuation(static_cast<unsigned char>(s[at]))) ++at;
    }
    return at;
}

}  // namespace

int TextEditor::Insert(std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::string accepted;
    size_t i = 0;
    while (i < utf8.size()) {
        // Strict: only well-formed characters enter the content that the game reads back.
        int len = Utf8WellFormedLength(s + i, utf8.size() - i);
        // Malformed bytes are skipped one at a time, so the next lead byte still starts a
        // character.
        if (len == 0) {
            ++i;
            continue;
        }
        if (len == 1 && (s[i] < 0x20 || s[i] == 0x7F)) {
            ++i;
            continue;
        }
        // The first character that does not fit ends the loop: with maxBytes 4 and "ab" held,
        // inserting "あc" adds nothing, not even the "c".
        if (text_.size() + accepted.size() + static_cast<size_t>(len) > static_cast<size_t>(maxBytes_)) break;
        accepted.append(utf8.substr(i, static_cast<size_t>(len)));
        i += static_cast<size_t>(len);
    }
    text_.insert(caret_, accepted);
    caret_ += accepted.size();
    return static_cast<int>(accepted.size());
}

void TextEditor::SetText(std::string_view utf8) {
    size_t cut = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    // A zero byte ends the content even when the view goes on.
    while (cut < utf8.size() && s[cut] != 0) {
        int len = Utf8WellFormedLength(s + cut, utf8.size() - cut);
        if (len == 0) len = 1;  // kept as it is: the content is the caller's
        if (cut + static_cast<size_t>(len) > static_cast<size_t>(maxBytes_)) break;
        cut += static_cast<size_t>(len);
    }
    text_.assign(utf8.substr(0, cut));
    caret_ = text_.size();
}

void TextEditor::Left() {
    if (caret_ == 0) return;
    --caret_;
    while (caret_ > 0 && IsUtf8Continuation(static_cast<unsigned char>(text_[caret_]))) --caret_;
}

void TextEditor::Right() {
    if (caret_ >= text_.size()) return;
    ++caret_;
    while (caret_ < text_.size() && IsUtf8Continuation(static_cast<unsigned char>(text_[caret_]))) ++caret_;
}

// At the start Left leaves the caret where it is, so nothing is erased.
void TextEditor::Backspace() {
    size_t end = caret_;
    Left();
    text_.erase(caret_, end - caret_);
}

// At the end Right does not move, so nothing is erased and the caret stays put.
void TextEditor::Delete() {
    size_t start = caret_;
    Right();
    text_.erase(start, caret_ - start);
    caret_ = start;
}

void TextEditor::SetComposition(std::string_view utf8, int cursorChars, int selectionChars) {
    composition_.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        int len = Utf8WellFormedLength(s + i, utf8.size() - i);
        if (len == 0 || (len == 1 && s[i] < 0x20)) {
            ++i;
            continue;
        }
        composition_.append(utf8.substr(i, static_cast<size_t>(len)));
        i += static_cast<size_t>(len);
    }
    if (cursorChars < 0) cursorChars = 0;
    if (selectionChars < 0) selectionChars = 0;
    // Counts past the end land on the composition's end; e.g. "かな" with cursor 1 and selection 1
    // gives cursor 3 and selection 3 to 6.
    compositionCursor_ = OffsetOfChar(composition_, cursorChars);
    selectionStart_ = compositionCursor_;
    selectionEnd_ = OffsetOfChar(composition_, cursorChars + selectionChars);
}

}  // namespace kit
