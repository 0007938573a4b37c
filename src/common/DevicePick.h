#pragma once
// Picking a sound server's device by what the user typed, the same way for output
// and for input.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace emesig {

inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The device that name picks: the one of that exact name; else the only one whose name
// or description holds name in any case (two that hold it: none, the name is
// ambiguous). An empty name picks the server's default, else the first device.
// Device has name, description and isDefault.
template <typename Device>
const Device* PickDevice(const std::vector<Device>& devices, const std::string& name) {
  if (devices.empty()) return nullptr;
  if (name.empty()) {
    auto chosen = std::find_if(devices.begin(), devices.end(), [](const Device& d) { return d.isDefault; });
    return chosen != devices.end() ? &*chosen : &devices.front();
  }
  for (const Device& device : devices)
    if (device.name == name) return &device;
  const std::string part = LowerAscii(name);
  const Device* found = nullptr;
  for (const Device& device : devices) {
    if (LowerAscii(device.name).find(part) == std::string::npos &&
        LowerAscii(device.description).find(part) == std::string::npos)
      continue;
    if (found != nullptr) return nullptr;
    found = &device;
  }
  return found;
}

}  // namespace emesig
