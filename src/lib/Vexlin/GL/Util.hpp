#pragma once
// The layer of the GL back-end that sits directly on OpenGL: translation of the engine's
// enumerations into GL tokens and of GL type tokens back into input types, names of the GL error
// and framebuffer states, shader compilation with its info log, one-value GL queries and the
// introspection of linked programs.
//
// Tokens. Every token is the value the OpenGL standard gives its name; the tables are written
// with both the GL name and the number, and the build checks each pair against the GL headers.
// The tables are indexed by the engine enumeration's position (static checks hold their lengths
// to the enumerations), and the 61 type tokens of `fromGLType` are checked at compile time to
// name every `InputType` exactly once. The token functions are pure and make no GL call.
//
// Failures. `textureDataTypeToGLType` / `textureDataTypeToGLArityType` refuse `ShadowT` with a
// fatal error; `streamToInputType` fails with the user error "streamToInputType failed" when a
// buffer stream's array index is outside its buffer or an integer stream reads a float array;
// `fromGLType` fails for an array size other than 1 (the pattern failure of the function,
// whatever the token) and then for a token outside its table ("Failed fromGLType").
//
// GL state. `checkGL` and `checkFBO` read one GL state code and name it; they write nothing,
// and `checkGL` thereby clears the error it reads. No other operation here reads the GL error
// state: an error a call records stays recorded for the next `checkGL`.
//
// Shaders. `compileShader` hands the pieces of one stage to GL as zero-terminated strings,
// compiles, writes a non-empty info log plus one line end to standard output, and only then
// checks the status ("compileShader failed!", a user error). Mesa may warn, so a successful
// compilation can write a log too. `printProgramLog` writes a program's log the same way.
//
// Introspection. `queryStreams` / `queryUniforms` enumerate a linked program's active
// attributes / uniforms once (`queryActiveInputs`) and give two maps keyed by the names GL
// reports: name to location (attribute locations as the unsigned bits of GL's signed location,
// so -1 is 4294967295) and name to type. When GL reports a name twice the lowest index wins. A
// type is translated when it is read (`LazyInputType::get`), so an entry `fromGLType` rejects (an
// array uniform, an unknown type token) fails only if its type is asked for.
//
// This header includes no GL header: tokens and GL names are plain 32-bit integers.

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Vexlin::GL::Util {

using Core::ByteString;
using Core::InputType;
using Type::NameMap;

// ---------------------------------------------------------------------------------------------
// GL tokens.

std::uint32_t arrayTypeToGLType(Type::ArrayType t);
std::uint32_t blendEquationToGLType(Core::BlendEquation e);
std::uint32_t blendingFactorToGLType(Core::BlendingFactor f);
std::uint32_t comparisonFunctionToGLType(Core::ComparisonFunction f);
std::uint32_t logicOperationToGLType(Core::LogicOperation op);
// The internal format (32 bits per channel) and the pixel format of a texel type.
std::uint32_t textureDataTypeToGLType(const Core::TextureDataType& t);
std::uint32_t textureDataTypeToGLArityType(const Core::TextureDataType& t);

// The input type a stream delivers (see the header comment for its checks).
InputType streamToInputType(const Type::Stream& s);

// The input type of an active uniform or attribute of GL type `glType` and array size
// `arraySize`.
InputType fromGLType(std::uint32_t glType, std::int32_t arraySize);

// ---------------------------------------------------------------------------------------------
// GL error and framebuffer status names.

// "OK", "INVALID_ENUM", ... for the codes of the 3.2 core profile, "Unknown error" otherwise.
ByteString glErrorName(std::uint32_t code);
// "FRAMEBUFFER_COMPLETE", ... , "Unknown error" for any status outside the table.
ByteString framebufferStatusName(std::uint32_t status);

// The name of the error glGetError reports (which clears it).
ByteString checkGL();
// The name of the completeness status of the framebuffer bound for drawing.
ByteString checkFBO();

// ---------------------------------------------------------------------------------------------
// Shader compilation and one-value queries.

// Compiles `shader` from the pieces (joined without separator), writes its info log, fails with
// "compileShader failed!" when GL_COMPILE_STATUS is not GL_TRUE.
void compileShader(std::uint32_t shader, const std::vector<ByteString>& pieces);
// Writes the program's info log (if any) and one line end to standard output.
void printProgramLog(std::uint32_t program);

// One integer parameter: glGetIntegerv(parameter), glGetShaderiv(shader, parameter),
// glGetProgramiv(program, parameter). The parameter comes first.
std::int32_t glGetIntegerv1(std::uint32_t parameter);
std::int32_t glGetShaderiv1(std::uint32_t parameter, std::uint32_t shader);
std::int32_t glGetProgramiv1(std::uint32_t parameter, std::uint32_t program);

// ---------------------------------------------------------------------------------------------
// Program introspection.

// What GL reports for one index of a program's active attributes or uniforms.
struct ActiveInput {
    ByteString name;       // up to the first zero byte of the name buffer
    std::int32_t location; // -1 included
    std::uint32_t glType;
    std::int32_t arraySize;
};

// glGetActiveAttrib / glGetActiveUniform: (program, index, buffer size, length output, size
// output, type output, name buffer).
using ActiveVariableQuery = std::function<void(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t*,
                                               std::int32_t*, std::uint32_t*, char*)>;
// glGetAttribLocation / glGetUniformLocation: (program, zero-terminated name).
using LocationQuery = std::function<std::int32_t(std::uint32_t, const char*)>;

// The active variables of one kind in ascending index order, enumerated with the kind's queries
// and its tokens for the variable count and the maximal name length.
std::vector<ActiveInput> queryActiveInputs(std::uint32_t program, const ActiveVariableQuery& activeVariable,
                                           const LocationQuery& location, std::uint32_t countToken,
                                           std::uint32_t maxLengthToken);

// The input type of an active variable, translated by `fromGLType` when read.
class LazyInputType {
public:
    LazyInputType(std::uint32_t glType, std::int32_t arraySize) : glType_(glType), arraySize_(arraySize) {}

    // Stops with the failure of `fromGLType` when the type or size has no input type.
    InputType get() const { return fromGLType(glType_, arraySize_); }

private:
    std::uint32_t glType_;
    std::int32_t arraySize_;
};

// Locations and types of a program's active variables of one kind.
template <class Location> struct ActiveInputMaps {
    NameMap<Location> locations;
    NameMap<LazyInputType> types;
};

// The maps of a list of active variables, filled from the last index down so that of two entries
// with one name the lowest index wins. `Location` is std::uint32_t (attributes: the bits of GL's
// signed location) or std::int32_t (uniforms).
template <class Location> ActiveInputMaps<Location> activeInputMaps(const std::vector<ActiveInput>& inputs);

// Active attributes (locations unsigned) and active uniforms (locations signed).
ActiveInputMaps<std::uint32_t> queryStreams(std::uint32_t program);
ActiveInputMaps<std::int32_t> queryUniforms(std::uint32_t program);

// =============================================================================================
// Attribute and uniform setters (UtilSetters.cpp).
//
// Values reach GL through one scratch buffer per call: the value's 32-bit elements back to back
// (vector components in order, a matrix's inner vectors one after another, a Bool as the
// unsigned integer 1 or 0), filled from the host value by one flattening walk shared by the
// attribute constants and the uniform uploads. Which GL call takes the buffer follows from the
// element type and the shape of the host value, so no per-type table can drift from the types.
//
// Attributes. `mkSSetter` gives the action that feeds one attribute location from a stream;
// making it has no effect, and every run checks first ("mkSSetter type mismatch!", a user error,
// before any GL call) and then issues its calls. A constant stream disables the location and
// sets its current value; a matrix takes one location per inner vector. A buffer stream binds the
// buffer to GL_ARRAY_BUFFER, enables the location(s), looks the array up by position (the bounds
// failure of `arrayDescAt`) and points GL at it: stride 0 and offset `arrOffset` + `streamStart` *
// n * element size for scalars and vectors; for a matrix of y inner vectors of x components, one
// pointer per inner vector at consecutive locations, the stride a whole matrix (x * y elements)
// and the offset of inner vector i one inner vector (x elements) further than that of i - 1. The
// integer types go through glVertexAttribIPointer, whatever the array's element type.
//
// Uniforms. `mkUniformSetter` makes one value cell (zeros, false, texture 0) and the three
// actions over it: the setter and getter touch only the cell, the upload sends the cell's value
// with count 1 (matrices untransposed). An `FTexture2D` upload takes a texture unit and binds
// through the render state's unit cache: nothing happens while the unit already holds the
// texture. Another sampler type is refused when the setter is asked for, before a cell exists.

// The entry at `position` of a buffer's `bufArrays`; outside 0 .. size - 1 a fatal error
// "...: index out of bounds (position,size)". The one check of array positions.
const Type::ArrayDesc& arrayDescAt(const Core::Array<Type::ArrayDesc>& bufArrays, std::int64_t position);

// The action that feeds attribute `location` of input type `type` from `stream`.
Type::Action mkSSetter(InputType type, std::uint32_t location, const Type::Stream& stream);

// glDisableVertexAttribArray(location), then glVertexAttrib{2,3,4}fv(location, value).
void setAttribV2F(std::uint32_t location, const Core::V2<float>& value);
void setAttribV3F(std::uint32_t location, const Core::V3<float>& value);
void setAttribV4F(std::uint32_t location, const Core::V4<float>& value);

// The buffer recipe for `components` components per vertex from array `arrayIndex` of the buffer
// (`bufArrays`, `bufGLObj`), starting at vertex `start`: glVertexAttribPointer (not normalised)
// or glVertexAttribIPointer.
void setAttribPointer(std::int32_t components, std::uint32_t location,
                      const Core::Array<Type::ArrayDesc>& bufArrays, std::uint32_t bufGLObj,
                      std::int64_t arrayIndex, std::int64_t start);
void setAttribIPointer(std::int32_t components, std::uint32_t location,
                       const Core::Array<Type::ArrayDesc>& bufArrays, std::uint32_t bufGLObj,
                       std::int64_t arrayIndex, std::int64_t start);

// The three actions over one new uniform value cell.
struct UniformAccessors {
    // Sends the current value: for the value types to a uniform location of the current program,
    // for `FTexture2D` to a texture unit.
    Type::UniformUpload upload;
    Type::UniformSetter setter; // the alternative of the uniform's type, storing a value
    Type::UniformGetter getter; // the same alternative, reading the value
};

// A new value cell for a uniform of `type` (the 25 value types and `FTexture2D`; any other
// sampler type is a fatal pattern failure). Only `FTexture2D` uploads use the render state.
UniformAccessors mkUniformSetter(const Type::RenderState& renderState, InputType type);

// Points the sampler uniform at `location` of the current program at texture unit `unit`:
// glUniform1i(location, low 32 bits of unit).
void setSampler(std::int32_t location, std::int64_t unit);

// ======================================================================================
// Render-target textures (UtilRenderTexture.cpp).
//
// The texture behind a `Sampler` node whose texture child is a `Texture` node: the texture the
// pipeline's own passes draw into. Only single-level textures with exactly one source are made:
// a 2D texture (`Texture2D` with at most one layer), a 2D array texture (`Texture2D` with more
// layers) or a cube map. Checks run in this order, each a fatal error: the node kind, the texture
// kind ("FIXME: This texture format is not yet supported: <kind>"), the mip-map setting
// ("FIXME: Only NoMip textures are supported yet!"), the source count (exactly one, else the
// invalid-source failure); then, after the texture is bound and its parameters set, the texel type
// (`ShadowT` is refused) and the size, which must be a `VV2U`. A name is generated before any
// check of the texture node; nothing is released on failure.

// The GL target of a render texture of kind `type`: GL_TEXTURE_2D_ARRAY for a `Texture2D` of more
// than one layer, GL_TEXTURE_2D for one of at most one layer, GL_TEXTURE_CUBE_MAP for a
// `TextureCube`; none for the kinds no render texture can have.
std::optional<std::uint32_t> renderTextureTarget(const Core::TextureType& type);

// Creates the render texture of `samplerNode` and returns its name. Level 0 is allocated without
// data; wrap modes S and T follow the sampler's edge mode, both filters its filter, base and
// maximal level are 0. The texture stays bound to its target on the active texture unit. GL
// errors are not read.
std::uint32_t createGLTextureObject(const Core::DAG& dag, const Core::Exp& samplerNode);

} // namespace Vexlin::GL::Util
