#pragma once
// Sound handles and the mixer. Main thread only; every result is 0 or -1 unless said otherwise.
// Output is 48 kHz stereo float; each sound keeps its own rate ("own rate") and is resampled per
// voice. Positions and lengths count samples of the file (at its own rate), whatever the frequency.

// Storage of sounds loaded later: 0 decodes the whole sound at load, 2 keeps the compressed file
// and decodes while playing; 1 and other values act as 0.
int DxSetSoundLoadDataType(int type);
// For sounds loaded later: 0 takes loop points found in the file (LOOPSTART / LOOPLENGTH comments,
// a WAV "smpl" loop) as the handle's defaults; 1 ignores them.
int DxSetSoundIgnoreLoopInfo(int ignore);

// Ogg Vorbis, Ogg Opus, WAV (PCM 8/16/24/32-bit, float, IMA ADPCM) or MP3 from memory (copied).
// Up to `voices` playbacks of the handle sound at once. unionHandle is not used (-1).
// Returns a handle, or -1 for anything else (MIDI included) and for damaged data.
int DxLoadSoundFromMemory(const void* data, int size, int voices = 3, int unionHandle = -1);
// The file read through the file layer, decoded while it plays.
int DxLoadSoundFileStreamed(const char* path);
// A new handle sharing the source's data: own rate, loop points and position copied, volume 255,
// frequency the own rate.
int DxDuplicateSound(int source, int voices = 1);

// Playback rate in Hz (the own rate until changed); -1 for an invalid handle.
int DxGetSoundFrequency(int sound);
// hz -1 or 0 restores the own rate; other values are clamped to 100..200000. Speed and pitch
// change together, at once for playing voices.
int DxSetSoundFrequency(int hz, int sound);
// 0..255 (clamped). Gain in dB = 50 log10(volume / 255), or 10 log10(volume / 255) after
// DxSetOldVolumeCurve(1); 0, and gains below -100 dB, are silence.
int DxSetSoundVolume(int volume, int sound);

// playType 3 loops (between the loop-back point and the loop end), 1 plays once in the background
// ignoring loop points (0 acts as 1: the call never waits). fromStart 1 starts at sample 0 on a free
// voice (the oldest voice restarts when all play); 0 continues from the handle's position, and a
// voice already playing just goes on.
int DxPlaySound(int sound, int playType, int fromStart = 1);
// Stops every voice; the first voice's position becomes the handle's position.
int DxStopSound(int sound, int reserved = 0);
// 1 while any voice plays, 0 when none, -1 for an invalid handle.
int DxIsSoundPlaying(int sound);

// Position in ms of file time (clamped to the length); playing voices jump there.
int DxSetSoundPositionMs(int ms, int sound);
// Position of the first playing voice, else the handle's position, in ms of file time; -1 invalid.
int DxGetSoundPositionMs(int sound);
// Whole length in ms at the own rate; -1 for an invalid handle.
int DxGetSoundLengthMs(int sound);

// Loop-back point (where a looping voice resumes) in ms or in samples; one at or beyond the loop end
// counts as 0.
int DxSetSoundLoopPointMs(int ms, int sound);
int DxSetSoundLoopPointSamples(int samples, int sound);
// Loop end in samples: a looping voice reaching it jumps to the loop-back point. 0 or beyond the
// length = the end of the sound.
int DxSetSoundLoopStartSamples(int samples, int sound);

// Stops and releases every sound handle (movie audio is not a sound handle).
int DxDeleteAllSounds(int logFlag = 0);

// Outside sources mixed with everything else (the MIDI synthesiser): `render` adds, or writes,
// `frames` interleaved stereo frames at DxGetMixerRate() into `stereo`, which arrives zeroed. It is
// called on the audio thread with the mixer lock held, so it must not call back into the kit.
// Returns an id (> 0) for DxRemoveMixerSource, or -1.
int DxAddMixerSource(void (*render)(void* user, float* stereo, int frames), void* user);
int DxRemoveMixerSource(int id);
int DxGetMixerRate();
