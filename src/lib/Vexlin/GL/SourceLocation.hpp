#pragma once
// Source locations of the GL back-end's failure reports. A failed pattern or a case whose
// alternatives ran out names the module it lies in and a line and column span there:
// "src\lib\Vexlin\GL\Data:241:9-89". Each module's path is stated once, below, and every location
// text is made from it by `SourceModule::at`, so no file spells a path or joins one to a span by
// hand.

#include <string>
#include <string_view>

namespace Vexlin::GL {

struct SourceModule {
    std::string_view path; // with backslashes, without extension: "src\lib\Vexlin\GL\Data"

    // "<path>:<span>"
    std::string at(std::string_view span) const
    {
        std::string location(path);
        location += ':';
        location += span;
        return location;
    }
};

inline constexpr SourceModule backendSource{"src\\lib\\Vexlin\\GL\\Backend"};
inline constexpr SourceModule compileSource{"src\\lib\\Vexlin\\GL\\Compile"};
inline constexpr SourceModule dataSource{"src\\lib\\Vexlin\\GL\\Data"};
inline constexpr SourceModule glslCodeGenSource{"src\\lib\\Vexlin\\GL\\GLSLCodeGen"};
inline constexpr SourceModule meshSource{"src\\lib\\Vexlin\\GL\\Mesh"};
inline constexpr SourceModule utilSource{"src\\lib\\Vexlin\\GL\\Util"};

} // namespace Vexlin::GL
