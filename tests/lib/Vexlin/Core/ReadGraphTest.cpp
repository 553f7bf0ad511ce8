// Readers of the expression graph: nodes, the two-way id map, the integer-keyed maps, the
// reachability arrays and whole node stores, and the round trip of stores built through the
// construction interface.

#include "ReadTestSupport.hpp"
#include "Vexlin/Core/DeBruijnRead.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Vexlin::Core;
using ReadTest::checkCases;
using ReadTest::readingsOf;

namespace {

// A case holds the level, the text and the expected reading: the value as show prints it, a bar,
// then the unread rest. "none" means that no reading exists. At level 11 a form with fields needs
// parentheses, while the field-less PassAll reads bare.
TEST(ReadGraphNodes, ExpressionNodes)
{
    // An opening parenthesis ends an identifier, so "Lam(3)" reads, but "Lam3" is one longer name.
    // The minus sign belongs directly to a number, possibly after spaces, hence "(- 1)" reads and
    // "-(1)" does not. Surplus input is no error here: "Lam 3 4" yields Lam 3 and leaves " 4",
    // whereas a missing field, as in "Apply 4", gives no reading.
    checkCases<Exp>({
        {11, "PassAll", "PassAll|"},
        {0, "((PassAll))", "PassAll|"},
        {0, "PassAll 3", "PassAll| 3"},
        {0, "PassAlls", "none"},
        {0, "passAll", "none"},
        {0, "PASSALL", "none"},
        {10, "Lam 3", "Lam 3|"},
        {11, "Lam 3", "none"},
        {11, "(Lam 3)", "Lam 3|"},
        {0, "Lam (3)", "Lam 3|"},
        {0, "Lam ((3))", "Lam 3|"},
        {0, "Lam(3)", "Lam 3|"},
        {0, "Lam -1", "Lam (-1)|"},
        {0, "Lam (- 1)", "Lam (-1)|"},
        {0, "Lam -(1)", "none"},
        {0, "Lam 0x1F", "Lam 31|"},
        {0, "Lam 3.0", "none"},
        {0, "Lam 1e3", "none"},
        {0, "Lam", "none"},
        {0, "Lam 3 4", "Lam 3| 4"},
        {0, "Lamp 3", "none"},
        {0, "Lam3", "none"},
        {0, "Lam {x = 3}", "none"},
        {0, "Body (Lam 3)", "none"},
        {0, "Var 0 \"Single V4F\"", "Var 0 \"Single V4F\"|"},
        {0, "Var 0 Single", "none"},
        {0, "Apply 4", "none"},
        {0, "Apply 4 5", "Apply 4 5|"},
        {0, "Const (VFloat 1.5)", "Const (VFloat 1.5)|"},
        {0, "Const VFloat 1.5", "none"},
        {0, "PrimVar \"gl_PointCoord\"", "PrimVar \"gl_PointCoord\"|"},
        {0, "PrimVar gl_PointCoord", "none"},
        {0, "Uni \"time\"", "Uni \"time\"|"},
        {0, "Tup []", "Tup []|"},
        {0, "Tup[6,7]", "Tup [6,7]|"},
        {0, "Tup [ 6 , 7 ]", "Tup [6,7]|"},
        {0, "Tup ([6,7])", "Tup [6,7]|"},
        {0, "Tup 6", "none"},
        {0, "Tup [6,]", "none"},
        {0, "Prj 1 8", "Prj 1 8|"},
        {0, "Prj 1", "none"},
        {0, "Cond 9 10 11", "Cond 9 10 11|"},
        {0, "PrimApp PrimAddS 12", "PrimApp PrimAddS 12|"},
        {0, "PrimApp (PrimAddS) 12", "PrimApp PrimAddS 12|"},
        {0, "PrimApp primAddS 12", "none"},
        {0, "Sampler LinearFilter ClampToEdge 13", "Sampler LinearFilter ClampToEdge 13|"},
        {0, "Sampler ClampToEdge LinearFilter 13", "none"},
        {0, "Loop 14 15 16", "none"},
        {0, "Loop 14 15 16 17", "Loop 14 15 16 17|"},
    });
    // List elements are read without the parentheses a constructor field needs, so "Lam 3" stands
    // bare. Parentheses around Body 2 are accepted but do not come back when the list is shown.
    EXPECT_EQ(readingsOf<std::vector<Exp>>(0, "[PassAll,Lam 3,(Body 2)]"), "[PassAll,Lam 3,Body 2]|");
    EXPECT_EQ(readingsOf<std::vector<Exp>>(0, "[]"), "[]|");
}

// These nodes mix ids, id lists and enumerators, and each field accepts only its own kind in its
// own place. Triangles, which Fetch accepts as its primitive, is refused as the output primitive
// of GeometryShader, and swapping that primitive with the number after it fails too.
TEST(ReadGraphNodes, ShaderStageNodes)
{
    // A negative id may be written bare, but show puts it in parentheses as a constructor field,
    // so "Flat -5" comes back as "Flat (-5)". An empty list is a complete field, so "VertexOut 3 4
    // [] [5,6]" has all four, while leaving out the last list gives no reading.
    checkCases<Exp>({
        {10, "Flat 5", "Flat 5|"},
        {11, "Flat 5", "none"},
        {11, "(Flat 5)", "Flat 5|"},
        {11, "((Smooth 5))", "Smooth 5|"},
        {0, "Smooth ((5))", "Smooth 5|"},
        {0, "Flat -5", "Flat (-5)|"},
        {0, "Flat - 5", "Flat (-5)|"},
        {0, "NoPerspective 5 6", "NoPerspective 5| 6"},
        {0, "Flat", "none"},
        {0, "flat 5", "none"},
        {0, "FLAT 5", "none"},
        {0, "Flat5", "none"},
        {0, "Filter 25", "Filter 25|"},
        {0, "Filter", "none"},
        {0, "FragmentOutDepth 13 [12]", "FragmentOutDepth 13 [12]|"},
        {0, "FragmentOutRastDepth [12,14]", "FragmentOutRastDepth [12,14]|"},
        {0, "FragmentOut []", "FragmentOut []|"},
        {0, "FragmentOut ([12])", "FragmentOut [12]|"},
        {0, "FragmentOut [ 12 ]", "FragmentOut [12]|"},
        {0, "FragmentOut [12,]", "none"},
        {0, "FragmentOut [12", "none"},
        {0, "FragmentOut 12", "none"},
        {0, "FragmentOutDepth [13] [12]", "none"},
        {0, "VertexOut 3 4 [] [5,6]", "VertexOut 3 4 [] [5,6]|"},
        {0, "VertexOut 3 4 []", "none"},
        {0, "GeometryOut 7 8 9 [] [10]", "GeometryOut 7 8 9 [] [10]|"},
        {0, "GeometryShader 1 TrianglesOutput 3 20 21 22", "GeometryShader 1 TrianglesOutput 3 20 21 22|"},
        {0, "GeometryShader 1 (PointsOutput) 3 20 21 22", "GeometryShader 1 PointsOutput 3 20 21 22|"},
        {0, "GeometryShader 1 Triangles 3 20 21 22", "none"},
        {0, "GeometryShader 1 3 TrianglesOutput 20 21 22", "none"},
        {0, "GeometryShader 1 TrianglesOutput 3 20 21", "none"},
    });
    EXPECT_EQ(readingsOf<std::vector<Exp>>(0, "[Flat 5,Smooth 6,(Filter 7)]"), "[Flat 5,Smooth 6,Filter 7]|");
}

// Fields here are themselves constructor forms, so most failures come from a missing pair of
// parentheses: the raster context, the texture type and the image size must each be wrapped, while
// elements inside an image list may stand bare.
TEST(ReadGraphNodes, PipelineNodes)
{
    const char* texture = "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 512 512))";
    const std::string noMip = std::string(texture) + " NoMip [3]";
    const std::string mip = std::string(texture) + " (Mip 0 4) []";
    // Mip has two fields and must be wrapped as a field of Texture; NoMip has none and reads bare.
    // This text differs from the accepted one only in those parentheses.
    const std::string bareMip = std::string(texture) + " Mip 0 4 []";
    // The cases hold pointers into the strings above, which therefore have to be named locals. The
    // temporaries made by appending "|" live until the end of this full expression, so they are
    // still valid while checkCases runs.
    checkCases<Exp>({
        {10, "Transform 4 7", "Transform 4 7|"},
        {11, "Transform 4 7", "none"},
        {11, "(Transform 4 7)", "Transform 4 7|"},
        {0, "Transform (4) ((7))", "Transform 4 7|"},
        {0, "Transform -4 7", "Transform (-4) 7|"},
        {0, "Transform -(4) 7", "none"},
        {0, "Transform 4", "none"},
        {0, "Transform 4 7 9", "Transform 4 7| 9"},
        {0, "transform 4 7", "none"},
        {0, "Transform4 7", "none"},
        {0, "Reassemble 9 8", "Reassemble 9 8|"},
        {0, "Accumulate 14 15 16 11 12", "Accumulate 14 15 16 11 12|"},
        {0, "Accumulate 14 15 16 11", "none"},
        {0, "Rasterize (TriangleCtx CullNone PolygonFill NoOffset LastVertex) 10",
         "Rasterize (TriangleCtx CullNone PolygonFill NoOffset LastVertex) 10|"},
        {0, "Rasterize TriangleCtx CullNone PolygonFill NoOffset LastVertex 10", "none"},
        {0, "Rasterize (TriangleCtx (CullBack CCW) PolygonFill (Offset 1.0 2.0) LastVertex) 10",
         "Rasterize (TriangleCtx (CullBack CCW) PolygonFill (Offset 1.0 2.0) LastVertex) 10|"},
        {0, "Rasterize (LineCtx 1.0 FirstVertex) 10", "Rasterize (LineCtx 1.0 FirstVertex) 10|"},
        {0, "Rasterize (PointCtx ProgramPointSize 1.0 LowerLeft) 10",
         "Rasterize (PointCtx ProgramPointSize 1.0 LowerLeft) 10|"},
        {0, "FrameBuffer []", "FrameBuffer []|"},
        {0, "FrameBuffer [DepthImage 1 1000.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]",
         "FrameBuffer [DepthImage 1 1000.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]|"},
        {0, "FrameBuffer [(DepthImage 1 1000.0)]", "FrameBuffer [DepthImage 1 1000.0]|"},
        {0, "FrameBuffer DepthImage 1 1000.0", "none"},
        {0, "FrameBuffer [DepthImage 1 1000.0,]", "none"},
        {0, "FrameBuffer [DepthImage 1 1000.0", "none"},
        {0, noMip.c_str(), (noMip + "|").c_str()},
        {0, mip.c_str(), (mip + "|").c_str()},
        {0, bareMip.c_str(), "none"},
        {0, "Texture Texture2D (FloatT RGBA) 1 (VV2U (V2 512 512)) NoMip [3]", "none"},
        {0, "TextureSlot \"diffuse\" (Texture2D (FloatT RGBA) 1)",
         "TextureSlot \"diffuse\" (Texture2D (FloatT RGBA) 1)|"},
        {0, "TextureSlot diffuse (Texture2D (FloatT RGBA) 1)", "none"},
        {0, "Fetch \"stream0\" Triangles []", "Fetch \"stream0\" Triangles []|"},
        {0, "Fetch \"stream0\" Triangles [(\"position\",V3F), ( \"normal\" , V3F )]",
         "Fetch \"stream0\" Triangles [(\"position\",V3F),(\"normal\",V3F)]|"},
        {0, "Fetch \"stream0\" Triangles [\"position\",V3F]", "none"},
        {0, "Fetch \"stream0\" triangles []", "none"},
        {0, "Fetch \"stream0\" Triangles [(\"position\",V5F)]", "none"},
        {0, "PrjFrameBuffer \"\" 0 18", "PrjFrameBuffer \"\" 0 18|"},
        {0, "PrjImage \"x\" 1 19", "PrjImage \"x\" 1 19|"},
        {0, "SamplerOut \"atlas\" 21", "SamplerOut \"atlas\" 21|"},
        {0, "SamplerOut ['a','b'] 21", "SamplerOut \"ab\" 21|"},
        {0, "ScreenOut (17)", "ScreenOut 17|"},
        {0, "ScreenOut [17]", "none"},
        {0, "MultiOut []", "MultiOut []|"},
        {0, "MultiOut [ 17 , 18 ]", "MultiOut [17,18]|"},
        {0, "MultiOut 17", "none"},
        {0, "MultiOut [17,]", "none"},
        {0, "AccumulationContext Nothing []", "AccumulationContext Nothing []|"},
        {0, "AccumulationContext (Nothing) []", "AccumulationContext Nothing []|"},
        {0,
         "AccumulationContext (Just 5) [DepthOp Less True,ColorOp NoBlending (VV4B (V4 True True True "
         "True))]",
         "AccumulationContext (Just 5) [DepthOp Less True,ColorOp NoBlending (VV4B (V4 True True True "
         "True))]|"},
        {0, "AccumulationContext Just 5 []", "none"},
    });
}

// This is exactly the text show produces for an empty store, so it serves both as input and, with
// a bar appended, as the expected reading.
const char* const emptyStore =
    "DAG {dagExp = BiMap (fromList []) (fromList []), dagTy = fromList [], dagCount = "
    "fromList [], expUniverseV = fromList [], gpUniverseV = fromList []}";

// The record form binds tighter than a constructor with fields: it still reads bare at level 11
// and needs parentheses only from level 12. Its field names are part of the syntax, so a swapped,
// missing or extra field or a trailing comma leaves no reading.
TEST(ReadGraphStore, RecordOfFiveFieldsInOrder)
{
    // Both strings must outlive the call below, which receives pointers into them.
    const std::string read = std::string(emptyStore) + "|";
    const std::string wrapped = std::string("((") + emptyStore + "))";
    checkCases<DAG>({
        {0, emptyStore, read.c_str()},
        {11, emptyStore, read.c_str()},
        {12, emptyStore, "none"},
        {12, wrapped.c_str(), read.c_str()},
        {0,
         "DAG {dagTy = fromList [], dagExp = BiMap (fromList []) (fromList []), dagCount = fromList [], "
         "expUniverseV = fromList [], gpUniverseV = fromList []}",
         "none"},
        {0,
         "DAG {dagExp = BiMap (fromList []) (fromList []), dagTy = fromList [], expUniverseV = fromList [], "
         "gpUniverseV = fromList []}",
         "none"},
        {0,
         "DAG {dagExp = BiMap (fromList []) (fromList []), dagTy = fromList [], dagCount = fromList [], "
         "expUniverseV = fromList [], gpUniverseV = fromList [],}",
         "none"},
        {0,
         "DAG {dagExp = BiMap fromList [] fromList [], dagTy = fromList [], dagCount = fromList [], "
         "expUniverseV = fromList [], gpUniverseV = fromList []}",
         "none"},
    });
    // Nothing is checked across the fields.
    const std::string odd =
        "DAG {dagExp = BiMap (fromList [(Lam 7,3)]) (fromList [(-2,PassAll)]), dagTy = fromList "
        "[(0,Single Float),(1,Tuple [])], dagCount = fromList [(9,-4)], expUniverseV = fromList "
        "[[Lam 1,Body 0],[]], gpUniverseV = fromList [[PassAll]]}";
    // The two sides of dagExp contradict each other here (Lam 7 maps to 3, while -2 maps to
    // PassAll), and the count belongs to id 9, which has no node. The reader accepts this, so code
    // that needs a consistent store cannot rely on a successful read alone.
    const auto store = readWhole<DAG>(odd);
    // Stops the test before an absent value is dereferenced below.
    ASSERT_TRUE(store);
    // Every map in the text is already in key order and in printed form, so showing the store must
    // give back the same characters.
    EXPECT_EQ(show(*store.value), odd);
    // The second list is empty but still counts as an element.
    EXPECT_EQ(store.value->expUniverseV.size(), 2);
    EXPECT_EQ(show(store.value->expUniverseV.at(0)), "[Lam 1,Body 0]");
    // The count is found although no node or type has id 9.
    EXPECT_EQ(expIdCount(*store.value, 9), -4);
}

// The two halves of a BiMap are read as independent maps, each with its own duplicates and order;
// neither is derived from the other.
TEST(ReadGraphStore, TwoWayMapsAndIntegerKeyedMaps)
{
    using Ids = Util::BiMap<Exp>;
    // A repeated key keeps its last entry, as in (PassAll,0),(PassAll,1), which leaves id 1.
    // Entries come back in key order whatever their order in the text: Filter 0 is written before
    // PassAll but shown after it. In the same case id 1 occurs twice on the other side, so Lam 2
    // replaces Filter 0 there while the node side still has Filter 0 at 1.
    checkCases<Ids>({
        {0, "BiMap fromList [] fromList []", "none"},
        {10, "BiMap (fromList []) (fromList [])", "BiMap (fromList []) (fromList [])|"},
        {11, "BiMap (fromList []) (fromList [])", "none"},
        {11, "(BiMap (fromList []) (fromList []))", "BiMap (fromList []) (fromList [])|"},
        {0, "BiMap (fromList [(PassAll,0)]) (fromList [(5,PassAll)])",
         "BiMap (fromList [(PassAll,0)]) (fromList [(5,PassAll)])|"},
        {0, "BiMap (fromList [(PassAll,0),(PassAll,1)]) (fromList [])",
         "BiMap (fromList [(PassAll,1)]) (fromList [])|"},
        {0, "BiMap (fromList [(Filter 0,1),(PassAll,0)]) (fromList [(1,Filter 0),(0,PassAll),(1,Lam 2)])",
         "BiMap (fromList [(PassAll,0),(Filter 0,1)]) (fromList [(0,PassAll),(1,Lam 2)])|"},
        {0, "BiMap (fromList [((Lam 3),4)]) (fromList [(4,(Lam 3))])",
         "BiMap (fromList [(Lam 3,4)]) (fromList [(4,Lam 3)])|"},
        // A key keeps the form it was written in, also where an equal value of another form
        // stands under its id, and ids beyond 32 bits read like any other.
        {0, "BiMap (fromList [(Const (VFloat (-0.0)),0)]) (fromList [(0,Const (VFloat 0.0))])",
         "BiMap (fromList [(Const (VFloat (-0.0)),0)]) (fromList [(0,Const (VFloat 0.0))])|"},
        {0,
         "BiMap (fromList [( Lam  3 ,0),(PassAll,4294967295)]) (fromList [(0,Lam 3),(4294967295,PassAll)])",
         "BiMap (fromList [(Lam 3,0),(PassAll,4294967295)]) (fromList [(0,Lam 3),(4294967295,PassAll)])|"},
    });
    // Keys are ordered as signed numbers, so -1 comes before 7, and of the two entries for 7 the
    // later one stays. An entry must be a pair, so a triple gives no reading.
    checkCases<Util::IntMap<Ty>>({
        {0, "fromList [(0,Single Float),(1,Tuple [])]", "fromList [(0,Single Float),(1,Tuple [])]|"},
        {0, "fromList [(7,Single Float),(-1,Unknown \"x\"),(7,Tuple [])]",
         "fromList [(-1,Unknown \"x\"),(7,Tuple [])]|"},
        {11, "fromList []", "none"},
        {0, "fromList [(0,Single Float,1)]", "none"},
    });
    // Each element must itself be a list of nodes; a bare node such as Lam 1 is refused. Lists
    // keep their written order, since an array is indexed by position and not sorted.
    checkCases<UniverseArray>({
        {0, "fromList [[Lam 1,Body 0],[]]", "fromList [[Lam 1,Body 0],[]]|"},
        {11, "fromList []", "none"},
        {0, "fromList [Lam 1]", "none"},
    });
    // The element order of the first map is the key order: NaN constants are one key.
    const auto nan =
        readWhole<Ids>("BiMap (fromList [(Const (VFloat NaN),0),(Const (VFloat NaN),1)]) (fromList [])");
    ASSERT_TRUE(nan);
    // NaN does not equal itself under float comparison, so a map relying on that would hold two
    // entries here.
    EXPECT_EQ(nan.value->keyCount(), 1u);
    // A freshly made NaN finds the entry, and the result is 1 because the second pair replaced the
    // first.
    EXPECT_EQ(Util::lookup_key(Exp(Const{VFloat{std::numeric_limits<float>::quiet_NaN()}}), *nan.value), 1);
}

// --- round trip -----------------------------------------------------------------------------------

// A store of `count` requests through the construction interface, every operation taking
// random fields and child ids of nodes already stored, completed with both reachability lists.
DAG randomStore(ReadTest::Gen& gen, int count)
{
    DAG dag = emptyDAG();
    // One node is stored before the first draw, because id picks below the current size and an
    // empty store would leave it nothing to pick. The first id drawn is therefore 0.
    passAll(dag);
    // The size is read again at each call, so nodes added by earlier requests become possible
    // children of later ones. Each child thus exists before its parent, as the reachability arrays
    // computed at the end need.
    const auto id = [&] {
        return static_cast<std::int64_t>(gen.below(static_cast<std::uint64_t>(dag.dagExp.size())));
    };
    // Draws zero to three ids, so empty lists and repeated children both occur.
    const auto ids = [&] {
        Vexlin::Core::Ids out;
        // Counting down from one drawn length keeps the bound fixed; a draw in the loop condition
        // would be repeated at each step.
        for (std::uint64_t n = gen.below(4); n > 0; --n) {
            out.push_back(id());
        }
        return out;
    };
    const auto ty = [&] { return gen.make<Ty>(); };
    const auto name = [&] { return gen.make<ByteString>(); };
    for (int i = 0; i < count; ++i) {
        // The draw gives 0 to 37: cases 0 to 36 are written out and default takes 37. A further
        // operation needs its own case and a larger bound, otherwise it is not drawn.
        switch (gen.below(38)) {
        case 0:
            // C++ leaves the order in which arguments are evaluated open, so with the same seed
            // another compiler may hand the draws to different arguments. The round trip has to
            // hold for whichever store results.
            lam(dag, ty(), id());
            break;
        case 1:
            body(dag, id());
            break;
        case 2: {
            // The type is drawn once and kept, because it is used twice: as the type of the
            // variable and, through show, as its label. Two separate draws would give a label that
            // names another type.
            const Ty t = ty();
            var(dag, t, static_cast<std::int64_t>(gen.below(4)), show(t));
            break;
        }
        case 3:
            apply(dag, ty(), id(), id());
            break;
        case 4:
            const_(dag, ty(), gen.make<Value>());
            break;
        case 5:
            primVar(dag, ty(), name());
            break;
        case 6:
            uni(dag, ty(), name());
            break;
        case 7:
            tup(dag, ty(), ids());
            break;
        case 8:
            // Only child ids are limited to stored nodes. Plain numbers such as this index come
            // straight from the generator, since reading and printing do not depend on their
            // meaning.
            prj(dag, ty(), gen.make<std::int64_t>(), id());
            break;
        case 9:
            cond(dag, ty(), id(), id(), id());
            break;
        case 10:
            primApp(dag, ty(), gen.make<PrimFun>(), id());
            break;
        case 11:
            sampler(dag, ty(), gen.make<Filter>(), gen.make<EdgeMode>(), id());
            break;
        case 12:
            loop(dag, ty(), id(), id(), id(), id());
            break;
        case 13:
            vertexOut(dag, id(), id(), ids(), ids());
            break;
        case 14:
            geometryOut(dag, id(), id(), id(), ids(), ids());
            break;
        case 15:
            fragmentOut(dag, ids());
            break;
        case 16:
            fragmentOutDepth(dag, id(), ids());
            break;
        case 17:
            fragmentOutRastDepth(dag, ids());
            break;
        case 18:
            fetch(dag, name(), gen.make<FetchPrimitive>(), gen.make<Attributes>());
            break;
        case 19:
            transform(dag, id(), id());
            break;
        case 20:
            reassemble(dag, id(), id());
            break;
        case 21:
            rasterize(dag, gen.make<RasterContext>(), id());
            break;
        case 22:
            frameBuffer(dag, gen.make<std::vector<Image>>());
            break;
        case 23:
            accumulate(dag, id(), id(), id(), id(), id());
            break;
        case 24:
            prjFrameBuffer(dag, name(), gen.make<std::int64_t>(), id());
            break;
        case 25:
            prjImage(dag, name(), gen.make<std::int64_t>(), id());
            break;
        case 26:
            textureSlot(dag, name(), gen.make<TextureType>());
            break;
        case 27:
            texture(dag, gen.make<TextureType>(), gen.make<Value>(), gen.make<MipMap>(), ids());
            break;
        case 28:
            flat(dag, id());
            break;
        case 29:
            smooth(dag, id());
            break;
        case 30:
            noPerspective(dag, id());
            break;
        case 31:
            geometryShader(dag, gen.make<std::int64_t>(), gen.make<OutputPrimitive>(),
                           gen.make<std::int64_t>(), id(), id(), id());
            break;
        case 32:
            passAll(dag);
            break;
        case 33:
            filter_(dag, id());
            break;
        case 34:
            samplerOut(dag, name(), id());
            break;
        case 35:
            screenOut(dag, id());
            break;
        case 36:
            multiOut(dag, ids());
            break;
        default: {
            // Left empty for about half of the draws, so both Nothing and Just appear in the
            // printed stores.
            std::optional<std::int64_t> viewport;
            if (gen.below(2) == 0) {
                viewport = id();
            }
            accumulationContext(dag, viewport, gen.make<FragmentOperations>());
            break;
        }
        }
    }
    // Both arrays are computed from the finished set of nodes; computed earlier they would have no
    // entries for nodes added later, and storeDifference looks up an entry for each id.
    dag.expUniverseV = mkExpUni(dag);
    dag.gpUniverseV = mkGPUni(dag);
    return dag;
}

// The value side of an id map in key order.
std::vector<std::pair<Exp, std::int64_t>> keysOf(const Util::BiMap<Exp>& m)
{
    std::vector<std::pair<Exp, std::int64_t>> keys;
    // The pairs are copied out so that two maps can be compared position by position.
    m.forEachKey([&](const Exp& key, std::int64_t id) { keys.emplace_back(key, id); });
    return keys;
}

// The first difference between the value sides of two id maps under the key order of nodes, or "".
std::string keyDifference(const Util::BiMap<Exp>& a, const Util::BiMap<Exp>& b)
{
    const auto x = keysOf(a);
    const auto y = keysOf(b);
    // The loop below indexes y with positions of x, so the lengths must agree first.
    if (x.size() != y.size()) {
        return "number of keys";
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Both lists are in key order, so equal maps have equal nodes at equal positions.
        // keyCompare is used because it treats NaN constants as the same key; a comparison by
        // float equality would report a difference after a correct read.
        if (keyCompare(x[i].first, y[i].first) != Ordering::EQ || x[i].second != y[i].second) {
            return "node -> id at " + show(x[i].first);
        }
    }
    return "";
}

// The first difference between two stores under the key order of nodes, or "".
std::string storeDifference(const DAG& a, const DAG& b)
{
    // Compares position by position, so the same nodes in another order count as different.
    const auto sameNodes = [](const std::vector<Exp>& x, const std::vector<Exp>& y) {
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (keyCompare(x[i], y[i]) != Ordering::EQ) {
                return false;
            }
        }
        return true;
    };
    // This has to come before the loop, which looks up each id below the size of a in both stores.
    if (a.dagExp.size() != b.dagExp.size()) {
        return "sizes of dagExp";
    }
    if (const std::string keys = keyDifference(a.dagExp, b.dagExp); !keys.empty()) {
        return "dagExp " + keys;
    }
    // Ids are taken to run from 0 without gaps, which holds for stores made by randomStore. A
    // store read from arbitrary text, such as one with node id -2, does not fit this loop.
    for (std::int64_t id = 0; id < a.dagExp.size(); ++id) {
        if (keyCompare(toExp(a, id), toExp(b, id)) != Ordering::EQ) {
            return "dagExp id -> node at " + std::to_string(id);
        }
        if (keyCompare(expIdType(a, id), expIdType(b, id)) != Ordering::EQ ||
            expIdCount(a, id) != expIdCount(b, id)) {
            return "type or count at " + std::to_string(id);
        }
        // Reachability is stored per id, so each node's own two lists are compared.
        if (!sameNodes(a.expUniverseV.at(id), b.expUniverseV.at(id)) ||
            !sameNodes(a.gpUniverseV.at(id), b.gpUniverseV.at(id))) {
            return "reachability at " + std::to_string(id);
        }
    }
    // The loop sees only entries whose id has a node. Comparing the sizes afterwards also catches
    // surplus entries in the tables and arrays.
    if (a.dagTy.size() != b.dagTy.size() || a.dagCount.size() != b.dagCount.size() ||
        a.expUniverseV.size() != b.expUniverseV.size() || a.gpUniverseV.size() != b.gpUniverseV.size()) {
        return "sizes of the tables";
    }
    return "";
}

TEST(ReadGraphRoundTrip, NodesAndIdMaps)
{
    // A fixed seed repeats the same sequence of draws, so a failure can be reproduced.
    ReadTest::Gen gen(18);
    ReadTest::roundTripMany<Exp>(gen, 3000);
    // Stops at the first failing map, so its messages are not buried under those of later ones.
    for (int i = 0; i < 200 && !HasFailure(); ++i) {
        Util::BiMap<Exp> m;
        // Zero to five insertions, so the empty map is covered too.
        for (std::uint64_t n = gen.below(6); n > 0; --n) {
            m.insert(gen.make<Exp>());
        }
        // The range covers each change of form: constructor forms gain parentheses between 10 and
        // 11, records between 11 and 12. Text printed at one level is read at the same level,
        // since bare text from level 10 would have no reading at 11.
        for (int level = 0; level <= 12; ++level) {
            const std::string text = CoreTest::showAt(level, m);
            const auto rs = readsAtLevel<Util::BiMap<Exp>>(level, text);
            // No reading means the text was refused and two mean the grammar is ambiguous. The
            // assertion also guards the access to the first element below.
            ASSERT_EQ(rs.size(), 1u) << text;
            EXPECT_EQ(rs[0].rest, "");
            // Comparing the text as well catches what the key order hides: 0.0 and -0.0 are one
            // key there, yet print differently.
            EXPECT_EQ(CoreTest::showAt(level, rs[0].value), text);
            // This covers only the side from nodes to ids; the other side is covered by the text
            // comparison above.
            EXPECT_EQ(keyDifference(m, rs[0].value), "") << text;
        }
    }
}

TEST(ReadGraphRoundTrip, StoresBuiltThroughTheConstructionInterface)
{
    ReadTest::Gen gen(1802);
    for (int i = 0; i < 40 && !HasFailure(); ++i) {
        // Makes 1 to 60 requests on top of the node that randomStore adds at the start.
        const DAG dag = randomStore(gen, 1 + static_cast<int>(gen.below(60)));
        for (int level = 0; level <= 12; ++level) {
            const std::string text = CoreTest::showAt(level, dag);
            const auto rs = readsAtLevel<DAG>(level, text);
            ASSERT_EQ(rs.size(), 1u) << text;
            EXPECT_EQ(rs[0].rest, "");
            // The result names the first differing part and its id, which is far easier to use
            // than two long printed stores. The comparison of texts below then covers differences
            // of written form.
            EXPECT_EQ(storeDifference(dag, rs[0].value), "") << text;
            EXPECT_EQ(CoreTest::showAt(level, rs[0].value), text);
        }
    }
}

} // namespace
