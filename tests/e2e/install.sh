#!/usr/bin/env bash
# `cmake --install` of the build tree into a fresh prefix: the program, its man
# page and its bash completion land where man and bash-completion look, and
# the installed page renders. Then the Debian package that cpack makes: its
# files, its declared dependencies, and that apt would install it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_tmpdir

BUILD=$(dirname "$VARLO")
[[ -f $BUILD/CMakeCache.txt ]] || fatal "$BUILD is not a CMake build tree"
command -v man >/dev/null || fatal "man is not installed (man-db)"
command -v dpkg-shlibdeps >/dev/null || fatal "dpkg-shlibdeps is not installed (dpkg-dev)"

PREFIX=$E2E_TMP/prefix
check "cmake --install" cmake --install "$BUILD" --prefix "$PREFIX"

bin=$PREFIX/bin/varlo
completion=$PREFIX/share/bash-completion/completions/varlo
page=$PREFIX/share/man/man1/varlo.1.gz
[[ -f $page ]] || page=$PREFIX/share/man/man1/varlo.1

check "program installed and executable" test -x "$bin"
check "man page installed" test -f "$page"
check "completion installed" test -f "$completion"
expect_eq "installed program is the built one" "$(cksum <"$VARLO")" "$(cksum <"$bin")"
expect_eq "installed completion is the source's" \
  "$(cat "$SRC/contrib/bash-completion/varlo")" "$(cat "$completion")"

# The installed program runs from the prefix.
help=$("$bin" --help 2>&1)
expect_contains "installed varlo --help" "$help" "varlo - One tool for all HPC"

# The page as a reader sees it: man -l reads the compressed file as it is.
# Every command has its entry, and groff has nothing to warn about.
rendered=$(MANWIDTH=80 man -l "$page" 2>"$E2E_TMP/man.err")
expect_eq "man -l: no messages" "" "$(<"$E2E_TMP/man.err")"
expect_contains "man -l: title line" "$rendered" "VARLO(1)"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "THE BEGINFILE" "JOB LOG LINES" \
  ENVIRONMENT "EXIT STATUS" FILES "SEE ALSO"; do
  expect_contains "man -l: section $section" "$rendered" $'\n'"$section"$'\n'
done
for cmd in "list, ls" logs begin submit "cancel, stop" shell nest proxy on port-forward \
  "help, h"; do
  expect_contains "man -l: command $cmd" "$rendered" $'\n'"       $cmd"
done
if command -v groff >/dev/null; then
  warnings=$( (zcat -f "$page" | groff -man -Tutf8 -ww >/dev/null) 2>&1)
  expect_eq "groff -ww: no warnings" "" "$warnings"
fi

# The installed completion loads in a plain bash and completes commands.
got=$(bash --noprofile --norc -c '
  source "$1"
  COMP_WORDS=(varlo l); COMP_CWORD=1; _varlo
  printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" | LC_ALL=C sort)
expect_eq "installed completion: varlo l" $'list\nlogs\nls' "$got"

# --- the Debian package ---------------------------------------------------------
# cpack -G DEB, then what a fresh Debian 12 would do with it, without changing
# this machine: every shared library the program loads must come from a
# package that Depends names, and apt must find the package installable.
PKG=$E2E_TMP/pkg
check "cpack -G DEB" cpack -G DEB -B "$PKG" --config "$BUILD/CPackConfig.cmake"
deb=$(find "$PKG" -maxdepth 1 -name 'varlo_*.deb' | head -n 1)
[[ -n $deb ]] || fatal "cpack wrote no .deb into $PKG"

expect_eq "package contents" \
  $'./usr/bin/varlo\n./usr/share/bash-completion/completions/varlo\n./usr/share/man/man1/varlo.1.gz' \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort)"

depends=$(dpkg-deb -f "$deb" Depends)
# The libraries the program names itself (their own dependencies are their
# packages' business), found where the loader finds them.
needed=$(readelf -d "$VARLO" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ -n $needed ]] || _e2e_fail "readelf found no NEEDED libraries in $VARLO"
for soname in $needed; do
  lib=$(ldd "$VARLO" | awk -v n="$soname" '$1 == n && $3 ~ /^\// {print $3}')
  owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -n 1 | cut -d: -f1)
  [[ -n $owner ]] || owner=$(dpkg -S "$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
  if [[ -z $owner ]]; then
    _e2e_fail "no package owns $soname (${lib:-not found})"
  elif [[ ", $depends" != *", $owner "* && ", $depends," != *", $owner,"* ]]; then
    _e2e_fail "Depends lacks $owner (for $soname): $depends"
  fi
done
check "apt-get install --simulate accepts the package" \
  apt-get install --simulate -qq "$deb"

unpacked=$E2E_TMP/unpacked
check "dpkg-deb -x" dpkg-deb -x "$deb" "$unpacked"
expect_contains "packaged varlo --help" "$("$unpacked/usr/bin/varlo" --help 2>&1)" \
  "varlo - One tool for all HPC"
expect_contains "packaged man page renders" \
  "$(MANWIDTH=80 man -l "$unpacked/usr/share/man/man1/varlo.1.gz" 2>&1)" "VARLO(1)"

e2e_finish
