# The scanner tab in the real program, sourced by run_e2e.sh (the helpers of e2e_lib.sh): the
# level-2 dispatcher, who has the scanner, opens the tab from the bar. The fake backend serves the
# scanner service too: its queue is empty at first, then three calls come in: two with a WAV tone
# of their own (440 Hz for 4 s, then 880 Hz for 15 s) and, between them, one whose audio address
# is dead (404). The program's audio goes to a sound server of the suite's own whose only sink is
# a null sink; a recorder on that sink's monitor hears what the program really played. The suite
# checks the requests (the live queue, each call's audio, the skip after each), that the dead
# call is passed over and skipped so that the call behind it is heard, the tones heard and their
# order, the "Now Playing" panel as drawn, and attaches the last call to an incident from the
# sheet the panel opens.

# The scanner key that the fake backend's catalogue hands out.
scanner_key=0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e

sound_pid=""
recorder_pid=""
sound_socket=""

stop_sound() {
    [[ -n "$recorder_pid" ]] && kill "$recorder_pid" 2>/dev/null || true
    [[ -n "$sound_pid" ]] && kill "$sound_pid" 2>/dev/null || true
    recorder_pid=""
    sound_pid=""
}

# A sound server with a null sink and nothing else, reached through a socket in the work folder,
# and a recorder of everything played to that sink: mono 8 kHz samples in sink.raw.
start_sound() {
    local dir="$work/sound"
    mkdir -p "$dir"
    sound_socket="$dir/native"
    HOME="$dir" XDG_RUNTIME_DIR="$dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --log-level=error -L "module-null-sink sink_name=nelvo_null" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$sound_socket" \
        >"$work/sound.out" 2>&1 &
    sound_pid=$!
    wait_for 20 "the sound server's socket" test -S "$sound_socket"
    PULSE_SERVER="unix:$sound_socket" parec -d nelvo_null.monitor --format=s16le --rate=8000 \
        --channels=1 --latency-msec=50 >"$work/sink.raw" 2>>"$work/sound.out" &
    recorder_pid=$!
}

# The tones heard on the sink so far, in order, as "HERTZ:SECONDS" words: 100 ms windows, each
# counted as a tone by its zero crossings when it is loud enough; gaps of silence under half a
# second inside one tone (a late buffer on a loaded machine) do not split it.
tones_heard() {
    python3 - "$work/sink.raw" <<'PY'
import array, sys
samples = array.array("h")
with open(sys.argv[1], "rb") as f:
    data = f.read()
samples.frombytes(data[: len(data) // 2 * 2])
rate, window = 8000, 800
runs = []  # [tone, windows heard, windows since last heard]
for start in range(0, len(samples) - window + 1, window):
    w = samples[start : start + window]
    loud = sum(abs(s) for s in w) / window > 1000
    crossings = sum(1 for a, b in zip(w, w[1:]) if (a < 0) != (b < 0))
    hertz = crossings * rate / window / 2
    tone = 440 if loud and 350 < hertz < 550 else 880 if loud and 750 < hertz < 1000 else None
    if tone is None:
        if runs:
            runs[-1][2] += 1
        continue
    if runs and runs[-1][0] == tone and runs[-1][2] < 5:
        runs[-1][1] += 1
        runs[-1][2] = 0
    else:
        runs.append([tone, 1, 0])
print(" ".join(f"{tone}:{count / 10:.1f}" for tone, count, _ in runs if count >= 3))
PY
}

# line_of TEXT: the number of the first log line after the "media" marker that holds the text.
line_of() { awk -v text="$1" 'seen && index($0, text) { print NR; exit } $0 == "---- media" { seen = 1 }' "$log"; }
before_in_log() {
    local a b
    a=$(line_of "$1")
    b=$(line_of "$2")
    [[ -n "$a" && -n "$b" ]] && ((a < b))
}

# The "Now Playing" panel as drawn, at points of the 1440x900 window: the grid of controls comes
# first under the panel's title, so its first button, Play, is at the same place with or without
# a call (disabled with none, accent-filled with one); under the grid, a call that plays shows its
# pill with "Now playing" in green beside it.
grid_first_pixel() { pixel 373 241; }
accent="#40C4FF"
now_playing_shown() {
    import -window "$(window_id)" -crop 400x40+100+360 -depth 8 txt:- | python3 -c '
import re, sys
pixels = re.findall(r"\((\d+),(\d+),(\d+)", sys.stdin.read())
green = any(g > 200 and r < 150 and 120 < b < 210 for r, g, b in ((int(v) for v in p) for p in pixels))
sys.exit(0 if green else 1)'
}
# The notice of a done attach lies over the bar at the foot of the window.
notice_pixel() { pixel 520 855; }
notice_differs() { [[ "$(notice_pixel)" != "$1" ]]; }
shows_playing_call() { [[ "$(grid_first_pixel)" == "$accent" ]] && now_playing_shown; }
# attach_row_y N: the window y of the middle of the attach sheet's Nth incident row; fails while
# the sheet draws fewer rows. The rows are as tall as their texts, so they are found where they
# are drawn: down the window's middle column, under the accent-filled "Generate New Incident", each
# row is a run of card pixels on the sheet's ground, whatever text it holds.
sheet_ground="#0B0D10"
attach_row_y() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    import -window "$WINDOW" -crop "1x$HEIGHT+$((WIDTH / 2))+0" -depth 8 txt:- | python3 -c '
import re, sys
want, ground, accent = int(sys.argv[1]), sys.argv[2], sys.argv[3]
column = []
for line in sys.stdin:
    m = re.match(r"\d+,(\d+):.*?(#[0-9A-F]{6})", line)
    if m:
        column.append((int(m.group(1)), m.group(2)))
runs, start, has_accent = [], None, False
for y, colour in column + [(len(column), ground)]:
    if colour != ground:
        if start is None:
            start, has_accent = y, False
        has_accent = has_accent or colour == accent
    elif start is not None:
        runs.append((start, y - 1, has_accent))
        start = None
button = next((i for i, run in enumerate(runs) if run[2]), None)
rows = [run for run in runs[button + 1 :] if run[1] - run[0] >= 20] if button is not None else []
if len(rows) < want:
    sys.exit(1)
top, bottom, _ = rows[want - 1]
print((top + bottom) // 2)' "$1" "$sheet_ground" "$accent"
}

media_steps() {
    sign_in "$dispatcher_login" "$dispatcher_password"
    trap 'stop_sound; cleanup' EXIT
    start_sound

    echo "== the scanner tab: the live queue's calls are played in order and shown as playing"
    store_tab recent
    echo "---- media" >>"$log"
    PULSE_SERVER="unix:$sound_socket" start_program
    wait_for 60 "the feed request" logged_since media "GET /v2/incidents_last24_filtered.php"
    sleep 2
    click_bar 2
    wait_for 10 "the third bar entry to store 'media'" stored_tab_is media
    wait_for 60 "the queue clear at the start" logged_since media "^scanner clear: user_id=57 startup=1"
    wait_for 30 "the live queue request" logged_since media "GET /scanner/queue_state.php token=no"
    sleep 1.5
    import -window root "$artefacts/13-scanner-waiting.png"
    eval "$(xdotool getwindowgeometry --shell "$(window_id)")"
    echo "window at $X,$Y size ${WIDTH}x$HEIGHT"
    [[ "$(grid_first_pixel)" != "$accent" ]] || fail "the panel shows a call playing before any came in"
    now_playing_shown && fail "the panel shows a call playing before any came in"

    # The calls come in on the fourth poll; the first one's audio is fetched (with the scanner key,
    # which the fake service wants, and without the user's token) and played to the sink.
    wait_for 60 "the first call's audio" logged_since media "GET /scanner/audio/call-901.wav token=no"
    wait_for 10 "the panel to show the call playing" shows_playing_call
    import -window root "$artefacts/14-scanner-first-call.png"

    # When the first call ends it is skipped on the service and the next one is tried. Its audio
    # address is dead: after a second try it is skipped on the service too, and the call behind
    # it plays.
    wait_for 30 "the first call's skip" logged_since media "^scanner skip: call_id=901"
    wait_for 30 "the dead call's audio" logged_since media "GET /scanner/audio/call-903.wav token=no"
    wait_for 60 "the dead call's skip" logged_since media "^scanner skip: call_id=903"
    wait_for 30 "the second call's audio" logged_since media "GET /scanner/audio/call-902.wav token=no"
    before_in_log "GET /scanner/audio/call-901.wav" "GET /scanner/audio/call-903.wav" ||
        fail "the dead call's audio was fetched before the first call's"
    before_in_log "GET /scanner/audio/call-903.wav" "GET /scanner/audio/call-902.wav" ||
        fail "the second call's audio was fetched before the dead call's"
    local dead_tries
    dead_tries=$(since media | grep -c "GET /scanner/audio/call-903.wav" || true)
    ((dead_tries <= 2)) || fail "the dead call's audio was asked for $dead_tries times"
    wait_for 10 "the panel to show the second call playing" shows_playing_call
    import -window root "$artefacts/15-scanner-second-call.png"

    # "Attach" in the panel's grid opens the sheet of the last day's incidents; choosing one
    # attaches the call that plays.
    echo "---- attach" >>"$log"
    local notice_before
    notice_before=$(notice_pixel)
    click_at 1066 312
    wait_for 20 "the attach sheet's incidents" logged_since attach "GET /v2/incidents_last24_filtered.php token=yes"
    wait_for 10 "the attach sheet's third incident row" attach_row_y 3
    sleep 0.5
    import -window root "$artefacts/16-attach-sheet.png"
    # The sheet lists the incidents in the order the backend sent them; the third is 202.
    click_at 720 "$(attach_row_y 3)"
    wait_for 20 "the attach request" logged_since attach "^update body: "
    local body
    body=$(since attach | grep '^update body: ' | tail -n 1)
    [[ "$body" == *'"id":202,'* ]] || fail "the call was attached to another incident: $body"
    [[ "$body" == *'"call_id":902,'* ]] || fail "another call was attached: $body"
    [[ "$body" == *'"scanner_audio_url":"http://127.0.0.1:'*'/scanner/audio/call-902.wav?api_key='"$scanner_key"'"'* ]] ||
        fail "the attach did not carry the call's audio address: $body"
    wait_for 10 "the notice of the attach" notice_differs "$notice_before"
    import -window root "$artefacts/17-attached.png"
    # The program's own report of its live player, sent while the second call plays.
    wait_for 20 "a listener report of the second call playing" \
        logged_since media "^listener report: playing=true call_id=902"

    # What the sink heard, once both calls are over: the whole of each, in the queue's order.
    wait_for 40 "the second call's skip" logged_since media "^scanner skip: call_id=902"
    logged_since media "^scanner request without the key" && fail "a scanner request went without the catalogue's key"
    sleep 1
    local heard
    heard=$(tones_heard)
    echo "tones heard on the sink: $heard"
    [[ "$heard" =~ ^440:([0-9.]+)\ 880:([0-9.]+)$ ]] || fail "the sink heard '$heard', not the two calls in order"
    python3 -c "import sys; sys.exit(not (float(sys.argv[1]) >= 3.0 and float(sys.argv[2]) >= 11.0))" \
        "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" || fail "a call was cut short: $heard"
    stop_program
    stop_sound
}
