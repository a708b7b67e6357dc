#pragma once
// Why the kit's last read of a whole game file failed, for a caller that words its own message.
// The reader installed with DxSetFileReader refuses a file larger than its bound with errno EFBIG.

// 1 when the kit's last read of a whole file on this thread (a picture, movie, mask, blend image,
// icon or sound) refused it for its size; 0 after any other outcome.
int DxLastFileReadTooLarge();
