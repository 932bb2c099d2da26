#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source            # JUCE 7.0.5 with its CMake package, juceaide and the VST3 SDK
    libgtest-dev libgmock-dev libbenchmark-dev
    libpng-dev zlib1g-dev
    libglib2.0-dev                 # GIO: missions go to the desktop's trash, restorable from it
    xvfb xauth
    openbox                        # a window manager inside Xvfb: JUCE's real windows need one
    libxtst-dev                    # the host-level test moves the display's pointer (XTEST)
    clang-22 libclang-rt-22-dev    # RealtimeSanitizer for the audio path
    llvm-22                        # its symbolizer, for readable reports
    locales                        # a decimal-comma locale for the locale-independence tests
    python3                        # the layer check and the generators
    sox                            # a second WAV reader for the print tests
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The motion text must read back the same under a decimal-comma locale: make one available.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    if [[ -f /etc/locale.gen ]]; then
        "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
        "${sudo_cmd[@]}" locale-gen >/dev/null || echo "note: could not generate de_DE.UTF-8; that test will skip"
    fi
fi
