#pragma once
// The picture operations that the picture command hands its decoded values to.
#include <string>

#include "presentation/picture_table.h"

struct PictureCommandOperations {
    decltype(&ShowPicturesFromFile) showFromFile;
    decltype(&ShowPicturesExtended) showExtended;
    decltype(&ShowTextPictures) showText;
    decltype(&MovePictures) move;
    decltype(&MovePicturesExtended) moveExtended;
    decltype(&ErasePictures) erase;
    decltype(&ClearPictureDelays) clearDelays;
};

// Tests put recorders in place of the picture table's operations; nullptr restores them.
void SetPictureCommandOperationsForTest(const PictureCommandOperations* operations);

// While the debug window is open, one debug-log line per watched picture number in first..last,
// naming the operation (the picture and effect commands trace this way).
void AppendPictureWatchTrace(int first, int last, const std::string& operation);
