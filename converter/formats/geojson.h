// SPDX-License-Identifier: MIT
// GeoJSON files (.geojson, RFC 7946): one FeatureCollection, a Feature per
// waypoint, route, route point and track part. Streamed as the KML writer
// (kml.h) streams.
#pragma once
#include <string>

// Writes the named output.
void write_geojson(const std::string& name);
