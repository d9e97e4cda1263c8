#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Installs everything the build, the tests, the window and the package checks need on
# Debian 12 (run as root). The last line: lintian, appstreamcli, desktop-file-validate and
# man for scripts/check-package.sh, bash-completion for the completion's test, rsvg-convert
# for scripts/render-icons.sh, debhelper for the package built from debian/
# (scripts/check-debian-package.sh).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# qttools5-dev and -tools build and refresh the translations (lrelease, lupdate);
# qttranslations5-l10n holds Qt's own translated texts, which the program loads beside its own.
# jackd2 must come in the same call as librtmidi-dev and libjack-jackd2-dev: installed on
# its own it would take librtmidi-dev away. Both Qt 5 (the default build) and Qt 6
# (-DPENDREL_QT=6) come in, so either tree builds.
apt-get install -y -qq --no-install-recommends \
    build-essential cmake pkg-config git dpkg-dev \
    qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qtmultimedia5-dev \
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev \
    qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools \
    qttools5-dev qttools5-dev-tools qttranslations5-l10n qt6-translations-l10n \
    librtmidi-dev libjack-jackd2-dev jackd2 \
    libtinyxml2-dev zlib1g-dev libsndfile1-dev libsoxr-dev libssl-dev \
    libbenchmark-dev clang clang-format libclang-rt-14-dev \
    xvfb xauth python3 \
    lintian appstream desktop-file-utils man-db bash-completion librsvg2-bin debhelper >/dev/null
# Looking at the window on Xvfb: a window manager, scripted keys, screenshots.
apt-get install -y -qq --no-install-recommends openbox xdotool imagemagick >/dev/null
