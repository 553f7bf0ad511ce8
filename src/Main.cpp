// The show's process entry: the main action with the command-line arguments; a fatal stop is
// written as "zintra: <message>" and ends the process with status 1.

#include "Zintra.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return Vexlin::runMain("zintra", [&] {
        Zintra::showMain(arguments);
        return 0;
    });
}
