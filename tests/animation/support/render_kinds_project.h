#pragma once
// A small project with the "mask", "light" and "window" kinds and the generated images it names:
// a lit dome (soft disc with a hemisphere normal map) cut by a plus-shaped mask whose UV x moves
// from 0 to 0.25 over tag "t" (frames 0 to 10) while the light rises from 100 to 200 points, a
// 200 × 100 panel stretched from a 64 × 64 soft disc, and nodes with missing or empty images.
// Image paths are relative to the resource root (the project names them with a leading "/").

#include <string>
#include <vector>

#include "platform/image.h"
#include "tests/render/generated_images.h"

namespace animationtest {

inline constexpr const char* kRenderKindsProject = R"({
  "ver": 1.0, "fps": 60, "tag": {"t": [0, 10, 0]},
  "tree": [
    {"name": "lamp", "type": "light",
     "attrs": {"frame": [110, 70, 0, 0], "color": [0.15, 0.15, 0.15],
               "light": {"targetPosition": [160, 120], "lightColor": [1, 0.9, 0.8],
                         "radius": -60, "strength": 1.5, "distance": 100, "outerRadius": 140},
               "anime": {"distance": [{"point": [0, 100, 10, 200]}]}}},
    {"name": "cut", "type": "mask",
     "attrs": {"frame": [160, 120, 128, 128], "anchor": [0.5, 0.5], "scale": [1, 1],
               "alpha": 1, "visible": true, "antiAlias": false,
               "image": {"url": "/img/plus.png", "uvs": [0, 0, 1, 1]},
               "anime": {"image_uvs_0": [{"point": [0, 0, 10, 0.25]}]}},
     "children": [
       {"name": "dome", "type": "image",
        "attrs": {"frame": [0, 0, 128, 128], "scale": [1, 1], "alpha": 1, "visible": true,
                  "image": {"url": "/img/disc.png", "normal": "/img/dome_n.png"}}}]},
    {"name": "panel", "type": "window",
     "attrs": {"frame": [160, 340, 200, 100], "anchor": [0.5, 0.5], "scale": [1, 1],
               "alpha": 1, "visible": true, "blend": "add",
               "image": {"url": "/img/panel.png", "uvs": [0, 0, 1, 1]},
               "ninepatch": {"left": 10, "top": 8, "right": 10, "bottom": 8}}},
    {"name": "emptyMask", "type": "mask", "attrs": {"frame": [0, 0, 0, 10], "image": {"url": "/img/plus.png"}}},
    {"name": "bareMask", "type": "mask", "attrs": {"frame": [0, 0, 30, 20]}},
    {"name": "bareWindow", "type": "window", "attrs": {"frame": [0, 0, 30, 20]}},
    {"name": "noAttrs", "type": "light"}
  ]
})";

struct ProjectImage {
    std::string path;
    platform::RgbaImage image;  // straight alpha
};

inline std::vector<ProjectImage> renderKindsImages() {
    return {{"img/plus.png", rendertest::plusMask(64)},
            {"img/disc.png", rendertest::softDisc(128, 200, 150, 90)},
            {"img/dome_n.png", rendertest::hemisphereNormalMap(128, 100)},
            {"img/panel.png", rendertest::softDisc(64, 60, 200, 120)}};
}

}  // namespace animationtest
