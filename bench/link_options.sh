# Sourced by the scripts that measure over a shaped link. link_options "$@" reads
# "[seconds] [shaping options...]" into $seconds (default 20) and the array shaping (default
# 50 ms +- 20 ms each way with 2 % loss, a round trip of 100 ms).
link_options() {
    seconds=20
    if [[ ${1:-} =~ ^[0-9]+$ ]]; then
        seconds=$1
        shift
    fi
    shaping=(--delay 50 --jitter 20 --loss 2)
    if [ $# -gt 0 ]; then
        shaping=("$@")
    fi
}
