// Which frame geometries the engine can hold, and why not the others.
#pragma once

#include <string>

namespace corvane {

// Why an engine cannot hold a frame geometry.
enum class GeometryLimit {
    None,       // the engine can hold it
    NoPixels,   // a side below 1
    ShortRows,  // rows closer together than 4 x width bytes
    TooWide,    // a decomposed frame's row does not fit one strip of a summed-area table
    TooLarge,   // a buffer would pass the 32-bit range
};

// One line naming the limit, for users of tools that refuse such frames.
std::string DescribeGeometryLimit(GeometryLimit limit);

}  // namespace corvane
