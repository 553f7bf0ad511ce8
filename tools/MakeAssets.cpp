// Writes the show's generated assets under a root directory:
//   textures/rusty_metal.jpg, textures/particle.png, music/Verannos.ogg
// Each file is written under a temporary name and renamed into place, so an interrupted run never
// leaves a partial asset behind.
#include "Assets.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

template <typename Write> void writeAtomically(const fs::path& target, Write&& write)
{
    fs::create_directories(target.parent_path());
    fs::path temporary = target;
    temporary += ".partial";
    if (!write(temporary)) {
        fs::remove(temporary);
        Vexlin::userError("cannot write " + target.string());
    }
    fs::rename(temporary, target);
    std::cout << "wrote " << target.string() << "\n";
}

void writeJpeg(const fs::path& target, const Assets::Image& image)
{
    writeAtomically(target, [&](const fs::path& path) {
        return stbi_write_jpg(path.c_str(), image.width, image.height, image.channels, image.pixels.data(),
                              92) != 0;
    });
}

void writePng(const fs::path& target, const Assets::Image& image)
{
    writeAtomically(target, [&](const fs::path& path) {
        return stbi_write_png(path.c_str(), image.width, image.height, image.channels, image.pixels.data(),
                              image.width * image.channels) != 0;
    });
}

void writeBytes(const fs::path& target, const std::vector<std::uint8_t>& bytes)
{
    writeAtomically(target, [&](const fs::path& path) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out.flush());
    });
}

} // namespace

int main(int argc, char** argv)
{
    return Vexlin::runMain("zintra_assets", [&] {
        if (argc != 2) Vexlin::userError("usage: zintra_assets <output-directory>");
        fs::path root = argv[1];
        writeJpeg(root / "textures" / "rusty_metal.jpg", Assets::rustyMetal());
        writePng(root / "textures" / "particle.png", Assets::particle());
        writeBytes(root / "music" / "Verannos.ogg", Assets::encodeVorbis(Assets::soundtrack(), 0.3f));
        return 0;
    });
}
