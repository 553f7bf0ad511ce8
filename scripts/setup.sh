#!/usr/bin/env bash
# Installs the Debian packages the project needs and provides the show's assets (fonts, textures,
# music) in the working tree. Safe to run again: it only does what is missing.
#
# Usage: scripts/setup.sh [--sanitize]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zintra_parse_args "$@"

PACKAGES=(
    g++ cmake ninja-build ccache pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libglfw3-dev libepoxy-dev libgl1-mesa-dri glslang-tools xvfb xauth
    libspng-dev libjpeg62-turbo-dev zlib1g-dev librtaudio-dev libpulse-dev libasound2-dev libnoise-dev libglm-dev libvorbis-dev libogg-dev libfreetype-dev
    fonts-dejavu-core fonts-beteckna imagemagick
    pulseaudio pulseaudio-utils sox xdotool
    pipewire pipewire-pulse wireplumber dbus libasound2-plugins
    clang libclang-rt-14-dev
)

# --- packages -------------------------------------------------------------------------------------
missing=()
for package in "${PACKAGES[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    if [ "$status" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "setup: these packages are missing and sudo is not available: ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
else
    echo "setup: all packages are installed"
fi

# --- fonts ----------------------------------------------------------------------------------------
# The show reads TrueType outlines: the copies must be .ttf files with a 'glyf' table, not CFF.
is_truetype() {
    local file="$1" header tables directory
    header="$(od -An -tx1 -N6 "$file" | tr -d ' \n')"
    [ "${#header}" -eq 12 ] && [ "${header:0:8}" = "00010000" ] || return 1
    tables=$((16#${header:8:4}))
    directory="$(head -c $((12 + 16 * tables)) "$file" | tr -d '\0')"
    [[ "$directory" == *glyf* ]]
}

copy_font() {
    local source="$1" target="$ZINTRA_ROOT/$2"
    if [ -f "$target" ]; then
        return
    fi
    if [ ! -f "$source" ] || ! is_truetype "$source"; then
        echo "setup: $source is missing or is not a TrueType font with glyph outlines" >&2
        exit 1
    fi
    mkdir -p "$(dirname "$target")"
    cp "$source" "$target.partial"
    mv "$target.partial" "$target"
    echo "setup: $2 <- $source"
}

copy_font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf fonts/Orbitron-Bold.ttf
copy_font /usr/share/fonts/truetype/beteckna/BetecknaGS-Bold.ttf fonts/Zebulon.ttf

# --- generated textures and music -----------------------------------------------------------------
generated=(textures/rusty_metal.jpg textures/particle.png music/Verannos.ogg)
need_generate=0
for file in "${generated[@]}"; do
    [ -f "$ZINTRA_ROOT/$file" ] || need_generate=1
done

if [ "$need_generate" = 1 ]; then
    echo "setup: generating textures and music"
    zintra_configure
    zintra_build --target zintra_assets
    "$ZINTRA_BUILD_DIR/tools/zintra_assets" "$ZINTRA_ROOT"
else
    echo "setup: all assets are present"
fi
