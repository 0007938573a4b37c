#include "platform/AudioOutput.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace emesig {

namespace {

constexpr unsigned kFallbackRate = 48000;
// A callback window that hands over this much more than real time means the server is gone.
constexpr int64_t kRunawayNs = 250'000'000;
constexpr int64_t kWindowNs = 1'000'000'000;
// A stream whose callback has not run for this long is stuck in the server: leave it be.
constexpr int64_t kStuckNs = 500'000'000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<RtAudio> OpenServer() {
  // PulseAudio only: the other APIs (JACK, raw ALSA) print to the terminal when absent.
  auto audio = std::make_unique<RtAudio>(RtAudio::LINUX_PULSE);
  audio->showWarnings(false);
  return audio;
}

std::vector<AudioDevice> OutputDevices(RtAudio& audio) {
  std::vector<AudioDevice> devices;
  unsigned count = audio.getDeviceCount();
  for (unsigned id = 0; id < count; ++id) {
    RtAudio::DeviceInfo info = audio.getDeviceInfo(id);
    if (!info.probed || info.outputChannels == 0) continue;
    unsigned rate = info.preferredSampleRate != 0 ? info.preferredSampleRate : kFallbackRate;
    devices.push_back({id, info.name, rate, info.isDefaultOutput});
  }
  return devices;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::vector<AudioDevice> ListAudioDevices() {
  try {
    std::unique_ptr<RtAudio> audio = OpenServer();
    return OutputDevices(*audio);
  } catch (const RtAudioError&) {
    return {};
  }
}

const AudioDevice* PickAudioDevice(const std::vector<AudioDevice>& devices, const std::string& name) {
  if (devices.empty()) return nullptr;
  if (name.empty()) {
    auto chosen = std::find_if(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.isDefault; });
    return chosen != devices.end() ? &*chosen : &devices.front();
  }
  for (const AudioDevice& device : devices) {
    if (device.name == name) return &device;
  }
  const AudioDevice* found = nullptr;
  for (const AudioDevice& device : devices) {
    if (Lower(device.name).find(Lower(name)) == std::string::npos) continue;
    if (found != nullptr) return nullptr;
    found = &device;
  }
  return found;
}

AudioOutput::AudioOutput(LiveFeed& feed) : feed_(feed) {}

AudioOutput::~AudioOutput() { Close(); }

std::string AudioOutput::Start(const std::string& name) {
  try {
    std::unique_ptr<RtAudio> audio = OpenServer();
    std::vector<AudioDevice> devices = OutputDevices(*audio);
    if (devices.empty()) return "no sound server or output device";
    const AudioDevice* device = PickAudioDevice(devices, name);
    if (device == nullptr) return "no single sound device matches '" + name + "' (see --list-audio)";

    resampler_ = std::make_unique<CardResampler>(feed_, device->rate);
    deviceName_ = device->name;
    rate_ = device->rate;
    RtAudio::StreamParameters parameters;
    parameters.deviceId = device->id;
    parameters.nChannels = 1;
    RtAudio::StreamOptions options;
    options.numberOfBuffers = kQueuedCallbacks;
    options.streamName = "emesig";
    unsigned frames = device->rate / kCallbacksPerSecond;
    audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, device->rate, &frames,
                      &AudioOutput::Callback, this, &options);
    feed_.lastCallbackNs.store(SteadyNs());
    audio->startStream();
    audio_ = std::move(audio);
    return {};
  } catch (const RtAudioError& error) {
    resampler_.reset();
    return "cannot play through the sound server: " + error.getMessage();
  }
}

void AudioOutput::Close() {
  if (!audio_) return;
  feed_.playing.store(false, std::memory_order_release);
  bool stuck = SteadyNs() - feed_.lastCallbackNs.load() > kStuckNs;
  if (stuck && audio_->isStreamRunning()) {
    // Joining a callback blocked in a stopped server would hang the exit: let it go.
    (void)audio_.release();
    return;
  }
  try {
    if (audio_->isStreamRunning()) audio_->abortStream();  // drops what the server holds
    if (audio_->isStreamOpen()) audio_->closeStream();
  } catch (const RtAudioError&) {
    // The server went away: nothing is left to close.
  }
  audio_.reset();
}

int AudioOutput::Callback(void* output, void*, unsigned frames, double, unsigned, void* self) {
  return static_cast<AudioOutput*>(self)->Render(static_cast<float*>(output), frames);
}

int AudioOutput::Render(float* out, unsigned frames) {
  int64_t now = SteadyNs();
  feed_.lastCallbackNs.store(now, std::memory_order_relaxed);
  if (feed_.lost.load(std::memory_order_relaxed)) {
    // RtAudio now calls back as fast as it can and cannot be told to stop from here
    // (its own stop throws on this thread): slow it down until the stream is closed.
    std::fill_n(out, frames, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  if (windowStartNs_ < 0 || now - windowStartNs_ > kWindowNs) {
    windowStartNs_ = now;
    windowFrames_ = 0;
  }
  windowFrames_ += frames;
  int64_t handedNs = static_cast<int64_t>(windowFrames_ * 1'000'000'000 / rate_);
  if (handedNs > now - windowStartNs_ + kRunawayNs) {
    feed_.lost.store(true, std::memory_order_release);
    std::fill_n(out, frames, 0.0f);
    return 0;
  }
  resampler_->Render(out, frames);
  return 0;
}

}  // namespace emesig
