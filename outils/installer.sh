#!/bin/sh
# Installs, from Debian 12 packages only, what the build and the tests need.
set -eu

paquets="
  cmake ninja-build g++ pkg-config git
  libsodium-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libgtest-dev libgmock-dev googletest librust-blake3-dev
  b3sum argon2 python3 python3-spake2 python3-cryptography
  iproute2 socat rsync util-linux procps time e2fsprogs btrfs-progs ntfs-3g
  libsdl2-dev libimgui-dev libepoxy-dev libstb-dev librsvg2-dev libfontconfig-dev libsystemd-dev
  libgl-dev libgl1-mesa-dri fonts-dejavu-core fontconfig
  libnm-dev dbus python3-dbusmock libxml2-dev
  xvfb xauth imagemagick chromium poppler-utils python3-html5lib
  firefox-esr thunderbird pst-utils cups cups-client cups-ipp-utils
  x11-utils xdotool libx11-dev
  xz-utils libglib2.0-bin dconf-gsettings-backend gsettings-desktop-schemas acl
"

manquants=""
for p in $paquets; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants="$manquants $p"
done
[ -z "$manquants" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then root=""; else root="sudo"; fi
$root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $root apt-get install -y -qq --no-install-recommends $manquants
