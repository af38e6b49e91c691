#!/usr/bin/env bash
# Runs the layer check on small trees: an allowed one passes, each forbidden
# include fails and is named with its file and line.
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

tree() {  # tree NAME FILE CONTENT...: a fresh src/ with the allowed base files plus one file
  local dir=$work/$1
  mkdir -p "$dir"/{util,platform,core,net,game,launcher,app}
  echo '#pragma once' >"$dir/core/settings.hpp"
  echo '#pragma once' >"$dir/net/http.hpp"
  echo '#pragma once' >"$dir/game/sync.hpp"
  echo '#pragma once' >"$dir/app/window.hpp"
  echo '#pragma once' >"$dir/launcher/launcher_app.hpp"
  mkdir -p "$(dirname "$dir/$2")"
  printf '%b\n' "$3" >"$dir/$2"
  echo "$dir"
}

expect() {  # expect pass|fail NAME FILE CONTENT [TEXT the output must hold]
  local want=$1 name=$2 dir out rc
  dir=$(tree "$name" "$3" "$4")
  out=$("$check" "$dir" 2>&1); rc=$?
  if { [ "$want" = pass ] && [ $rc -eq 0 ]; } || { [ "$want" = fail ] && [ $rc -eq 1 ] && [[ $out == *"${5:-}"* ]]; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); echo "FAILED $name: exit $rc"; echo "$out"
  fi
}

expect pass allowed        game/sync.cpp    '#include "game/sync.hpp"\n#include "net/http.hpp"\n#include "core/settings.hpp"\n#include <fmt/format.h>'
expect pass app_uses_all   app/page.cpp     '#include "launcher/launcher_app.hpp"\n#include "app/window.hpp"\n#include <imgui.h>'
expect pass main_uses_app  main.cpp         '#include "app/window.hpp"\n#include <GLFW/glfw3.h>'
expect fail core_to_net    core/events.hpp  '#pragma once\n#include "net/http.hpp"'            'core/events.hpp:2: core may not include net'
expect fail net_to_game    net/gateway.cpp  '#include "game/sync.hpp"'                         'net/gateway.cpp:1: net may not include game'
expect fail game_to_launcher game/launch.cpp  '\n#include "launcher/launcher_app.hpp"'           'game/launch.cpp:2: game may not include launcher'
expect fail game_to_app    game/launch.cpp  '#include "app/window.hpp"'                        'game/launch.cpp:1: game may not include app'
expect fail launcher_app   launcher/starters.cpp '#include "app/window.hpp"'                   'launcher/starters.cpp:1: launcher may not include app'
expect pass launcher_self  launcher/starters.cpp '#include "launcher_app.hpp"\n#include "launcher/launcher_app.hpp"'
expect fail top_level      starters.cpp     '#include "core/settings.hpp"'                     'starters.cpp: only main.cpp lives at the top of src/'
expect fail util_to_core   util/text.cpp    '#include "core/settings.hpp"'                     'util/text.cpp:1: util may not include core'
expect fail core_gui       core/toolkit.hpp '#pragma once\n#include <imgui.h>'                 'core/toolkit.hpp:2: core may not include the GUI header <imgui.h>'
expect fail launcher_glfw  launcher/launcher_app.cpp '#include <GLFW/glfw3.h>'                 'launcher/launcher_app.cpp:1: launcher may not include the GUI header'
expect fail unknown_folder mods/page.cpp    '#include "core/settings.hpp"'                     "folder 'mods' has no row"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
