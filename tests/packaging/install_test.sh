#!/usr/bin/env bash
# install_test.sh install|deb BUILD_DIR SOURCE_DIR
#   install: cmake --install with a prefix of /opt/zorv, staged below a scratch DESTDIR;
#   deb:     the Debian package CPack makes, unpacked into a scratch root (prefix /usr).
# Then the installed tree is checked: the programs run from their links, the unit's images
# lie beside them (the simulated unit takes its firmware from there), the udev rule names
# the unit's ids and keeps it from other users, the D-Bus file starts the installed
# program. Exit 77 (skipped) when a tool the check needs is missing.
set -euo pipefail
mode=$1 build=$2 src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $mode in
install)
  DESTDIR=$tmp/root cmake --install "$build" --prefix /opt/zorv >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
  root=$tmp/root prefix=/opt/zorv
  ;;
deb)
  command -v dpkg-deb >/dev/null || exit 77
  # gzip and no library scan keep this quick; scripts/package makes the real one.
  (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" \
      -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF) >"$tmp/cpack.log" 2>&1 \
      || { cat "$tmp/cpack.log"; fail "cpack"; }
  deb=$(ls "$tmp"/pkg/*.deb)
  [[ $(dpkg-deb -f "$deb" Package) == zorvusb ]] || fail "package name"
  [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"
  # No file of the package may be writable by everyone.
  if dpkg-deb -c "$deb" | awk '$1 !~ /^l/ && substr($1, 9, 1) == "w"' | grep .; then fail "world-writable files"; fi
  dpkg-deb -x "$deb" "$tmp/root"
  root=$tmp/root prefix=/usr
  ;;
*) fail "mode $mode" ;;
esac
top=$root$prefix

# The programs, started by their links in bin/.
version=$(grep -m1 '^project(' "$src/CMakeLists.txt" | sed -E 's/.*VERSION ([0-9.]+).*/\1/')
[[ -L $top/bin/zorv ]] || fail "bin/zorv is not a link"
[[ $("$top/bin/zorv" --version) == "zorv $version" ]] || fail "zorv --version: $("$top/bin/zorv" --version)"
for f in zorvusb Zorvusb_FW.hex MasterScopeV1.ldr SlaveScopeV1.ldr MasterScopeV2.ldr SlaveScopeV2.ldr; do
  [[ -f $top/lib/zorvusb/$f ]] || fail "lib/zorvusb/$f missing"
done
[[ -x $top/bin/zorvusb ]] || fail "bin/zorvusb"

# The unit comes up only with the firmware and DSP images from the program's own folder.
"$top/bin/zorv" sim "$tmp/trial" --seconds 0.05 >"$tmp/sim.log" 2>&1 || { cat "$tmp/sim.log"; fail "zorv sim from the installed tree"; }
[[ -s $tmp/trial.bin ]] || fail "zorv sim wrote no packets"

# The udev rule: under the name and with the group the USB backend tells a refused user
# about, the unit's ids from the header, never open to everyone.
rule_name=$(sed -nE 's/.*kUdevRuleName = "([^"]+)".*/\1/p' "$src/src/hardware/libusb_library.h")
group=$(sed -nE 's/.*kUnitGroup = "([^"]+)".*/\1/p' "$src/src/hardware/libusb_library.h")
[[ -n $rule_name && -n $group ]] || fail "rule name or group not found in libusb_library.h"
rule=$top/lib/udev/rules.d/$rule_name
[[ -f $rule ]] || fail "udev rule $rule_name missing"
vendor=$(sed -nE 's/.*UnitVendorId = 0x([0-9A-Fa-f]+);.*/\1/p' "$src/src/hardware/usb_library.h" | tr A-F a-f)
product=$(sed -nE 's/.*UnitProductId = 0x([0-9A-Fa-f]+);.*/\1/p' "$src/src/hardware/usb_library.h" | tr A-F a-f)
line=$(grep -v '^#' "$rule" | grep .)
[[ $(wc -l <<<"$line") == 1 ]] || fail "one rule expected"
for want in "ATTR{idVendor}==\"$vendor\"" "ATTR{idProduct}==\"$product\"" 'MODE="0660"' "GROUP=\"$group\""; do
  grep -qF "$want" <<<"$line" || fail "udev rule lacks $want"
done

# Desktop entry, icon, D-Bus activation, documents.
desktop=$top/share/applications/zorvusb.desktop
grep -qx 'Exec=zorvusb' "$desktop" || fail "desktop Exec"
grep -qx 'Icon=zorvusb' "$desktop" || fail "desktop Icon"
[[ -f $top/share/icons/hicolor/scalable/apps/zorvusb.svg ]] || fail "icon"
service=$top/share/dbus-1/services/org.quarn.ZorvUSB.service
grep -qx 'Name=org.quarn.ZorvUSB' "$service" || fail "D-Bus Name"
exec_line=$(sed -n 's/^Exec=//p' "$service")
[[ $exec_line == "$prefix/lib/zorvusb/zorvusb" ]] || fail "D-Bus Exec=$exec_line"
[[ -x $root$exec_line ]] || fail "D-Bus Exec does not name the installed program"
[[ -f $top/share/doc/zorvusb/README.md && -f $top/share/doc/zorvusb/docs/architecture.md ]] || fail "documents"
# The help pages beside the program, as it opens them.
[[ -f $top/lib/zorvusb/help/index.html && -f $top/lib/zorvusb/help/quick-start.html ]] || fail "help pages"
echo "ok: $mode"
