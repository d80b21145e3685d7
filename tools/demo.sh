#!/usr/bin/env bash
# Shows the module at work through the command-line host vyx.
set -euo pipefail
build=${1:-build}
vyx="$build/vyx"

"$build/hostsim_demo" | sed -n 1p   # the registered names

run() {
  printf '\n$ vyx'
  printf " '%s'" "$@"
  printf '\n'
  "$vyx" "$@" || printf '(exit status %d)\n' "$?"
}

run 'println("{} on {:T}", array(1,2), 44197.5)'
run 'fmt("{:>10.3f}|{:<6}|{:#x}", 3.14159, "ab", 255)'
run 'print("date: {:T}\n", 44197.75)'
run 'vprintln(1, 5L, 0.5, "text", NIL, array(10,20,"key":(1,2)), binary("\x01A"))'
run 'vprint("vprint", "writes", "no", "line", "feed")'
echo
run 'println("{}", CreateMatrix(2,1,array("a","b"),1,2))'
# Host text is GB18030: columns line up by characters, and any character may fill.
LC_ALL=C.UTF-8 run 'println("[{:<6}|{:─^7}|{:.1}]", "汉字", "ab", "中文")'
run 'hex("Hello, VYX!")' 'unhex("48656C6C6F2C2056595821")'
run 'fmt("{} {}", 1)'
run 'unhex("4G")'
run 'fmt(array(1))'
