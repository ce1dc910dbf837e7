#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the main job need.
# Idempotent: packages already present are skipped quickly.
set -euo pipefail

PKGS=(
  # toolchain and test frameworks
  build-essential g++ cmake ninja-build pkg-config make git clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # logging, crypto, network, archives, xml
  liblog4cxx-dev libssl-dev libcurl4-openssl-dev libzip-dev libpugixml-dev
  # images and compression
  libjpeg-dev libpng-dev libtiff-dev libgif-dev zlib1g-dev
  # fonts and text
  libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core fonts-liberation fonts-liberation2
  # windows, sound, video
  libsdl2-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libv4l-dev
  # tracker numerics and data
  libopencv-core-dev libopencv-imgproc-dev libopencv-objdetect-dev opencv-data
  # off-screen GL for the face builder and reference renderer
  libosmesa6-dev libglu1-mesa-dev
  # html rendering
  liblitehtml-dev
  # headless display for window tests
  xvfb xauth
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq || true
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
