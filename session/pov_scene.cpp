#include "session/pov_scene.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "render/fog.h"
#include "render/view_transform.h"

namespace {

// The part of a light that shadows block.
constexpr double kShadowedShare = 0.6;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 operator*(double k, Vec3 v) {
  return {k * v.x, k * v.y, k * v.z};
}
Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double Dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Unit(Vec3 v) {
  return (1.0 / std::sqrt(Dot(v, v))) * v;
}

// The view's axes in packing coordinates: the rows of the rotation that turns a centre into
// (viewX, viewY, viewDepth). Image right, image up, and into the picture; the same handedness
// as POV-Ray's right, up and direction.
struct ViewAxes {
  Vec3 right, up, into;
};

// The single-precision sines and cosines leave the rows a little off square; POV-Ray wants its
// camera square, and the difference is far below a pixel.
ViewAxes AxesOf(const ViewRotation& r) {
  const double sa = r.sinAzimuth, ca = r.cosAzimuth;
  const double se = r.sinElevation, ce = r.cosElevation;
  const double sr = r.sinRoll, cr = r.cosRoll;
  const Vec3 right{cr * ca - sr * se * sa, cr * sa + sr * se * ca, sr * ce};
  const Vec3 up{-cr * se * sa - sr * ca, cr * se * ca - sr * sa, cr * ce};
  const Vec3 into = Unit({-ce * sa, ce * ca, -se});
  const Vec3 squareUp = Unit(up + (-Dot(up, into)) * into);
  const Vec3 squareRight =
      Unit(right + (-Dot(right, into)) * into + (-Dot(right, squareUp)) * squareUp);
  return {squareRight, squareUp, into};
}

Vec3 CentreOf(const SphereList& spheres, int32_t i) {
  const float* c = &spheres.centres[3 * static_cast<size_t>(i)];
  return {c[0], c[1], c[2]};
}

// Which spheres the scene holds: those the frame would draw, less the small ones.
struct Selection {
  const SphereList& spheres;
  const ViewAxes& axes;
  const ViewState& view;
  const RenderSettings& settings;
  float minRadius;

  bool Keeps(int32_t i, double& depth) const {
    const float radius = spheres.viewSpheres[i].radius;
    // A sphere of negative curvature draws nothing; nor does one the near plane culls.
    if (!(radius > 0) || radius < minRadius) return false;
    depth = Dot(axes.into, CentreOf(spheres, i));
    const bool fogCulls = settings.fogMode == kFogLinear || settings.fogMode == kFogS;
    return !(fogCulls && depth + view.viewDepthOffset > settings.fogCutoff + settings.fogStart);
  }
};

class SceneText {
 public:
  explicit SceneText(std::FILE* file) : file_(file) {}
  template <typename... Args>
  void Print(const char* format, Args... args) {
    if (ok_ && std::fprintf(file_, format, args...) < 0) ok_ = false;
  }
  void Vector(const char* before, Vec3 v, const char* after) {
    Print("%s<%.9g, %.9g, %.9g>%s", before, v.x, v.y, v.z, after);
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* file_;
  bool ok_ = true;
};

// Orthographic: one raster pixel is -eyeDepth / (raster width x zoom) packing units wide, and
// raster cell c, counted from the pane's view axis moved by the pan, samples the point
// c x step. Pixel centres of a rendering at the raster's size land on those points, and a
// rendering at the picture's size sees the middle of each 2 x 2 block.
void WriteCamera(SceneText& text, const ViewAxes& axes, const ViewState& view, int32_t width,
                 int32_t height, double nearestDepth) {
  const double step = -static_cast<double>(view.eyeDepth) / (2.0 * width * view.zoom);
  const double centreX = (-0.5 - view.panX) * step;
  const double centreY = (-0.5 - view.panY) * step;
  const Vec3 location = centreX * axes.right + centreY * axes.up + (nearestDepth - 1.0) * axes.into;
  text.Print("camera {\n  orthographic\n");
  text.Vector("  location ", location, "\n");
  text.Vector("  right ", (2.0 * width * step) * axes.right, "\n");
  text.Vector("  up ", (2.0 * height * step) * axes.up, "\n");
  text.Vector("  direction ", axes.into, "\n}\n\n");
}

// Parallel lights in the lights' directions (x right, y up, z toward the viewer), each of the
// share that the shader gives one light. Without shadows the spheres cast none (no_shadow):
// POV-Ray's shadowless lights would light no highlights. The shader dims a blocked light's
// diffuse term to 0.4 of itself and drops its highlight: with shadows each light becomes a
// shadowless part of 0.4 (diffuse only) and a part of 0.6 that casts shadows, whose highlight
// the finish scales back to full (kShadowedShare).
void WriteLights(SceneText& text, const ViewAxes& axes, const RenderSettings& settings) {
  const int32_t count = std::clamp(settings.lastLightIndex + 1, 1, kMaxLights);
  const double share = count > 1 ? settings.lightScale : 1.0;
  for (int32_t i = 0; i < count; ++i) {
    float dir[3], half[3];
    LightVectors(settings.lightAzimuth[i], settings.lightPolar[i], dir, half);
    if (dir[0] == 0 && dir[1] == 0 && dir[2] == 0) continue;  // switched off
    const Vec3 toward = dir[0] * axes.right + dir[1] * axes.up + (-dir[2]) * axes.into;
    const Vec3 at = 1000.0 * toward;
    const auto light = [&](double level, bool shadowless) {
      text.Vector("light_source { ", at, "");
      text.Print(" color rgb %.9g parallel", level);
      text.Vector(" point_at ", Vec3{}, shadowless ? " shadowless }\n" : " }\n");
    };
    if (ShadowsOn(settings)) {
      light((1 - kShadowedShare) * share, true);
      light(kShadowedShare * share, false);
    } else {
      light(share, false);
    }
  }
  text.Print("\n");
}

void WriteMaterials(SceneText& text, const SphereList& spheres, const ColourTable& colours,
                    const Selection& selection, const RenderSettings& settings) {
  // Blinn's highlight with exponent 1 / roughness stands for the shader's specular table.
  text.Print(
      "#declare Sferion_Finish = finish { ambient %.9g diffuse %.9g specular %.9g "
      "roughness %.9g }\n",
      settings.ambient, settings.diffuse,
      ShadowsOn(settings) ? settings.specular / kShadowedShare : settings.specular,
      1.0 / std::max(1, settings.shininess));
  std::bitset<kColourTableSize> used;
  double depth = 0;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    if (selection.Keeps(i, depth)) used.set(spheres.viewSpheres[i].colourIndex % kColourTableSize);
  }
  for (int32_t c = 0; c < kColourTableSize; ++c) {
    if (!used[c]) continue;
    const float* rgb = colours.floats[c];
    text.Print(
        "#declare Sferion_%d = texture { pigment { rgb <%.9g, %.9g, %.9g> } "
        "finish { Sferion_Finish } }\n",
        c, rgb[0], rgb[1], rgb[2]);
  }
  text.Print("\n");
}

}  // namespace

bool WritePovScene(std::FILE* file, const SphereList& spheres, const ColourTable& colours,
                   const ViewState& view, const RenderSettings& settings, int32_t imageWidth,
                   int32_t imageHeight, const PovSceneOptions& options) {
  // The mono view of the angles as they stand (a stereo frame leaves its second eye's rotation
  // behind).
  ViewState mono = view;
  BuildViewRotation(mono);
  const ViewAxes axes = AxesOf(mono.viewRotation);
  const Selection selection{spheres, axes, mono, settings, options.minRadius};

  int64_t kept = 0;
  double nearest = 0;
  for (int32_t i = 0; i < spheres.sphereCount; ++i) {
    double depth = 0;
    if (!selection.Keeps(i, depth)) continue;
    nearest = std::min(nearest, depth - spheres.viewSpheres[i].radius);
    ++kept;
  }

  SceneText text(file);
  text.Print("// Sferion: %lld spheres of the packing as the view shows them.\n",
             static_cast<long long>(kept));
  text.Print("// Render at %dx%d (or %dx%d, one ray per raster cell) without anti-aliasing:\n",
             imageWidth, imageHeight, 2 * imageWidth, 2 * imageHeight);
  text.Print("//   povray +I<file> +W%d +H%d -A File_Gamma=%s Display=off\n", imageWidth,
             imageHeight, options.identityColours ? "1.0" : "<the display gamma, 1.7>");
  if (options.identityColours) {
    text.Print("// Each sphere's colour is its number: red * 65536 + green * 256 + blue.\n");
  }
  text.Print("#version 3.7;\nglobal_settings { assumed_gamma 1.0 ambient_light rgb 1 }\n\n");
  const double grey = options.identityColours ? 0.0 : settings.backgroundIntensity;
  text.Print("background { rgb %.9g }\n\n", grey);
  WriteCamera(text, axes, mono, imageWidth, imageHeight, nearest);

  if (options.identityColours) {
    text.Print("#declare Sferion_Flat = finish { ambient 1 diffuse 0 }\n\n");
  } else {
    WriteLights(text, axes, settings);
    WriteMaterials(text, spheres, colours, selection, settings);
  }

  // Each sphere keeps the fog factor of its centre, as the shader gives it: a top layer of fog
  // grey lets the factor of the lit sphere through.
  const float fogOrigin = mono.viewDepthOffset - settings.fogStart;
  for (int32_t i = 0; i < spheres.sphereCount && text.ok(); ++i) {
    double depth = 0;
    if (!selection.Keeps(i, depth)) continue;
    const Vec3 centre = CentreOf(spheres, i);
    const float radius = spheres.viewSpheres[i].radius;
    if (options.identityColours) {
      const uint32_t k = static_cast<uint32_t>(i) + 1;
      text.Print(
          "sphere { <%.9g, %.9g, %.9g>, %.9g pigment { rgb <%u, %u, %u> / 255 } "
          "finish { Sferion_Flat } }\n",
          centre.x, centre.y, centre.z, radius, (k >> 16) & 255, (k >> 8) & 255, k & 255);
      continue;
    }
    const float fog = FogFactor(settings, fogOrigin + static_cast<float>(depth));
    text.Print("sphere { <%.9g, %.9g, %.9g>, %.9g texture { Sferion_%d }", centre.x, centre.y,
               centre.z, radius, spheres.viewSpheres[i].colourIndex % kColourTableSize);
    if (fog < 1.0f) {
      text.Print(
          " texture { pigment { rgbt <%.6g, %.6g, %.6g, %.6g> } "
          "finish { ambient 1 diffuse 0 } }",
          grey, grey, grey, fog);
    }
    text.Print(ShadowsOn(settings) ? " }\n" : " no_shadow }\n");
  }
  return text.ok();
}
