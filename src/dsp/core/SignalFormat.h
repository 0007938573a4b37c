#pragma once

// What emesig sends, in the time base of its own files (labelled 15385 Hz):
// 16 samples per carrier cycle, 8 cycles per chip, a 63-chip code per bit.
namespace emesig::dsp {

inline constexpr double kSourceRate = 15385.0;
// The card's true byte clock (a 65 us period); a WAV header can only say 15385.
inline constexpr double kCardByteRate = 1e6 / 65;
inline constexpr int kSamplesPerCycle = 16;
inline constexpr int kCyclesPerChip = 8;
inline constexpr int kSourceSamplesPerChip = kSamplesPerCycle * kCyclesPerChip;
inline constexpr double kNominalCarrier = kSourceRate / kSamplesPerCycle;
inline constexpr double kChipSeconds = kSourceSamplesPerChip / kSourceRate;

// The reversal stages' first sidebands, either side of the carrier: a period of
// 16 carrier cycles (reversals every 8) and of 128 (every 64); odd multiples follow.
inline constexpr double kReversals8Hz = kNominalCarrier / 16;
inline constexpr double kReversals64Hz = kNominalCarrier / 128;

// Complex baseband: the source rate decimated by 8, so one chip is 16 samples.
inline constexpr int kDecimation = 8;
inline constexpr double kBasebandRate = kSourceRate / kDecimation;
inline constexpr int kBasebandPerChip = kSourceSamplesPerChip / kDecimation;

inline constexpr int kCodeLength = 63;
inline constexpr int kLeadInChips = 3;
inline constexpr int kOneBitDelayChips = 7;
inline constexpr int kDataBits = 7;
inline constexpr int kBitsPerCharacter = kDataBits + 1;
// The characters emesig keys, R then O over and over: no other ever leaves it.
inline constexpr char kKeyedCharacters[] = "RO";

// The band the signal-to-noise ratio is quoted in, and where the search is centred.
inline constexpr double kNoiseBandwidthHz = 2500.0;
inline constexpr double kSearchCentreHz = 961.5;

// Lowest input rate accepted: the band up to 1.2 kHz must survive.
inline constexpr double kMinimumInputRate = 8000.0;

}  // namespace emesig::dsp
