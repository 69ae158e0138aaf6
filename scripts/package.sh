#!/usr/bin/env bash
# Builds the Debian package in build-package/ as Debian builds its own: with the compiler and
# linker flags that dpkg-buildflags gives (all hardening on), no build type of CMake's own on
# top, and no tests. The package is build-package/orvanel_VERSION-REVISION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test  # dpkg-dev and file for the package, beside the run set

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
rm -f build-package/orvanel_*.deb
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DORVANEL_TESTS=OFF -DORVANEL_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build build-package -j "$(nproc)" --target orvanel orvanelctl orvanel-bridge-sim
(cd build-package && cpack -G DEB)
