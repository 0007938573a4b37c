#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "moon/MoonReport.h"
#include "moon/PlanningFigures.h"

namespace emesig::moon {

// The planning figures as lines under the path's figures, for people.
std::string FormatPlanning(const PathQuery& query, const PlanningFigures& planning, const ReportNames& names);

// The same as keys of the --moon-info document: declination_deg, dgrd_db,
// path_loss_db, sky_k and sky_loss_db (null without a sky map), dpol_deg,
// polarisation_loss_db, limb_to_limb_hz, limb_to_centre_hz, and in tx and rx
// sun_elevation_deg, sun_azimuth_deg and sun_from_moon_deg.
void AddPlanningJson(nlohmann::ordered_json& info, const PlanningFigures& planning);

}  // namespace emesig::moon
