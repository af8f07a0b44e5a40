# Sourced by the callgrind scripts: the functions with the most instructions
# of their own, per byte of output, whole names without their parameters.
#
#   callgrind_own OUT BYTES LINES THRESHOLD
callgrind_own() {
  callgrind_annotate --auto=no --threshold="$4" "$1" 2>/dev/null |
      sed -n '/file:function/,$p' | grep '%)' | head -"$3" |
      sed -E 's/ \[[^]]*\]$//; s/\(([^()]|\([^()]*\))*\)$//; s/^ *([0-9,]+) +\( *([0-9.]+%)\) +[^:]*:/\1 \2 /' |
      awk -v b="$2" '{ n = $1; gsub(",", "", n); name = $0; sub(/^ *[^ ]+ +[^ ]+ +/, "", name)
                       printf "  %6.2f  %6s  %s\n", n / b, $2, name }'
}
