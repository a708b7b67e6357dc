#pragma once
// Whole-program tests compare the screen with reference images. They ask for shots with the
// environment variable DUNRO_TEST_SCREENSHOTS="frame=file.png[,frame=file.png...]"; no game data
// or player setting turns this on, and without the variable nothing is taken.

// Saves the screen as drawn so far to each requested file whose frame the system state's frame
// counter has reached; every shot is taken once.
void TakeRequestedTestScreenshots(int frameCounter);
