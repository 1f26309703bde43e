# Sourced by the scripts that run Windows programs under Wine. Defines:
#   brindlecap_wine_prefix DIR [keep-display]
#                                a fresh Wine prefix in DIR with its own server, ready to run
#                                programs; the server stops however the calling script ends.
#                                Without a display unless keep-display: Wine's desktop is made
#                                with the prefix, on the display there is then, for good.
#   brindlecap_wine_verdict LOG [skips-allowed]
#                                reads GoogleTest's summaries in LOG (CR LF line ends removed
#                                in place) and fails unless tests passed and none failed, nor
#                                was skipped unless skips-allowed.

brindlecap_wine_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  # No Mono and no Gecko: nothing here needs them, and Wine would offer to install them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Console programs need no display; without one Wine cannot open windows on anyone's screen.
  [ "${2:-}" = keep-display ] || unset DISPLAY
  unset WAYLAND_DISPLAY

  # A server left over from an interrupted run would hold the old prefix open.
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # One server for the whole run instead of one per program, stopped however the script ends.
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  # The first program builds the prefix (registry included) and starts Wine's own services,
  # which keep the output of the program that started them open: done here, so that their
  # messages and their time stay out of the tests and no test waits on them.
  if ! wine cmd /c exit >/dev/null 2>&1; then
    echo "Wine cannot run a program in $WINEPREFIX" >&2
    return 1
  fi
}

brindlecap_wine_verdict() {
  local log="$1" passed skipped failures=()
  # Output of a Windows program has CR LF line ends.
  tr -d '\r' <"$log" >"$log.tmp" && mv "$log.tmp" "$log"
  # A program that cannot start under Wine may exit 0 having printed nothing, so the verdict
  # comes from GoogleTest's own summary lines rather than from exit codes alone.
  passed=$(grep -Eo '\[  PASSED  \] [0-9]+ tests?\.' "$log" | grep -Eo '[0-9]+' |
           awk '{ n += $1 } END { print n + 0 }')
  [ "$passed" -gt 0 ] || failures+=("no passed tests reported")
  grep -q '\[  FAILED  \]' "$log" && failures+=("tests failed")
  skipped=$(grep -Eo '\[  SKIPPED \] [0-9]+ tests?,' "$log" | grep -Eo '[0-9]+' |
            awk '{ n += $1 } END { print n + 0 }')
  [ "$skipped" -eq 0 ] || [ "${2:-}" = skips-allowed ] || failures+=("tests were skipped")
  if [ ${#failures[@]} -gt 0 ]; then
    local reasons
    reasons=$(printf '%s; ' "${failures[@]}")
    echo "${reasons%; } ($passed tests passed, $skipped skipped)"
    return 1
  fi
  echo "$passed tests passed, $skipped skipped"
}
