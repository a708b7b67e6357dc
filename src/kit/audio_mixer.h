#pragma once
// The one mixer: every input (sound voices, movie audio, outside sources such as a synthesiser)
// adds into 48 kHz stereo float frames. It runs in the SDL audio callback, or on a timer thread at
// the same pace when no audio device opens, so positions keep moving without a sound card.
//
// Locking: the mixer thread holds the mixer lock while it mixes one block (no file access and no
// waiting happens inside: decoders read memory). Main-thread calls take it only to change state.
#include <mutex>

#include "kit/audio_resampler.h"

namespace kit {

class MixerInput {
public:
    virtual ~MixerInput() = default;
    // Adds `frames` stereo frames to out. Returns false once the input is done; the mixer then drops
    // it (the input already updated its own state).
    virtual bool Mix(float* out, int frames) = 0;
};

// Main thread only. Also takes over the volume-curve choice (DxSetOldVolumeCurve) for the mixer.
std::unique_lock<std::mutex> LockMixer();
// With the mixer lock held.
void AttachInputLocked(MixerInput* input);
void DetachInputLocked(MixerInput* input);
bool OldVolumeCurveLocked();

// Opens the audio device (or the timer) and stops it again; called by the kit's init and shut-down.
void AudioStart();
void AudioStop();

// The kit's volume curve: 0..255 to a linear gain (see DxSetSoundVolume).
float SoundVolumeGain(int volume, bool oldCurve);

// For tests and benchmarks: while manual, the device and the timer play silence and leave every
// input untouched, and MixerRenderForTest makes exactly the frames asked for.
void MixerSetManualForTest(bool manual);
void MixerRenderForTest(float* stereo, int frames);

}  // namespace kit
