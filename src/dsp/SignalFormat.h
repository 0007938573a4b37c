#pragma once

// What emesig sends, in the time base of its own files (labelled 15385 Hz):
// 16 samples per carrier cycle, 8 cycles per chip, a 63-chip code per bit.
namespace emesig::dsp {

inline constexpr double kSourceRate = 15385.0;
inline constexpr int kSamplesPerCycle = 16;
inline constexpr int kCyclesPerChip = 8;
inline constexpr int kSourceSamplesPerChip = kSamplesPerCycle * kCyclesPerChip;
inline constexpr double kNominalCarrier = kSourceRate / kSamplesPerCycle;
inline constexpr double kChipSeconds = kSourceSamplesPerChip / kSourceRate;

// Complex baseband: the source rate decimated by 8, so one chip is 16 samples.
inline constexpr int kDecimation = 8;
inline constexpr double kBasebandRate = kSourceRate / kDecimation;
inline constexpr int kBasebandPerChip = kSourceSamplesPerChip / kDecimation;

inline constexpr int kCodeLength = 63;
inline constexpr int kLeadInChips = 3;
inline constexpr int kOneBitDelayChips = 7;
inline constexpr int kDataBits = 7;
inline constexpr int kBitsPerCharacter = kDataBits + 1;

// Lowest input rate accepted: the band up to 1.2 kHz must survive.
inline constexpr double kMinimumInputRate = 8000.0;

}  // namespace emesig::dsp
