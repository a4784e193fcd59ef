#!/usr/bin/env bash
# Installs every Debian package that building and testing varlo needs.
# Idempotent: asks apt only when something is missing, and only then refreshes
# the package lists. Safe to run with no terminal and no standard input.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  libssh-dev libboost-dev nlohmann-json3-dev libtomlplusplus-dev libutf8proc-dev
  libfmt-dev libssl-dev
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the local single-node Slurm
  munge slurmctld slurmd slurm-client
  # real-system tests
  openssh-server openssh-client prometheus prometheus-node-exporter tmux jq wrk time
  curl python3
  # fuzzing: clang 14 cannot compile g++ 12's <expected>, so clang 19; its
  # libFuzzer and sanitizer runtimes are a separate package
  clang-19 libclang-rt-19-dev
  # shells and process tools used by the scripts
  bash-completion procps curl iproute2 util-linux
  # the man page (tests render it) and the Debian package (cpack -G DEB reads
  # library dependencies with dpkg-shlibdeps, which needs file)
  man-db groff-base dpkg-dev file
)

say() { printf 'install-deps: %s\n' "$*"; }

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then
    SUDO=(sudo)
  else
    say "must run as root (or with sudo available)" >&2
    exit 1
  fi
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ $status != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  say "all ${#PACKAGES[@]} packages are installed"
else
  say "installing ${missing[*]}"
  log=$(mktemp /tmp/install-deps.XXXXXX.log)
  # Wait for a concurrent apt or dpkg (another developer, unattended upgrades)
  # rather than failing on its lock.
  apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -y
       -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
  if ! "${apt[@]}" update >"$log" 2>&1 ||
     ! "${apt[@]}" install --no-install-recommends "${missing[@]}" >>"$log" 2>&1 </dev/null; then
    say "apt-get failed; last lines of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  rm -f "$log"
  say "installed ${#missing[@]} packages"
fi

# Debian ships the exporter under its package name; job scripts look for the
# upstream name.
link=/usr/local/bin/node_exporter
target=/usr/bin/prometheus-node-exporter
if [[ $(readlink "$link" 2>/dev/null || true) != "$target" ]]; then
  "${SUDO[@]}" mkdir -p /usr/local/bin
  "${SUDO[@]}" ln -sfn "$target" "$link"
  say "linked $link -> $target"
fi
