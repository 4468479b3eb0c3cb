# Sourced by the scripts that need a display.
#   xvfb_start            starts a private Xvfb and exports its DISPLAY; xvfb_pid is its pid
#   xvfb_ensure_display   keeps a DISPLAY that answers, else starts a private Xvfb
#   xvfb_stop             stops the private Xvfb, if one was started
# Both return 1 (reported) when Xvfb does not come up within ten seconds.

xvfb_pid=""

xvfb_start() {
    # Xvfb picks a free display itself and writes its number once it is ready. -noreset: a
    # server resets when its last client leaves and refuses connections while it does.
    local display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$display_file" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        rm -f "$display_file"
        echo "Error: Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file"
}

xvfb_stop() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}

xvfb_ensure_display() {
    # A display that is set but does not answer counts as none.
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    unset DISPLAY
    xvfb_start
}
