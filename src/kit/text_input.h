#pragma once
// Text-input boxes: one-line editors that take typed text, editing keys and the input method's
// composition from the event pump. One box at a time is active. Main thread only.

// On: composed input (input methods) reaches the active box; off: only plain key text does (no
// composition is shown and nothing longer than one character at a time is taken).
int DxSetImeEnabled(int on);
// A one-line editor holding at most maxBytes (1..65536) bytes of UTF-8; a character that would go
// beyond is refused. The four flags after cancelAllowed are accepted only as 0. A handle, or -1.
int DxCreateTextInput(int maxBytes, int cancelAllowed, int singleByteOnly, int digitsOnly, int doubleByteOnly,
                      int multiLine);
// Makes it the box that receives typed text and editing keys.
int DxActivateTextInput(int input);
// Replaces the content (cut to maxBytes on a character boundary); the caret goes to the end.
int DxSetTextInputString(const char* utf8, int input);
// 0 while editing, 1 after Enter, 2 after Escape when cancelling is allowed; -1 for an invalid
// handle. Enter and Escape while composing belong to the composition, not to the box.
int DxGetTextInputState(int input);
// Copies the content, zero-terminated (at most maxBytes + 1 bytes). 0 or -1.
int DxGetTextInputString(char* buffer, int input);
int DxDeleteTextInput(int input);
// The colours DxDrawTextInput uses; -1 keeps a colour. Defaults: white text and caret, dark blue
// composition background, white underline.
int DxSetTextInputColors(int normalText, int normalCaret, int composeBack, int composeCaret, int composeLine,
                         int selectedComposeText, int modeText, int normalTextEdge, int selectedComposeEdge,
                         int modeTextEdge, int candidateWindowEdge, int candidateWindowBack, int selectedBack,
                         int selectedText, int selectedEdge, int composeText, int composeTextEdge);
// Draws the content at (x, y) with the default font: the text, a caret blinking every 0.5 s, and
// the composition on its background with its underline. The input method draws its own candidate
// list, so drawCandidates changes nothing. Honours blend mode and brightness like text.
int DxDrawTextInput(int x, int y, int input, int drawCandidates);
