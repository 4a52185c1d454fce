# Sourced by setup.sh and test.sh: installs the build dependencies that are
# missing (Debian packages, quietly; nothing happens when all are present).
lumora_ensure_deps() {
  # The Python module and its tests: the distribution's interpreter, numpy,
  # pybind11, pytest, and dask/distributed for the cluster example.
  local pkgs=(cmake g++ make pkg-config zlib1g-dev libdeflate-dev libisal-dev libzopfli-dev tcl8.6-dev libgtest-dev libbenchmark-dev
              python3-dev python3-numpy python3-pytest pybind11-dev python3-dask python3-distributed)
  local missing=() p
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "deps: not a Debian system; make sure these are installed: ${pkgs[*]}" >&2
    return 0
  fi
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "deps: installing ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
