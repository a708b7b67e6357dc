#pragma once
// Data that events downloaded into the data folder's "_NetDownloadData" folder replaces the game's
// data from the next start on.

// Moves the tree of "_NetDownloadData" into the data folder and removes the emptied folder. Only a
// real folder is merged: a "_NetDownloadData" that is a symlink is left alone.
void ApplyDownloadedData();
