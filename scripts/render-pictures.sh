#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) The Pendrel developers
# Renders the window's pictures from their SVG sources in Resources/Pictures/src into
# Resources/Pictures. Run it after changing a source; the rendered files are committed, so
# a normal build needs neither rsvg-convert nor this script.
#
# Needs rsvg-convert (librsvg2-bin), a C++ compiler and Qt 5's Gui development files:
# rsvg-convert writes PNG only, and a few lines of Qt turn those into JPEG and ICO files.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/Resources/Pictures/src
out=$root/Resources/Pictures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/topicture.cpp" <<'CPP'
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <cstdio>

// topicture IN.png OUT.(png|jpg|ico): re-encodes a rendered picture.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull())
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString target = QString::fromLocal8Bit(argv[2]);
    QImageWriter writer(target);
    if (target.endsWith(".jpg"))
    {
        image = image.convertToFormat(QImage::Format_RGB32);
        writer.setFormat("jpeg");
        writer.setQuality(86);
        writer.setOptimizedWrite(true);
    }
    else if (target.endsWith(".ico"))
        writer.setFormat("ico");
    else
    {
        writer.setFormat("png");
        writer.setQuality(0); // smallest file
    }
    if (!writer.write(image))
    {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[2],
                     writer.errorString().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
CPP
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
g++ -std=c++17 -fPIC -O1 -o "$tmp/topicture" "$tmp/topicture.cpp" $(pkg-config --cflags --libs Qt5Gui)

for svg in "$src"/*.svg; do
    name=$(basename "$svg" .svg)
    case $name in
    *Bg[0-9]) target=$out/$name.jpg size= ;;
    tone | toneNone) target=$out/$name.ico size="-w 32 -h 32" ;;
    *) target=$out/$name.png size= ;;
    esac
    # shellcheck disable=SC2086 # $size is empty or two options
    rsvg-convert $size "$svg" -o "$tmp/picture.png"
    "$tmp/topicture" "$tmp/picture.png" "$target"
    echo "$(basename "$target")"
done
