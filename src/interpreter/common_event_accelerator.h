#pragma once
// Rewrites the commands of every common event after each load so that the dispatcher runs the
// frequent ones on precomputed jump lines and cell pointers instead of searching and decoding.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/files/event_command.h"

// Works in place on g_CommonEvents with cells of g_Variables and the databases. In test play a
// "ValWatch:" debug text in any common event leaves every one as it stands (a list an earlier call
// rewrote keeps that rewrite).
void AccelerateCommonEvents();

// The label search of a jump (command 213), shared by the run-time search and the accelerator.
// `label` is compared with text 0 of every label command, passed through `expand` when given.
// Returns the target line, or -1 when there is none; `operations` receives what the jump does to
// the loop stack, in order: -1 pops a loop, indent x 10 pushes a counted loop, indent x 10 + 1 an
// endless one.
int32_t FindLabelJump(const CommandList& list, int32_t ownLine, const std::string& label,
                      const std::function<std::string(const std::string&)>& expand,
                      std::vector<int32_t>& operations);

// Operand cells point into the variable store, the databases and the commands' own arguments, all
// of which can move. Every change that may move or free such a cell changes this epoch; the
// databases count their own changes, everything else calls NoteCellLayoutChanged.
uint32_t CellLayoutEpoch();
void NoteCellLayoutChanged();

// Called before the command at `line` uses cells as a fast form (111000.., 111 and 121 with lists,
// 210000.., 250100..). Cells resolved under an older epoch, or literals that point at another
// command's arguments (a copied list), are resolved again from the command's own arguments with
// common event `commonIndex`. False when a cell no longer exists: the command (and, for a branch,
// its labels) has then been turned back into its plain form, and its plain handler must run. A fast
// code without the accelerator's lists (read from a file) is left with none: an unknown code.
bool EnsureAcceleratedCells(CommandList& list, int32_t line, int32_t commonIndex);
