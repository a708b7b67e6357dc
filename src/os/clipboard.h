#pragma once
// The desktop clipboard, UTF-8 both ways (SDL). Under the offscreen driver SDL keeps a clipboard of
// its own, so tests can read back what they set.
#include <string>

// False for the empty text or when the clipboard cannot be set; the clipboard is then unchanged.
bool SetClipboardUtf8(const std::string& text);
// Empty when the clipboard holds no text or cannot be read.
std::string GetClipboardUtf8();
