# The fixture cache: the recordings and other files the tests make once and share, kept
# across build folders and clones so that a fresh clone makes none of them again. Each kind
# of build (compiler, build type, sanitizers) has a folder of its own in it. Sourced by the
# build and test scripts.
#
# ZOR_FIXTURE_CACHE names the cache's folder; set to an empty text, the tests keep their
# files in <build>/test-fixtures. Else /var/cache/zorva-test-fixtures when it can be written
# (a sudo scripts/test), or the user's own cache.

# The cache's folder (empty: none).
test_fixture_cache() {
  if [ -n "${ZOR_FIXTURE_CACHE+set}" ]; then
    echo "$ZOR_FIXTURE_CACHE"
  elif [ -w /var/cache ] || [ -w /var/cache/zorva-test-fixtures ]; then
    echo /var/cache/zorva-test-fixtures
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/zorva-test-fixtures"
  fi
}

# The fixture folder of a configured build folder.
test_fixture_folder() {
  sed -n 's/^ZOR_TEST_FIXTURES:INTERNAL=//p' "$1/CMakeCache.txt"
}

# hold_test_fixtures <folder>: holds the folder until the calling script ends, so that no other
# run empties it meanwhile. First, a folder past ZOR_FIXTURE_CACHE_MB (2048 MB) that no other
# run holds is emptied, so that files of old recipes do not pile up; the tests then make what
# they need again.
hold_test_fixtures() {
  local folder=$1 fd cap used
  mkdir -p "$folder"
  exec {fd}>>"$folder.lock"
  cap=${ZOR_FIXTURE_CACHE_MB:-2048}
  used=$(du -sm "$folder" | cut -f1)
  if [ "$used" -gt "$cap" ] && flock -n -x "$fd"; then
    echo "test fixtures: $folder held $used MB, past $cap MB: emptied" >&2
    find "$folder" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
  fi
  flock -s "$fd"
}
