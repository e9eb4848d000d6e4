# Sourced by the setup scripts: install_missing NAME PACKAGE... installs with
# apt-get whichever of the Debian packages is not installed yet, and does
# nothing when all are. Run by a user other than root, it names the missing
# packages and the one command that installs them, and fails.
install_missing() {
  local who=$1
  shift
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  if ((EUID != 0)); then
    echo "$who: missing Debian packages: ${missing[*]}" >&2
    echo "$who: install them as root with: apt-get install --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "$who: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
