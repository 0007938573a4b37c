/*
 * Turns a PathReport into report lines for standard error and into a JSON document, rounding each
 * figure to the same number of digits in both forms. Figures a run did not make print as "no
 * noise" or are left out of the lines, and become null in the JSON.
 */
#include "dsp/channel/PathReport.h"

#include <nlohmann/json.hpp>

#include "common/Format.h"
#include "common/Rounding.h"

namespace emesig::dsp {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::string FormatPathReport(const PathReport& r) {
  std::string out = "emesig-path: made";
  // The SNR branch prints cn0DbHz as well, so the two figures are meant to be set together.
  if (r.snrDb)
    out += " SNR " + Fixed(*r.snrDb, 2, Sign::kAlways) + " dB in 2500 Hz, C/N0 " + Fixed(*r.cn0DbHz, 2) +
           " dB-Hz,";
  else
    out += " no noise,";
  out += " peak-to-average " + Fixed(r.peakToAverageDb, 2) + " dB";
  if (r.clippedPercent) out += ", " + Fixed(*r.clippedPercent, 3) + " % clipped";
  out += "\n";
  for (size_t i = 0; i < r.taps.size(); ++i) {
    const TapFigures& t = r.taps[i];
    out += "emesig-path: tap " + std::to_string(i + 1) + ": delay " + Fixed(t.delaySeconds * 1e3, 3) +
           " ms, power " + Fixed(t.realisedDb, 2, Sign::kAlways, NegativeZero::kAsZero) + " dB (set " +
           Fixed(t.shareDb, 2, Sign::kAlways, NegativeZero::kAsZero) + " dB), fading ";
    // A tap without fading has a width of 0; the lines print "none", while the JSON keeps 0.
    out += t.halfPowerHz > 0 ? Fixed(t.halfPowerHz, 4) + " Hz wide at half power\n" : "none\n";
  }
  return out;
}

std::string PathReportJson(const PathReport& r) {
  Json taps = Json::array();
  for (const TapFigures& t : r.taps)
    taps.push_back({{"delay_ms", RoundedAsShown(t.delaySeconds * 1e3, 3)},
                    {"power_db", RoundedAsShown(t.realisedDb, 2)},
                    {"set_power_db", RoundedAsShown(t.shareDb, 2)},
                    {"half_power_width_hz", RoundedAsShown(t.halfPowerHz, 4)}});
  Json j;
  j["snr_db_2500hz"] = r.snrDb ? Json(RoundedAsShown(*r.snrDb, 2)) : Json(nullptr);
  j["cn0_db_hz"] = r.cn0DbHz ? Json(RoundedAsShown(*r.cn0DbHz, 2)) : Json(nullptr);
  j["peak_to_average_db"] = RoundedAsShown(r.peakToAverageDb, 2);
  j["clipped_percent"] = r.clippedPercent ? Json(RoundedAsShown(*r.clippedPercent, 3)) : Json(nullptr);
  j["taps"] = taps;
  // ordered_json keeps the keys in the order they were set, and dump(2) indents by two spaces.
  return j.dump(2) + "\n";
}

}  // namespace emesig::dsp
