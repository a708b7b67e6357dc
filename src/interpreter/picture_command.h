#pragma once
// The picture operations that the picture command hands its decoded values to.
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
