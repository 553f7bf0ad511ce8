// Readers of the IR vocabulary and of the primitive functions: the forms of each type, the
// levels at which constructors need parentheses, and the round trip of every printed value.

#include "ReadTestSupport.hpp"
#include "Vexlin/Core/TypeRead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Vexlin::Core;
using ReadTest::checkCases;
using ReadTest::readingsOf;

namespace {

// checkCases prints each reading as the value, a bar and the unread text. An expected string that
// ends in the bar therefore means one reading that used up the input, and "none" means no reading
// at all. The value is printed again by show, so the expected text is the canonical form rather
// than an echo of the input.
TEST(ReadRasterState, ConstructorsNeedParenthesesOnlyAsFields)
{
    // A constructor with fields reads up to level 10 and needs parentheses at 11, the level at
    // which fields are read. That is why PointSize 1.0 fails bare inside PointCtx while
    // ProgramPointSize, which has no field, stands alone. Negative numbers are more lenient: -1.0
    // is taken bare as a field, although show prints it as (-1.0).
    checkCases<RasterContext>({
        {0, "PointCtx (PointSize 1.0) 0.0 LowerLeft", "PointCtx (PointSize 1.0) 0.0 LowerLeft|"},
        {0, "PointCtx PointSize 1.0 0.0 LowerLeft", "none"},
        {0, "PointCtx ProgramPointSize 0.0", "none"},
        {0, "PointCtx ProgramPointSize 0 UpperLeft", "PointCtx ProgramPointSize 0.0 UpperLeft|"},
        {0, "TriangleCtx CullNone PolygonFill NoOffset LastVertex",
         "TriangleCtx CullNone PolygonFill NoOffset LastVertex|"},
        {0, "(TriangleCtx CullNone PolygonFill NoOffset LastVertex)",
         "TriangleCtx CullNone PolygonFill NoOffset LastVertex|"},
        {0, "TriangleCtx (CullBack CCW) PolygonFill (Offset 1.0 -1.0) FirstVertex",
         "TriangleCtx (CullBack CCW) PolygonFill (Offset 1.0 (-1.0)) FirstVertex|"},
        {0, "TriangleCtx(CullFront(CCW))PolygonFill(Offset 1.0 (- 2.0))LastVertex",
         "TriangleCtx (CullFront CCW) PolygonFill (Offset 1.0 (-2.0)) LastVertex|"},
        {0, "TriangleCtx CullFront CCW PolygonFill NoOffset LastVertex", "none"},
        {10, "LineCtx 2.5 FirstVertex", "LineCtx 2.5 FirstVertex|"},
        {11, "LineCtx 2.5 FirstVertex", "none"},
        {11, "(LineCtx 2.5 FirstVertex)", "LineCtx 2.5 FirstVertex|"},
        {0, "LineCtx 2.5", "none"},
    });
    // An opening parenthesis ends a name, so CullFront(CCW) needs no space. Level 11 refuses only
    // the constructor that carries a field; CullNone still reads there. CWW is one whole name and
    // is not split into CW and a leftover W.
    checkCases<CullMode>({
        {0, "CullFront CCW", "CullFront CCW|"},
        {0, "CullFront (CCW)", "CullFront CCW|"},
        {0, "CullFront(CCW)", "CullFront CCW|"},
        {11, "CullFront CCW", "none"},
        {11, "CullNone", "CullNone|"},
        {0, "CullBack CW", "CullBack CW|"},
        {0, "CullBack CWW", "none"},
    });
    // A float field also takes an integer literal, so 1 reads as the float and prints as 1.0.
    checkCases<PolygonMode>({
        {0, "PolygonPoint ProgramPointSize", "PolygonPoint ProgramPointSize|"},
        {0, "PolygonPoint (PointSize 2.0)", "PolygonPoint (PointSize 2.0)|"},
        {0, "PolygonPoint PointSize 2.0", "none"},
        {0, "PolygonLine 1", "PolygonLine 1.0|"},
    });
    // The conversion does not work the other way: an integer field refuses 0.0. AutoMip has two
    // fields, so after 1 and 2 the reading ends and the rest is " 3", with its leading blank kept.
    checkCases<MipMap>({
        {0, "Mip 0 -1", "Mip 0 (-1)|"},
        {0, "Mip 0 (-1)", "Mip 0 (-1)|"},
        {0, "Mip 0", "none"},
        {0, "Mip 0.0 1", "none"},
        {0, "AutoMip 1 2 3", "AutoMip 1 2| 3"},
        {11, "NoMip", "NoMip|"},
    });
    // The same text that gives a reading with a rest above gives no value here, because readWhole
    // accepts only a reading that leaves nothing but blanks.
    EXPECT_FALSE(readWhole<MipMap>("AutoMip 1 2 3"));
}

// Names without fields read the same at level 0 and level 11, since there is no application that
// would need parentheses.
TEST(ReadEnumerations, NamesInEveryContext)
{
    // Names match by exact case, so int is not Int, and a long name with digits and capitals
    // inside is one token.
    checkCases<InputType>({
        {11, "Int", "Int|"},
        {11, "Float", "Float|"},
        {0, "int", "none"},
        {0, "M44F", "M44F|"},
        {0, "UTexture2DRect", "UTexture2DRect|"},
        {0, "FTexture2DMSArray", "FTexture2DMSArray|"},
    });
    // Redundant parentheses may nest to any depth shown here, even at level 11, and they vanish
    // from the printed value.
    checkCases<FrontFace>({{0, "CW", "CW|"}, {0, "CCW", "CCW|"}, {11, "((CW))", "CW|"}});
    // An opening parenthesis must be closed or there is no reading, but a stray closing one is
    // simply left as the rest: "Max)" gives Max and ")". FuncAddX is a single unknown name, so it
    // does not read as FuncAdd with a rest of X.
    checkCases<BlendEquation>({
        {11, "FuncReverseSubtract", "FuncReverseSubtract|"},
        {0, "( ( Min ) )", "Min|"},
        {0, "(Max", "none"},
        {0, "Max)", "Max|)"},
        {0, "min", "none"},
        {0, "Func Add", "none"},
        {0, "FuncAddX", "none"},
    });
    // Blanks around list elements are optional on input; show writes the commas without them.
    EXPECT_EQ(readingsOf<std::vector<BlendEquation>>(0, "[FuncAdd,Max, Min]"), "[FuncAdd,Max,Min]|");
}

// Record syntax binds tighter than constructor application: a bare record still reads at level 11
// and is refused only from level 12.
TEST(ReadStencilState, RecordsTakeEveryFieldInOrderOnce)
{
    // This text is already in printed form, so it serves as input and, with a bar added, as the
    // expected reading.
    const std::string test =
        "StencilTest {stencilComparision = Always, stencilReference = 0, stencilMask = 255}";
    // Case holds plain pointers. The temporary strings behind c_str() live until the end of this
    // whole call, which is long enough; a Case kept beyond the statement would dangle. In the
    // cases, "=-1" fails because the two signs form one operator token, while "= -1" works.
    // Integers wrap modulo 2^32: -1 in the unsigned mask becomes 4294967295, and 2147483648 in the
    // signed reference becomes -2147483648. A missing, repeated or reordered field, or a trailing
    // comma, gives no reading.
    checkCases<StencilTest>({
        {11, test.c_str(), (test + "|").c_str()},
        {12, test.c_str(), "none"},
        {0, "StencilTest{stencilComparision=Never,stencilReference= -1,stencilMask=255}",
         "StencilTest {stencilComparision = Never, stencilReference = -1, stencilMask = 255}|"},
        {0, "StencilTest {stencilComparision = Never, stencilReference =-1, stencilMask = 255}", "none"},
        {0, "StencilTest {stencilComparision = Never, stencilReference = 0, stencilMask = -1}",
         "StencilTest {stencilComparision = Never, stencilReference = 0, stencilMask = 4294967295}|"},
        {0, "StencilTest {stencilComparision = Never, stencilReference = 2147483648, stencilMask = 0}",
         "StencilTest {stencilComparision = Never, stencilReference = -2147483648, stencilMask = 0}|"},
        {0, "StencilTest {stencilMask = 0, stencilReference = 0, stencilComparision = Never}", "none"},
        {0, "StencilTest {stencilComparision = Never, stencilReference = 0}", "none"},
        {0, "StencilTest {stencilComparision = Never, stencilReference = 0, stencilMask = 0,}", "none"},
        {0,
         "StencilTest {stencilComparision = Never, stencilComparision = Never, stencilReference = 0, "
         "stencilMask = 0}",
         "none"},
        {0, "StencilTest {stencilComparision = Never, stencilReference = 0, stencilMask = 0", "none"},
        {0, "StencilTest stencilComparision = Never", "none"},
        {0, "(StencilTest {stencilComparision = Never, stencilReference = (0), stencilMask = ((0))})",
         "StencilTest {stencilComparision = Never, stencilReference = 0, stencilMask = 0}|"},
    });
    // A record has no default for an omitted field, so leaving out backStencilOp refuses the whole
    // text.
    checkCases<StencilOps>({
        {0, "StencilOps {frontStencilOp = OpKeep, backStencilOp = OpIncrWrap}",
         "StencilOps {frontStencilOp = OpKeep, backStencilOp = OpIncrWrap}|"},
        {0, "StencilOps {frontStencilOp = OpKeep}", "none"},
    });
    // A record stands as a field of a constructor with or without parentheses.
    const std::string never =
        "StencilTest {stencilComparision = Never, stencilReference = 1, stencilMask = 0}";
    // show puts parentheses around a record at field level although the reader does not need them
    // there, so the printed form differs from the bare input below.
    const std::string printed = "StencilTests (" + test + ") (" + never + ")";
    // The bare and the parenthesised fields must give the same value and hence the same printed
    // text. At level 11 it is the outer StencilTests, an ordinary application, that fails.
    checkCases<StencilTests>({
        {0, ("StencilTests " + test + " " + never).c_str(), (printed + "|").c_str()},
        {0, printed.c_str(), (printed + "|").c_str()},
        {11, printed.c_str(), "none"},
    });
}

TEST(ReadTextures, TexelTypesKindsAndNodeTypes)
{
    // The number of fields depends on the constructor: Texture3D takes only a texel type, whereas
    // Texture1D also needs a number, so leaving it out gives "none". FloatT RGBA is itself an
    // application and must be wrapped, while ShadowT stands bare.
    checkCases<TextureType>({
        {0, "Texture3D ShadowT", "Texture3D ShadowT|"},
        {0, "Texture3D FloatT RGBA", "none"},
        {0, "Texture3D (FloatT RGBA)", "Texture3D (FloatT RGBA)|"},
        {0, "Texture1D (IntT RG) 3", "Texture1D (IntT RG) 3|"},
        {0, "Texture1D (IntT RG)", "none"},
        {0, "Texture2DMS ShadowT 4", "Texture2DMS ShadowT 4|"},
        {0, "Texture2D ShadowT 4", "Texture2D ShadowT 4|"},
        {11, "Texture3D ShadowT", "none"},
    });
    // Tuple makes this type recursive through a list. List elements are read at level 0, so Single
    // Float needs no parentheses between commas, yet fails on its own at level 11. A string field
    // also accepts a list of character literals: ['F','B'] reads as "FB". A bare name such as
    // FrameBuffer is not a string.
    checkCases<Ty>({
        {0, "Tuple []", "Tuple []|"},
        {0, "Tuple [Single Float,Tuple [],Unknown \"VertexStream\"]",
         "Tuple [Single Float,Tuple [],Unknown \"VertexStream\"]|"},
        {0, "((Single Float))", "Single Float|"},
        {0, "Single (Float)", "Single Float|"},
        {0, "Unknown ['F','B']", "Unknown \"FB\"|"},
        {0, "Unknown FrameBuffer", "none"},
        {0, "Tuple [Single Float,]", "none"},
        {11, "Single Float", "none"},
    });
}

// The vector readers are built from a reader of their component, so a matrix reader is just a
// vector reader given another vector reader.
TEST(ReadVectors, ComponentsByTheGivenReader)
{
    const Reader<float> floats(parserAtLevel<float>());
    const auto v2 = v2Reader(floats);
    // The outermost call is the outermost constructor: this reads a V3 whose three components are
    // each a V2 of floats.
    const auto m23 = v3Reader(v2Reader(floats));
    const auto m44 = v4Reader(v4Reader(floats));
    // Too few components give no reading rather than a partly filled vector.
    EXPECT_EQ(ReadTest::readingsOf(v2.parserAtLevel(), 0, "V2 1.0"), "none");
    EXPECT_EQ(ReadTest::readingsOf(v2.parserAtLevel(), 0, "V2 1 -2"), "V2 1.0 (-2.0)|");
    EXPECT_EQ(ReadTest::readingsOf(m23.parserAtLevel(), 0, "V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0)"),
              "V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0)|");
    // The count of four is right, but each component must itself be a V4, so plain floats are
    // refused.
    EXPECT_EQ(ReadTest::readingsOf(m44.parserAtLevel(), 0, "V4 1.0 0.0 0.0 1.0"), "none");
    // Elements of the list are read at level 0, so a V2 may stand with or without its own
    // parentheses.
    EXPECT_EQ(ReadTest::readingsOf(v2.listParser(), 0, "[V2 1 2,(V2 3 4)]"), "[V2 1.0 2.0,V2 3.0 4.0]|");
    // The empty list must give exactly one reading; a second one would make the text ambiguous.
    ASSERT_EQ(v2.readsListOf("[]").size(), 1u);
    // Blanks before and after the value do not count as unread text.
    ASSERT_TRUE(v2.readWhole(" V2 0 0 "));

    // A vector of booleans read by a reader that takes only True.
    const Reader<bool> onlyTrue(TextParser<bool>([](Input& in, int level, std::size_t pos, Hits<bool>& out) {
        // The ordinary reader writes into a local list first, so that hits with the value False
        // can be dropped before anything reaches the caller's list.
        Hits<bool> all;
        // The level and position are passed on unchanged, so parentheses and offsets behave as in
        // the ordinary reader.
        parserAtLevel<bool>()(in, level, pos, all);
        for (auto& h : all) {
            if (h.value) {
                out.push_back(h);
            }
        }
    }));
    // These two lines show that the components really go through the given reader: the ordinary
    // boolean reader would accept False, but with onlyTrue the second vector has no reading.
    EXPECT_EQ(ReadTest::readingsOf(v2Reader(onlyTrue).parserAtLevel(), 0, "V2 True True"), "V2 True True|");
    EXPECT_EQ(ReadTest::readingsOf(v2Reader(onlyTrue).parserAtLevel(), 0, "V2 True False"), "none");
}

TEST(ReadValues, ScalarsVectorsAndMatrices)
{
    // The constructor fixes the type and shape of its field. VM23F takes a V3 of V2 and VM32F a V2
    // of V3, so the first digit is the inner length and the second the outer; swapping them gives
    // "none". A minus sign must be followed by a number token, so "- 3" inside parentheses reads
    // but "-(3)" does not, and a plus sign is refused. Words wrap modulo 2^32, so 4294967296
    // becomes 0. Hexadecimal is accepted, and 0x10 prints as 16. VInt3 is one name, not VInt and
    // 3.
    checkCases<Value>({
        {0, "VFloat 1.5", "VFloat 1.5|"},
        {0, "VFloat 1.5 2.0", "VFloat 1.5| 2.0"},
        {0, "((VFloat 1.5))", "VFloat 1.5|"},
        {0, "VFloat (1.5)", "VFloat 1.5|"},
        {0, "VV2F ((V2 (1.0) 2.0))", "VV2F (V2 1.0 2.0)|"},
        {10, "VBool True", "VBool True|"},
        {11, "VBool True", "none"},
        {11, "(VBool True)", "VBool True|"},
        {0, "VV2F V2 1.0 2.0", "none"},
        {0, "VV2F(V2 1.0 2.0)", "VV2F (V2 1.0 2.0)|"},
        {0, "VInt -3", "VInt (-3)|"},
        {0, "VInt (-3)", "VInt (-3)|"},
        {0, "VInt (- 3)", "VInt (-3)|"},
        {0, "VInt -(3)", "none"},
        {0, "VInt +3", "none"},
        {0, "VInt3", "none"},
        {0, "VV2F (V2 -1.0 2.0)", "VV2F (V2 (-1.0) 2.0)|"},
        {0, "VWord -1", "VWord 4294967295|"},
        {0, "VWord 4294967296", "VWord 0|"},
        {0, "VInt 2147483648", "VInt (-2147483648)|"},
        {0, "VV2F (V2 1.0)", "none"},
        {0, "VV2F (V2 1.0 2.0 3.0)", "none"},
        {0, "VV2F (V3 1.0 2.0 3.0)", "none"},
        {0, "VV3F (V2 1.0 2.0)", "none"},
        {0, "VInt 1.5", "none"},
        {0, "VBool 1", "none"},
        {0, "VWord True", "none"},
        {0, "VFloat 2", "VFloat 2.0|"},
        {0, "vbool True", "none"},
        {0, "VBOOL True", "none"},
        {0, "VBoolTrue", "none"},
        {0, "VV5F (V2 1.0 2.0)", "none"},
        {0, "VV4U (V4 1 2 3 0x10)", "VV4U (V4 1 2 3 16)|"},
        {0, "VV3I (V3 1 -2 3)", "VV3I (V3 1 (-2) 3)|"},
        {0, "VV4B (V4 True True False False)", "VV4B (V4 True True False False)|"},
        {0, "VM22F(V2(V2 1.0 0.0)(V2 0.0 1.0))", "VM22F (V2 (V2 1.0 0.0) (V2 0.0 1.0))|"},
        {0, "VM22F (V2 (V2 1 0) (V2 0 1)) tail", "VM22F (V2 (V2 1.0 0.0) (V2 0.0 1.0))| tail"},
        {0, "((VM22F ((V2 ((V2 (1.0) 0.0)) (V2 0.0 1.0)))))", "VM22F (V2 (V2 1.0 0.0) (V2 0.0 1.0))|"},
        {0, "VM22F (V2 (V2 -1.0 NaN) (V2 Infinity -Infinity))",
         "VM22F (V2 (V2 (-1.0) NaN) (V2 Infinity (-Infinity)))|"},
        {0, "VM23F (V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0))",
         "VM23F (V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0))|"},
        {0, "VM32F (V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0))", "none"},
        {0, "VM23F (V2 (V3 1.0 2.0 3.0) (V3 4.0 5.0 6.0))", "none"},
        {0, "VM32F (V2 (V3 1.0 2.0 3.0) (V3 4.0 5.0 6.0))", "VM32F (V2 (V3 1.0 2.0 3.0) (V3 4.0 5.0 6.0))|"},
        {0, "VM22F V2 (V2 1.0 0.0) (V2 0.0 1.0)", "none"},
        {0, "VM22F (V2 V2 1.0 0.0 V2 0.0 1.0)", "none"},
        {0, "VM22F (V2 (V2 1.0 0.0))", "none"},
        {0, "VM22F (V2 (V2 1.0 0.0 0.5) (V2 0.0 1.0))", "none"},
        {11, "VM22F (V2 (V2 1.0 0.0) (V2 0.0 1.0))", "none"},
        {0, "VM21F (V2 (V2 1.0 0.0) (V2 0.0 1.0))", "none"},
    });
    // The elements may use different constructors, since each one is read as a Value on its own.
    EXPECT_EQ(readingsOf<std::vector<Value>>(0, "[VBool True, VFloat 0.5, VV2I (V2 1 2)]"),
              "[VBool True,VFloat 0.5,VV2I (V2 1 2)]|");
}

TEST(ReadImages, LayersAndClearValues)
{
    // Leading blanks are skipped, but those after the value stay in the rest, as "|  tail" shows.
    // UnclearedImage has only the layer, so a following 2.0 is left unread. The stencil value is a
    // signed 32-bit integer: 4294967295 is 2^32 - 1 and wraps to -1, which show then wraps in
    // parentheses.
    checkCases<Image>({
        {0, "  DepthImage   1   1.0  tail", "DepthImage 1 1.0|  tail"},
        {0, "DepthImage 1 2", "DepthImage 1 2.0|"},
        {0, "DepthImage 1 -1.0", "DepthImage 1 (-1.0)|"},
        {0, "DepthImage -1 1.0", "DepthImage (-1) 1.0|"},
        {0, "UnclearedImage 4 2.0", "UnclearedImage 4| 2.0"},
        {11, "DepthImage 1 1.0", "none"},
        {11, "((DepthImage 1 1.0))", "DepthImage 1 1.0|"},
        {0, "ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))", "ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))|"},
        {0, "ColorImage 1 VV4F (V4 0.0 0.0 0.4 1.0)", "none"},
        {0, "StencilImage 1 4294967295", "StencilImage 1 (-1)|"},
        {0, "StencilImage 1 0.5", "none"},
        {0, "DepthImage 1", "none"},
        {0, "DepthImages 1 1.0", "none"},
        {0, "depthImage 1 1.0", "none"},
    });
    // The comma inside V4's parentheses would be an error, so the list commas are the only
    // separators here.
    EXPECT_EQ(
        readingsOf<std::vector<Image>>(0, "[DepthImage 1 1.0, ColorImage 1 (VV4F (V4 0.0 0.0 0.0 1.0))]"),
        "[DepthImage 1 1.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.0 1.0))]|");
}

TEST(ReadBlending, PairsOfEquationsAndFactors)
{
    // Written exactly as show prints it, without blanks inside the pairs, so that the spaced and
    // the over-parenthesised inputs below can share one expected text.
    const char* blend =
        "Blend (FuncAdd,FuncAdd) ((SrcAlpha,OneMinusSrcAlpha),(One,Zero)) (V4 1.0 1.0 1.0 1.0)";
    const std::string blendRead = std::string(blend) + "|";
    // A pair brings its own parentheses and needs no others as a field, though extra ones are
    // accepted around the pair or around a part, as in ((One),Zero). The factors are a pair of
    // pairs, so a single pair does not fit, and the V4 is an application that must be wrapped.
    checkCases<Blending>({
        {11, "NoBlending", "NoBlending|"},
        {0, "(NoBlending)", "NoBlending|"},
        {0, "BlendLogicOp Copy", "BlendLogicOp Copy|"},
        {11, "BlendLogicOp Copy", "none"},
        {11, "(BlendLogicOp Copy)", "BlendLogicOp Copy|"},
        {0, blend, blendRead.c_str()},
        {0,
         "Blend ( FuncAdd , FuncAdd ) ( ( SrcAlpha , OneMinusSrcAlpha ) , ( One , Zero ) ) (V4 1.0 1.0 1.0 "
         "1.0)",
         blendRead.c_str()},
        {0, "Blend ((FuncAdd,FuncAdd)) ((SrcAlpha,OneMinusSrcAlpha),((One),Zero)) ((V4 1.0 1.0 1.0 1.0))",
         blendRead.c_str()},
        {0, "Blend (FuncAdd,FuncAdd) ((SrcAlpha,OneMinusSrcAlpha),(One,Zero)) V4 1.0 1.0 1.0 1.0", "none"},
        {0, "Blend (FuncAdd,FuncAdd) (SrcAlpha,OneMinusSrcAlpha) (V4 1.0 1.0 1.0 1.0)", "none"},
        {0, "Blend (Max,Min) ((One,One),(Zero,One)) (V4 2.0 -1.0 0.0 1.0)",
         "Blend (Max,Min) ((One,One),(Zero,One)) (V4 2.0 (-1.0) 0.0 1.0)|"},
        {0, "Blend FuncAdd FuncAdd ((One,One),(Zero,One)) (V4 2.0 -1.0 0.0 1.0)", "none"},
        {0, "BlendLogicOpCopy", "none"},
        {0, "BlendLogicOp", "none"},
    });
    using FactorPairs =
        std::pair<std::pair<BlendingFactor, BlendingFactor>, std::pair<BlendingFactor, BlendingFactor>>;
    // Pairs do not flatten: four factors in one set of parentheses are not a pair of pairs, even
    // though the number of factors is the same.
    checkCases<FactorPairs>({
        {0, "((SrcAlpha,OneMinusSrcAlpha),(One,Zero))", "((SrcAlpha,OneMinusSrcAlpha),(One,Zero))|"},
        {0, "( ( SrcAlpha , OneMinusSrcAlpha ) , (One,Zero) )", "((SrcAlpha,OneMinusSrcAlpha),(One,Zero))|"},
        {0, "(SrcAlpha,OneMinusSrcAlpha,One,Zero)", "none"},
    });
}

TEST(ReadFragmentOperations, DepthStencilAndColour)
{
    const std::string always =
        "StencilTest {stencilComparision = Always, stencilReference = 0, stencilMask = 255}";
    const std::string keep = "StencilOps {frontStencilOp = OpKeep, backStencilOp = OpKeep}";
    const std::string replace = "StencilOps {frontStencilOp = OpKeep, backStencilOp = OpReplace}";
    // The canonical form, with each record in parentheses. The two strings after it drop
    // parentheses step by step to show which of them the reader requires.
    const std::string printed =
        "StencilOp (StencilTests (" + always + ") (" + always + ")) (" + keep + ") (" + replace + ")";
    // Only the records lose their parentheses here, which is allowed at field level, so this must
    // read as the same value as the printed form.
    const std::string bare = "StencilOp (StencilTests " + always + " " + always + ") " + keep + " " + replace;
    // StencilTests loses its parentheses too. It is an application standing as a field, so this
    // text has no reading.
    const std::string unwrapped =
        "StencilOp StencilTests " + always + " " + always + " " + keep + " " + replace;
    // The reader checks the types of the fields and not their meaning: ColorOp takes any Value as
    // its second field, so VFloat 1.0 reads as well as a vector of booleans. The number 1 is not a
    // boolean, so DepthOp Less 1 fails.
    checkCases<FragmentOperation>({
        {0, "DepthOp Less True", "DepthOp Less True|"},
        {0, "DepthOp (Less) (True)", "DepthOp Less True|"},
        {0, "DepthOp Less", "none"},
        {0, "DepthOp Less 1", "none"},
        {0, "DepthOp Lequal False tail", "DepthOp Lequal False| tail"},
        {11, "DepthOp Less True", "none"},
        {11, "(DepthOp Less True)", "DepthOp Less True|"},
        {0, "DepthOps Less True", "none"},
        {0, printed.c_str(), (printed + "|").c_str()},
        {0, bare.c_str(), (printed + "|").c_str()},
        {0, unwrapped.c_str(), "none"},
        {0, "ColorOp NoBlending (VV4B (V4 True True True False))",
         "ColorOp NoBlending (VV4B (V4 True True True False))|"},
        {0, "ColorOp (BlendLogicOp Xor) (VV4B (V4 True True True True))",
         "ColorOp (BlendLogicOp Xor) (VV4B (V4 True True True True))|"},
        {0, "ColorOp BlendLogicOp Xor (VV4B (V4 True True True True))", "none"},
        {0, "ColorOp NoBlending VBool True", "none"},
        {0, "ColorOp NoBlending (VFloat 1.0)", "ColorOp NoBlending (VFloat 1.0)|"},
        {0, "ColorOp NoBlending", "none"},
    });
    // A trailing comma refuses the whole list instead of returning the elements read before it.
    checkCases<std::vector<FragmentOperation>>({
        {0, "[DepthOp Less True, ColorOp NoBlending (VV4B (V4 True True True True))]",
         "[DepthOp Less True,ColorOp NoBlending (VV4B (V4 True True True True))]|"},
        {0, "[]", "[]|"},
        {0, "[DepthOp Less True,]", "none"},
    });
}

TEST(ReadPrimFun, EveryNameAtEveryLevel)
{
    // Walking the name table by index covers names added later without a change here. It relies on
    // the enumerators being numbered from 0 in the order of that table.
    for (std::size_t i = 0; i < EnumInfo<PrimFun>::names.size(); ++i) {
        const auto p = static_cast<PrimFun>(i);
        for (int level = 0; level <= 11; ++level) {
            const auto rs = readsAtLevel<PrimFun>(level, show(p));
            // The assertion ends the test when there is no reading, so the accesses to rs[0] below
            // it are never made on an empty result.
            ASSERT_EQ(rs.size(), 1u) << show(p);
            EXPECT_EQ(rs[0].value, p);
            EXPECT_EQ(rs[0].rest, "");
        }
    }
    // A name extends as far as its characters allow, and the quote mark and underscore belong to
    // it, so PrimAdd' and PrimAdd_ are other, unknown names. A blank ends the name: PrimATan2 is
    // one function, while "PrimATan 2" reads PrimATan and leaves " 2". Text in double quotes is a
    // string and never a name.
    checkCases<PrimFun>({
        {0, "  PrimTupToV2 ", "PrimTupToV2| "},
        {0, "PrimAddS", "PrimAddS|"},
        {0, "PrimAdd S", "PrimAdd| S"},
        {0, "PrimATan2", "PrimATan2|"},
        {0, "PrimATan 2", "PrimATan| 2"},
        {0, "PrimTextureProjGradOffset", "PrimTextureProjGradOffset|"},
        {0, "PrimEqualV", "PrimEqualV|"},
        {0, "( ( PrimDFdx ) )", "PrimDFdx|"},
        {0, "PrimAdd)", "PrimAdd|)"},
        {0, "(PrimAdd", "none"},
        {0, "()", "none"},
        {0, "", "none"},
        {0, "primAdd", "none"},
        {0, "Add", "none"},
        {0, "PrimAdd'", "none"},
        {0, "PrimAdd_", "none"},
        {0, "PrimNoise5", "none"},
        {0, "\"PrimAdd\"", "none"},
    });
    checkCases<std::vector<PrimFun>>({
        {0, "[PrimDFdx, PrimDFdy,PrimFWidth]", "[PrimDFdx,PrimDFdy,PrimFWidth]|"},
        {0, "[]", "[]|"},
        {0, "[PrimDFdx,]", "none"},
    });
}

// Every printed value of every type reads back, at every level, as an equal value.
TEST(ReadRoundTrip, EveryTypeOfTheVocabulary)
{
    // The fixed seed makes a failure repeatable. All types draw from this one generator, so
    // adding, removing or moving a line below changes the values that later types receive.
    ReadTest::Gen gen(2024);
    // Each value is printed and read at 13 levels, 0 to 12, so 300 values make 3900 readings per
    // type.
    constexpr int n = 300;
    // roundTripMany stops as soon as the current test has a failure, so the first failing type
    // also keeps the types after it from being tried.
    ReadTest::roundTripMany<Value>(gen, n);
    // The type can contain itself, and the generator stops the growth: list elements are made one
    // level deeper, and from depth 3 on each list is empty.
    ReadTest::roundTripMany<Ty>(gen, n);
    ReadTest::roundTripMany<InputType>(gen, n);
    // Random draws need not hit every name; the separate test of PrimFun goes through them all.
    ReadTest::roundTripMany<PrimFun>(gen, n);
    ReadTest::roundTripMany<Image>(gen, n);
    ReadTest::roundTripMany<TextureDataType>(gen, n);
    ReadTest::roundTripMany<TextureType>(gen, n);
    ReadTest::roundTripMany<MipMap>(gen, n);
    ReadTest::roundTripMany<ColorArity>(gen, n);
    ReadTest::roundTripMany<Filter>(gen, n);
    ReadTest::roundTripMany<EdgeMode>(gen, n);
    ReadTest::roundTripMany<FetchPrimitive>(gen, n);
    ReadTest::roundTripMany<OutputPrimitive>(gen, n);
    ReadTest::roundTripMany<PointSpriteCoordOrigin>(gen, n);
    ReadTest::roundTripMany<ProvokingVertex>(gen, n);
    ReadTest::roundTripMany<FrontFace>(gen, n);
    // Floats come partly from raw bit patterns and so include NaN, which is why the result is
    // compared by the key order and not with ==.
    ReadTest::roundTripMany<PointSize>(gen, n);
    ReadTest::roundTripMany<CullMode>(gen, n);
    ReadTest::roundTripMany<PolygonMode>(gen, n);
    ReadTest::roundTripMany<PolygonOffset>(gen, n);
    ReadTest::roundTripMany<RasterContext>(gen, n);
    ReadTest::roundTripMany<BlendEquation>(gen, n);
    ReadTest::roundTripMany<BlendingFactor>(gen, n);
    ReadTest::roundTripMany<LogicOperation>(gen, n);
    ReadTest::roundTripMany<Blending>(gen, n);
    ReadTest::roundTripMany<ComparisonFunction>(gen, n);
    ReadTest::roundTripMany<StencilOperation>(gen, n);
    // Level 12 matters for records, which the reader refuses bare only from there on.
    ReadTest::roundTripMany<StencilTest>(gen, n);
    ReadTest::roundTripMany<StencilTests>(gen, n);
    ReadTest::roundTripMany<StencilOps>(gen, n);
    ReadTest::roundTripMany<FragmentOperation>(gen, n);
    // From here on the types are built from templates, to exercise vectors and containers outside
    // the constructors that normally hold them.
    ReadTest::roundTripMany<V3<V4<float>>>(gen, n);
    // About one optional in three is empty, so both forms occur inside the list, and the pair
    // checks that a recursive type reads correctly next to a comma.
    ReadTest::roundTripMany<std::vector<std::optional<std::pair<std::int64_t, Ty>>>>(gen, n);
    // The keys may hold NaN, for which a plain < gives no valid map order, hence KeyLess. A key
    // drawn twice replaces the earlier entry, so a map has at most three entries and may have
    // fewer than were drawn.
    ReadTest::roundTripMany<std::map<Value, Array<std::int32_t>, KeyLess>>(gen, n);
}

} // namespace
