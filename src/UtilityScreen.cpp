// The screen quad's upload into a compiled renderer (Utility.hpp).

#include "Utility.hpp"

#include "Geometry.hpp"

#include "Vexlin/GL/Mesh.hpp"

namespace Utility {

void initUtility(const Vexlin::GL::Type::Renderer& renderer)
{
    namespace Mesh = Vexlin::GL::Mesh;
    Mesh::addMesh(renderer, "ScreenQuad", Mesh::compileMesh(Geometry::quad()), {});
}

} // namespace Utility
