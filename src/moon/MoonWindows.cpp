#include "moon/MoonWindows.h"

#include <algorithm>

#include "moon/MoonView.h"
#include "moon/PlanningFigures.h"

namespace emesig::moon {

namespace {

// The scan's step: the Moon's elevation moves at most about a quarter of a
// degree a minute, so a step of a minute finds every window longer than that and
// each peak to about a thousandth of a degree.
constexpr double kScanStepS = 60.0;
// Each edge is then narrowed down to this.
constexpr double kEdgeResolutionS = 0.5;

// Both stations' view of the Moon at one moment.
struct Sample {
  double txDeg = 0, rxDeg = 0, dgrdDb = 0;
  double Lowest() const { return std::min(txDeg, rxDeg); }
};

class WindowScan {
 public:
  WindowScan(const WindowQuery& query, const SkyMap* sky) : q_(query), sky_(sky) {}

  Sample At(const UtcInstant& t) const {
    EarthFrame earth(t);
    MoonState moon = GeocentricMoon(earth);
    MoonView tx = ViewMoon(q_.tx, earth, moon);
    MoonView rx = q_.rx ? ViewMoon(*q_.rx, earth, moon) : tx;
    Sample s{tx.look.elevationDeg, rx.look.elevationDeg, PathLossDb(tx.rangeM, rx.rangeM)};
    if (sky_) {
      GalacticPoint g = GalacticOf(rx.lineOfSight[0], rx.lineOfSight[1], rx.lineOfSight[2]);
      s.dgrdDb +=
          SkyLossDb(sky_->AtBandK(g.longitudeDeg, g.latitudeDeg, q_.mhz), sky_->ColdestAtBandK(q_.mhz));
    }
    return s;
  }

  bool Open(const Sample& s) const { return s.Lowest() >= q_.minElevationDeg; }

  // The moment between `inside` and `outside` (seconds from the start) where the window's edge lies.
  double Edge(double inside, double outside) const {
    while (std::abs(outside - inside) > kEdgeResolutionS) {
      double middle = (inside + outside) / 2;
      (Open(At(q_.from.Plus(middle))) ? inside : outside) = middle;
    }
    return (inside + outside) / 2;
  }

  void Take(MoonWindow& w, const Sample& s) const {
    w.txPeakDeg = std::max(w.txPeakDeg, s.txDeg);
    w.rxPeakDeg = std::max(w.rxPeakDeg, s.rxDeg);
    w.dgrdLowDb = std::min(w.dgrdLowDb, s.dgrdDb);
    w.dgrdHighDb = std::max(w.dgrdHighDb, s.dgrdDb);
  }

  const WindowQuery& q_;
  const SkyMap* sky_;
};

MoonWindow Opened(const WindowScan& scan, double startS, const Sample& first, bool atSpanStart) {
  MoonWindow w;
  w.start = scan.q_.from.Plus(startS);
  w.openAtStart = atSpanStart;
  w.dgrdLowDb = w.dgrdHighDb = first.dgrdDb;
  scan.Take(w, first);
  return w;
}

}  // namespace

std::vector<MoonWindow> FindMoonWindows(const WindowQuery& query, const SkyMap* sky) {
  WindowScan scan(query, sky);
  const double spanS = query.days * 86400.0;
  std::vector<MoonWindow> windows;
  std::optional<MoonWindow> open;
  double previousS = 0;
  for (double t = 0;; t = std::min(t + kScanStepS, spanS)) {
    Sample s = scan.At(query.from.Plus(t));
    bool inside = scan.Open(s);
    if (inside && !open) {
      double start = t == 0 ? 0 : scan.Edge(t, previousS);
      open = Opened(scan, start, t == 0 ? s : scan.At(query.from.Plus(start)), t == 0);
    }
    if (inside) scan.Take(*open, s);
    if (!inside && open) {
      double end = scan.Edge(previousS, t);
      scan.Take(*open, scan.At(query.from.Plus(end)));
      open->end = query.from.Plus(end);
      windows.push_back(*open);
      open.reset();
    }
    previousS = t;
    if (t >= spanS) break;
  }
  if (open) {
    open->end = query.from.Plus(spanS);
    open->openAtEnd = true;
    windows.push_back(*open);
  }
  return windows;
}

double MoonElevationDeg(const GeoPoint& site, const UtcInstant& at) {
  EarthFrame earth(at);
  return ViewMoon(site, earth, GeocentricMoon(earth)).look.elevationDeg;
}

}  // namespace emesig::moon
