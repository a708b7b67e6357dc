#pragma once
// The one-line editor behind a text-input handle: UTF-8 content bounded in bytes, a caret on a
// character boundary and the input method's composition. No SDL here, so it is tested on its own.
#include <string>
#include <string_view>

namespace kit {

class TextEditor {
public:
    explicit TextEditor(int maxBytes) : maxBytes_(maxBytes) {}

    // Inserts at the caret, character by character; a character that would go beyond the byte
    // limit is refused (and so is everything after it). Control characters and malformed bytes
    // are dropped. Returns the bytes inserted.
    int Insert(std::string_view utf8);
    // Replaces the content, cut to the limit on a character boundary; caret at the end.
    void SetText(std::string_view utf8);
    void Backspace();
    void Delete();
    void Left();
    void Right();
    void Home() { caret_ = 0; }
    void End() { caret_ = text_.size(); }

    // Composition from the input method: the text, the cursor and selection in characters.
    void SetComposition(std::string_view utf8, int cursorChars, int selectionChars);
    void ClearComposition() { SetComposition({}, 0, 0); }
    bool Composing() const { return !composition_.empty(); }

    const std::string& Text() const { return text_; }
    size_t Caret() const { return caret_; }
    const std::string& Composition() const { return composition_; }
    // Byte offsets into the composition of its cursor and of its selected part.
    size_t CompositionCursor() const { return compositionCursor_; }
    size_t SelectionStart() const { return selectionStart_; }
    size_t SelectionEnd() const { return selectionEnd_; }
    int MaxBytes() const { return maxBytes_; }

private:
    int maxBytes_;
    std::string text_;
    size_t caret_ = 0;
    std::string composition_;
    size_t compositionCursor_ = 0, selectionStart_ = 0, selectionEnd_ = 0;
};

// Tests fix the caret's blink clock of the text-input boxes (milliseconds); nullptr restores the
// real clock. (Defined with the boxes in text_input.cpp.)
void SetTextInputClockForTest(int (*clockMs)());

}  // namespace kit
