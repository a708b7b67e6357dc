#pragma once
// Keyboard, pad, mouse and touch input.
