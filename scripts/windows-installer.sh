#!/usr/bin/env bash
# Makes the per-user Windows installer, out/brindlecap-<version>-windows-x64-setup.exe, from the
# folder that goes into the zip (scripts/package-windows.sh calls it), with NSIS's makensis and
# resources/windows/brindlecap.nsi. The installer copies exactly the folder's files, and its
# uninstaller removes exactly those.
#   scripts/windows-installer.sh PACKAGE_FOLDER VERSION
set -euo pipefail
cd "$(dirname "$0")/.."

stage="$(readlink -f "$1")"
version="$2"
[ -f "$stage/brindlecap.exe" ] ||
  { echo "windows-installer: no brindlecap.exe in $stage" >&2; exit 1; }
command -v makensis >/dev/null ||
  { echo "windows-installer: makensis is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
[ -x /usr/bin/convert ] ||
  { echo "windows-installer: ImageMagick is missing (scripts/install-deps.sh --test)" >&2; exit 1; }
setup="$PWD/out/brindlecap-$version-windows-x64-setup.exe"
work="$(mktemp -d /tmp/brindlecap-installer-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The file lists, folder by folder in sorted order: what the install section copies, and what
# the uninstaller deletes (the folders it made last, and only when empty).
files="$work/files.nsh"
: >"$files"
: >"$files.uninstall"
while read -r dir; do
  rel="${dir#"$stage"}"
  win="\$INSTDIR${rel//\//\\}"
  echo "SetOutPath \"$win\"" >>"$files"
  while read -r file; do
    echo "File \"$dir/$file\"" >>"$files"
    echo "Delete \"$win\\$file\"" >>"$files.uninstall"
  done < <(find "$dir" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
done < <(find "$stage" -type d | LC_ALL=C sort)
while read -r rel; do
  echo "RMDir \"\$INSTDIR\\${rel//\//\\}\"" >>"$files.uninstall"
done < <(cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r)
echo 'SetOutPath "$INSTDIR"' >>"$files"

# The bell on the pages: the header's corner (150 x 57) and the welcome and finish pages' side
# panel (164 x 314), flat 24-bit BMPs as the setup's dialogs load them.
icons="$PWD/resources/icons"
/usr/bin/convert -size 150x57 xc:white "$icons/brindlecap-48.png" -gravity east \
  -geometry +6+0 -composite -alpha off -type TrueColor "BMP3:$work/header.bmp"
/usr/bin/convert -size 164x314 xc:'#fbf1d6' "$icons/brindlecap-128.png" -gravity north \
  -geometry +0+48 -composite -alpha off -type TrueColor "BMP3:$work/wizard.bmp"

mkdir -p out
rm -f "$setup"
# Windows' version resource has four numbers: 1.1 is 1.1.0.0.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
makensis -V2 -NOCD -DVERSION="$version" -DVERSION4="$(IFS=.; echo "${parts[*]:0:4}")" \
  -DICON="$PWD/resources/brindlecap.ico" -DHEADER_BMP="$work/header.bmp" \
  -DWIZARD_BMP="$work/wizard.bmp" -DFILES="$files" -DOUTFILE="$setup" \
  resources/windows/brindlecap.nsi >"$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log" >&2; echo "windows-installer: makensis failed" >&2; exit 1; }
echo "windows-installer: $setup ($(du -k "$setup" | cut -f1) KB)"
