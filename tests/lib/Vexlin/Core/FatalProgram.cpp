// A tiny program whose body fails in the way its first argument names; the failure tests run it.
#include "Vexlin/Core/Fatal.hpp"

#include <iostream>
#include <stdexcept>
#include <string>

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    return Vexlin::runMain("zintra", [&] {
        std::cout << "before" << std::endl;
        if (mode == "error") Vexlin::fatal("unknown Exp node: Lam 3");
        if (mode == "user") Vexlin::userError("compileShader failed!");
        if (mode == "pattern")
            Vexlin::nonExhaustive("src\\lib\\Vexlin\\GL\\Util:42:5-30", "function toGLType");
        if (mode == "other") throw std::runtime_error("out of range");
        return 0;
    });
}
