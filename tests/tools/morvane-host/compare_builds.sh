#!/usr/bin/env bash
# The same eval, show, settings and info commands, in text and in JSON,
# through the native tool and the Windows tool (under Wine) must print
# byte-identical lines.
# usage: compare_builds.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR WORK_DIR
set -euo pipefail
native=$(realpath "$1")/module/morvane-host
windows=$(realpath "$2")/module/morvane-host.exe
example=$(realpath "$1")/tools/morvane-example-image
mkdir -p "$3"
cd "$3"
"$example" example.png
# save is forced: each tool in turn, and each run, writes the same two.scene.
commands=(
    "eval --node Morvane 0.2 0.5 0.9"
    "eval --no-input"
    "eval --set curve0=linear --set curve1=cube --set curve2=eIn --set curve3=Out --set key2=0.9 -- 0 0.1 0.3 0.36 0.5 0.7 0.8 0.95 1 nan inf -inf"
    "eval --set ext1=0.37 --set curve1=Out --connect Col\\ 0=0.1,0.2,0.3 0.4 0.45 0.5"
    "eval --node Morvane2 --set image=example.png --set texv=0.3 --set curve1=linear 0 0.2 0.5 0.9 1"
    "show"
    "show --node Morvane2 --image example.png --set image=1 --set texv=0.001 --connect Key\\ 1=0.5"
    "save --force --add-node Morvane2 --node Morvane2 --set image=example.png --set key0=0.3 --out two.scene"
    "show --scene two.scene"
    "eval --json --set curve1=Out --set ext1=37% 0 0.1 0.4 0.45 0.5 nan"
    "eval --json --scene two.scene --node Morvane2 0.2 0.5 0.9"
    "show --json --scene two.scene"
    "settings --json"
    "settings"
)
status=0
for command in "${commands[@]}"; do
    eval "args=($command)"
    a=$("$native" "${args[@]}" 2>&1) || true
    b=$(wine "$windows" "${args[@]}" 2>&1 | tr -d '\r') || true
    if [[ $a != "$b" ]]; then
        echo "differs: morvane-host $command"
        diff <(echo "$a") <(echo "$b") || true
        status=1
    fi
done
((status == 0)) && echo "native and Windows tools agree on ${#commands[@]} commands"
exit $status
