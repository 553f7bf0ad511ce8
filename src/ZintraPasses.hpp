#pragma once
// The show's passes: the main pipeline that draws every frame, the per-node scene passes, their
// shaders, the glitch pass with its noise texture, the text pass and the loading-screen pipeline.
//
// Main pipeline
// -------------
// `mainPipeline(root)` describes the whole frame as four chains of passes, each drawing into a
// frame buffer of its own:
//
//   scene      one pass per drawable node of the tree, in pre-order, each on top of the one before,
//              into a frame buffer with a depth image (cleared to 1000) and a colour image
//              (cleared to opaque dark blue (0, 0, 0.4, 1))
//   glitch     the quad of "ScreenQuad" through `glitchFragment` over the scene image, into a
//              colour image cleared to opaque red (every pixel is then overwritten)
//   copy       the glitched image copied by the full-screen pass, then the text pass drawn over it
//              in the same frame buffer
//   brightness the copy scaled by the Float uniform "brightness" (alpha too), shown on the screen
//
// Each stage hands its colour image to the next as a 1024 x 1024 float RGBA texture read through a
// linear, edge-clamped sampler (`Utility::imageSampler`). The text lands after the glitch, so it
// is never torn, and before the brightness, so it fades with the picture. The copy chain and the
// brightness chain start from the same full-screen target description; the renderer gives each
// chain its own target. The root must be a parallel group; anything else stops with the pattern
// failure "Zintra:(460,23)-(461,85): Non-exhaustive patterns in case".
//
// Slots of the compiled main renderer: "stream<n>" per drawable node n (the mesh of its shape
// parameters, "position" V3F), "ScreenQuad" ("position" V2F, read by the glitch, copy and
// brightness passes) and "textMesh" ("position" and "uv", V2F). Uniforms: "time", "MVP", "MV",
// "on", "down", "up", "brightness", "outlineWidth", and per text object "textTransform" and
// "textAlpha"; texture slots "DistorsionTex", "myTextureSampler", "ParticleTexture", "fontAtlas".
//
// Scene passes
// ------------
// A drawable node's mesh holds shape parameters, not positions: slot `streamName(n)` ("stream"
// and the node number in decimal) carries "position" V3F, whose x is the curve parameter t, or
// whose x and y are the surface parameters (u, v). The node's compiled functions turn them into
// positions, normals, colours and opacities in the vertex stage every frame (they may read
// "time"), so every shape can move. `addWirePass(f, node)` puts the node's pass over the frame
// buffer f:
//
//   Wire1D     triangles drawn as lines of width 1, no culling; depth tested and written, no
//              blending; `curveVertex`, `curveFragment`
//   Wire2D     filled triangles, no culling when two-sided, else clockwise ones culled; without an
//              opacity function depth is written and nothing blends, with one depth is only tested
//              and the colour is alpha-blended; `colorSurfaceVertex` / `colorSurfaceFragment` when
//              the node has a colour function, else `surfaceVertex` / `surfaceFragment`
//   WParticle  points (size from the vertex stage, 1), never writing depth, always blended; the
//              vertex function chosen as for surfaces, `particleFragment` without a colour
//   groups     the children's passes in order, nested groups depth first (both group kinds
//              alike: when children play is the player's business, through enabled flags)
//   others     nothing (fade-out, camera and text act through uniforms and the text pass)
//
// Depth is compared with Less everywhere and all four colour channels are written. The walk over
// groups keeps an explicit stack, so a tree of any depth is described in constant call depth.
// Nothing is sorted by depth: a blended node mixes only with what earlier passes drew.
//
// Vertex functions hand on, in order: p (the mesh's "position"), and for surfaces n (the normal
// function's value, or zero), e ("MV" x the point, eye space), the colour where the node has one
// (all smooth), and the opacity a (flat: the provoking, last vertex's; 1 without a function).
// The clip position is "MVP" x the point; the point size is 1.
//
// Distortion noise
// ----------------
// `distortionBitmap()` is a 512 x 512 bitmap of three 8-bit channels, each from its own libnoise
// Perlin source (default quality; frequency, lacunarity, octaves, persistence, seed from
// `distortionChannels`). Pixel (x, y) samples its source at `noisePoint`, (x * (10 / 512),
// y * (10 / 512), 2.123) in double precision, so the image covers [0, 10)^2 of that plane; the
// value d becomes the byte of (d + 1) * 127.5, limited to [0, 255] (-1 -> 0, 0 -> 127, 1 -> 255),
// and a value that is not a number becomes 0. It is computed once, on first use. The glitch pass
// reads the second channel.
//
// Its rows are computed on all the cores the process may run on (`makeDistortionBitmap`): as many
// threads as its CPU affinity allows (`noiseThreadCount`, the calling thread one of them) take
// rows in turn from a shared counter until none is left, each row with its three channels, so a
// thread slowed down by a busy machine simply takes fewer rows. The threads share one Perlin
// source per channel: libnoise's Perlin module is read-only once configured (its `GetValue` is
// const and reads only the module's settings and libnoise's constant tables). A pixel's bytes
// depend on that pixel alone, so they are the same on any number of threads. Only
// ZintraNoise.cpp sees libnoise.
//
// Text pass and loading screen
// ----------------------------
// The text pass draws text meshes (two triangles per glyph; "position" in text space, "uv" in the
// atlas): `textVertex` places a vertex at ("textTransform" x (x, y, 1), 1), a matrix straight to
// normalised device coordinates; `textFragment` decodes the atlas "fontAtlas" with the font
// library's `sampleDistance`, takes the coverage a = smoothstep(0.5 - w, 0.5 + w, d) with w the
// uniform "outlineWidth" (which must be above 0), and writes (a, a, a, a) x "textAlpha". The
// context adds it without a depth test: colour src + dst, alpha src.a (1 - src.a) + dst.a, so the
// premultiplied white text brightens what lies under it. `textPipeline()` is that pass alone over
// an image cleared to (0, 0, 0.4, 1), shown on the screen: the loading screen.
//
// Scene fragment shaders
// ----------------------
// Each drawable scene node is drawn by a pass of its own whose fragment function is one of four:
//
//   curveFragment         curves drawn as wireframes: the surface texture at (p.x, p.y), unlit
//   surfaceFragment       surfaces without a colour of their own: surface texture x light term
//   particleFragment      point lattices without a colour: the particle texture over the point
//                         sprite x light term
//   colorSurfaceFragment  nodes with a colour function: their colour and opacity, unlit when the
//                         node asks for a simple colour, else shaded by the diffuse term of light 1
//
// They take the tuple the scene vertex functions hand on: p (the mesh's "position", the shape's
// parameters), n (the normal the node's normal function gives, or zero), e (the point in eye
// space), for coloured nodes c (the colour), and a (the opacity); each returns one V4F colour with
// the rasterised depth, so the pass tests (and may write) depth. Nothing is discarded.
//
// Lighting: two point lights fixed in model space, carried into eye space by "MV" every frame:
// light 1 at (1, 1, 1) gives blue, light 2 at (-5, -1, 1) red. The diffuse terms are plain dot
// products of the normalised normal and the normalised direction to the light. They are NOT
// clamped at zero: a face turned away from a light loses colour in that light's channel, down to
// negative values, and the written-out term is (d2, 0, d1, d1 + d2), so a lit surface has no green
// whatever its texture. A surface's own opacity replaces the fourth channel of the lit colour.
// The normal is normalised without a guard: the zero normal of a node without a normal function
// gives what the shading language makes of normalising zero.
//
// Samplers read texture slots ("myTextureSampler", "ParticleTexture") as 2D float RGBA textures
// with a linear, edge-clamped sampler description; the textures bound there keep the filtering
// and wrapping they were uploaded with.
//
// Glitch pass
// -----------
// `glitchFragment(scene, uv)` reads the finished scene image (uv is the quad position in
// [-1, 1]^2, mapped here to p = uv * 0.5 + 0.5) and, while the Bool uniform "on" holds, compares
// the green channel g of the noise texture "DistorsionTex" at p with the band ["down", "up"],
// both comparisons strict:
//
//   down < g < up    band colour (0.1, 0.5, 1, 1) + picture * 0.3 (not clamped: blue and alpha
//                    exceed 1 over a bright, opaque picture)
//   g >= up, g > down  the picture at p + (k * g * m, 0) with alpha 1: a horizontal tear by the
//                    shift phase k = fract(time * 10 * 0.1) times the amplitude
//                    m = 0.1 + 0.32 sin(time * 6)
//   g <= down        the picture at p
//
// and passes the picture at p through, alpha included, while "on" is false.

#include "BrelvanVX.hpp"
#include "Utility.hpp"

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Language.hpp"
#include "platform/Bitmap.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace Zintra {

using Utility::Exp;
using Utility::F;
using Utility::V2F;
using Utility::V3F;
using Utility::V4F;

using Utility::Sampler2D;

// What a scene fragment function returns: one V4F colour and the rasterised depth.
using SceneFragmentOut = Vexlin::Language::FragmentOutput<
    Vexlin::Language::ZList<Vexlin::Language::Depth, Vexlin::Language::Color<V4F>>>;
// The fragment inputs of the lit passes: p, n, e, a; of the coloured ones: p, n, e, c, a.
using SurfaceInput = Exp<F, std::tuple<V3F, V3F, V4F, float>>;
using ColorSurfaceInput = Exp<F, std::tuple<V3F, V3F, V4F, V3F, float>>;

// The first three components of "MV" x (c, 1): a model-space light position in eye space.
Exp<F, V3F> eyeLight(const Exp<F, V3F>& c);
// The colour of the two lights at eye-space point e with normal n: (d2, 0, d1, d1 + d2).
Exp<F, V4F> lightTerm(const Exp<F, V3F>& n, const Exp<F, V4F>& e);

SceneFragmentOut curveFragment(const Exp<F, V3F>& p);
SceneFragmentOut surfaceFragment(const SurfaceInput& input);
SceneFragmentOut particleFragment(const SurfaceInput& input);
// `simpleColor` (the node's flag, fixed when the pass is described) picks one of two expressions.
SceneFragmentOut colorSurfaceFragment(bool simpleColor, const ColorSurfaceInput& input);

// The glitch pass's fragment function over the scene image's sampler.
Utility::ScreenFragmentOut glitchFragment(const Exp<F, Sampler2D>& scene, const Exp<F, V2F>& uv);

// ---------------------------------------------------------------------------------------------
// Scene passes.

using BrelvanVX::CompiledWire;
using BrelvanVX::ShaderFloat;
using Utility::V;

// The scene frame buffer: a depth image, then one V4F colour image.
using SceneFrameBuffer =
    Exp<Utility::Obj,
        Vexlin::Language::FrameBufferOf<1, Vexlin::Language::Depth, Vexlin::Language::Color<V4F>>>;

// The vertex-stage results of the scene vertex functions.
using CurveVertexOut = Vexlin::Language::VertexOut<std::tuple<>, V3F>;
using SurfaceVertexOut = Vexlin::Language::VertexOut<std::tuple<>, V3F, V3F, V4F, float>;
using ColorSurfaceVertexOut = Vexlin::Language::VertexOut<std::tuple<>, V3F, V3F, V4F, V3F, float>;

// "stream" followed by the node number's decimal digits: the slot of a drawable node's mesh.
Vexlin::Core::ByteString streamName(std::int64_t number);

// Position "MVP" x (c, 1) with c the curve at p.x; hands on p.
CurveVertexOut curveVertex(const BrelvanVX::Curve<ShaderFloat>& vertex1, const Exp<V, V3F>& p);
// Position "MVP" x (s, 1) with s the surface at (p.x, p.y); hands on p, the normal (or zero),
// "MV" x (s, 1) and the opacity (or 1, flat).
SurfaceVertexOut surfaceVertex(const BrelvanVX::Surface<ShaderFloat>& vertex,
                               const std::optional<BrelvanVX::Surface<ShaderFloat>>& normal,
                               const std::optional<BrelvanVX::Field<ShaderFloat>>& alpha,
                               const Exp<V, V3F>& p);
// As `surfaceVertex`, with the colour at (p.x, p.y) handed on before the opacity.
ColorSurfaceVertexOut colorSurfaceVertex(const BrelvanVX::Surface<ShaderFloat>& vertex,
                                         const std::optional<BrelvanVX::Surface<ShaderFloat>>& normal,
                                         const std::optional<BrelvanVX::Field<ShaderFloat>>& alpha,
                                         const BrelvanVX::Surface<ShaderFloat>& color, const Exp<V, V3F>& p);

// The frame buffer f with the passes of `node` (and, for a group, of all nodes below it) on top.
SceneFrameBuffer addWirePass(const SceneFrameBuffer& f, const CompiledWire& node);
// `addWirePass` folded over the nodes from the left, starting at `start`.
SceneFrameBuffer sceneFrameBuffer(const SceneFrameBuffer& start, const std::vector<CompiledWire>& nodes);

// ---------------------------------------------------------------------------------------------
// Distortion noise.

// One Perlin source of the noise texture.
struct PerlinParameters {
    double frequency;
    double lacunarity;
    int octaves;
    double persistence;
    int seed;
};

// The sources of the three channels, in channel order.
inline constexpr std::array<PerlinParameters, 3> distortionChannels{{
    {0.6, 2.0, 5, 0.5, 123},
    {1.1, 2.0, 9, 0.5, 123},
    {0.6, 2.0, 5, 0.5, 125},
}};

// A point of the noise's space.
struct NoisePoint {
    double x;
    double y;
    double z;
};

// The point that pixel (x, y) of a width x height image samples: (x * (10 / width),
// y * (10 / height), 2.123).
NoisePoint noisePoint(int width, int height, int x, int y);
// libnoise's Perlin noise of default quality with these parameters, at p.
double perlinNoise(const PerlinParameters& parameters, const NoisePoint& p);
// 255 above 1, 0 below -1, else (d + 1) * 127.5; not-a-number stays not-a-number.
double noiseScale(double d);
// 255 from 255 up, 0 below 0 and for not-a-number, else the largest integer not above s.
std::uint8_t noiseByte(double s);

// The noise texture computed afresh on `threads` threads (0 counts as 1; more than one per row
// are not started).
Platform::Bitmap makeDistortionBitmap(unsigned threads);
// The threads the show computes it on: the cores in the calling thread's CPU affinity (the
// process's, unless the thread narrowed its own), the hardware's threads where that cannot be
// read; at least 1.
unsigned noiseThreadCount();
// The 512 x 512 three-channel noise texture of the glitch pass; computed on first use, on
// `noiseThreadCount()` threads.
const Platform::Bitmap& distortionBitmap();

// ---------------------------------------------------------------------------------------------
// Text pass.

using TextStream = Exp<Utility::Obj, Vexlin::Language::FragmentStream<1, V2F>>;
using TextContext = Utility::ScreenContext;

// Position ("textTransform" x (x, y, 1), 1) of the text point (x, y), point size 1; hands on uv.
Vexlin::Language::VertexOut<std::tuple<>, V2F> textVertex(const Exp<V, std::tuple<V2F, V2F>>& vertex);
// (a, a, a, a) x "textAlpha" with the coverage a = smoothstep(0.5 - w, 0.5 + w, d), d the atlas
// "fontAtlas" decoded at uv and w = "outlineWidth".
Utility::ScreenFragmentOut textFragment(const Exp<F, V2F>& uv);
// The meshes of slot "textMesh" ("position", "uv") through `textVertex`, no culling, filled.
const TextStream& textRaster();
// One colour operation adding the fragment onto the target (alpha: src.a (1 - src.a) + dst.a).
const TextContext& textContext();
// The loading screen: the text pass over an image cleared to (0, 0, 0.4, 1), on the screen.
const Vexlin::Language::HOAS::GPOutput& textPipeline();

// ---------------------------------------------------------------------------------------------
// Main pipeline.

using GlitchStream = Exp<Utility::Obj, Vexlin::Language::FragmentStream<1, V2F>>;

// Position (p.x, p.y, 1, 1), point size 1; hands p on without perspective correction.
Vexlin::Language::VertexOut<std::tuple<>, V2F> glitchVertex(const Exp<V, V2F>& p);
// The quad of "ScreenQuad" through `glitchVertex`, no culling, filled.
const GlitchStream& glitchRaster();
// The texel at uv.
Utility::ScreenFragmentOut copyFragment(const Exp<F, Sampler2D>& image, const Exp<F, V2F>& uv);
// The texel at uv times the Float uniform "brightness", alpha included.
Utility::ScreenFragmentOut brightnessFragment(const Exp<F, Sampler2D>& image, const Exp<F, V2F>& uv);

// The pipeline of every frame for the numbered, compiled scene tree; the root must be a
// `WHorizontal`.
Vexlin::Language::HOAS::GPOutput mainPipeline(const CompiledWire& root);

} // namespace Zintra
