# Sourced by the host tests: the checks each of them starts with. A skipped
# test exits 77.

# skip_sanitized MODE HOST: a sanitizer build of the module loads only into a
# process with the sanitizer runtime, so HOST cannot load it.
skip_sanitized() {
  if [ "$1" = sanitized ]; then
    echo "SKIP: a sanitizer build of the module cannot load into $2"
    exit 77
  fi
}

# require_tool PATH PACKAGES: the host's program must be installed.
require_tool() {
  if [ ! -x "$1" ]; then
    echo "SKIP: ${1:-the host} is not installed (Debian package $2)"
    exit 77
  fi
}

# require_module PATH: the module under test must be there.
require_module() {
  if [ ! -f "$1" ]; then
    echo "FAIL: no module at $1"
    exit 1
  fi
}
