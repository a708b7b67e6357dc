#include "kit/audio_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "kit/kit_internal.h"
#include "os/stop_signals.h"

namespace kit {
namespace {

struct Mixer {
    std::mutex mu;
    std::vector<MixerInput*> inputs;
    bool oldCurve = false;
    std::atomic<bool> manual{false};
    SDL_AudioDeviceID device = 0;
    std::thread timer;
    std::atomic<bool> timerRunning{false};
    bool started = false;
};

// Never destroyed: the audio thread may still run while static objects go away at exit.
Mixer& M() {
    static Mixer* mixer = new Mixer;
    return *mixer;
}

void MixLocked(float* out, int frames) {
    Mixer& m = M();
    std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < m.inputs.size();) {
        if (m.inputs[i]->Mix(out, frames)) {
            ++i;
        } else {
            m.inputs.erase(m.inputs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void DeviceCallback(void*, Uint8* stream, int len) {
    auto* out = reinterpret_cast<float*>(stream);
    int frames = len / static_cast<int>(2 * sizeof(float));
    // Read the flag under the lock: a read before it could mix once more after a test took over.
    std::lock_guard<std::mutex> lock(M().mu);
    if (M().manual.load(std::memory_order_relaxed)) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    MixLocked(out, frames);
}

// Without a device the mixer still has to advance at real-time pace.
void TimerLoop() {
    using Clock = std::chrono::steady_clock;
    std::vector<float> scratch(2 * 1024);
    auto start = Clock::now();
    int64_t made = 0;
    while (M().timerRunning.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        int64_t due = us * kMixRate / 1000000 - made;
        if (due > kMixRate) {
            made += due - kMixRate;  // after a long stall, catch up at most one second
            due = kMixRate;
        }
        while (due > 0) {
            int n = static_cast<int>(std::min<int64_t>(due, 1024));
            {
                std::lock_guard<std::mutex> lock(M().mu);
                if (!M().manual.load(std::memory_order_relaxed)) MixLocked(scratch.data(), n);
            }
            made += n;
            due -= n;
        }
    }
}

struct GainTables {
    float curve[2][256];
    GainTables() {
        for (int old = 0; old < 2; ++old) {
            curve[old][0] = 0;
            for (int v = 1; v < 256; ++v) {
                double db = (old ? 10.0 : 50.0) * std::log10(v / 255.0);
                curve[old][v] = db < -100.0 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
            }
        }
    }
};

}  // namespace

std::unique_lock<std::mutex> LockMixer() {
    std::unique_lock<std::mutex> lock(M().mu);
    // The flag lives in the kit state, written by the main thread; the mixer reads its own copy.
    M().oldCurve = St().oldVolumeCurve;
    return lock;
}

void AttachInputLocked(MixerInput* input) {
    auto& list = M().inputs;
    if (std::find(list.begin(), list.end(), input) == list.end()) list.push_back(input);
}

void DetachInputLocked(MixerInput* input) {
    auto& list = M().inputs;
    list.erase(std::remove(list.begin(), list.end(), input), list.end());
}

bool OldVolumeCurveLocked() { return M().oldCurve; }

float SoundVolumeGain(int volume, bool oldCurve) {
    static const GainTables tables;
    return tables.curve[oldCurve ? 1 : 0][std::clamp(volume, 0, 255)];
}

void AudioStart() {
    Mixer& m = M();
    if (m.started) return;
    m.started = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = DeviceCallback;
    // SDL converts when the device differs, so the mixer always sees 48 kHz stereo float.
    m.device = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0) : 0;
    if (m.device != 0) {
        Log("audio device open: %s", SDL_GetCurrentAudioDriver());
        SDL_PauseAudioDevice(m.device, 0);
    } else {
        Log("no audio device (%s): mixing on a timer", SDL_GetError());
        m.timerRunning = true;
        const StopSignalsHeldForNewThreads held;
        m.timer = std::thread(TimerLoop);
    }
}

void AudioStop() {
    Mixer& m = M();
    if (!m.started) return;
    if (m.device != 0) {
        SDL_CloseAudioDevice(m.device);  // returns after the callback has finished
        m.device = 0;
    }
    if (m.timer.joinable()) {
        m.timerRunning = false;
        m.timer.join();
    }
    std::lock_guard<std::mutex> lock(m.mu);
    m.inputs.clear();
    m.started = false;
}

void MixerSetManualForTest(bool manual) {
    std::lock_guard<std::mutex> lock(M().mu);
    M().manual = manual;
}

void MixerRenderForTest(float* stereo, int frames) {
    auto lock = LockMixer();
    MixLocked(stereo, frames);
}

}  // namespace kit
