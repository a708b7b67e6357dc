#pragma once
// Plain-file primitives under the archive-aware file layer, and the emulated current folder.
