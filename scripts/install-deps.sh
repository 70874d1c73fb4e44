#!/bin/sh
# Installs everything the build and the tests need on Debian 12 (run as root; safe to re-run).
set -eu
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then echo "install-deps.sh: run as root" >&2; exit 1; fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  g++ gcc cmake make pkg-config python3 ca-certificates \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user \
  clang-14 libclang-rt-14-dev \
  default-jdk-headless \
  libsndfile1-dev libebur128-dev \
  ffmpeg flac sox python3-mutagen libtag1-dev valgrind \
  libimage-exiftool-perl \
  man-db groff-base >/dev/null
