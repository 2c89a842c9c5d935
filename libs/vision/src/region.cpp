/*
 * Writes regions and vision results as JSON objects with fixed keys, and a region also as a single
 * line of readable text.
 */
#include "tavro/vision/region.hpp"

namespace tavro::vision {

Json to_json(const Region& r) {
  Json j = Json::object();
  j["x"] = r.x;
  j["y"] = r.y;
  j["w"] = r.w;
  j["h"] = r.h;
  return j;
}

// The region's four numbers lie flat beside the monitor's origin, whereas a VisionResult nests its
// region as an object.
Json to_json(const LockedRegion& l) {
  Json j = Json::object();
  j["monitor_x"] = l.monitor_x;
  j["monitor_y"] = l.monitor_y;
  j["x"] = l.region.x;
  j["y"] = l.region.y;
  j["w"] = l.region.w;
  j["h"] = l.region.h;
  return j;
}

Json to_json(const VisionResult& r) {
  Json j = Json::object();
  j["original"] = r.original;
  j["translated"] = r.translated;
  j["region"] = to_json(r.region);
  j["monitor_x"] = r.monitor_x;
  j["monitor_y"] = r.monitor_y;
  j["is_stub"] = r.is_stub;
  return j;
}

std::string describe(const Region& r) {
  return "Region { x: " + std::to_string(r.x) + ", y: " + std::to_string(r.y) + ", w: " + std::to_string(r.w) +
         ", h: " + std::to_string(r.h) + " }";
}

}  // namespace tavro::vision
