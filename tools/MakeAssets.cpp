// Writes the show's generated assets under a root directory:
//   textures/rusty_metal.jpg, textures/particle.png, music/Verannos.ogg
// Each file is encoded in memory, then written under a temporary name and renamed into place, so an
// interrupted run never leaves a partial asset behind.
#include "Assets.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

void writeAtomically(const fs::path& target, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(target.parent_path());
    fs::path temporary = target;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) {
            out.close();
            fs::remove(temporary);
            Vexlin::userError("cannot write " + target.string());
        }
    }
    fs::rename(temporary, target);
    std::cout << "wrote " << target.string() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    return Vexlin::runMain("zintra_assets", [&] {
        if (argc != 2) Vexlin::userError("usage: zintra_assets <output-directory>");
        fs::path root = argv[1];
        writeAtomically(root / "textures" / "rusty_metal.jpg", Assets::encodeJpeg(Assets::rustyMetal(), 92));
        writeAtomically(root / "textures" / "particle.png", Assets::encodePng(Assets::particle()));
        writeAtomically(root / "music" / "Verannos.ogg", Assets::encodeVorbis(Assets::soundtrack(), 0.3f));
        return 0;
    });
}
