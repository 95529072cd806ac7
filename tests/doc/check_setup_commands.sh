#!/bin/sh
# The README's two set-up commands: exactly two, CI runs the test command as
# written (with warnings as errors), both use one build folder and one build
# type (so neither makes the other rebuild everything), and the first one's
# configuration needs no GoogleTest.
source_dir=$1
scratch=$2
readme=$source_dir/README.md
fail() { echo "$*"; exit 1; }

# The indented line after the heading line of each command.
command_after() { awk -v heading="$1" '$0 == heading { getline; getline; sub(/^    /, ""); print; exit }' "$readme"; }
start=$(command_after "Build and start the editor:")
test=$(command_after "Build and run every test:")
[ -n "$start" ] || fail "README: no command after \"Build and start the editor:\""
[ -n "$test" ] || fail "README: no command after \"Build and run every test:\""
count=$(grep -c '^    cmake -S \. -B build ' "$readme")
[ "$count" -eq 2 ] || fail "README: $count set-up commands on the build folder, not 2"
# CI adds warnings as errors to its configuration and changes nothing else.
ci_test=$(printf '%s\n' "$test" | sed 's/ && / -DKUV_WERROR=ON \&\& /')
grep -qxF "$ci_test" "$source_dir/.ci/run" ||
  fail ".ci/run does not run the README's test command with -DKUV_WERROR=ON: $ci_test"

# The folder and the build type of a command.
setting() { printf '%s\n' "$1" | tr ' ' '\n' | sed -n "$2"; }
[ "$(setting "$start" '/^-B$/{n;p;}')" = "$(setting "$test" '/^-B$/{n;p;}')" ] ||
  fail "the two commands use different build folders"
[ "$(setting "$start" 's/^-DCMAKE_BUILD_TYPE=//p')" = "$(setting "$test" 's/^-DCMAKE_BUILD_TYPE=//p')" ] ||
  fail "the two commands use different build types"
printf '%s\n' "$start" | grep -q -- '--target kuv' || fail "the first command builds more than the editor"

# The first command's configuration, on a machine without GoogleTest.
configure=$(printf '%s\n' "$start" | sed 's/ &&.*//')
case $configure in "cmake -S . -B build"*) ;; *) fail "unexpected first command: $configure" ;; esac
options=${configure#"cmake -S . -B build"}
rm -rf "$scratch"
# shellcheck disable=SC2086  # the options are words
cmake -S "$source_dir" -B "$scratch" $options -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch.log" 2>&1 ||
  { cat "$scratch.log"; fail "the first command's configuration fails without GoogleTest"; }
grep -q 'GoogleTest not found' "$scratch.log" || { cat "$scratch.log"; fail "GoogleTest was looked for and found anyway"; }
rm -rf "$scratch" "$scratch.log"
