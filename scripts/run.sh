#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Hallwick (Release), installs the VST3 bundle into
# ~/.vst3 and loads it through a VST3 host to report what the host sees.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Hallwick_VST3 hallwick_host -j "$(nproc)"

bundle="build/Hallwick_artefacts/Release/VST3/Hallwick.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Hallwick.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Hallwick.vst3"

bash scripts/desktop-run.sh build/tests/hallwick_host_artefacts/Release/hallwick_host \
    --bundle "$HOME/.vst3/Hallwick.vst3" --inspect
